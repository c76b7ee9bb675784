#!/usr/bin/env python3
"""Makes the 13 certificates of the Schannel server certificate test and writes them, DER-encoded,
as byte arrays to certificates.cpp beside this script.

Run by hand, never by the build:  python3 tests/secur32/make_certificates.py
It needs Debian's openssl. Everything but the keys and the signatures is fixed here (names,
serials, dates, extensions, no key identifiers), so a second run remakes all 13 with new keys and
signatures and nothing else changed. The keys live only in a private temporary folder (umask 077)
that is removed on every way out, once all 13 are signed: no key is needed where the test runs,
and a root or intermediate key would let anyone make certificates that a machine running the test
once trusted.
OpenSSL reads only the configuration written here, never the system's.
"""
import os
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "certificates.cpp")

ORGANISATION = "Vantrel schannel test"
DOMAIN = "schannel-test.invalid"
TEST_HOST = "server." + DOMAIN
THIRD_HOST = "third." + DOMAIN
SIGNER_HOST = "signer." + DOMAIN
CRL_URL = "http://crl." + DOMAIN + "/leaf.crl"

LONG = ("20200101000000Z", "20491231000000Z")
EXPIRED = ("20150101000000Z", "20160101000000Z")

CA_USAGE = "critical, digitalSignature, keyCertSign, cRLSign"
LEAF_USAGE = "critical, digitalSignature, keyEncipherment"

# name, subject common name, issuer (None: itself), validity, kind, DNS name of a leaf, CRL point
CERTIFICATES = [
    ("CertRoot", "Vantrel schannel test root", None, LONG, "ca", None, None),
    ("CertIntermediate", "Vantrel schannel test intermediate", "CertRoot", LONG, "ca0", None, None),
    ("CertUntrustedRoot", "Vantrel schannel untrusted root", None, LONG, "ca", None, None),
    ("CertSignerNotCa", "Vantrel schannel test signer, not a CA", "CertRoot", LONG, "leaf", SIGNER_HOST, None),
    ("CertLeafValid", TEST_HOST, "CertRoot", LONG, "leaf", TEST_HOST, None),
    ("CertLeafViaIntermediate", TEST_HOST, "CertIntermediate", LONG, "leaf", TEST_HOST, None),
    ("CertLeafExpired", TEST_HOST, "CertRoot", EXPIRED, "leaf", TEST_HOST, None),
    ("CertLeafWrongHost", THIRD_HOST, "CertRoot", LONG, "leaf", THIRD_HOST, None),
    ("CertLeafSelfSigned", TEST_HOST, None, LONG, "leaf", TEST_HOST, None),
    ("CertLeafUntrustedRoot", TEST_HOST, "CertUntrustedRoot", LONG, "leaf", TEST_HOST, None),
    ("CertLeafExpiredUntrusted", TEST_HOST, "CertUntrustedRoot", EXPIRED, "leaf", TEST_HOST, None),
    ("CertLeafFromNonCa", TEST_HOST, "CertSignerNotCa", LONG, "leaf", TEST_HOST, None),
    ("CertLeafOfflineRevocation", TEST_HOST, "CertIntermediate", LONG, "leaf", TEST_HOST, CRL_URL),
]

FIRST_SERIAL = 0x5C4E7001  # serials count up from here in the order above


def extensions(kind, dns, crl):
    """The extension section of one certificate: exactly these; OpenSSL's default key identifiers
    are switched off, so that no certificate has them."""
    lines = ["subjectKeyIdentifier = none", "authorityKeyIdentifier = none"]
    if kind == "ca":
        lines += ["basicConstraints = critical, CA:TRUE", "keyUsage = " + CA_USAGE]
    elif kind == "ca0":
        lines += ["basicConstraints = critical, CA:TRUE, pathlen:0", "keyUsage = " + CA_USAGE]
    else:
        lines += ["basicConstraints = critical, CA:FALSE", "keyUsage = " + LEAF_USAGE,
                 "extendedKeyUsage = serverAuth", "subjectAltName = DNS:" + dns]
        if crl:
            lines.append("crlDistributionPoints = URI:" + crl)
    return lines


