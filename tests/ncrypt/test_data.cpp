/*
 * test_data.cpp - the committed test data of the ncrypt test, read back natively: the layout
 * of every key blob, the relations between the numbers of the private key (with libcrypto),
 * and the two signatures against the key rebuilt from its blob.
 */
#include <string.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "kelptest.h"
#include "ncrypt_data.h"

namespace {

const uint32_t RSA1 = 0x31415352, RSA2 = 0x32415352, RSA3 = 0x33415352;
const unsigned char exponent_65537[] = { 0x01, 0x00, 0x01 };

/* A 32-bit little-endian header field. */
uint32_t field(const unsigned char *blob, int index)
{
    const unsigned char *p = blob + 4 * index;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

/* The numbers of a blob, in the order of the layout; null past its end. */
struct blob_numbers
{
    const unsigned char *exponent, *modulus, *prime1, *prime2, *exponent1, *exponent2, *coefficient, *private_exponent;
};

blob_numbers numbers_of(const unsigned char *blob, size_t size)
{
    uint32_t exp = field(blob, 2), mod = field(blob, 3), p1 = field(blob, 4), p2 = field(blob, 5);
    const uint32_t lengths[8] = { exp, mod, p1, p2, p1, p2, p1, mod };
    const unsigned char *parts[8] = {};
    size_t offset = RSA_BLOB_HEADER_SIZE;

    for (int i = 0; i < 8 && offset + lengths[i] <= size && lengths[i]; i++)
    {
        parts[i] = blob + offset;
        offset += lengths[i];
    }
    return { parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], parts[7] };
}

BIGNUM *number(const unsigned char *bytes, uint32_t size)
{
    return BN_bin2bn(bytes, static_cast<int>(size), nullptr);
}

/* The public key of an RSA1 blob. */
EVP_PKEY *public_key(const unsigned char *blob, size_t size)
{
    blob_numbers numbers = numbers_of(blob, size);
    BIGNUM *n = number(numbers.modulus, field(blob, 3)), *e = number(numbers.exponent, field(blob, 2));
    OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
    OSSL_PARAM *params = nullptr;
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *key = nullptr;

    if (build && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n) &&
        OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e) && (params = OSSL_PARAM_BLD_to_param(build)) &&
        context && EVP_PKEY_fromdata_init(context) == 1)
        EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(e);
    BN_free(n);
    return key;
}

/* Whether signature verifies over sha256_hash (PKCS#1 v1.5, SHA-256) under key. */
bool verifies(EVP_PKEY *key, const unsigned char *signature, size_t size)
{
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new(key, nullptr);
    bool good = context && EVP_PKEY_verify_init(context) == 1 &&
                EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
                EVP_PKEY_CTX_set_signature_md(context, EVP_sha256()) == 1 &&
                EVP_PKEY_verify(context, signature, size, sha256_hash, sizeof(sha256_hash)) == 1;
    EVP_PKEY_CTX_free(context);
    return good;
}

}

/* Every blob: size, header fields, the exponent 65537, a modulus with its top bit set; the
 * three variants differ from rsa_key_blob only in the bytes that they are named for. */
START_TEST(BlobLayout)
{
    static const struct
    {
        const char *name;
        const unsigned char *blob;
        size_t size;
        uint32_t magic, bits, exponent, modulus, prime;
        size_t changed_from, changed_to;  /* the field it may differ in from rsa_key_blob */
    } blobs[] = {
        { "rsa_key_blob", rsa_key_blob, sizeof(rsa_key_blob), RSA1, 1024, 3, 128, 0, 0, 0 },
        { "invalid_rsa_key_blob", invalid_rsa_key_blob, sizeof(invalid_rsa_key_blob),
          0x31415975 /* "uYA1" */, 1024, 3, 128, 0, 0, 2 },
        { "rsa_key_blob_with_invalid_bit_length", rsa_key_blob_with_invalid_bit_length,
          sizeof(rsa_key_blob_with_invalid_bit_length), RSA1, 768, 3, 128, 0, 4, 8 },
        { "rsa_key_blob_with_invalid_publicexp_size", rsa_key_blob_with_invalid_publicexp_size,
          sizeof(rsa_key_blob_with_invalid_publicexp_size), RSA1, 1024, 9, 128, 0, 8, 12 },
        { "rsa_private_key_blob", rsa_private_key_blob, sizeof(rsa_private_key_blob), RSA2, 1024, 3, 128, 64 },
        { "rsa_full_private_key_blob", rsa_full_private_key_blob, sizeof(rsa_full_private_key_blob), RSA3, 1024, 3,
          128, 64 },
        { "signature_pubkey_blob", signature_pubkey_blob, sizeof(signature_pubkey_blob), RSA1, 2048, 3, 256, 0 },
    };

    for (const auto &b : blobs)
    {
        uint32_t full = b.magic == RSA3 ? 3 * b.prime + b.modulus : 0;
        size_t declared = RSA_BLOB_HEADER_SIZE + b.exponent + b.modulus + 2 * b.prime + full;
        blob_numbers numbers;

        kelptest_push_context("%s", b.name);
        ok(field(b.blob, 0) == b.magic, "magic %#x\n", field(b.blob, 0));
        ok(field(b.blob, 1) == b.bits, "BitLength %u\n", field(b.blob, 1));
        ok(field(b.blob, 2) == b.exponent, "cbPublicExp %u\n", field(b.blob, 2));
        ok(field(b.blob, 3) == b.modulus, "cbModulus %u\n", field(b.blob, 3));
        ok(field(b.blob, 4) == b.prime && field(b.blob, 5) == b.prime, "cbPrime1 %u, cbPrime2 %u\n",
           field(b.blob, 4), field(b.blob, 5));
        if (b.exponent == 9)
            ok(declared == 161 && b.size == 155, "declares %zu bytes in %zu\n", declared, b.size);
        else
            ok(declared == b.size, "declares %zu bytes in %zu\n", declared, b.size);

        numbers = numbers_of(b.blob, b.size);
        if (b.exponent == 3)
            ok(numbers.exponent && !memcmp(numbers.exponent, exponent_65537, 3), "exponent is not 65537\n");
        if (b.exponent == 3 && b.bits == 8 * b.modulus)
            ok(numbers.modulus && numbers.modulus[0] & 0x80, "modulus without its top bit\n");

        if (b.size == sizeof(rsa_key_blob) && b.blob != rsa_key_blob)
        {
            bool elsewhere = memcmp(b.blob, rsa_key_blob, b.changed_from) ||
                             memcmp(b.blob + b.changed_to, rsa_key_blob + b.changed_to, b.size - b.changed_to);
            ok(!elsewhere, "differs from rsa_key_blob outside bytes %zu-%zu\n", b.changed_from, b.changed_to - 1);
        }
        kelptest_pop_context();
    }
    ok(!memcmp(data_to_encrypt, "Hello world", 12), "data_to_encrypt is %s\n",
       kelp_dbgstr_an(reinterpret_cast<const char *>(data_to_encrypt), 12));
}

