#!/usr/bin/env python3
"""Static checks of secur32_tests:
  image     the executable is a PE32+ image
  imports   the LSA, SSPI and certificate store functions the tests call come from the ordinary
            import tables of secur32.dll and crypt32.dll (loaded with the program, never delayed)
  keys      no private key lies in the folder given with --tree: no file named like a key, none
            with a PEM or OpenSSH private key block, none that is a DER private key
"""
import argparse
import os
import re
import sys

from pe import Image, report

IMPORTS = {
    "secur32.dll": {"LsaConnectUntrusted", "LsaLookupAuthenticationPackage", "LsaDeregisterLogonProcess",
                    "AcquireCredentialsHandleW", "InitializeSecurityContextW", "FreeContextBuffer",
                    "DeleteSecurityContext", "FreeCredentialsHandle"},
    "crypt32.dll": {"CertOpenStore", "CertCreateCertificateContext", "CertFindCertificateInStore",
                    "CertDeleteCertificateFromStore", "CertFreeCertificateContext",
                    "CertAddEncodedCertificateToStore", "CertControlStore", "CertCloseStore"},
}

KEY_SUFFIXES = (".key", ".pvk", ".pfx", ".p12", ".p8", ".pk8")
# written so that this file does not match itself
PEM_KEY = re.compile(rb"-----BEGIN ([A-Z0-9]+ )*PRIVATE KEY-----")


def check_image(image, _):
    magic = image.magic()[0]
    return [] if magic == "020b" else [f"optional header magic {magic}, expected 020b (PE32+)"]


def check_imports(image, _):
    problems = []
    loaded = {dll.lower(): dll for dll in image.imported_dlls()}
    for dll, wanted in sorted(IMPORTS.items()):
        if dll not in loaded:
            problems.append(f"{dll} is not in the import table")
            continue
        missing = wanted - set(image.imports_of(dll))
        problems += [f"{name} is not imported from {dll}" for name in sorted(missing)]
    return problems


def der_length(data, at):
    """The length and the offset after a DER length field, or None."""
    if at >= len(data):
        return None
    first = data[at]
    if first < 0x80:
        return first, at + 1
    count = first & 0x7F
    if not 1 <= count <= 4 or at + 1 + count > len(data):
        return None
    return int.from_bytes(data[at + 1:at + 1 + count], "big"), at + 1 + count


def is_der_private_key(data):
    """A SEQUENCE that fills the file and opens with the version INTEGER 0 (PKCS#1, PKCS#8)."""
    if len(data) < 8 or data[0] != 0x30:
        return False
    field = der_length(data, 1)
    return field is not None and field[1] + field[0] == len(data) and data[field[1]:field[1] + 3] == b"\x02\x01\x00"


def check_keys(_, tree):
    problems = []
    for folder, subfolders, files in os.walk(tree):
        # the repository's own data and build trees are not sources
        subfolders[:] = sorted(d for d in subfolders if d != ".git"
                               and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt")))
        for name in sorted(files):
            path = os.path.join(folder, name)
            shown = os.path.relpath(path, tree)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            if name.lower().endswith(KEY_SUFFIXES):
                problems.append(f"{shown}: named like a private key file")
            elif PEM_KEY.search(data):
                problems.append(f"{shown}: holds a private key block")
            elif is_der_private_key(data):
                problems.append(f"{shown}: is a DER private key")
    return problems


CHECKS = {"image": check_image, "imports": check_imports, "keys": check_keys}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--objdump")
    parser.add_argument("--exe")
    parser.add_argument("--tree")
    parser.add_argument("check", choices=sorted(CHECKS))
    options = parser.parse_args()
    if options.check == "keys":
        if not options.tree:
            parser.error("keys needs --tree")
        return report(options.tree, "keys", check_keys(None, options.tree))
    if not (options.objdump and options.exe):
        parser.error(f"{options.check} needs --objdump and --exe")
    return report(options.exe, options.check, CHECKS[options.check](Image(options.objdump, options.exe), None))


if __name__ == "__main__":
    sys.exit(main())
