#!/usr/bin/env python3
"""Writes ncrypt_data.cpp, the key blobs, digest and signatures of the ncrypt test, with fresh
keys from Debian's openssl. Run by hand (never by the build) from any folder:

    python3 tests/ncrypt/make_test_data.py

Three RSA keys are made, each for this alone: a 1024-bit pair whose public half becomes
rsa_key_blob, a 1024-bit pair written out whole as rsa_private_key_blob and
rsa_full_private_key_blob (the only private keys the repository holds: the test imports them),
and a 2048-bit pair whose public half verifies signature_pkcs1_sha256. The private halves of the
first and the last live only in a temporary folder, which goes on every way out of the script.
Everything but the key material and the signature is fixed, so a rerun changes only those."""
import hashlib
import os
import signal
import struct
import subprocess
import sys
import tempfile

OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ncrypt_data.cpp")

# what sha256_hash is the digest of
SIGNED_TEXT = b"ncrypt_tests: the digest that signature_pkcs1_sha256 signs\n"

RSA1, RSA2, RSA3 = 0x31415352, 0x32415352, 0x33415352
EXPONENT = 65537


def openssl(*args):
    """Runs openssl quietly; its messages are shown only when it fails."""
    run = subprocess.run(["openssl", *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode:
        sys.stderr.write(run.stderr)
        raise SystemExit(f"openssl {args[0]} failed")


def der_integers(der):
    """The INTEGERs of a DER SEQUENCE of INTEGERs (an RSAPrivateKey)."""
    def length(pos):
        first = der[pos]
        if first < 0x80:
            return first, pos + 1
        count = first & 0x7F
        return int.from_bytes(der[pos + 1:pos + 1 + count], "big"), pos + 1 + count

    if der[0] != 0x30:
        raise ValueError("not a DER sequence")
    size, pos = length(1)
    end, values = pos + size, []
    while pos < end:
        if der[pos] != 0x02:
            raise ValueError("not a DER integer")
        size, pos = length(pos + 1)
        values.append(int.from_bytes(der[pos:pos + size], "big"))
        pos += size
    return values


def make_key(folder, name, bits):
    """A fresh RSA key in folder: its PEM path and its numbers."""
    pem, der = os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".der")
    openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", f"rsa_keygen_bits:{bits}",
            "-pkeyopt", f"rsa_keygen_pubexp:{EXPONENT}", "-out", pem)
    openssl("rsa", "-in", pem, "-traditional", "-outform", "DER", "-out", der)
    with open(der, "rb") as f:
        version, n, e, d, p, q, dp, dq, qinv = der_integers(f.read())
    if version != 0 or e != EXPONENT or n.bit_length() != bits or p * q != n:
        raise ValueError(f"unexpected {bits}-bit key")
    return pem, {"n": n, "e": e, "d": d, "p": p, "q": q, "dp": dp, "dq": dq, "qinv": qinv}


def number(value, size):
    """A big-endian number, zero-padded on the left to its field size."""
    return value.to_bytes(size, "big")


def key_blob(magic, key, bits, full=False):
    """A BCRYPT_RSAKEY_BLOB: six little-endian header fields, then the big-endian numbers."""
    modulus, prime = bits // 8, bits // 16
    private = magic != RSA1
    blob = struct.pack("<6I", magic, bits, 3, modulus, prime if private else 0, prime if private else 0)
    blob += number(key["e"], 3) + number(key["n"], modulus)
    if private:
        blob += number(key["p"], prime) + number(key["q"], prime)
    if full:
        blob += number(key["dp"], prime) + number(key["dq"], prime) + number(key["qinv"], prime)
        blob += number(key["d"], modulus)
    return blob


def with_field(blob, offset, value):
    """The blob with one 32-bit header field replaced."""
    return blob[:offset] + struct.pack("<I", value) + blob[offset + 4:]