/* The private key pair: p·q = n, the CRT values and the private exponent belong to it; the RSA3
 * blob begins with the RSA2 blob; and it is not the pair of rsa_key_blob. */
START_TEST(KeyRelations)
{
    blob_numbers full = numbers_of(rsa_full_private_key_blob, sizeof(rsa_full_private_key_blob));
    BN_CTX *context = BN_CTX_new();
    BIGNUM *n = number(full.modulus, 128), *e = number(full.exponent, 3), *p = number(full.prime1, 64),
           *q = number(full.prime2, 64), *dp = number(full.exponent1, 64), *dq = number(full.exponent2, 64),
           *qinv = number(full.coefficient, 64), *d = number(full.private_exponent, 128);
    BIGNUM *p1 = BN_new(), *q1 = BN_new(), *gcd = BN_new(), *lcm = BN_new(), *value = BN_new(), *rest = BN_new();

    ok(full.private_exponent != nullptr, "the full private blob is short\n");
    ok(!memcmp(rsa_full_private_key_blob + 4, rsa_private_key_blob + 4, sizeof(rsa_private_key_blob) - 4),
       "the RSA3 blob does not begin with the RSA2 blob\n");
    ok(memcmp(full.modulus, numbers_of(rsa_key_blob, sizeof(rsa_key_blob)).modulus, 128),
       "the private pair is the pair of rsa_key_blob\n");

    BN_mul(value, p, q, context);
    ok(!BN_cmp(value, n), "p * q is not n\n");
    BN_sub(p1, p, BN_value_one());
    BN_sub(q1, q, BN_value_one());
    BN_mod(value, d, p1, context);
    ok(!BN_cmp(value, dp), "exponent 1 is not d mod (p - 1)\n");
    BN_mod(value, d, q1, context);
    ok(!BN_cmp(value, dq), "exponent 2 is not d mod (q - 1)\n");
    BN_mod_mul(value, qinv, q, p, context);
    ok(BN_is_one(value), "the coefficient is not the inverse of q mod p\n");
    BN_gcd(gcd, p1, q1, context);
    BN_mul(value, p1, q1, context);
    BN_div(lcm, rest, value, gcd, context);
    BN_mod_mul(value, e, d, lcm, context);
    ok(BN_is_one(value), "e * d is not 1 mod lcm(p - 1, q - 1)\n");

    BIGNUM *numbers[] = { n, e, p, q, dp, dq, qinv, d, p1, q1, gcd, lcm, value, rest };
    for (BIGNUM *bn : numbers) BN_free(bn);
    BN_CTX_free(context);
}

/* The signature verifies under the key rebuilt from signature_pubkey_blob; the invalid one
 * differs from it in every byte, stays below the modulus, and does not verify. */
START_TEST(Signature)
{
    EVP_PKEY *key = public_key(signature_pubkey_blob, sizeof(signature_pubkey_blob));
    blob_numbers numbers = numbers_of(signature_pubkey_blob, sizeof(signature_pubkey_blob));
    int same = 0;

    ok(key != nullptr, "no key from signature_pubkey_blob\n");
    if (!key) return;
    ok(verifies(key, signature_pkcs1_sha256, sizeof(signature_pkcs1_sha256)), "the signature does not verify\n");
    for (size_t i = 0; i < sizeof(invalid_signature); i++) same += invalid_signature[i] == signature_pkcs1_sha256[i];
    ok(!same, "invalid_signature shares %d bytes with the signature\n", same);
    ok(memcmp(invalid_signature, numbers.modulus, 256) < 0, "invalid_signature is not below the modulus\n");
    ok(!verifies(key, invalid_signature, sizeof(invalid_signature)), "invalid_signature verifies\n");
    EVP_PKEY_free(key);
}
