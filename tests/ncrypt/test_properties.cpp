/*
 * test_properties.cpp - the key property rows natively: the table's traps, and the check of a
 * row against a scripted reader, with every check recorded instead of reported.
 */
#include <string.h>

#include "kelptest.h"
#include "properties.h"

namespace {

const uint64_t test_provider = 0x1122334455667788ull;
const int32_t NOT_SUPPORTED = PROPERTY_NTE_NOT_SUPPORTED;
const int32_t NOT_FOUND = PROPERTY_NTE_NOT_FOUND;
const int32_t BAD_FLAGS = PROPERTY_NTE_BAD_FLAGS;

/* ---- the scripted reader ------------------------------------------------------------------- */

/* One answer of the reader: its result, the size it gives, and the bytes it writes (at most
 * the length it is given). */
struct scripted_read
{
    int32_t status;
    uint32_t size;
    const uint8_t *data;
    uint32_t data_size;
};

struct read_script
{
    const kelptest_wchar *name;  /* the row's name, as each read must pass it */
    const scripted_read *reads;
    int calls;
    bool wrong_name;
    bool buffer_given[2];
    uint32_t length[2];
};

int32_t scripted_read_property(void *context, const kelptest_wchar *name, uint8_t *buffer, uint32_t length,
                               uint32_t *size)
{
    read_script *script = static_cast<read_script *>(context);
    int call = script->calls++;

    if (name != script->name) script->wrong_name = true;
    if (call >= 2) return static_cast<int32_t>(0x8009ffff); /* no third read is ever scripted */
    const scripted_read &answer = script->reads[call];
    script->buffer_given[call] = buffer != nullptr;
    script->length[call] = length;
    if (buffer && answer.data) memcpy(buffer, answer.data, answer.data_size < length ? answer.data_size : length);
    *size = answer.size;
    return answer.status;
}

/* ---- the recording reporter ---------------------------------------------------------------- */

/* The checks of one row, judged as the harness judges them on the current platform. */
struct recorded_checks
{
    int checks;
    int failures;
    int byte_reports;
    bool context_missing;      /* a failure came without the row's name as its innermost context */
    const char *context;       /* what that context must be */
};

void record_check(void *context, int condition, int todo, const char *format, va_list args)
{
    recorded_checks *record = static_cast<recorded_checks *>(context);
    const kelptest_thread_data *data = kelptest_get_thread_data();
    bool in_todo = todo && kelptest_is_platform("kelp");
    (void)args;

    record->checks++;
    if (!strcmp(format, "%#04x \n")) record->byte_reports++;
    if (in_todo ? !condition : condition) return;
    record->failures++;
    if (!data->context_depth || data->context_depth > KELPTEST_MAX_CONTEXTS ||
        strcmp(data->contexts[data->context_depth - 1], record->context))
        record->context_missing = true;
}

/* ---- values as the platform writes them ---------------------------------------------------- */

const uint8_t rsa_text[] = { 'R', 0, 'S', 0, 'A', 0, 0, 0 };
const uint8_t number_1024[] = { 0x00, 0x04, 0x00, 0x00 };
const uint8_t number_128[] = { 0x80, 0x00, 0x00, 0x00 };
const uint8_t wrong_number[] = { 0x01, 0x02, 0x03, 0x04 };
/* minimum 512, maximum 16384, increment 8 (or 64, or 16), default 1024 */
const uint8_t lengths_8[] = { 0, 2, 0, 0, 0, 0x40, 0, 0, 8, 0, 0, 0, 0, 4, 0, 0 };
const uint8_t lengths_64[] = { 0, 2, 0, 0, 0, 0x40, 0, 0, 64, 0, 0, 0, 0, 4, 0, 0 };
const uint8_t lengths_16[] = { 0, 2, 0, 0, 0, 0x40, 0, 0, 16, 0, 0, 0, 0, 4, 0, 0 };
const uint8_t provider_bytes[] = { 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11 };
/* 64 bytes that no row holds (0xa5 each), filled when PropertyRows starts */
uint8_t filler[PROPERTY_VALUE_SIZE];

#define VALUE(bytes) bytes, sizeof(bytes)

/* Whether two terminated 16-bit names are the same; reads neither past its terminator. */
bool same_name(const kelptest_wchar *a, const kelptest_wchar *b)
{
    while (*a && *a == *b) { a++; b++; }
    return *a == *b;
}

}

