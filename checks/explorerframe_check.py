#!/usr/bin/env python3
"""Static check of explorerframe_tests: a PE32+ image for x86-64 that imports shell32.dll, the
module in which the test looks its newer shell functions up (the import keeps it loaded)."""
import sys

from pe import run_image_check


def problems(image):
    result = []
    magic = image.magic()[0]
    if magic != "020b":
        result.append(f"optional header magic is {magic or 'missing'}, expected 020b (PE32+)")
    machine = image.file_format()
    if machine != "pei-x86-64":
        result.append(f"file format is {machine or 'unknown'}, expected pei-x86-64")
    if "shell32.dll" not in (dll.lower() for dll in image.imported_dlls()):
        result.append("does not import shell32.dll")
    return result


if __name__ == "__main__":
    sys.exit(run_image_check(__doc__, "image", problems))
