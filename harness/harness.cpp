/*
 * harness.cpp - the program entry point, the test registry walk and result reporting.
 *
 * Portable: every platform call goes through port.h.
 */
#include "port.h"

#include <stdlib.h>
#include <string.h>

/* ---- process-wide state -------------------------------------------------------------------- */

extern "C" {

const char *kelptest_platform = "windows";
int kelptest_debug = 1;
int kelptest_interactive = 0;
int kelptest_report_success = 0;

int kelptest_successes;
int kelptest_failures;
int kelptest_todo_successes;
int kelptest_todo_failures;
int kelptest_skipped;

/* The registry: the sentinel sorts before every ".test$T_<name>" subsection, the end after. */
extern const struct kelptest_testentry kelptest_testlist_start;
KELPTEST_REGISTRY_SECTION("A")
const struct kelptest_testentry kelptest_testlist_start = { "", 0 };
extern const struct kelptest_testentry ___test_start__ __attribute__((alias("kelptest_testlist_start")));

extern const struct kelptest_testentry kelptest_testlist_end;
KELPTEST_REGISTRY_SECTION("Z")
const struct kelptest_testentry kelptest_testlist_end = { 0, 0 };
extern const struct kelptest_testentry ___test_end__ __attribute__((alias("kelptest_testlist_end")));

const struct kelptest_testentry *kelptest_testlist = &kelptest_testlist_start + 1;

}

static void *kelptest_mutex;
static int kelptest_argc;
static char **kelptest_argv;
static const struct kelptest_testentry *current_test;
static unsigned tls_index = KELPTEST_PORT_NO_TLS;

/* Used when a thread's record cannot be allocated (or before run_test made the slot). */
static struct kelptest_thread_data fallback_data;

static void print(const char *format, ...) KELPTEST_PRINTF(1, 2);
static void print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    kelptest_port_vprint(format, args);
    va_end(args);
}

static void add(int *counter, int amount)
{
    __atomic_add_fetch(counter, amount, __ATOMIC_SEQ_CST);
}

/* Writing a report may change the thread's last error; a check that reads it next must still
 * see the value left by the call under test. (Plain calls: a destructor here would bring the
 * C++ run time's exception support, and its printf, into every program.) */
static unsigned long save_last_error(void)
{
    return kelptest_port_get_last_error();
}

static void restore_last_error(unsigned long error)
{
    kelptest_port_set_last_error(error);
}

/* ---- per-thread record --------------------------------------------------------------------- */

/* The slow road: the slot read through the platform, which may change the last error, and the
 * record made on the thread's first use. */
static struct kelptest_thread_data *__attribute__((noinline)) find_thread_data(void)
{
    unsigned long error = kelptest_port_get_last_error();
    struct kelptest_thread_data *data;

    if (tls_index == KELPTEST_PORT_NO_TLS)
        data = &fallback_data;
    else if (!(data = static_cast<kelptest_thread_data *>(kelptest_port_tls_get(tls_index))))
    {
        data = static_cast<kelptest_thread_data *>(kelptest_port_alloc_zeroed(sizeof(*data)));
        if (!data) data = &fallback_data;
        kelptest_port_tls_set(tls_index, data);
        kelptest_port_new_thread();
    }
    if (!data->scratch_next) data->scratch_next = data->scratch;
    kelptest_port_set_last_error(error);
    return data;
}

/* Every check looks its record up: a made record is read from the slot directly, which leaves
 * the last error alone. */
extern "C" struct kelptest_thread_data *kelptest_get_thread_data(void)
{
    void *data = kelptest_port_tls_quick(tls_index);
    if (__builtin_expect(data != nullptr, 1)) return static_cast<kelptest_thread_data *>(data);
    return find_thread_data();
}

/* ---- printing ------------------------------------------------------------------------------ */

static const char *location_file(const struct kelptest_thread_data *data)
{
    return data->location_file ? data->location_file : "(unknown)";
}