def configuration(folder):
    text = [
        "# the certificate generator's own configuration; nothing of the system's is read",
        "[ ca ]", "default_ca = test_ca",
        "[ test_ca ]",
        "database = " + os.path.join(folder, "index.txt"),
        "new_certs_dir = " + folder,
        "serial = " + os.path.join(folder, "serial"),
        "default_md = sha256", "policy = test_policy", "unique_subject = no", "email_in_dn = no",
        "copy_extensions = none", "preserve = yes",
        "[ test_policy ]", "organizationName = supplied", "commonName = supplied",
        "[ req ]", "distinguished_name = req_name", "string_mask = utf8only", "prompt = no",
        "[ req_name ]",
    ]
    for name, _, _, _, kind, dns, crl in CERTIFICATES:
        text += ["[ ext_" + name + " ]"] + extensions(kind, dns, crl)
    return "\n".join(text) + "\n"


def openssl(*args, env):
    """Runs one openssl command quietly; a failure shows what openssl said and ends the run."""
    done = subprocess.run(["openssl", *args], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if done.returncode:
        sys.stderr.write(done.stdout + done.stderr)
        raise SystemExit(f"openssl {args[0]} failed with exit status {done.returncode}")


def make_all(folder):
    """Makes every certificate in folder; gives their DER bytes by name."""
    config = os.path.join(folder, "openssl.cnf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(configuration(folder))
    open(os.path.join(folder, "index.txt"), "w").close()
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "OPENSSL_CONF": config, "LC_ALL": "C"}

    der = {}
    for index, (name, cn, issuer, (start, end), _, _, _) in enumerate(CERTIFICATES):
        key, request, cert = (os.path.join(folder, name + suffix) for suffix in (".key", ".csr", ".pem"))
        openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key, env=env)
        openssl("req", "-new", "-config", config, "-key", key, "-subj", f"/O={ORGANISATION}/CN={cn}",
                "-out", request, env=env)
        with open(os.path.join(folder, "serial"), "w", encoding="ascii") as f:
            f.write(f"{FIRST_SERIAL + index:X}\n")
        signer = ["-selfsign", "-keyfile", key] if issuer is None else \
            ["-cert", os.path.join(folder, issuer + ".pem"), "-keyfile", os.path.join(folder, issuer + ".key")]
        openssl("ca", "-batch", "-notext", "-config", config, "-extensions", "ext_" + name,
                "-startdate", start, "-enddate", end, "-md", "sha256", *signer,
                "-in", request, "-out", cert, env=env)
        der_path = os.path.join(folder, name + ".der")
        openssl("x509", "-in", cert, "-outform", "DER", "-out", der_path, env=env)
        with open(der_path, "rb") as f:
            der[name] = f.read()
    return der


def source(der):
    out = ["/*",
           " * certificates.cpp - GENERATED by make_certificates.py; do not edit, run the script again.",
           " *",
           " * The certificates of the Schannel server certificate test, DER-encoded. Their keys were",
           " * thrown away once these were signed.",
           " */",
           '#include "certificates.h"', ""]
    for name, *_ in CERTIFICATES:
        data = der[name]
        out.append(f"static const unsigned char {name}Der[{len(data)}] = {{")
        for at in range(0, len(data), 16):
            out.append("    " + " ".join(f"0x{b:02x}," for b in data[at:at + 16]))
        out.append("};")
        out.append(f'const TestCertificate {name} = {{ "{name}", {name}Der, sizeof({name}Der) }};')
        out.append("")
    return "\n".join(out)


def leave(signum, _frame):
    raise SystemExit(128 + signum)


def main():
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, leave)
    umask = os.umask(0o077)
    try:
        with tempfile.TemporaryDirectory(prefix="schannel-certs-") as folder:
            der = make_all(folder)
    finally:
        os.umask(umask)
    text = source(der)
    with open(OUTPUT, "w", encoding="ascii") as f:
        f.write(text)
    print(f"wrote {len(der)} certificates to {OUTPUT}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
