#!/usr/bin/env python3
"""Static check of ncrypt_tests: a PE32+ image that binds the CNG key storage functions at load
time, exactly these 11 from ncrypt.dll, each by name (none by ordinal, none delay-loaded, none
from another DLL)."""
import argparse
import re
import sys

from pe import Image, report

DLL = "ncrypt.dll"
FUNCTIONS = {
    "NCryptOpenStorageProvider", "NCryptImportKey", "NCryptFreeObject", "NCryptGetProperty", "NCryptSetProperty",
    "NCryptCreatePersistedKey", "NCryptFinalizeKey", "NCryptIsAlgSupported", "NCryptVerifySignature",
    "NCryptEncrypt", "NCryptExportKey",
}


def problems(image):
    result = []
    if not re.search(r"^Magic\s+020b\s", image.private, re.M):
        result.append("is not a PE32+ image")
    if "The Delay Import Tables" in image.private:
        delayed = image.private.split("The Delay Import Tables", 1)[1]
        if re.search(rf"^\s*DLL Name: {re.escape(DLL)}$", delayed, re.M | re.I):
            result.append(f"delay-loads {DLL}")
    dlls = [dll.lower() for dll in image.imported_dlls()]
    if DLL not in dlls:
        return result + [f"does not import {DLL}"]
    entries = image.imports_of(DLL)
    ordinals = sorted(entry for entry in entries if entry.startswith("ordinal "))
    names = [entry for entry in entries if not entry.startswith("ordinal ")]
    if ordinals:
        result.append(f"imports from {DLL} by ordinal: {', '.join(ordinals)}")
    if len(names) != len(set(names)):
        result.append(f"imports a function of {DLL} twice")
    if set(names) != FUNCTIONS:
        missing, extra = sorted(FUNCTIONS - set(names)), sorted(set(names) - FUNCTIONS)
        result.append(f"imports from {DLL}: missing {missing}, unexpected {extra}")
    for dll in dlls:
        if dll != DLL:
            stray = sorted(FUNCTIONS & set(image.imports_of(dll)))
            if stray:
                result.append(f"imports {stray} from {dll}")
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--exe", required=True)
    options = parser.parse_args()
    return report(options.exe, "ncrypt imports", problems(Image(options.objdump, options.exe)))


if __name__ == "__main__":
    sys.exit(main())
