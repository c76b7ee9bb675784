#!/usr/bin/env python3
"""Static check of comdlg32_tests: a 64-bit (x86-64) image; the dialog functions it calls are
imported from the common dialog library at load time; the shell functions that older systems
lack (SHCreateItemFromParsingName, SHGetKnownFolderIDList) are looked up at run time and
imported from no DLL; the registry entries' symbols lie in the order of the tests' names.
"""
import argparse
import re
import subprocess
import sys

from pe import Image, report

IMPORTED = ["PrintDlgW", "PrintDlgA", "GetSaveFileNameW", "GetSaveFileNameA", "GetOpenFileNameW",
            "CommDlgExtendedError"]
LOOKED_UP = {"SHCreateItemFromParsingName", "SHGetKnownFolderIDList"}
TESTS = ["ItemDialog", "PrintDlg", "SaveDialogDefExt", "SaveDialogFolder", "SaveDialogLongName"]


def check(image, objdump, exe):
    problems = []
    header = subprocess.run([objdump, "-f", exe], capture_output=True, text=True, check=True).stdout
    if not re.search(r"file format pei-x86-64", header) or "architecture: i386:x86-64" not in header:
        problems.append("is not an x86-64 image")

    dlls = {dll.lower(): dll for dll in image.imported_dlls()}
    dialogs = image.imports_of(dlls["comdlg32.dll"]) if "comdlg32.dll" in dlls else []
    missing = [name for name in IMPORTED if name not in dialogs]
    if missing:
        problems.append(f"does not import {missing} from comdlg32.dll")
    for dll in dlls.values():
        linked = sorted(LOOKED_UP & set(image.imports_of(dll)))
        if linked:
            problems.append(f"imports {linked} from {dll}, which must be looked up at run time")

    entries = []
    for line in subprocess.run([objdump, "-t", exe], capture_output=True, text=True, check=True).stdout.splitlines():
        match = re.search(r"\s0x([0-9a-f]+)\s+kelptest_testentry_(\w+)$", line)
        if match:
            entries.append((int(match.group(1), 16), match.group(2)))
    order = [name for _, name in sorted(entries)]
    if order != TESTS:
        problems.append(f"registry entries lie in the order {order}, expected {TESTS}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--exe", required=True)
    options = parser.parse_args()
    image = Image(options.objdump, options.exe)
    return report(options.exe, "comdlg32 image", check(image, options.objdump, options.exe))


if __name__ == "__main__":
    sys.exit(main())