def sign(folder, pem, digest, modulus):
    """A PKCS#1 v1.5 signature of the SHA-256 digest, checked before it is used."""
    digest_path, signature_path = os.path.join(folder, "digest.bin"), os.path.join(folder, "signature.bin")
    with open(digest_path, "wb") as f:
        f.write(digest)
    openssl("pkeyutl", "-sign", "-inkey", pem, "-pkeyopt", "digest:sha256", "-in", digest_path, "-out", signature_path)
    openssl("pkeyutl", "-verify", "-inkey", pem, "-pkeyopt", "digest:sha256", "-in", digest_path,
            "-sigfile", signature_path)
    with open(signature_path, "rb") as f:
        signature = f.read()
    if len(signature) != modulus:
        raise ValueError("unexpected signature size")
    return signature


def invalid_signature(signature, n):
    """A signature that differs from the valid one in every byte and is still below the modulus,
    so that it fails on its content, not on its size."""
    for mask in (0xFF, 0x55, 0xAA, 0x01):
        candidate = bytes(b ^ mask for b in signature)
        if int.from_bytes(candidate, "big") < n:
            return candidate
    raise ValueError("no invalid signature below the modulus")


def c_array(name, data, comment):
    lines = [f"/* {comment} */", f"const unsigned char {name}[] = {{"]
    for start in range(0, len(data), 12):
        lines.append("    " + " ".join(f"0x{b:02x}," for b in data[start:start + 12]))
    lines.append("};")
    return "\n".join(lines)


def arrays(folder):
    _, public_key = make_key(folder, "public", 1024)  # only its public half is kept
    _, pair = make_key(folder, "pair", 1024)
    signing_pem, signing_key = make_key(folder, "signing", 2048)

    public = key_blob(RSA1, public_key, 1024)
    digest = hashlib.sha256(SIGNED_TEXT).digest()
    signature = sign(folder, signing_pem, digest, 256)
    return [
        ("rsa_key_blob", public, "1024-bit public key: RSA1, header, exponent, modulus"),
        ("invalid_rsa_key_blob", b"uY" + public[2:], "rsa_key_blob with the magic's first two bytes changed: \"uYA1\""),
        ("rsa_key_blob_with_invalid_bit_length", with_field(public, 4, 768), "rsa_key_blob with BitLength 768"),
        ("rsa_key_blob_with_invalid_publicexp_size", with_field(public, 8, 9), "rsa_key_blob with cbPublicExp 9"),
        ("rsa_private_key_blob", key_blob(RSA2, pair, 1024),
         "1024-bit private key of its own: RSA2, exponent, modulus, prime 1, prime 2"),
        ("rsa_full_private_key_blob", key_blob(RSA3, pair, 1024, full=True),
         "the same key in full: RSA3, then exponent 1, exponent 2, coefficient, private exponent"),
        ("signature_pubkey_blob", key_blob(RSA1, signing_key, 2048), "2048-bit public key that verifies the signature"),
        ("sha256_hash", digest, "SHA-256 of the script's fixed text"),
        ("signature_pkcs1_sha256", signature, "PKCS#1 v1.5 signature of sha256_hash with SHA-256"),
        ("invalid_signature", invalid_signature(signature, signing_key["n"]),
         "differs from signature_pkcs1_sha256 in every byte"),
        ("data_to_encrypt", b"Hello world\0", "\"Hello world\" and its terminator"),
    ]


def source(entries):
    parts = [
        "/*",
        " * ncrypt_data.cpp - GENERATED by make_test_data.py: do not edit, run the script again.",
        " * The test data of the ncrypt test: RSA key blobs (header fields little-endian, numbers",
        " * big-endian), a SHA-256 digest, a valid and an invalid signature, the text to encrypt.",
        " */",
        '#include "ncrypt_data.h"',
    ]
    for name, data, comment in entries:
        parts += ["", c_array(name, data, comment)]
    return "\n".join(parts) + "\n"


def main():
    # SIGTERM and SIGHUP unwind like an error, so the key folder goes then too
    def leave(signum, _frame):
        raise SystemExit(128 + signum)
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, leave)

    with tempfile.TemporaryDirectory(prefix="ncrypt-keys-") as folder:
        text = source(arrays(folder))
    partial = OUTPUT + ".partial"
    try:
        with open(partial, "w", encoding="ascii") as f:
            f.write(text)
        os.replace(partial, OUTPUT)
    finally:
        if os.path.exists(partial):
            os.remove(partial)
    print(f"wrote {OUTPUT}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
