#!/usr/bin/env python3
"""Static check of shcore_api_tests: nothing of the shell-core library is linked (no import of
shcore.dll or of its API sets, and none of the functions the tests look up by name is imported
from any DLL, nor are the user32 functions that older systems lack); SHRegGetValueW is imported
from the shell utility library at load time.
"""
import re
import sys

from pe import looked_up_imports, run_image_check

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
    dlls = image.imported_dlls()
    problems = [f"imports {dll}" for dll in dlls
                if re.fullmatch(r"shcore\.dll|api-ms-win-shcore-[a-z0-9-]+\.dll", dll.lower())]
    problems += looked_up_imports(image, LOOKED_UP)
    if "shlwapi.dll" not in [dll.lower() for dll in dlls] or "SHRegGetValueW" not in image.imports_of("shlwapi.dll"):
        problems.append("does not import SHRegGetValueW from shlwapi.dll")
    return problems


if __name__ == "__main__":
    sys.exit(run_image_check(__doc__, "run-time imports", check))
