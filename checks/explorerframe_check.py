#!/usr/bin/env python3
"""Static check of explorerframe_tests: a PE32+ image for x86-64 that imports shell32.dll, the
module in which the test looks its newer shell functions up (the import keeps it loaded)."""
import argparse
import re
import sys

from pe import Image, report


def problems(image):
    result = []
    magic = re.search(r"^Magic\s+([0-9a-f]+)", image.private, re.M)
    if not magic or magic.group(1).lower() != "020b":
        result.append(f"optional header magic is {magic.group(1) if magic else 'missing'}, expected 020b (PE32+)")
    machine = re.search(r"file format (\S+)", image.private)
    if not machine or machine.group(1) != "pei-x86-64":
        result.append(f"file format is {machine.group(1) if machine else 'unknown'}, expected pei-x86-64")
    if "shell32.dll" not in (dll.lower() for dll in image.imported_dlls()):
        result.append("does not import shell32.dll")
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--exe", required=True)
    options = parser.parse_args()
    return report(options.exe, "image", problems(Image(options.objdump, options.exe)))


if __name__ == "__main__":
    sys.exit(main())