/* The record whose report is half written, its prefix out and its message not yet: a crash in
 * the message's arguments then starts its own line on a new one. */
static struct kelptest_thread_data *open_line;

static void line_opened(struct kelptest_thread_data *data)
{
    __atomic_store_n(&open_line, data, __ATOMIC_RELAXED);
}

/* The message of a report, which closes the line that its prefix opened. */
static void print_message(const char *format, va_list args)
{
    struct kelptest_thread_data *data = kelptest_get_thread_data();
    kelptest_port_vprint(format, args);
    __atomic_compare_exchange_n(&open_line, &data, nullptr, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
}

extern "C" void kelptest_vprintf(const char *format, va_list args)
{
    unsigned long error = save_last_error();
    struct kelptest_thread_data *data = kelptest_get_thread_data();
    line_opened(data);
    print("%s:%d: ", location_file(data), data->location_line);
    print_message(format, args);
    restore_last_error(error);
}

extern "C" void kelptest_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    kelptest_vprintf(format, args);
    va_end(args);
}

extern "C" void kelptest_print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    kelptest_vprintf(format, args);
    va_end(args);
}

extern "C" void kelptest_print_context(const char *kind)
{
    struct kelptest_thread_data *data = kelptest_get_thread_data();
    unsigned i, stored = data->context_depth < KELPTEST_MAX_CONTEXTS ? data->context_depth : KELPTEST_MAX_CONTEXTS;

    line_opened(data);
    print("%s:%d: %s", location_file(data), data->location_line, kind);
    for (i = 0; i < stored; i++) print("%s: ", data->contexts[i]);
}

extern "C" void kelptest_print_location(const char *format, ...)
{
    struct kelptest_thread_data *data = kelptest_get_thread_data();
    va_list args;
    line_opened(data);
    print("%s:%d ", location_file(data), data->location_line);
    va_start(args, format);
    print_message(format, args);
    va_end(args);
}

extern "C" void kelptest_vformat(char *buf, size_t size, const char *format, va_list args)
{
    if (!size) return;
    kelptest_port_vformat(buf, size, format, args);
    buf[size - 1] = 0;
}

extern "C" void kelptest_print_lock(void)
{
    unsigned result;
    if (!kelptest_mutex) return;
    result = kelptest_port_wait_mutex(kelptest_mutex, 30000);
    if (result != 0 && result != 0x80)
    {
        kelptest_print_location("could not get the print lock: %u\n", result);
        kelptest_mutex = 0;
    }
}

extern "C" void kelptest_print_unlock(void)
{
    if (kelptest_mutex) kelptest_port_release_mutex(kelptest_mutex);
}

/* ---- checks, skips, traces ----------------------------------------------------------------- */

/* The outcome of one check: what it prints, which counter it adds to, which no-count flag
 * suppresses that, and whether it is the expected outcome. */
struct outcome
{
    const char *kind;   /* null: the pass report, printed only when success reporting is on */
    int *counter;
    unsigned flag;
    int expected;
};

static int report(struct kelptest_thread_data *data, int condition, const char *format, va_list args)
{
    static const outcome pass = { nullptr, &kelptest_successes, 1, 1 };
    static const outcome failure = { "Test failed: ", &kelptest_failures, 2, 0 };
    static const outcome todo = { "Test marked todo: ", &kelptest_todo_successes, 1, 1 };
    static const outcome todo_pass = { "Test succeeded inside todo block: ", &kelptest_todo_failures, 2, 0 };
    const outcome &result = data->todo_bits ? (condition ? todo_pass : todo) : (condition ? pass : failure);
    int counted = !(data->nocount_bits & result.flag);

    if (result.kind)
    {
        unsigned long error = save_last_error();
        kelptest_print_context(result.kind);
        print_message(format, args);
        restore_last_error(error);
    }
    else if (counted && kelptest_report_success)
    {
        unsigned long error = save_last_error();
        print("%s:%d: Test succeeded\n", location_file(data), data->location_line);
        restore_last_error(error);
    }
    if (counted) add(result.counter, 1);
    return result.expected;
}

