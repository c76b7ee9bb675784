/*
 * selftest_dbgstr.cpp - the debug-string formatters (escapes, scratch reservations and their
 * give-back, cuts, the ring wrapping, the duplicate ring) and guarded blocks.
 */
#include <string.h>
#include <windows.h>
#ifdef _WIN32
#include <oaidl.h>
#else
#include <malloc.h>
#include <sys/mman.h>
#endif

#include "kelptest.h"
#include "kelptest_guard.h"

#ifdef _WIN32
#define W(s) L##s
#else
#define W(s) u##s
#endif

#define check_str(got, expected) check_str_(__FILE__, __LINE__, got, expected)
static void check_str_(const char *file, int line, const char *got, const char *expected)
{
    kelptest_set_location(file, line);
    kelptest_ok(!strcmp(got, expected), "got %s, expected %s\n", got, expected);
}

/* Where the next reservation of the calling thread starts. */
static char *scratch_next(void)
{
    return kelptest_get_thread_data()->scratch_next;
}

/* Places the ring's next position so that exactly left bytes remain before its end. */
static void leave_in_ring(size_t left)
{
    struct kelptest_thread_data *data = kelptest_get_thread_data();
    data->scratch_next = data->scratch + sizeof(data->scratch) - left;
}

static char *repeat(char *buf, char c, int n)
{
    memset(buf, c, n);
    buf[n] = 0;
    return buf;
}

static void test_escapes(void)
{
    static const kelptest_wchar a_tab_b[] = { 'a', '\t', 'b', 0 };
    static const kelptest_wchar e_acute[] = { 0xe9, 0 };
    static const kelptest_wchar ideographic[] = { 0x3000, 0 };
    static const char bytes[] = { 'q', '"', '\\', '\n', '\r', 0x01, (char)0xe9, 0 };

    check_str(kelp_dbgstr_wn(a_tab_b, -1), "L\"a\\tb\"");
    check_str(kelp_dbgstr_wn(e_acute, -1), "L\"\\00e9\"");
    check_str(kelp_dbgstr_wn(ideographic, 1), "L\"\\3000\"");
    check_str(kelp_dbgstr_w(W("xyz")), "L\"xyz\"");
    check_str(kelp_dbgstr_wn(W("xyz"), 2), "L\"xy\"");
    check_str(kelp_dbgstr_an(bytes, -1), "\"q\\\"\\\\\\n\\r\\0001\\00e9\"");
    check_str(kelp_dbgstr_an("abc", -5), "\"\"");
    check_str(kelp_dbgstr_an(NULL, 3), "(null)");
    check_str(kelp_dbgstr_an((const char *)0x1234, 3), "#1234");
    check_str(kelp_dbgstr_wn(NULL, -1), "(null)");
    check_str(kelp_dbgstr_wn((const kelptest_wchar *)0x20, -1), "#0020");
}

