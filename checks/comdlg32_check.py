#!/usr/bin/env python3
"""Static check of comdlg32_tests: a 64-bit (x86-64) image; the dialog functions it calls are
imported from the common dialog library at load time; the shell functions that older systems
lack (SHCreateItemFromParsingName, SHGetKnownFolderIDList) are looked up at run time and
imported from no DLL; the registry entries' symbols lie in the order of the tests' names.
"""
import sys

from pe import looked_up_imports, run_image_check, test_entries

IMPORTED = ["PrintDlgW", "PrintDlgA", "GetSaveFileNameW", "GetSaveFileNameA", "GetOpenFileNameW",
            "CommDlgExtendedError"]
LOOKED_UP = {"SHCreateItemFromParsingName", "SHGetKnownFolderIDList"}
TESTS = ["ItemDialog", "PrintDlg", "SaveDialogDefExt", "SaveDialogFolder", "SaveDialogLongName"]


def check(image):
    problems = []
    if image.file_format() != "pei-x86-64" or image.architecture() != "i386:x86-64":
        problems.append("is not an x86-64 image")

    dlls = {dll.lower(): dll for dll in image.imported_dlls()}
    dialogs = image.imports_of(dlls["comdlg32.dll"]) if "comdlg32.dll" in dlls else []
    missing = [name for name in IMPORTED if name not in dialogs]
    if missing:
        problems.append(f"does not import {missing} from comdlg32.dll")
    problems += looked_up_imports(image, LOOKED_UP)

    entries = test_entries(image)
    order = sorted(entries, key=lambda name: (entries[name][1], name))
    if order != TESTS:
        problems.append(f"registry entries lie in the order {order}, expected {TESTS}")
    return problems


if __name__ == "__main__":
    sys.exit(run_image_check(__doc__, "comdlg32 image", check))
