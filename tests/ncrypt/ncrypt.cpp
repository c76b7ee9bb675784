/*
 * ncrypt.cpp - the ncrypt test: the default key storage provider of ncrypt.dll. It imports RSA
 * key blobs, reads and sets key properties, creates, finalises, encrypts with and exports
 * keys, verifies signatures and asks which algorithms the provider supports. Every key is made
 * without a name, so nothing reaches the provider's storage; keys, providers and buffers are
 * freed on every path.
 */
#include <windows.h>
#include <ncrypt.h>
#include <string.h>

#include "kelptest.h"
#include "kelptest_guard.h"
#include "ncrypt_data.h"
#include "properties.h"

/* A check reported at a line of the caller's choosing: a helper's caller, or a table row. */
#define ok_at(line, condition, ...) \
    (kelptest_set_location(__FILE__, line), kelptest_ok((condition), __VA_ARGS__))

/* A handle counts as null when its low 32 bits are zero. */
#define ok_handle_at(line, handle) ok_at(line, static_cast<DWORD>(handle) != 0, "got null handle\n")
#define ok_handle(handle) ok_handle_at(__LINE__, handle)

/* HRESULT_FROM_WIN32(RPC_X_NULL_REF_POINTER): a null pointer where the interface wants one */
static const SECURITY_STATUS null_ref_pointer = static_cast<SECURITY_STATUS>(0x800706f4);

/* An alternative result, accepted on the reference platform and on Vantrel. */
static bool alternative(bool condition)
{
    return (kelptest_is_platform("windows") || kelptest_is_platform("vantrel")) && condition;
}

/* The functions take the data they only read through non-constant pointers. */
static PBYTE input(const unsigned char *data)
{
    return const_cast<PBYTE>(data);
}

/* Frees a key or provider that the test holds (also one that a call made although it was
 * expected to fail) and forgets it. */
static void free_object(NCRYPT_HANDLE *object)
{
    if (*object) NCryptFreeObject(*object);
    *object = 0;
}

static SECURITY_STATUS open_provider(NCRYPT_PROV_HANDLE *provider)
{
    *provider = 0;
    return NCryptOpenStorageProvider(provider, NULL, 0);
}

/* NCryptImportKey without an import key or parameters, into a key preset 0. */
static SECURITY_STATUS import_key(NCRYPT_PROV_HANDLE provider, LPCWSTR type, const unsigned char *data, DWORD size,
                                  DWORD flags, NCRYPT_KEY_HANDLE *key)
{
    *key = 0;
    return NCryptImportKey(provider, 0, type, NULL, key, input(data), size, flags);
}

/* A key without a name (never persisted), dwLegacyKeySpec 0, preset 0. */
static SECURITY_STATUS create_key(NCRYPT_PROV_HANDLE provider, LPCWSTR algorithm, NCRYPT_KEY_HANDLE *key)
{
    *key = 0;
    return NCryptCreatePersistedKey(provider, key, algorithm, NULL, 0, 0);
}

static SECURITY_STATUS set_number(NCRYPT_HANDLE object, LPCWSTR property, DWORD value)
{
    return NCryptSetProperty(object, property, reinterpret_cast<PBYTE>(&value), sizeof(value), 0);
}

/* ---- key properties ------------------------------------------------------------------------ */

/* The property reader of the rows: NCryptGetProperty on the key. */
static int32_t read_key_property(void *context, const kelptest_wchar *name, uint8_t *buffer, uint32_t length,
                                 uint32_t *size)
{
    NCRYPT_KEY_HANDLE key = *static_cast<const NCRYPT_KEY_HANDLE *>(context);
    DWORD result = *size;
    SECURITY_STATUS ret = NCryptGetProperty(key, name, buffer, length, &result, 0);

    *size = result;
    return ret;
}

/* The check reporter of the rows: every check at the caller's line, a flagged one in a kelp
 * todo block. */
static void report_at_line(void *context, int condition, int todo, const char *format, va_list args)
{
    kelptest_set_location(__FILE__, *static_cast<const int *>(context));
    todo_if(todo && kelptest_is_platform("kelp")) kelptest_vok(condition, format, args);
}