extern "C" int kelptest_vok(int condition, const char *format, va_list args)
{
    return report(kelptest_get_thread_data(), condition, format, args);
}

/* Most checks pass unreported: that road only counts, before any argument is fetched. */
extern "C" void kelptest_ok(int condition, const char *format, ...)
{
    struct kelptest_thread_data *data = kelptest_get_thread_data();
    va_list args;

    if (condition && !data->todo_bits && !kelptest_report_success)
    {
        if (!(data->nocount_bits & 1)) add(&kelptest_successes, 1);
        return;
    }
    va_start(args, format);
    report(data, condition, format, args);
    va_end(args);
}

extern "C" void kelptest_vskip(const char *format, va_list args)
{
    unsigned long error = save_last_error();
    kelptest_print_context("Tests skipped: ");
    print_message(format, args);
    add(&kelptest_skipped, 1);
    restore_last_error(error);
}

extern "C" void kelptest_skip(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    kelptest_vskip(format, args);
    va_end(args);
}

extern "C" void kelptest_trace(const char *format, ...)
{
    va_list args;
    unsigned long error;
    if (kelptest_debug <= 0) return;
    error = save_last_error();
    kelptest_print_context("");
    va_start(args, format);
    print_message(format, args);
    va_end(args);
    restore_last_error(error);
}

/* ---- child processes and queries ----------------------------------------------------------- */

extern "C" void kelptest_wait_child_process(void *process)
{
    unsigned exit_code = 1;

    if (!kelptest_port_wait_process(process, 30000, &exit_code))
    {
        print("%s: child process wait failed\n", current_test ? current_test->name : "");
        exit_code = 1;
    }
    if (!exit_code) return;
    if (exit_code > 255)
    {
        print("%s: exception 0x%08x in child process\n", current_test ? current_test->name : "", exit_code);
        add(&kelptest_failures, 1);
    }
    else
    {
        print("%s: %u failures in child process\n", current_test ? current_test->name : "", exit_code);
        add(&kelptest_failures, static_cast<int>(exit_code));
    }
}

extern "C" int kelptest_get_successes(void)
{
    return __atomic_load_n(&kelptest_successes, __ATOMIC_SEQ_CST);
}

extern "C" unsigned kelptest_get_time(void)
{
    return kelptest_port_tick_count();
}

extern "C" int kelptest_get_mainargs(char ***argv)
{
    *argv = kelptest_argv;
    return kelptest_argc;
}

/* ---- lines written without allocating or locking ------------------------------------------- */

/* A line is put together in a small buffer that goes out to a sink whenever it fills: nothing
 * is allocated and nothing is cut, so a dying thread, even in a signal handler, can still write
 * one. The summary line of every run is written this way too. */
typedef void (*text_sink)(const char *text, size_t length);

struct text_out
{
    text_sink sink;
    size_t used;
    char buffer[256];
};

static void put_char(text_out *out, char c)
{
    if (out->used == sizeof(out->buffer))
    {
        out->sink(out->buffer, out->used);
        out->used = 0;
    }
    out->buffer[out->used++] = c;
}

static void put_text(text_out *out, const char *text)
{
    while (*text) put_char(out, *text++);
}