static void test_unreadable(void)
{
#ifdef _WIN32
    void *page = VirtualAlloc(NULL, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
#else
    void *page = mmap(NULL, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) page = NULL;
#endif
    ok(page != NULL, "no inaccessible page\n");
    if (!page) return;
    check_str(kelp_dbgstr_wn((const kelptest_wchar *)page, -1), "(invalid)");
#ifdef _WIN32
    VirtualFree(page, 0, MEM_RELEASE);
#else
    munmap(page, 4096);
#endif
}

static void test_reservations(void)
{
    char text[401], expected[420];
    const char *res;
    char *before;

    /* 100 characters reserve 5 x 100 capped at 300, plus 12: 312 bytes, and keep 103 */
    repeat(text, 'x', 100);
    leave_in_ring(313);
    before = scratch_next();
    res = kelp_dbgstr_an(text, -1);
    ok(res == before, "a reservation of 312 wrapped with 313 bytes left\n");
    ok(scratch_next() == res + 103, "kept %d bytes, expected 103\n", (int)(scratch_next() - res));
    leave_in_ring(312);
    res = kelp_dbgstr_an(text, -1);
    ok(res == kelptest_get_thread_data()->scratch, "reservation of 312 did not wrap with 312 bytes left\n");

    /* 400 characters: 302 copied, then the closing quote and the cut mark */
    repeat(text, 'x', 400);
    expected[0] = '"';
    repeat(expected + 1, 'x', 302);
    strcpy(expected + 303, "\"...");
    check_str(kelp_dbgstr_an(text, -1), expected);

    /* exactly one character left over: no cut mark */
    repeat(expected + 1, 'x', 302);
    strcpy(expected + 303, "\"");
    check_str(kelp_dbgstr_an(text, 303), expected);
    check_str(kelp_dbgstr_an(text, 302), expected);

    /* the guid keeps its whole reservation; geometry and numbers give the rest back */
    {
        static const GUID guid = { 0x12345678, 0x9abc, 0xdef0, { 1, 2, 3, 4, 5, 6, 7, 8 } };
        res = kelp_dbgstr_guid(&guid);
        check_str(res, "{12345678-9abc-def0-0102-030405060708}");
        ok(scratch_next() == res + 39, "guid kept %d bytes\n", (int)(scratch_next() - res));
    }
    {
        POINT point = { 1, -2 };
        res = kelp_dbgstr_point(&point);
        check_str(res, "(1,-2)");
        ok(scratch_next() == res + 7, "point kept %d bytes\n", (int)(scratch_next() - res));
    }
    res = kelp_dbgstr_longlong(0x1a);
    check_str(res, "1a");
    ok(scratch_next() == res + 3, "longlong kept %d bytes\n", (int)(scratch_next() - res));
    res = kelp_dbgstr_an((const char *)0xabcd, 1);
    ok(scratch_next() == res + 6, "resource id kept %d bytes\n", (int)(scratch_next() - res));
}

static void test_wide_cut(void)
{
    kelptest_wchar text[401];
    char expected[420];
    const char *res;
    int i;

    for (i = 0; i < 400; i++) text[i] = 'w';
    text[400] = 0;
    strcpy(expected, "L\"");
    repeat(expected + 2, 'w', 289);
    strcpy(expected + 291, "\"...");
    res = kelp_dbgstr_wn(text, -1);
    check_str(res, expected);
    ok(scratch_next() == res + strlen(expected) + 1, "wide string kept %d bytes\n", (int)(scratch_next() - res));

    strcpy(expected + 291, "\"");
    check_str(kelp_dbgstr_wn(text, 290), expected);
}

static void test_values(void)
{
    static const RECT rect = { 1, 2, -3, 4 };
    static const SIZE size = { 640, 480 };
    VARIANT v;

    check_str(kelp_dbgstr_rect(&rect), "(1,2)-(-3,4)");
    check_str(kelp_dbgstr_size(&size), "(640,480)");
    check_str(kelp_dbgstr_rect(NULL), "(null)");
    check_str(kelp_dbgstr_point(NULL), "(null)");
    check_str(kelp_dbgstr_guid(NULL), "(null)");
    check_str(kelp_dbgstr_longlong(0), "0");
    check_str(kelp_dbgstr_longlong(0x100000000ull), "100000000");
    check_str(kelp_dbgstr_longlong(0xfedcba9876543210ull), "fedcba9876543210");
    check_str(kelp_dbgstr_longlong(0x100000001ull), "100000001");

    memset(&v, 0, sizeof(v));
    check_str(kelp_dbgstr_variant(&v), "{VT_EMPTY}");
    v.vt = VT_BSTR;
    v.bstrVal = (BSTR)W("ab");
    check_str(kelp_dbgstr_variant(&v), "{VT_BSTR: L\"ab\"}");
    v.vt = VT_BOOL;
    v.boolVal = VARIANT_TRUE;
    check_str(kelp_dbgstr_variant(&v), "{VT_BOOL: ffffffff}");
    v.vt = VT_UI4;
    v.ulVal = 4000000000u;
    check_str(kelp_dbgstr_variant(&v), "{VT_UI4: 4000000000}");
    v.vt = VT_I4;
    check_str(kelp_dbgstr_variant(&v), "{vt 3}");
    check_str(kelp_dbgstr_variant(NULL), "(null)");
}

static void test_ring_wraps(void)
{
    char text[101];
    const char *first;
    int i;

    /* "first" keeps 8 bytes at the ring start; each 100-character result keeps 103 after a
     * reservation of 312, so the 18th no longer fits before the end and wraps over "first" */
    leave_in_ring(KELPTEST_SCRATCH_SIZE);
    first = kelp_dbgstr_an("first", -1);
    repeat(text, 'y', 100);
    for (i = 0; i < 17; i++) kelp_dbgstr_an(text, -1);
    check_str(first, "\"first\"");
    kelp_dbgstr_an(text, -1);
    ok(strcmp(first, "\"first\"") != 0, "earlier result survived a wrapped ring\n");
}

/* The duplicate ring frees a copy on the 32nd call after the one that made it. The copies are
 * large, so the native heap's bytes in use count them; the platform's heap gives no such count. */
#ifndef _WIN32
static int copies_alive(size_t base, size_t size)
{
    struct mallinfo2 info = mallinfo2();
    return (int)((info.uordblks + info.hblkhd - base + size / 2) / size);
}
#endif

static void test_strdup_ring(void)
{
#ifndef _WIN32
    static char big[96 * 1024];
    struct mallinfo2 info;
    size_t base;
    const char *first;
    int i;

    memset(big, 'z', sizeof(big) - 1);
    info = mallinfo2();
    base = info.uordblks + info.hblkhd;
    first = __kelp_dbg_strdup(big);
    ok(first != big && !strcmp(first, big), "copy differs\n");
    for (i = 2; i <= 32; i++) __kelp_dbg_strdup(big);
    ok(copies_alive(base, sizeof(big)) == 32, "%d copies alive after 32 calls\n", copies_alive(base, sizeof(big)));
    __kelp_dbg_strdup(big);
    ok(copies_alive(base, sizeof(big)) == 32, "%d copies alive after 33 calls\n", copies_alive(base, sizeof(big)));
#endif
    check_str(__kelp_dbg_strdup("small"), "small");
}

START_TEST(dbgstr)
{
    test_escapes();
    test_unreadable();
    test_reservations();
    test_wide_cut();
    test_values();
    test_ring_wraps();
    test_strdup_ring();
}

/* ---- guarded blocks ------------------------------------------------------------------------ */

static volatile int *volatile fault_target;  /* a pointer the compiler cannot see through */
static volatile int reached;

static void write_fault(void *arg)
{
    (void)arg;
    *fault_target = 1;
    reached = 1;
}

static void returns(void *arg)
{
    *(int *)arg = 42;
}

static void raise_continuable(void *arg)
{
    ULONG_PTR info = 77;
    (void)arg;
    RaiseException(0xe0000001, 0, 1, &info);
    reached = 1;
}

static void raise_fatal(void *arg)
{
    (void)arg;
    RaiseException(0xe0000002, EXCEPTION_NONCONTINUABLE, 0, NULL);
    reached = 1;
}

struct filter_seen
{
    DWORD code;
    ULONG_PTR info;
    LONG verdict;
    int calls;
};

static LONG recording_filter(EXCEPTION_POINTERS *pointers, void *context)
{
    struct filter_seen *seen = (struct filter_seen *)context;
    seen->code = pointers->ExceptionRecord->ExceptionCode;
    seen->info = pointers->ExceptionRecord->NumberParameters ? pointers->ExceptionRecord->ExceptionInformation[0] : 0;
    seen->calls++;
    return seen->verdict;
}

struct nested
{
    struct filter_seen inner;
    int result;
};

static void inner_guard(void *arg)
{
    struct nested *n = (struct nested *)arg;
    n->result = kelptest_guard(write_fault, NULL, recording_filter, &n->inner, NULL);
}

START_TEST(guard)
{
    struct filter_seen seen;
    struct nested n;
    DWORD code = 0;
    int value = 0, result, i;

    result = kelptest_guard(returns, &value, NULL, NULL, &code);
    ok(result == 0 && value == 42 && code == 0, "normal return: %d, %d, 0x%08x\n", result, value, (unsigned)code);

    for (i = 0; i < 2; i++) /* a second fault after a handled one is caught just the same */
    {
        reached = 0;
        code = 0;
        result = kelptest_guard(write_fault, NULL, NULL, NULL, &code);
        ok(result == 1 && code == 0xc0000005 && !reached, "fault %d: %d, 0x%08x, %d\n", i, result, (unsigned)code, reached);
    }

    memset(&seen, 0, sizeof(seen));
    seen.verdict = EXCEPTION_CONTINUE_EXECUTION;
    reached = 0;
    result = kelptest_guard(raise_continuable, NULL, recording_filter, &seen, &code);
    ok(result == 0 && reached, "continued: %d, %d\n", result, reached);
    ok(seen.calls == 1 && seen.code == 0xe0000001 && seen.info == 77, "filter saw %d calls, 0x%08x, %u\n",
       seen.calls, (unsigned)seen.code, (unsigned)seen.info);

    memset(&seen, 0, sizeof(seen));
    seen.verdict = EXCEPTION_EXECUTE_HANDLER;
    reached = 0;
    result = kelptest_guard(raise_fatal, NULL, recording_filter, &seen, &code);
    ok(result == 1 && code == 0xe0000002 && !reached, "handled: %d, 0x%08x, %d\n", result, (unsigned)code, reached);

    /* an inner guard that passes the exception on: the outer one handles it */
    memset(&n, 0, sizeof(n));
    n.inner.verdict = EXCEPTION_CONTINUE_SEARCH;
    n.result = -1;
    code = 0;
    result = kelptest_guard(inner_guard, &n, NULL, NULL, &code);
    ok(result == 1 && code == 0xc0000005, "outer: %d, 0x%08x\n", result, (unsigned)code);
    ok(n.inner.calls == 1 && n.result == -1, "inner filter %d calls, inner result %d\n", n.inner.calls, n.result);
}
