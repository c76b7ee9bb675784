/*
 * properties.cpp - the key property rows of the ncrypt test and the check of one row. Plain
 * C++ on the harness alone: the key is read through the reader that the caller hands in.
 */
#include <string.h>

#include "properties.h"

#define N(text) PROPERTY_NAME(text)

namespace {

/* What a readable row holds. */
enum value_kind
{
    NO_VALUE,
    RSA_TEXT,   /* L"RSA" with its terminator, 8 bytes */
    NUMBER,     /* a 32-bit number */
    LENGTHS,    /* NCRYPT_SUPPORTED_LENGTHS of RSA keys; increment 8, or 64 as the alternative */
    PROVIDER,   /* the provider handle, 8 bytes */
};

struct row_source
{
    const kelptest_wchar *name;
    int32_t result;
    value_kind kind;
    uint32_t number;
    int32_t alternative_result; /* 0: none */
};

const int32_t not_supported = PROPERTY_NTE_NOT_SUPPORTED;
const int32_t not_found = PROPERTY_NTE_NOT_FOUND;

/* The rows in the order of the reads. */
const row_source row_sources[] = {
    { N("Name"), not_supported },
    { N("Unique Name"), not_supported },
    { N("Algorithm Name"), 0, RSA_TEXT },
    { N("Length"), 0, NUMBER, 1024 },
    { N("Lengths"), 0, LENGTHS },
    { N("Block Length"), 0, NUMBER, 128 },
    { N("UI Policy"), not_found },
    { N("Export Policy"), 0, NUMBER, 0 },
    { N("HWND Handle"), not_found },
    { N("Use Context"), not_found },
    { N("Impl Type"), not_supported },
    { N("Key Usage"), 0, NUMBER, 0x00ffffff },
    { N("Key Type"), 0, NUMBER, 0 },
    { N("Version"), not_supported },
    { N("Security Descr Support"), not_supported },
    { N("Security Descr"), PROPERTY_NTE_BAD_FLAGS },
    { N("Enabled Use Count"), not_supported },
    { N("Use Count"), not_supported },
    { N("Modified"), not_found },
    { N("HWND Handle"), not_found },
    { N("Max Name Length"), not_supported },
    { N("Algorithm Group"), 0, RSA_TEXT },
    { N("Provider Handle"), 0, PROVIDER },
    { N("SmartCardPin"), not_supported },
    { N("SmartCardReader"), not_supported },
    { N("SmartCardGuid"), not_supported },
    { N("SmartCardKeyCertificate"), not_found, NO_VALUE, 0, not_supported },
    { N("SmartCardPinPrompt"), not_supported },
    { N("SmartCardUserCertStore"), not_supported },
    { N("SmartcardRootCertStore"), not_supported },
    { N("SmartCardSecurePin"), not_supported },
    { N("SmartCardAssociatedECDHKey"), not_supported },
    { N("SmartCardPinId"), not_supported },
    { N("SmartCardPinInfo"), not_supported },
    { N("AlgorithmName"), not_supported },
    { N("AuthTagLength"), not_supported },
    { N("BlockLength"), not_supported },
    { N("BlockSizeList"), not_supported },
    { N("ChainingMode"), not_supported },
    { N("EffectiveKeyLength"), not_supported },
    { N("HashBlockLength"), not_supported },
    { N("HashDigestLength"), not_supported },
    { N("HashOIDList"), not_supported },
    { N("KeyLength"), not_supported },
    { N("KeyLengths"), not_supported },
    { N("KeyObjectLength"), not_supported },
    { N("KeyStrength"), not_supported },
    { N("ObjectLength"), not_supported },
    { N("PaddingSchemes"), not_supported },
    { N("ProviderHandle"), not_supported },
    { N("SignatureLength"), 0, NUMBER, 128, not_supported },
    { N("PublicKeyLength"), 0, NUMBER, 1024, not_supported },
};
static_assert(sizeof(row_sources) / sizeof(row_sources[0]) == PROPERTY_ROW_COUNT, "one source a row");

/* Fills value with what a row of this kind holds; gives its size. Values are in the byte
 * order of the platform's own structures. */
uint32_t fill_value(uint8_t *value, const row_source &source, uint64_t provider, bool alternative)
{
    static const kelptest_wchar rsa[] = N("RSA");
    const uint32_t lengths[4] = { 512, 16384, alternative ? 64u : 8u, 1024 }; /* minimum, maximum, increment, default */

    switch (source.kind)
    {
    case RSA_TEXT:
        memcpy(value, rsa, sizeof(rsa));
        return sizeof(rsa);
    case NUMBER:
        memcpy(value, &source.number, sizeof(source.number));
        return sizeof(source.number);
    case LENGTHS:
        memcpy(value, lengths, sizeof(lengths));
        return sizeof(lengths);
    case PROVIDER:
        memcpy(value, &provider, sizeof(provider));
        return sizeof(provider);
    case NO_VALUE:
        break;
    }
    return 0;
}

void report(const check_reporter &reporter, int condition, int todo, const char *format, ...) KELPTEST_PRINTF(4, 5);
void report(const check_reporter &reporter, int condition, int todo, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    reporter.check(reporter.context, condition, todo, format, args);
    va_end(args);
}

unsigned long as_hex(int32_t status)
{
    return static_cast<uint32_t>(status);
}

/* The value check after a successful read of size bytes into buffer. Only the reference
 * platform and Vantrel report a differing value: one failing check per returned byte. */
void check_value(const expected_property &row, const uint8_t *buffer, uint32_t size, bool alternatives,
                 const check_reporter &reporter)
{
    uint32_t shown = size < PROPERTY_VALUE_SIZE ? size : PROPERTY_VALUE_SIZE;

    if (!memcmp(buffer, row.value, shown) || !alternatives) return;
    if (!memcmp(buffer, row.alternative_value, shown)) return;
    for (uint32_t i = 0; i < shown; i++) report(reporter, 0, 0, "%#04x \n", buffer[i]);
}

}

