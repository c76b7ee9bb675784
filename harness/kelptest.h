/*
 * kelptest.h - the test harness shared by every test program of the suite.
 *
 * A test source includes this header, defines its tests with START_TEST and reports every
 * comparison with ok(), todo blocks, skips and traces. The header compiles as C and as C++.
 */
#ifndef KELPTEST_H
#define KELPTEST_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* printf-style checking against the printf of the platform the program runs on */
#if defined(_WIN32)
#define KELPTEST_PRINTF(fmt, args) __attribute__((format(ms_printf, fmt, args)))
#else
#define KELPTEST_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

/* The platform's 16-bit character type (WCHAR). */
#if defined(_WIN32)
typedef wchar_t kelptest_wchar;
#elif defined(__cplusplus)
typedef char16_t kelptest_wchar;
#else
typedef unsigned short kelptest_wchar;
#endif

/* ---- registry ------------------------------------------------------------------------------ */

/* One registered test. The alignment is pinned to the entry's size so that the linker lays the
 * entries of the registry section out without gaps. */
struct kelptest_testentry
{
    const char *name;
    void (*func)(void);
} __attribute__((aligned(2 * sizeof(void *))));

/* Entries live in subsections ".test$T_<name>"; the linker sorts subsections by name, so the
 * registry comes out sorted in byte order between the sentinel ".test$A" and the end ".test$Z". */
#define KELPTEST_REGISTRY_SECTION(suffix) __attribute__((used, section(".test$" suffix)))

