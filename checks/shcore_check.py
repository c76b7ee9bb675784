#!/usr/bin/env python3
"""Static check of a program that looks its functions up at run time: it imports none of the
given DLLs, and none of the given functions from any DLL (ordinary or delay-import table)."""
import argparse
import re
import sys

from pe import Image, report


def imported_functions(image):
    """Every (dll, name) of the ordinary and the delay-import tables."""
    found, current = [], None
    for line in image.private.split("The Import Tables", 1)[-1].splitlines():
        match = re.match(r"^\s*DLL Name: (\S+)", line)
        if match:
            current = match.group(1)
            continue
        entry = re.match(r"^\s+[0-9a-f]+\s+(?:<none>|[0-9a-f]+)\s+(\S+)$", line)
        if current and entry:
            found.append((current, entry.group(1)))
    return found


def problems(image, dlls, functions):
    result = []
    linked = {name.lower() for name in image.imported_dlls() + image.delay_imported_dlls()}
    for dll in dlls:
        if dll.lower() in linked:
            result.append(f"links {dll}, which it must load by name")
    wanted = set(functions)
    for dll, name in imported_functions(image):
        if name in wanted:
            result.append(f"imports {name} from {dll}, which it must look up by name")
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--dll", action="append", default=[], help="a DLL that must not be linked")
    parser.add_argument("--functions", nargs="*", default=[], help="functions that must not be imported")
    options = parser.parse_args()
    return report(options.exe, "run-time lookup", problems(Image(options.objdump, options.exe), options.dll, options.functions))


if __name__ == "__main__":
    sys.exit(main())