/* In base 10 or 16 (lower case), with at least the given number of digits. */
static void put_number(text_out *out, unsigned long long value, unsigned base, int digits)
{
    char reversed[24];
    int count = 0;
    do
    {
        reversed[count++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value);
    while (count < digits) reversed[count++] = '0';
    while (count) put_char(out, reversed[--count]);
}

static void put_int(text_out *out, int value)
{
    unsigned long long magnitude = static_cast<unsigned long long>(value);
    if (value < 0)
    {
        put_char(out, '-');
        magnitude = 0ull - magnitude;
    }
    put_number(out, magnitude, 10, 1);
}

static void flush_text(text_out *out)
{
    if (out->used) out->sink(out->buffer, out->used);
    out->used = 0;
}

static void print_sink(const char *text, size_t length)
{
    print("%.*s", static_cast<int>(length), text);
}

/* "\n%s: %d tests executed (%d marked as todo, %d %s), %d skipped.\n" from the counters as they
 * are now, through out. */
static void print_summary(text_out *out, const char *name)
{
    int successes = __atomic_load_n(&kelptest_successes, __ATOMIC_SEQ_CST);
    int failures = __atomic_load_n(&kelptest_failures, __ATOMIC_SEQ_CST);
    int todo_successes = __atomic_load_n(&kelptest_todo_successes, __ATOMIC_SEQ_CST);
    int todo_failures = __atomic_load_n(&kelptest_todo_failures, __ATOMIC_SEQ_CST);
    int skipped = __atomic_load_n(&kelptest_skipped, __ATOMIC_SEQ_CST);

    put_text(out, "\n");
    put_text(out, name);
    put_text(out, ": ");
    put_int(out, successes + failures + todo_successes + todo_failures);
    put_text(out, " tests executed (");
    put_int(out, todo_successes);
    put_text(out, " marked as todo, ");
    put_int(out, failures + todo_failures);
    put_text(out, failures + todo_failures == 1 ? " failure), " : " failures), ");
    put_int(out, skipped);
    put_text(out, " skipped.\n");
    flush_text(out);
}

/* ---- unhandled exceptions ------------------------------------------------------------------ */

/* How long a crash report waits for the print lock that another thread or process holds, and
 * how long a second crashing thread lets the first one's report finish, in ms. */
enum { CRASH_LOCK_WAIT = 2000, CRASH_REPORT_WAIT = 5000 };
enum { CRASH_NONE, CRASH_REPORTING, CRASH_REPORTED };
static int crash_state;

static void crash_sink(const char *text, size_t length)
{
    kelptest_port_write_stdout(text, length);
}

/* The dying thread's record, if it made one; nothing is made here. */
static struct kelptest_thread_data *crashed_thread_data(void)
{
    void *data;
    if (tls_index == KELPTEST_PORT_NO_TLS) return &fallback_data;
    if (!(data = kelptest_port_tls_quick(tls_index))) data = kelptest_port_tls_get(tls_index);
    return static_cast<kelptest_thread_data *>(data);
}

/* Called by the platform on the thread that no handler saved, before the process ends: one
 * failure line at the thread's last location, counted, and the summary so far. The line holds
 * no contexts: programs that read the output parse it in this one form. */
static void report_crash(const struct kelptest_port_crash *crash)
{
    /* not on the stack, which a runaway recursion has used up: one thread reports at a time */
    static text_out out;
    struct kelptest_thread_data *data;
    int state = CRASH_NONE, locked;

    if (kelptest_interactive) return;
    if (!__atomic_compare_exchange_n(&crash_state, &state, CRASH_REPORTING, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
    {
        /* another thread is reporting its own crash: let it finish before this one goes on */
        for (int waited = 0; waited < CRASH_REPORT_WAIT; waited += 10)
        {
            if (__atomic_load_n(&crash_state, __ATOMIC_SEQ_CST) != CRASH_REPORTING) break;
            kelptest_port_sleep(10);
        }
        return;
    }

    out.sink = crash_sink;
    out.used = 0;
    data = crashed_thread_data();
    locked = kelptest_mutex && kelptest_port_crash_lock(kelptest_mutex, CRASH_LOCK_WAIT);
    if (data && __atomic_load_n(&open_line, __ATOMIC_RELAXED) == data) put_char(&out, '\n');
    put_text(&out, data ? location_file(data) : "(unknown)");
    put_char(&out, ':');
    put_int(&out, data ? data->location_line : 0);
    put_text(&out, ": Test failed: unhandled exception 0x");
    put_number(&out, crash->code, 16, 8);
    put_text(&out, " at ");
    if (crash->module)
    {
        put_text(&out, crash->module);
        put_char(&out, '+');
    }
    put_text(&out, "0x");
    put_number(&out, crash->address, 16, 1);
    put_char(&out, '\n');
    flush_text(&out);

    add(&kelptest_failures, 1);
    if (current_test) print_summary(&out, current_test->name);
    if (locked) kelptest_port_release_mutex(kelptest_mutex);
    __atomic_store_n(&crash_state, CRASH_REPORTED, __ATOMIC_SEQ_CST);
}

/* ---- registry and entry point -------------------------------------------------------------- */

static void list_tests(void)
{
    const struct kelptest_testentry *test;
    print("Valid test names:\n");
    for (test = kelptest_testlist; test->name; test++) print("    %s\n", test->name);
}

static int count_tests(void)
{
    const struct kelptest_testentry *test;
    int count = 0;
    for (test = kelptest_testlist; test->name; test++) count++;
    return count;
}

static int run_test(const char *name)
{
    const struct kelptest_testentry *test;
    const char *base = name, *p;
    size_t length;
    int failures;

    if ((p = strrchr(base, '/'))) base = p + 1;
    if ((p = strrchr(base, '\\'))) base = p + 1;
    length = strlen(base);
    if (length > 2 && !strcmp(base + length - 2, ".c")) length -= 2;

    for (test = kelptest_testlist; test->name; test++)
        if (strlen(test->name) == length && !memcmp(test->name, base, length)) break;
    if (!test->name)
    {
        print("Fatal: test '%s' does not exist.\n", name);
        kelptest_port_flush_stdout();
        kelptest_port_exit(1);
    }

    kelptest_todo_failures = 0;
    kelptest_todo_successes = 0;
    kelptest_failures = 0;
    kelptest_successes = 0;

    tls_index = kelptest_port_tls_alloc();
    current_test = test;
    test->func();

    text_out out = { print_sink, 0, {} };
    print_summary(&out, test->name);

    failures = kelptest_failures + kelptest_todo_failures;
    return failures > 255 ? 255 : failures;
}

/* Reads a setting into a 128-byte buffer; a longer value is reported and ignored. */
static int read_env(const char *name, char *buffer, size_t size)
{
    int result = kelptest_port_getenv(name, buffer, size);
    if (result < 0) print("%s is longer than %u characters and is ignored\n", name, (unsigned)size - 1);
    return result > 0;
}

/* A decimal setting, parsed as atoi does: leading digits, 0 without any. */
static void read_setting(const char *name, int *value)
{
    char buffer[128];
    if (read_env(name, buffer, sizeof(buffer))) *value = atoi(buffer);
}

int main(int argc, char **argv)
{
    char buffer[128];

    kelptest_port_unbuffer_stdout();
    kelptest_mutex = kelptest_port_create_mutex("kelptest_print_mutex");
    kelptest_argc = argc;
    kelptest_argv = argv;

    if (read_env("KELPTEST_PLATFORM", buffer, sizeof(buffer)))
    {
        char *copy = static_cast<char *>(malloc(strlen(buffer) + 1));
        if (copy) kelptest_platform = strcpy(copy, buffer);
    }
    read_setting("KELPTEST_DEBUG", &kelptest_debug);
    read_setting("KELPTEST_INTERACTIVE", &kelptest_interactive);
    read_setting("KELPTEST_REPORT_SUCCESS", &kelptest_report_success);
    kelptest_port_catch_crashes(report_crash);

    if (!kelptest_interactive) kelptest_port_set_error_mode(3 /* SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX */);

    if (argc < 2)
    {
        if (count_tests() == 1) return run_test(kelptest_testlist->name);
        print("Usage: %s test_name\n\n", argc > 0 ? argv[0] : "");
        list_tests();
        kelptest_port_flush_stdout();
        kelptest_port_exit(1);
    }
    if (!strcmp(argv[1], "--list"))
    {
        list_tests();
        return 0;
    }
    return run_test(argv[1]);
}