/* Each case reads one row (numbered from 1) with up to two scripted answers. */
START_TEST(PropertyRows)
{
    static const struct
    {
        int line;
        const char *platform;
        int row;
        scripted_read reads[2];
        int calls, failures, byte_reports;
    } cases[] = {
        /* right size and value */
        { __LINE__, "windows", 3, { { 0, 8 }, { 0, 8, VALUE(rsa_text) } }, 2, 0, 0 },
        { __LINE__, "kelp", 3, { { 0, 8 }, { 0, 8, VALUE(rsa_text) } }, 2, 0, 0 },
        { __LINE__, "vantrel", 4, { { 0, 4 }, { 0, 4, VALUE(number_1024) } }, 2, 0, 0 },
        { __LINE__, "windows", 5, { { 0, 16 }, { 0, 16, VALUE(lengths_8) } }, 2, 0, 0 },
        { __LINE__, "windows", 23, { { 0, 8 }, { 0, 8, VALUE(provider_bytes) } }, 2, 0, 0 },
        { __LINE__, "windows", 51, { { 0, 4 }, { 0, 4, VALUE(number_128) } }, 2, 0, 0 },
        /* a wrong value: one failing check a returned byte where values are reported */
        { __LINE__, "windows", 4, { { 0, 4 }, { 0, 4, VALUE(wrong_number) } }, 2, 4, 4 },
        { __LINE__, "vantrel", 4, { { 0, 4 }, { 0, 4, VALUE(wrong_number) } }, 2, 4, 4 },
        { __LINE__, "kelp", 4, { { 0, 4 }, { 0, 4, VALUE(wrong_number) } }, 2, 0, 0 },
        /* the alternatives: increment 64 on row 5, NTE_NOT_SUPPORTED on 27, 51 and 52 */
        { __LINE__, "windows", 5, { { 0, 16 }, { 0, 16, VALUE(lengths_64) } }, 2, 0, 0 },
        { __LINE__, "vantrel", 5, { { 0, 16 }, { 0, 16, VALUE(lengths_64) } }, 2, 0, 0 },
        { __LINE__, "windows", 5, { { 0, 16 }, { 0, 16, VALUE(lengths_16) } }, 2, 16, 16 },
        { __LINE__, "windows", 51, { { NOT_SUPPORTED, 0 } }, 1, 0, 0 },
        { __LINE__, "vantrel", 52, { { NOT_SUPPORTED, 0 } }, 1, 0, 0 },
        { __LINE__, "kelp", 51, { { NOT_SUPPORTED, 0 } }, 1, 1, 0 },
        { __LINE__, "windows", 4, { { NOT_SUPPORTED, 0 } }, 1, 1, 0 },
        { __LINE__, "windows", 27, { { NOT_SUPPORTED, 0 } }, 1, 0, 0 },
        { __LINE__, "windows", 27, { { NOT_FOUND, 0 } }, 1, 0, 0 },
        { __LINE__, "kelp", 27, { { NOT_SUPPORTED, 0 } }, 1, 0, 0 },  /* a failure in its todo block */
        /* the second read's size is the implementation's: the buffer stays 64 bytes */
        { __LINE__, "windows", 3, { { 0, 8 }, { 0, 0xffffffff, VALUE(filler) } }, 2, 65, 64 },
        { __LINE__, "windows", 3, { { 0, 8 }, { 0, 100, VALUE(rsa_text) } }, 2, 1, 0 },
        { __LINE__, "windows", 4, { { 0, 2 }, { 0, 4, VALUE(number_1024) } }, 2, 1, 0 },
        { __LINE__, "windows", 4, { { 0, 4 }, { NOT_SUPPORTED, 4 } }, 2, 1, 0 },
        /* a success that writes nothing leaves the cleared buffer, which no row accepts */
        { __LINE__, "windows", 3, { { 0, 8 }, { 0, 8 } }, 2, 8, 8 },
        { __LINE__, "vantrel", 52, { { 0, 4 }, { 0, 4 } }, 2, 4, 4 },
        /* error rows: the one error, in a kelp todo block; a success is never one */
        { __LINE__, "windows", 7, { { NOT_FOUND, 0 } }, 1, 0, 0 },
        { __LINE__, "windows", 16, { { BAD_FLAGS, 0 } }, 1, 0, 0 },
        { __LINE__, "windows", 16, { { NOT_SUPPORTED, 0 } }, 1, 1, 0 },
        { __LINE__, "kelp", 7, { { NOT_FOUND, 0 } }, 1, 1, 0 },  /* an unexpected pass in the block */
        { __LINE__, "windows", 1, { { 0, 0 } }, 1, 1, 0 },
        { __LINE__, "vantrel", 1, { { 0, 10 } }, 1, 2, 0 },
        { __LINE__, "windows", 27, { { 0, 0 } }, 1, 1, 0 },
        { __LINE__, "kelp", 1, { { 0, 0 } }, 1, 0, 0 },
    };
    const char *platform = kelptest_platform;
    expected_property rows[PROPERTY_ROW_COUNT];

    memset(filler, 0xa5, sizeof(filler));
    build_property_rows(rows, test_provider);
    for (const auto &c : cases)
    {
        const expected_property &row = rows[c.row - 1];
        read_script script = { row.name, c.reads };
        property_reader reader = { scripted_read_property, &script };
        recorded_checks record = {};
        check_reporter reporter = { record_check, &record };
        unsigned int depth = kelptest_get_thread_data()->context_depth;

        record.context = kelp_dbgstr_wn(row.name, -1);
        kelptest_platform = c.platform;
        check_property_row(row, reader, reporter);
        kelptest_platform = platform;

        kelptest_set_location(__FILE__, c.line);
        kelptest_ok(script.calls == c.calls, "row %d: %d reads, expected %d\n", c.row, script.calls, c.calls);
        kelptest_ok(record.failures == c.failures, "row %d on %s: %d failing checks, expected %d\n", c.row,
                    c.platform, record.failures, c.failures);
        kelptest_ok(record.byte_reports == c.byte_reports, "row %d: %d byte reports, expected %d\n", c.row,
                    record.byte_reports, c.byte_reports);
        kelptest_ok(!record.context_missing, "row %d: a failure without the context %s\n", c.row, record.context);
        kelptest_ok(!script.wrong_name, "row %d: a read of another name\n", c.row);
        kelptest_ok(kelptest_get_thread_data()->context_depth == depth, "row %d: context depth %u, expected %u\n",
                    c.row, kelptest_get_thread_data()->context_depth, depth);
        /* a readable row asks for the size alone first; every buffered read offers 64 bytes */
        if (!row.result)
            kelptest_ok(!script.buffer_given[0] && !script.length[0], "row %d: the first read has a buffer\n", c.row);
        for (int call = row.result ? 0 : 1; call < script.calls; call++)
            kelptest_ok(script.buffer_given[call] && script.length[call] == PROPERTY_VALUE_SIZE,
                        "row %d, read %d: length %u, expected 64\n", c.row, call + 1, script.length[call]);
    }
}

