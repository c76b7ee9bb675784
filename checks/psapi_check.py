#!/usr/bin/env python3
"""Static checks of psapi_tests:
  library   every operation that the library's header declares under a Copy_ name is in the
            program (also the ones that nothing in it calls)
  imports   the platform's process status functions come from psapi.dll, the library's system
            calls from ntdll.dll
"""
import argparse
import re
import sys

from pe import Image, report

PLATFORM_PSAPI = {"EnumProcessModules", "GetDeviceDriverBaseNameA", "GetDeviceDriverFileNameA"}
NATIVE_CALLS = {"NtQueryInformationProcess", "NtSetInformationProcess", "NtQuerySystemInformation",
                "NtQueryVirtualMemory", "RtlNtStatusToDosError"}


def check_library(image, header):
    with open(header, encoding="utf-8") as f:
        declared = set(re.findall(r"\b(Copy_\w+)\s*\(", f.read()))
    if not declared:
        return [f"{header} declares no Copy_ operation"]
    symbols = image.symbols()
    return [f"{name} is not in the program" for name in sorted(declared - symbols)]


def check_imports(image, _):
    problems = []
    for dll, wanted in (("psapi.dll", PLATFORM_PSAPI), ("ntdll.dll", NATIVE_CALLS)):
        missing = wanted - set(image.imports_of(dll))
        problems += [f"{name} is not imported from {dll}" for name in sorted(missing)]
    return problems


CHECKS = {"library": check_library, "imports": check_imports}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--header", required=True)
    parser.add_argument("check", choices=sorted(CHECKS))
    options = parser.parse_args()
    return report(options.exe, options.check, CHECKS[options.check](Image(options.objdump, options.exe), options.header))


if __name__ == "__main__":
    sys.exit(main())
