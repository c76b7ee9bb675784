#!/usr/bin/env python3
"""Static check of shcore_api_tests: nothing of the shell-core library is linked (no import of
shcore.dll or of its API sets, and none of the functions the tests look up by name is imported
from any DLL, nor are the user32 functions that older systems lack); SHRegGetValueW is imported
from the shell utility library at load time.
"""
import argparse
import re
import sys

from pe import Image, report

LOOKED_UP = {
    # shcore.dll
    "CommandLineToArgvW", "GetScaleFactorForMonitor", "GetScaleFactorForDevice", "GetDpiForMonitor",
    "GetDpiForShellUIComponent", "GetProcessDpiAwareness", "SetProcessDpiAwareness", "GetFeatureEnabledState",
    "GetFeatureVariant", "RecordFeatureUsage", "RecordFeatureError", "UnsubscribeFeatureStateChangeNotification",
    "SHCreateThreadWithHandle", "SHRegGetValueFromHKCUHKLM", "IStream_Copy", "IStream_ReadStr", "IStream_WriteStr",
    # user32.dll, where the system has them
    "SetThreadDpiAwarenessContext", "GetDpiForSystem", "IsProcessDPIAware", "GetThreadDpiAwarenessContext",
    "GetAwarenessFromDpiAwarenessContext",
}


def check(image):
    problems = []
    dlls = image.imported_dlls()
    for dll in dlls:
        if re.fullmatch(r"shcore\.dll|api-ms-win-shcore-[a-z0-9-]+\.dll", dll.lower()):
            problems.append(f"imports {dll}")
        linked = sorted(LOOKED_UP & set(image.imports_of(dll)))
        if linked:
            problems.append(f"imports {linked} from {dll}, which must be looked up at run time")
    if "shlwapi.dll" not in [dll.lower() for dll in dlls] or "SHRegGetValueW" not in image.imports_of("shlwapi.dll"):
        problems.append("does not import SHRegGetValueW from shlwapi.dll")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--exe", required=True)
    options = parser.parse_args()
    return report(options.exe, "run-time imports", check(Image(options.objdump, options.exe)))


if __name__ == "__main__":
    sys.exit(main())