void build_property_rows(expected_property rows[PROPERTY_ROW_COUNT], uint64_t provider)
{
    memset(rows, 0, sizeof(expected_property) * PROPERTY_ROW_COUNT);
    for (int i = 0; i < PROPERTY_ROW_COUNT; i++)
    {
        const row_source &source = row_sources[i];
        expected_property &row = rows[i];

        row.name = source.name;
        row.result = source.result;
        row.todo = source.result != 0; /* every error row */
        row.alternative_result = source.alternative_result ? source.alternative_result : source.result;
        if (source.result) continue;
        row.size = fill_value(row.value, source, provider, false);
        fill_value(row.alternative_value, source, provider, true);
    }
}

void check_property_row(const expected_property &row, const property_reader &reader, const check_reporter &reporter)
{
    const bool alternatives = kelptest_is_platform("windows") || kelptest_is_platform("vantrel");
    uint8_t buffer[PROPERTY_VALUE_SIZE];
    uint32_t size = 0;
    int32_t ret;

    memset(buffer, 0, sizeof(buffer));
    kelptest_push_context("%s", kelp_dbgstr_wn(row.name, -1));

    if (!row.result)
    {
        ret = reader.read(reader.context, row.name, nullptr, 0, &size);
        report(reporter, ret == 0 || (alternatives && ret == row.alternative_result), row.todo,
               "got unexpected return value %#lx\n", as_hex(ret));
        if (ret == 0)
        {
            report(reporter, size == row.size, 0, "got unexpected size %lu\n", static_cast<unsigned long>(size));
            /* the implementation gives the size; the buffer holds 64 bytes whatever it says */
            size = 0;
            ret = reader.read(reader.context, row.name, buffer, sizeof(buffer), &size);
            report(reporter, ret == 0, 0, "got unexpected return value %#lx\n", as_hex(ret));
            report(reporter, size == row.size, 0, "got unexpected size %lu\n", static_cast<unsigned long>(size));
            if (ret == 0) check_value(row, buffer, size, alternatives, reporter);
        }
    }
    else
    {
        ret = reader.read(reader.context, row.name, buffer, sizeof(buffer), &size);
        report(reporter, ret == row.result || (alternatives && ret == row.alternative_result), row.todo,
               "got unexpected return value %#lx\n", as_hex(ret));
        if (ret == 0)
            report(reporter, size == row.size, 0, "got unexpected size %lu\n", static_cast<unsigned long>(size));
    }

    kelptest_pop_context();
}