/* Reads all 52 properties of the key and checks them against a table made for this provider. */
static void _check_properties(int line, NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key)
{
    expected_property rows[PROPERTY_ROW_COUNT];
    const property_reader reader = { read_key_property, &key };
    const check_reporter reporter = { report_at_line, &line };

    build_property_rows(rows, provider);
    for (const expected_property &row : rows) check_property_row(row, reader, reporter);
}
#define check_properties(provider, key) _check_properties(__LINE__, provider, key)

/* ---- groups run from func_ncrypt ----------------------------------------------------------- */

/* NCryptVerifySignature with the 2048-bit public key: a good and a bad signature, then the
 * arguments one at a time. */
static void test_verify_signature(void)
{
    BCRYPT_PKCS1_PADDING_INFO sha256 = { BCRYPT_SHA256_ALGORITHM }, md5 = { BCRYPT_MD5_ALGORITHM };
    NCRYPT_PROV_HANDLE provider;
    NCRYPT_KEY_HANDLE key;
    SECURITY_STATUS ret;

    ret = open_provider(&provider);
    ok(ret == ERROR_SUCCESS, "got %#lx\n", ret);
    ret = import_key(provider, BCRYPT_PUBLIC_KEY_BLOB, signature_pubkey_blob, sizeof(signature_pubkey_blob), 0, &key);
    ok(ret == ERROR_SUCCESS, "got %#lx\n", ret);

    const struct
    {
        int line;
        bool todo;
        NCRYPT_KEY_HANDLE key;
        BCRYPT_PKCS1_PADDING_INFO *padding;
        const unsigned char *hash;
        DWORD hash_size;
        const unsigned char *signature;
        DWORD signature_size;
        DWORD flags;
        SECURITY_STATUS expected, alternative;
    } cases[] = {
        { __LINE__, false, key, &sha256, sha256_hash, 32, signature_pkcs1_sha256, 256, NCRYPT_PAD_PKCS1_FLAG,
          ERROR_SUCCESS, ERROR_SUCCESS },
        { __LINE__, false, key, &sha256, sha256_hash, 32, invalid_signature, 256, NCRYPT_PAD_PKCS1_FLAG,
          NTE_BAD_SIGNATURE, NTE_BAD_SIGNATURE },
        { __LINE__, false, key, NULL, sha256_hash, 32, signature_pkcs1_sha256, 256, 0,
          NTE_INVALID_PARAMETER, NTE_INVALID_PARAMETER },
        { __LINE__, false, 0, &sha256, sha256_hash, 32, signature_pkcs1_sha256, 256, NCRYPT_PAD_PKCS1_FLAG,
          NTE_INVALID_HANDLE, NTE_INVALID_HANDLE },
        { __LINE__, false, key, &sha256, NULL, 32, signature_pkcs1_sha256, 256, NCRYPT_PAD_PKCS1_FLAG,
          null_ref_pointer, NTE_FAIL },
        { __LINE__, true, key, &sha256, sha256_hash, 4, signature_pkcs1_sha256, 256, NCRYPT_PAD_PKCS1_FLAG,
          NTE_INVALID_PARAMETER, NTE_INVALID_PARAMETER },
        { __LINE__, false, key, &sha256, sha256_hash, 32, NULL, 256, NCRYPT_PAD_PKCS1_FLAG,
          null_ref_pointer, NTE_FAIL },
        { __LINE__, false, key, &sha256, sha256_hash, 32, signature_pkcs1_sha256, 4, NCRYPT_PAD_PKCS1_FLAG,
          NTE_INVALID_PARAMETER, NTE_INVALID_PARAMETER },
        { __LINE__, true, key, &md5, sha256_hash, 32, signature_pkcs1_sha256, 256, NCRYPT_PAD_PKCS1_FLAG,
          NTE_INVALID_PARAMETER, NTE_INVALID_PARAMETER },
    };
    for (const auto &c : cases)
    {
        ret = NCryptVerifySignature(c.key, c.padding, input(c.hash), c.hash_size, input(c.signature),
                                    c.signature_size, c.flags);
        todo_if(c.todo && kelptest_is_platform("kelp"))
            ok_at(c.line, ret == c.expected || alternative(ret == c.alternative), "got %#lx\n", ret);
    }

    free_object(&key);
    free_object(&provider);
}

