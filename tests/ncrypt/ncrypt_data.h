/*
 * ncrypt_data.h - the test data of the ncrypt test, defined in ncrypt_data.cpp (written by
 * make_test_data.py). The sizes are part of each declaration, so a generated array of another
 * size does not build.
 */
#ifndef NCRYPT_TESTS_NCRYPT_DATA_H
#define NCRYPT_TESTS_NCRYPT_DATA_H

/* BCRYPT_RSAKEY_BLOB: Magic, BitLength, cbPublicExp, cbModulus, cbPrime1, cbPrime2 (32 bits each,
 * little-endian), then the big-endian numbers in the order of their sizes */
#define RSA_BLOB_HEADER_SIZE 24

/* a 1024-bit public key, and three copies that differ in one header field each */
extern const unsigned char rsa_key_blob[155];
extern const unsigned char invalid_rsa_key_blob[155];                     /* magic "uYA1" */
extern const unsigned char rsa_key_blob_with_invalid_bit_length[155];     /* BitLength 768 */
extern const unsigned char rsa_key_blob_with_invalid_publicexp_size[155]; /* cbPublicExp 9 */

/* one other 1024-bit key pair, as a private and as a full private blob */
extern const unsigned char rsa_private_key_blob[283];
extern const unsigned char rsa_full_private_key_blob[603];

/* a 2048-bit public key, a SHA-256 digest, its PKCS#1 v1.5 signature under the key's private
 * half, and a signature that differs from it in every byte */
extern const unsigned char signature_pubkey_blob[283];
extern const unsigned char sha256_hash[32];
extern const unsigned char signature_pkcs1_sha256[256];
extern const unsigned char invalid_signature[256];

/* "Hello world" and its terminator */
extern const unsigned char data_to_encrypt[12];

#endif /* NCRYPT_TESTS_NCRYPT_DATA_H */
