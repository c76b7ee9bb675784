#!/usr/bin/env python3
"""Static check of ncrypt_tests: a PE32+ image that binds the CNG key storage functions at load
time, exactly these 11 from ncrypt.dll, each by name (none by ordinal, none delay-loaded, none
from another DLL)."""
import sys

from pe import exact_imports, run_image_check

DLL = "ncrypt.dll"
FUNCTIONS = {
    "NCryptOpenStorageProvider", "NCryptImportKey", "NCryptFreeObject", "NCryptGetProperty", "NCryptSetProperty",
    "NCryptCreatePersistedKey", "NCryptFinalizeKey", "NCryptIsAlgSupported", "NCryptVerifySignature",
    "NCryptEncrypt", "NCryptExportKey",
}


def problems(image):
    result = []
    if image.magic()[0] != "020b":
        result.append("is not a PE32+ image")
    if DLL in (dll.lower() for dll in image.delay_imported_dlls()):
        result.append(f"delay-loads {DLL}")
    return result + exact_imports(image, DLL, FUNCTIONS, ordinals_apart=True)


if __name__ == "__main__":
    sys.exit(run_image_check(__doc__, "ncrypt imports", problems))