/* The message a row of test_NCryptIsAlgSupported prints when it fails. */
enum support_message
{
    EXPECTED_ERROR,     /* "expected NTE_..., got ..." */
    PLAIN,              /* "got ..." */
    SUPPORTED,          /* "expected BCRYPT_..._ALGORITHM to be supported, got ..." */
    NOT_SUPPORTED,      /* "expected BCRYPT_..._ALGORITHM to not be supported, got ..." */
};

#define ALGORITHM(name) BCRYPT_##name##_ALGORITHM, "BCRYPT_" #name "_ALGORITHM"

/* NCryptIsAlgSupported: the arguments, the algorithms of keys (supported) and those of hashes,
 * signatures and random numbers (not supported by a key storage provider). */
static void test_NCryptIsAlgSupported(void)
{
    static const struct
    {
        int line;
        bool no_provider;
        LPCWSTR algorithm;
        const char *label;  /* what the message names */
        DWORD flags;
        SECURITY_STATUS expected, alternative;
        support_message message;
    } cases[] = {
        { __LINE__, true, BCRYPT_RSA_ALGORITHM, "NTE_INVALID_HANDLE", 0, NTE_INVALID_HANDLE, NTE_INVALID_HANDLE,
          EXPECTED_ERROR },
        { __LINE__, false, NULL, "", 0, null_ref_pointer, NTE_FAIL, PLAIN },
        { __LINE__, false, BCRYPT_RSA_ALGORITHM, "NTE_BAD_FLAGS", 0x14, NTE_BAD_FLAGS, NTE_BAD_FLAGS, EXPECTED_ERROR },
        { __LINE__, false, ALGORITHM(RSA), 0, ERROR_SUCCESS, ERROR_SUCCESS, SUPPORTED },
        { __LINE__, false, ALGORITHM(RSA), NCRYPT_SILENT_FLAG, ERROR_SUCCESS, ERROR_SUCCESS, SUPPORTED },
        { __LINE__, false, ALGORITHM(3DES), 0, ERROR_SUCCESS, NTE_NOT_SUPPORTED, SUPPORTED },
        { __LINE__, false, ALGORITHM(AES), 0, ERROR_SUCCESS, NTE_NOT_SUPPORTED, SUPPORTED },
        { __LINE__, false, ALGORITHM(ECDH_P256), 0, ERROR_SUCCESS, ERROR_SUCCESS, SUPPORTED },
        { __LINE__, false, ALGORITHM(ECDSA_P256), 0, ERROR_SUCCESS, ERROR_SUCCESS, SUPPORTED },
        { __LINE__, false, ALGORITHM(ECDSA_P384), 0, ERROR_SUCCESS, ERROR_SUCCESS, SUPPORTED },
        { __LINE__, false, ALGORITHM(DSA), 0, ERROR_SUCCESS, ERROR_SUCCESS, SUPPORTED },
        { __LINE__, false, ALGORITHM(SHA256), 0, NTE_NOT_SUPPORTED, NTE_NOT_SUPPORTED, NOT_SUPPORTED },
        { __LINE__, false, ALGORITHM(SHA384), 0, NTE_NOT_SUPPORTED, NTE_NOT_SUPPORTED, NOT_SUPPORTED },
        { __LINE__, false, ALGORITHM(SHA512), 0, NTE_NOT_SUPPORTED, NTE_NOT_SUPPORTED, NOT_SUPPORTED },
        { __LINE__, false, ALGORITHM(SHA1), 0, NTE_NOT_SUPPORTED, NTE_NOT_SUPPORTED, NOT_SUPPORTED },
        { __LINE__, false, ALGORITHM(MD5), 0, NTE_NOT_SUPPORTED, NTE_NOT_SUPPORTED, NOT_SUPPORTED },
        { __LINE__, false, ALGORITHM(MD4), 0, NTE_NOT_SUPPORTED, NTE_NOT_SUPPORTED, NOT_SUPPORTED },
        { __LINE__, false, ALGORITHM(MD2), 0, NTE_NOT_SUPPORTED, NTE_NOT_SUPPORTED, NOT_SUPPORTED },
        { __LINE__, false, ALGORITHM(RSA_SIGN), 0, NTE_NOT_SUPPORTED, NTE_NOT_SUPPORTED, NOT_SUPPORTED },
        { __LINE__, false, BCRYPT_RSA_SIGN_ALGORITHM, "NTE_BAD_FLAGS", 0x14, NTE_BAD_FLAGS, NTE_BAD_FLAGS,
          EXPECTED_ERROR },
        { __LINE__, false, ALGORITHM(RNG), 0, NTE_NOT_SUPPORTED, NTE_NOT_SUPPORTED, NOT_SUPPORTED },
    };
    NCRYPT_PROV_HANDLE provider;

    open_provider(&provider);
    for (const auto &c : cases)
    {
        SECURITY_STATUS ret = NCryptIsAlgSupported(c.no_provider ? 0 : provider, c.algorithm, c.flags);
        bool good = ret == c.expected || alternative(ret == c.alternative);

        switch (c.message)
        {
        case EXPECTED_ERROR:
            ok_at(c.line, good, "expected %s, got %#lx\n", c.label, ret);
            break;
        case PLAIN:
            ok_at(c.line, good, "got %#lx\n", ret);
            break;
        case SUPPORTED:
            ok_at(c.line, good, "expected %s to be supported, got %#lx\n", c.label, ret);
            break;
        case NOT_SUPPORTED:
            ok_at(c.line, good, "expected %s to not be supported, got %#lx\n", c.label, ret);
            break;
        }
    }
    free_object(&provider);
}