/* The table's traps: repeated and oddly cased names, the provider handle, where alternatives
 * are, which rows are todo, and the readable rows with their sizes. */
START_TEST(PropertyTable)
{
    static const struct { int row; uint32_t size; } readable[] = {
        { 3, 8 }, { 4, 4 }, { 5, 16 }, { 6, 4 }, { 8, 4 }, { 12, 4 }, { 13, 4 }, { 22, 8 }, { 23, 8 },
        { 51, 4 }, { 52, 4 },
    };
    static const kelptest_wchar hwnd[] = PROPERTY_NAME("HWND Handle");
    static const kelptest_wchar root_store[] = PROPERTY_NAME("SmartcardRootCertStore");
    expected_property rows[PROPERTY_ROW_COUNT], other[PROPERTY_ROW_COUNT];
    size_t next = 0;

    build_property_rows(rows, test_provider);
    for (int i = 0; i < PROPERTY_ROW_COUNT; i++)
    {
        const expected_property &row = rows[i];
        int number = i + 1;
        bool is_readable = next < sizeof(readable) / sizeof(readable[0]) && readable[next].row == number;
        bool has_alternative_result = row.alternative_result != row.result;
        bool has_alternative_value = memcmp(row.value, row.alternative_value, PROPERTY_VALUE_SIZE) != 0;

        ok(is_readable == !row.result, "row %d: result %#lx\n", number, static_cast<unsigned long>(row.result));
        if (is_readable) ok(row.size == readable[next++].size, "row %d: size %u\n", number, row.size);
        ok(row.todo == (row.result != 0), "row %d: todo %d\n", number, row.todo);
        ok(has_alternative_result == (number == 27 || number == 51 || number == 52),
           "row %d: alternative result %#lx\n", number, static_cast<unsigned long>(row.alternative_result));
        ok(has_alternative_value == (number == 5), "row %d: has an alternative value\n", number);
        ok(same_name(row.name, hwnd) == (number == 9 || number == 20), "row %d: %s\n", number,
           kelp_dbgstr_wn(row.name, -1));
    }
    ok(same_name(rows[29].name, root_store), "row 30: %s\n", kelp_dbgstr_wn(rows[29].name, -1));
    ok(!memcmp(rows[22].value, provider_bytes, sizeof(provider_bytes)), "row 23 does not hold the provider handle\n");

    /* built afresh: only the provider handle follows the argument */
    static const uint8_t provider_42[] = { 42, 0, 0, 0, 0, 0, 0, 0 };
    build_property_rows(other, 42);
    ok(!memcmp(other[22].value, provider_42, sizeof(provider_42)), "row 23 of a second table\n");
    memcpy(other[22].value, rows[22].value, sizeof(provider_42));
    memcpy(other[22].alternative_value, rows[22].alternative_value, sizeof(provider_42));
    ok(!memcmp(other, rows, sizeof(rows)), "a second table differs in more than the provider handle\n");
}
