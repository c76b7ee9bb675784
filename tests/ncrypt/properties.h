/*
 * properties.h - the 52 key properties that the ncrypt test reads back from every key it
 * checks, and the rule that checks one of them. The rule reads through a property reader and
 * reports through a check reporter that the caller hands in; it needs no platform header, so
 * the same source builds natively against a scripted reader.
 */
#ifndef NCRYPT_TESTS_PROPERTIES_H
#define NCRYPT_TESTS_PROPERTIES_H

#include <stdarg.h>
#include <stdint.h>

#include "kelptest.h"

/* 16-bit property names: wide literals on the platform, char16_t ones natively */
#ifdef _WIN32
#define PROPERTY_NAME(text) L##text
#else
#define PROPERTY_NAME(text) u##text
#endif

#define PROPERTY_VALUE_SIZE 64
#define PROPERTY_ROW_COUNT 52

/* the key storage provider's results that the rows expect */
#define PROPERTY_NTE_BAD_FLAGS ((int32_t)0x80090009)
#define PROPERTY_NTE_NOT_FOUND ((int32_t)0x80090011)
#define PROPERTY_NTE_NOT_SUPPORTED ((int32_t)0x80090029)

/* One property. A row without an alternative carries its own expectation as the alternative,
 * so that the alternative accepts nothing else. */
struct expected_property
{
    const kelptest_wchar *name;
    uint8_t value[PROPERTY_VALUE_SIZE];
    uint32_t size;               /* checked for readable rows only */
    int32_t result;              /* 0: readable; otherwise the error that the read must give */
    int32_t todo;                /* the result check stands in a kelp todo block */
    int32_t alternative_result;  /* accepted on the reference platform and Vantrel */
    uint8_t alternative_value[PROPERTY_VALUE_SIZE];
};

/* NCryptGetProperty on the key under test (no flags): the result, and the size through size. */
struct property_reader
{
    int32_t (*read)(void *context, const kelptest_wchar *name, uint8_t *buffer, uint32_t length, uint32_t *size);
    void *context;
};

/* One check at the caller's location; todo: the check stands in a kelp todo block. */
struct check_reporter
{
    void (*check)(void *context, int condition, int todo, const char *format, va_list args);
    void *context;
};

/* The rows in order, built afresh: "Provider Handle" expects the given provider handle. */
void build_property_rows(expected_property rows[PROPERTY_ROW_COUNT], uint64_t provider);

/* Reads one property as its row says and reports every difference, with the row's name pushed
 * as a context for the time of the row. */
void check_property_row(const expected_property &row, const property_reader &reader, const check_reporter &reporter);

#endif /* NCRYPT_TESTS_PROPERTIES_H */