/* A new exportable key gives its private and full private blobs in the sizes of a 1024-bit
 * key. The exported private halves are cleared once they have been checked. */
static void test_NCryptExportKey(void)
{
    static const struct { int line; LPCWSTR type; DWORD size; } blobs[] = {
        { __LINE__, BCRYPT_RSAPRIVATE_BLOB, 283 },
        { __LINE__, BCRYPT_RSAFULLPRIVATE_BLOB, 603 },
    };
    NCRYPT_PROV_HANDLE provider;
    NCRYPT_KEY_HANDLE key;
    BYTE buffer[1024];
    SECURITY_STATUS ret;

    ret = open_provider(&provider);
    ok(ret == ERROR_SUCCESS, "got %#lx\n", ret);
    ret = create_key(provider, BCRYPT_RSA_ALGORITHM, &key);
    ok(ret == ERROR_SUCCESS, "got %#lx\n", ret);
    ret = set_number(key, NCRYPT_EXPORT_POLICY_PROPERTY, NCRYPT_ALLOW_EXPORT_FLAG | NCRYPT_ALLOW_PLAINTEXT_EXPORT_FLAG);
    ok(ret == ERROR_SUCCESS, "got %#lx\n", ret);
    NCryptFinalizeKey(key, 0);

    for (const auto &blob : blobs)
    {
        DWORD size = 0;

        ret = NCryptExportKey(key, 0, blob.type, NULL, buffer, sizeof(buffer), &size, 0);
        ok_at(blob.line, ret == ERROR_SUCCESS, "got unexpected return value %lx\n", ret);
        ok_at(blob.line, size == blob.size, "got unexpected size %#lx\n", size);
        SecureZeroMemory(buffer, sizeof(buffer));
    }

    free_object(&key);
    free_object(&provider);
}

/* The body of the guarded NCryptFreeObject call. */
struct free_call
{
    NCRYPT_HANDLE object;
    SECURITY_STATUS ret;
};

static void free_call_body(void *arg)
{
    free_call *call = static_cast<free_call *>(arg);
    call->ret = NCryptFreeObject(call->object);
}

/* NCryptFreeObject of a heap block that is no handle must refuse it, not fault. The block goes
 * back to the heap only when the call refused it: one that succeeded may have freed it. */
static void test_free_heap_block(void)
{
    void *block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 50);
    free_call call = { reinterpret_cast<NCRYPT_HANDLE>(block), ERROR_SUCCESS };
    DWORD code = 0;

    ok(block != NULL, "HeapAlloc failed\n"); /* it sets no last error */
    if (!block) return;
    if (kelptest_guard(free_call_body, &call, NULL, NULL, &code))
    {
        ok(0, "NCryptFreeObject of a heap block raised exception %#lx\n", code);
        return;
    }
    ok(call.ret == NTE_INVALID_HANDLE, "got %#lx\n", call.ret);
    if (call.ret != ERROR_SUCCESS) HeapFree(GetProcessHeap(), 0, block);
}