#define START_TEST(name)                                                                  \
    void func_##name(void);                                                               \
    extern const struct kelptest_testentry kelptest_testentry_##name;                    \
    KELPTEST_REGISTRY_SECTION("T_" #name)                                                 \
    const struct kelptest_testentry kelptest_testentry_##name = { #name, func_##name };  \
    void func_##name(void)

extern const struct kelptest_testentry *kelptest_testlist;

/* ---- process-wide state -------------------------------------------------------------------- */

extern const char *kelptest_platform;   /* "windows", "vantrel" or "kelp" */
extern int kelptest_debug;
extern int kelptest_interactive;
extern int kelptest_report_success;

extern int kelptest_successes;
extern int kelptest_failures;
extern int kelptest_todo_successes;
extern int kelptest_todo_failures;
extern int kelptest_skipped;

int kelptest_get_mainargs(char ***argv);
int kelptest_get_successes(void);
unsigned kelptest_get_time(void);

/* ---- per-thread record --------------------------------------------------------------------- */

#define KELPTEST_SCRATCH_SIZE 2000
#define KELPTEST_MAX_CONTEXTS 8
#define KELPTEST_CONTEXT_SIZE 128

struct kelptest_thread_data
{
    const char *location_file;  /* base name of the current check's source */
    int location_line;
    unsigned int todo_bits;     /* one bit a level, innermost in bit 0 */
    unsigned int nocount_bits;  /* two bits a level, innermost in bits 0 and 1 */
    int block_pending;          /* set from a block's start until its first loop test */
    char *scratch_next;
    char scratch[KELPTEST_SCRATCH_SIZE];
    char contexts[KELPTEST_MAX_CONTEXTS][KELPTEST_CONTEXT_SIZE];
    unsigned int context_depth; /* may exceed KELPTEST_MAX_CONTEXTS; only the first ones are stored */
};

/* The calling thread's record, created on first use; keeps the thread's last error unchanged. */
struct kelptest_thread_data *kelptest_get_thread_data(void);

/* ---- reporting ----------------------------------------------------------------------------- */

int kelptest_vok(int condition, const char *format, va_list args);
void kelptest_ok(int condition, const char *format, ...) KELPTEST_PRINTF(2, 3);
void kelptest_skip(const char *format, ...) KELPTEST_PRINTF(1, 2);
void kelptest_vskip(const char *format, va_list args);
void kelptest_trace(const char *format, ...) KELPTEST_PRINTF(1, 2);

void kelptest_printf(const char *format, ...) KELPTEST_PRINTF(1, 2);
void kelptest_print(const char *format, ...) KELPTEST_PRINTF(1, 2);
void kelptest_vprintf(const char *format, va_list args);
void kelptest_print_context(const char *kind);
void kelptest_print_location(const char *format, ...) KELPTEST_PRINTF(1, 2);
void kelptest_print_lock(void);
void kelptest_print_unlock(void);

/* Formats into buf (at most size - 1 characters, always terminated) with the platform's printf. */
void kelptest_vformat(char *buf, size_t size, const char *format, va_list args);

/* Waits for a child test process (a process HANDLE) and adds its failures to ours. */
void kelptest_wait_child_process(void *process);

/* ---- debug strings (results live in the calling thread's scratch ring) ---------------------- */

struct _GUID;
struct tagRECT;
struct tagPOINT;
struct tagSIZE;
struct tagVARIANT;

const char *kelp_dbgstr_an(const char *str, int n);
const char *kelp_dbgstr_wn(const kelptest_wchar *str, int n);
const char *kelp_dbgstr_guid(const struct _GUID *guid);
const char *kelp_dbgstr_rect(const struct tagRECT *rect);
const char *kelp_dbgstr_point(const struct tagPOINT *point);
const char *kelp_dbgstr_size(const struct tagSIZE *size);
const char *kelp_dbgstr_longlong(unsigned long long value);
const char *kelp_dbgstr_variant(const struct tagVARIANT *variant);
const char *__kelp_dbg_strdup(const char *str);
char *kelptest_get_scratch(size_t n);

static inline const char *kelp_dbgstr_a(const char *str) { return kelp_dbgstr_an(str, -1); }
static inline const char *kelp_dbgstr_w(const kelptest_wchar *str) { return kelp_dbgstr_wn(str, -1); }

/* ---- operations compiled into each test source -------------------------------------------- */

static inline int kelptest_strcmp(const char *a, const char *b)
{
    while (*a && *a == *b) { a++; b++; }
    return (unsigned char)*a - (unsigned char)*b;
}

/* Whole-string comparison of the platform string. */
static inline int kelptest_is_platform(const char *name)
{
    return !kelptest_strcmp(kelptest_platform, name);
}

/* The base name is the part after the last '/' or, without one, after the last '\\'. For the
 * literal __FILE__ of the short forms the compiler works it out at build time. */
static inline void kelptest_set_location(const char *file, int line)
{
    struct kelptest_thread_data *data = kelptest_get_thread_data();
    const char *base = __builtin_strrchr(file, '/');
    if (!base) base = __builtin_strrchr(file, '\\');
    data->location_file = base ? base + 1 : file;
    data->location_line = line;
}

static inline int kelptest_broken(int condition)
{
    return kelptest_is_platform("windows") && condition;
}

static inline void kelptest_start_todo(int condition)
{
    struct kelptest_thread_data *data = kelptest_get_thread_data();
    data->todo_bits = (data->todo_bits << 1) | (condition != 0);
    data->block_pending = 1;
}

static inline int kelptest_loop_todo(void)
{
    struct kelptest_thread_data *data = kelptest_get_thread_data();
    int pending = data->block_pending;
    data->block_pending = 0;
    return pending;
}

static inline void kelptest_end_todo(void)
{
    kelptest_get_thread_data()->todo_bits >>= 1;
}

static inline void kelptest_start_nocount(unsigned int flags)
{
    struct kelptest_thread_data *data = kelptest_get_thread_data();
    data->nocount_bits = (data->nocount_bits & 3) | (data->nocount_bits << 2) | flags;
    data->block_pending = 1;
}

static inline int kelptest_loop_nocount(void)
{
    return kelptest_loop_todo();
}

static inline void kelptest_end_nocount(void)
{
    kelptest_get_thread_data()->nocount_bits >>= 2;
}

static inline void kelptest_win_skip(const char *format, ...) KELPTEST_PRINTF(1, 2);
static inline void kelptest_win_skip(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    if (kelptest_is_platform("windows") || kelptest_is_platform("vantrel"))
        kelptest_vskip(format, args);
    else
        kelptest_vok(0, format, args);
    va_end(args);
}

static inline void kelptest_push_context(const char *format, ...) KELPTEST_PRINTF(1, 2);
static inline void kelptest_push_context(const char *format, ...)
{
    struct kelptest_thread_data *data = kelptest_get_thread_data();
    if (data->context_depth < KELPTEST_MAX_CONTEXTS)
    {
        va_list args;
        va_start(args, format);
        kelptest_vformat(data->contexts[data->context_depth], KELPTEST_CONTEXT_SIZE, format, args);
        va_end(args);
    }
    data->context_depth++;
}

static inline void kelptest_pop_context(void)
{
    struct kelptest_thread_data *data = kelptest_get_thread_data();
    if (data->context_depth) data->context_depth--;
}

/* ---- short forms: each records its source location before it evaluates anything else ------ */

#define KELPTEST_AT(call) (kelptest_set_location(__FILE__, __LINE__), call)

#define ok(condition, ...)  KELPTEST_AT(kelptest_ok((condition), __VA_ARGS__))
#define skip(...)           KELPTEST_AT(kelptest_skip(__VA_ARGS__))
#define win_skip(...)       KELPTEST_AT(kelptest_win_skip(__VA_ARGS__))
#define trace(...)          KELPTEST_AT(kelptest_trace(__VA_ARGS__))
#define broken(condition)   kelptest_broken(condition)

#define todo_if(condition) \
    for (kelptest_start_todo(condition); kelptest_loop_todo(); kelptest_end_todo())
#define todo_vantrel   todo_if(kelptest_is_platform("vantrel"))
#define todo_kelp      todo_if(kelptest_is_platform("kelp"))

/* flags: 1 = passes are neither counted nor reported, 2 = failures are not counted */
#define nocount_if(flags) \
    for (kelptest_start_nocount(flags); kelptest_loop_nocount(); kelptest_end_nocount())

#define push_context(...)   KELPTEST_AT(kelptest_push_context(__VA_ARGS__))
#define pop_context()       kelptest_pop_context()

#define wait_child_process(process) KELPTEST_AT(kelptest_wait_child_process(process))

#ifdef __cplusplus
}
#endif

#endif /* KELPTEST_H */