START_TEST(ncrypt)
{
    static const WCHAR key_name[] = L"Key name", custom_value[] = L"value";
    /* rsa_key_blob and one zero byte: one byte too long, and every byte readable */
    unsigned char rsa_key_blob_and_zero[sizeof(rsa_key_blob) + 1] = {};
    BYTE output[128], output2[128];
    NCRYPT_PROV_HANDLE provider;
    NCRYPT_KEY_HANDLE key = 0;
    DWORD size;
    SECURITY_STATUS ret;

    memcpy(rsa_key_blob_and_zero, rsa_key_blob, sizeof(rsa_key_blob));

    /* Importing public blobs: flags, magic, sizes and lengths. */
    ret = open_provider(&provider);
    ok(ret == ERROR_SUCCESS, "got %#lx\n", ret);
    ok_handle(provider);
    {
        const struct
        {
            int line;
            LPCWSTR type;
            const unsigned char *data;
            DWORD size, flags;
            SECURITY_STATUS expected;
        } imports[] = {
            { __LINE__, BCRYPT_RSAPUBLIC_BLOB, rsa_key_blob, sizeof(rsa_key_blob), 0, ERROR_SUCCESS },
            { __LINE__, BCRYPT_PUBLIC_KEY_BLOB, rsa_key_blob, sizeof(rsa_key_blob), 0, ERROR_SUCCESS },
            { __LINE__, BCRYPT_PUBLIC_KEY_BLOB, rsa_key_blob, sizeof(rsa_key_blob), 0x31, NTE_BAD_FLAGS },
            { __LINE__, BCRYPT_PUBLIC_KEY_BLOB, invalid_rsa_key_blob, sizeof(invalid_rsa_key_blob), 0,
              NTE_INVALID_PARAMETER },
            { __LINE__, BCRYPT_PUBLIC_KEY_BLOB, NULL, 0, 0, NTE_INVALID_PARAMETER },
            /* a bit length that disagrees with the modulus is taken */
            { __LINE__, BCRYPT_PUBLIC_KEY_BLOB, rsa_key_blob_with_invalid_bit_length,
              sizeof(rsa_key_blob_with_invalid_bit_length), 0, ERROR_SUCCESS },
            /* an exponent size that runs past the data is not, nor a blob a byte short or long */
            { __LINE__, BCRYPT_PUBLIC_KEY_BLOB, rsa_key_blob_with_invalid_publicexp_size,
              sizeof(rsa_key_blob_with_invalid_publicexp_size), 0, NTE_BAD_DATA },
            { __LINE__, BCRYPT_PUBLIC_KEY_BLOB, rsa_key_blob, sizeof(rsa_key_blob) - 1, 0, NTE_BAD_DATA },
            { __LINE__, BCRYPT_PUBLIC_KEY_BLOB, rsa_key_blob_and_zero, sizeof(rsa_key_blob_and_zero), 0,
              NTE_BAD_DATA },
        };
        for (const auto &c : imports)
        {
            ret = import_key(provider, c.type, c.data, c.size, c.flags, &key);
            ok_at(c.line, ret == c.expected, "got %#lx\n", ret);
            if (c.expected == ERROR_SUCCESS) ok_handle_at(c.line, key);
            free_object(&key);
        }
    }
    free_object(&provider);

    /* Freeing: a key, no handle, and a heap block that is no handle. */
    open_provider(&provider);
    ret = import_key(provider, BCRYPT_RSAPUBLIC_BLOB, rsa_key_blob, sizeof(rsa_key_blob), 0, &key);
    ok(ret == ERROR_SUCCESS, "got %#lx\n", ret);
    ret = NCryptFreeObject(key);
    ok(ret == ERROR_SUCCESS, "got %#lx\n", ret);
    key = 0;
    ret = NCryptFreeObject(0);
    ok(ret == NTE_INVALID_HANDLE, "got %#lx\n", ret);
    test_free_heap_block();
    free_object(&provider);

    /* Properties of imported public, private and full private keys. */
    open_provider(&provider);
    size = 0;
    {
        DWORD length = 0;
        ret = NCryptGetProperty(0, NCRYPT_LENGTH_PROPERTY, reinterpret_cast<PBYTE>(&length), sizeof(length), &size, 0);
        ok(ret == NTE_INVALID_HANDLE, "got %#lx\n", ret);
    }
    ret = import_key(provider, BCRYPT_RSAPUBLIC_BLOB, rsa_key_blob, sizeof(rsa_key_blob), 0, &key);
    ok(ret == ERROR_SUCCESS, "got %#lx\n", ret);
    if (ret == ERROR_SUCCESS) check_properties(provider, key);
    free_object(&key);
    ret = import_key(provider, BCRYPT_RSAPRIVATE_BLOB, rsa_private_key_blob, sizeof(rsa_private_key_blob), 0, &key);
    ok(ret == ERROR_SUCCESS, "got %#lx\n", ret);
    if (ret == ERROR_SUCCESS) check_properties(provider, key);
    free_object(&key);
    ret = import_key(provider, BCRYPT_RSAFULLPRIVATE_BLOB, rsa_full_private_key_blob,
                     sizeof(rsa_full_private_key_blob), 0, &key);
    ok(ret == ERROR_SUCCESS, "got %#lx\n", ret);
    if (ret == ERROR_SUCCESS) check_properties(provider, key);
    free_object(&key);
    free_object(&provider);

    /* Setting properties of an imported key and of a new one. */
    open_provider(&provider);
    import_key(provider, BCRYPT_RSAPUBLIC_BLOB, rsa_key_blob, sizeof(rsa_key_blob), 0, &key);
    ret = set_number(key, NCRYPT_LENGTH_PROPERTY, 2048);
    ok(ret == ERROR_SUCCESS || alternative(ret == NTE_INVALID_HANDLE), "got %#lx\n", ret);
    ret = set_number(0, NCRYPT_LENGTH_PROPERTY, 2048);
    ok(ret == NTE_INVALID_HANDLE, "got %#lx\n", ret);
    todo_kelp
    {
        ret = NCryptSetProperty(key, NCRYPT_NAME_PROPERTY, reinterpret_cast<PBYTE>(const_cast<WCHAR *>(key_name)),
                                sizeof(key_name), 0);
        ok(ret == NTE_NOT_SUPPORTED, "got %#lx\n", ret);
    }
    free_object(&key);

    ret = create_key(provider, BCRYPT_RSA_ALGORITHM, &key);
    ok(ret == ERROR_SUCCESS, "got %#lx\n", ret);
    ok_handle(key);
    ret = set_number(key, NCRYPT_LENGTH_PROPERTY, 2048);
    ok(ret == ERROR_SUCCESS, "got %#lx\n", ret);
    ret = NCryptSetProperty(key, NCRYPT_PROVIDER_HANDLE_PROPERTY, reinterpret_cast<PBYTE>(&provider), sizeof(provider), 0);
    ok(ret == NTE_NOT_SUPPORTED, "got %#lx\n", ret);
    todo_kelp
    {
        ret = NCryptSetProperty(key, NCRYPT_NAME_PROPERTY, reinterpret_cast<PBYTE>(const_cast<WCHAR *>(key_name)),
                                sizeof(key_name), 0);
        ok(ret == NTE_NOT_SUPPORTED, "got %#lx\n", ret);
        ret = NCryptSetProperty(key, L"My Custom Property", reinterpret_cast<PBYTE>(const_cast<WCHAR *>(custom_value)),
                                sizeof(custom_value), 0);
        ok(ret == NTE_NOT_SUPPORTED, "got %#lx\n", ret);
    }
    free_object(&key);
    free_object(&provider);

    /* Creating keys: the arguments, an RSA key before it is finalised, a symmetric key. */
    open_provider(&provider);
    ret = create_key(0, BCRYPT_RSA_ALGORITHM, &key);
    ok(ret == NTE_INVALID_HANDLE, "got %#lx\n", ret);
    free_object(&key);
    ret = create_key(provider, NULL, &key);
    ok(ret == null_ref_pointer || alternative(ret == NTE_FAIL), "got %#lx\n", ret);
    free_object(&key);
    ret = create_key(provider, BCRYPT_RSA_ALGORITHM, &key);
    ok(ret == ERROR_SUCCESS, "got %#lx\n", ret);
    ok_handle(key);
    if (ret == ERROR_SUCCESS) check_properties(provider, key);
    NCryptFinalizeKey(key, 0);
    free_object(&key);
    todo_kelp
    {
        ret = create_key(provider, BCRYPT_AES_ALGORITHM, &key);
        ok(ret == ERROR_SUCCESS || alternative(ret == NTE_NOT_SUPPORTED), "got %#lx\n", ret);
        if (ret == NTE_NOT_SUPPORTED)
            win_skip("broken, symmetric keys not supported.\n");
        else
            ok_handle(key);
    }
    free_object(&key);
    free_object(&provider);

    /* Finalising: once, again, and no key. */
    open_provider(&provider);
    ret = create_key(provider, BCRYPT_RSA_ALGORITHM, &key);
    ok(ret == ERROR_SUCCESS, "got %#lx\n", ret);
    ret = NCryptFinalizeKey(key, 0);
    ok(ret == ERROR_SUCCESS, "got %#lx\n", ret);
    ret = NCryptFinalizeKey(key, 0);
    ok(ret == NTE_INVALID_HANDLE, "got %#lx\n", ret);
    ret = NCryptFinalizeKey(0, 0);
    ok(ret == NTE_INVALID_HANDLE, "got %#lx\n", ret);
    free_object(&key);
    free_object(&provider);

    test_verify_signature();
    test_NCryptIsAlgSupported();

    /* Encrypting: the handle, the key state, the flags, the sizes, and random padding. */
    open_provider(&provider);
    create_key(provider, BCRYPT_RSA_ALGORITHM, &key);
    size = 0;
    ret = NCryptEncrypt(provider, input(data_to_encrypt), 12, NULL, NULL, 0, &size, NCRYPT_PAD_PKCS1_FLAG);
    ok(ret == NTE_INVALID_HANDLE, "got %lx\n", ret);
    todo_kelp
    {
        ret = NCryptEncrypt(key, input(data_to_encrypt), 12, NULL, NULL, 0, &size, NCRYPT_PAD_PKCS1_FLAG);
        ok(ret == NTE_BAD_KEY_STATE, "got %lx\n", ret);
    }
    NCryptFinalizeKey(key, 0);
    ret = NCryptEncrypt(key, input(data_to_encrypt), 12, NULL, NULL, 0, &size, 0xc88e);
    ok(ret == NTE_BAD_FLAGS, "got %lx\n", ret);
    todo_kelp
    {
        size = 0;
        ret = NCryptEncrypt(key, input(data_to_encrypt), 12, NULL, NULL, 0, &size, NCRYPT_NO_PADDING_FLAG);
        ok(ret == ERROR_SUCCESS, "got %lx\n", ret);
        ok(size == 128, "got %ld\n", size);
        ret = NCryptEncrypt(key, input(data_to_encrypt), 12, NULL, output, sizeof(output), &size,
                            NCRYPT_NO_PADDING_FLAG);
        ok(ret == NTE_INVALID_PARAMETER, "got %lx\n", ret);
    }
    size = 0;
    ret = NCryptEncrypt(key, input(data_to_encrypt), 12, NULL, NULL, 0, &size, NCRYPT_PAD_PKCS1_FLAG);
    ok(ret == ERROR_SUCCESS, "got %lx\n", ret);
    ok(size == 128, "got %ld\n", size);
    ret = NCryptEncrypt(key, input(data_to_encrypt), 12, NULL, output, 12, &size, NCRYPT_PAD_PKCS1_FLAG);
    ok(ret == NTE_BUFFER_TOO_SMALL, "got %lx\n", ret);
    /* cleared, so that calls which write nothing compare equal instead of as whatever was there */
    memset(output, 0, sizeof(output));
    memset(output2, 0, sizeof(output2));
    ret = NCryptEncrypt(key, input(data_to_encrypt), 12, NULL, output, sizeof(output), &size, NCRYPT_PAD_PKCS1_FLAG);
    ok(ret == ERROR_SUCCESS, "got %lx\n", ret);
    ret = NCryptEncrypt(key, input(data_to_encrypt), 12, NULL, output2, sizeof(output2), &size, NCRYPT_PAD_PKCS1_FLAG);
    ok(ret == ERROR_SUCCESS, "got %lx\n", ret);
    ok(memcmp(output, output2, sizeof(output)), "expected to have different outputs.\n");
    free_object(&key);
    free_object(&provider);

    test_NCryptExportKey();
}
