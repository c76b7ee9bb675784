/*
 * nstc_core_test.cpp - the portable rules of the namespace tree control test, on the native
 * build: the growth of the message log, bounded path joins in buffers of exactly their size,
 * the expected tree-view traffic of SetItemState, the event sink with its checks (their output
 * captured and compared), the style tables, and the guarded phase.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kelptest.h"
#include "kelptest_guard.h" /* RaiseException */
#include "nstc_core.h"
#include "nstc_guard.h"

#define ok_at(line, condition, ...) \
    (kelptest_set_location(__FILE__, line), kelptest_ok((condition), __VA_ARGS__))

/* ---- message log --------------------------------------------------------------------------- */

START_TEST(message_log)
{
    /* appends after a flush, and the room they leave */
    static const struct { int line; int appends; int size; } rows[] = {
        { __LINE__, 1, 10 },
        { __LINE__, 10, 10 },
        { __LINE__, 11, 20 },
        { __LINE__, 21, 40 },
    };
    struct message_log log = { 0, 0, NULL };

    for (const auto &row : rows)
    {
        nstc_log_flush(&log);
        for (int i = 0; i < row.appends; i++)
            ok_at(row.line, nstc_log_append(&log, 0x1000 + i, 0x19, i, -i), "append %d failed\n", i);
        ok_at(row.line, log.count == row.appends, "count %d, expected %d\n", log.count, row.appends);
        ok_at(row.line, log.size == row.size, "size %d, expected %d\n", log.size, row.size);
        /* the records made before each growth are still there */
        bool kept = true;
        for (int i = 0; i < log.count; i++)
            kept = kept && log.entries[i].message == 0x1000u + i && log.entries[i].wParam == static_cast<uintptr_t>(i) &&
                   log.entries[i].lParam == -i && log.entries[i].flags == 0x19 && !log.entries[i].id;
        ok_at(row.line, kept, "records changed by growth\n");
    }
    nstc_log_flush(&log);
    ok(!log.count && !log.size && !log.entries, "flush left %d, %d, %p\n", log.count, log.size,
       static_cast<void *>(log.entries));
    nstc_log_flush(&log); /* an empty log flushes again */

    /* the first append ever: room for 10, not twice nothing */
    struct message_log fresh = { 0, 0, NULL };
    ok(nstc_log_append(&fresh, 1, nstc_log_flags(0), 0, 0), "append failed\n");
    ok(fresh.size == 10 && fresh.count == 1, "size %d, count %d\n", fresh.size, fresh.count);

    /* flags come from the nesting depth on entry */
    static const struct { int line; int depth; uint32_t flags; } depths[] = {
        { __LINE__, 0, 0x19 },
        { __LINE__, 1, 0x39 },
        { __LINE__, 3, 0x39 },
    };
    for (const auto &row : depths)
        ok_at(row.line, nstc_log_flags(row.depth) == row.flags, "flags %x\n", nstc_log_flags(row.depth));

    /* counting by message */
    static const uint32_t messages[] = { 0x110b, 0x113f, 0x110b, 0x1102, 0x110b };
    nstc_log_flush(&fresh);
    for (uint32_t message : messages) nstc_log_append(&fresh, message, 0x19, 0, 0);
    ok(nstc_log_count(&fresh, 0x110b) == 3, "counted %d\n", nstc_log_count(&fresh, 0x110b));
    ok(nstc_log_count(&fresh, 0x113f) == 1, "counted %d\n", nstc_log_count(&fresh, 0x113f));
    ok(nstc_log_count(&fresh, 0x1114) == 0, "counted %d\n", nstc_log_count(&fresh, 0x1114));
    nstc_log_flush(&fresh);
    ok(nstc_log_count(&fresh, 0x110b) == 0, "counted %d in an empty log\n", nstc_log_count(&fresh, 0x110b));
}

/* ---- message pumping ----------------------------------------------------------------------- */

/* A scripted queue: messages arrive during each sleep, as the script says (the last entry for
 * every sleep after it; -1: the queue never runs dry); every sleep is recorded. */
struct scripted_queue
{
    const long *arrivals;
    size_t steps;
    long queued;
    bool endless;
    long dispatched;
    int sleeps, short_sleeps, long_sleeps;
};

static void queue_sleep(void *context, uint32_t milliseconds)
{
    scripted_queue *queue = static_cast<scripted_queue *>(context);
    size_t step = static_cast<size_t>(queue->sleeps);
    long arriving = queue->arrivals[step < queue->steps ? step : queue->steps - 1];

    queue->sleeps++;
    if (milliseconds == 100) queue->short_sleeps++;
    if (milliseconds == 500) queue->long_sleeps++;
    if (arriving < 0)
        queue->endless = true;
    else
        queue->queued += arriving;
}

static bool queue_dispatch_one(void *context)
{
    scripted_queue *queue = static_cast<scripted_queue *>(context);

    if (!queue->endless && !queue->queued) return false;
    if (!queue->endless) queue->queued--;
    queue->dispatched++;
    return true;
}

START_TEST(message_pump)
{
    static const long none[] = { 0 }, few[] = { 3, 0 }, over_batch[] = { nstc_pump_batch + 5, 0 };
    static const long endless[] = { -1 }, trickle[] = { 1 }, late[] = { 0, 7 };
    /* rounds of 100 ms, messages dispatched, and whether the rounds ran out */
    static const struct { int line; const long *arrivals; size_t steps; int rounds; long dispatched; bool gave_up; } rows[] = {
        { __LINE__, none, 1, 1, 0, false },
        { __LINE__, few, 2, 2, 3, false },
        /* a full batch ends its round; the rest goes in the next */
        { __LINE__, over_batch, 2, 3, nstc_pump_batch + 5, false },
        /* messages that never stop: every round and the last look take one batch */
        { __LINE__, endless, 1, nstc_pump_rounds, (nstc_pump_rounds + 1L) * nstc_pump_batch, true },
        { __LINE__, trickle, 1, nstc_pump_rounds, nstc_pump_rounds + 1L, true },
        /* what comes during the last sleep is dispatched, without waiting again */
        { __LINE__, late, 2, 1, 7, false },
    };

    for (const auto &row : rows)
    {
        scripted_queue queue = { row.arrivals, row.steps, 0, false, 0, 0, 0, 0 };
        const struct nstc_pump pump = { queue_sleep, queue_dispatch_one, &queue };
        bool gave_up = nstc_process_messages(pump);

        ok_at(row.line, gave_up == row.gave_up, "gave up: %d\n", gave_up);
        ok_at(row.line, queue.short_sleeps == row.rounds && queue.long_sleeps == 1 && queue.sleeps == row.rounds + 1,
              "%d sleeps of 100 ms, %d of 500 ms, %d in all\n", queue.short_sleeps, queue.long_sleeps, queue.sleeps);
        ok_at(row.line, queue.dispatched == row.dispatched, "%ld messages dispatched, expected %ld\n", queue.dispatched,
              row.dispatched);
    }
}

/* ---- paths --------------------------------------------------------------------------------- */

/* A heap buffer of exactly size units, so that the sanitizer sees a write past it; the units
 * after the text (and its terminator, when given) are filled with 'x'. */
static kelptest_wchar *make_buffer(size_t size, const char *text, size_t repeat, char last, bool terminate)
{
    kelptest_wchar *buffer = static_cast<kelptest_wchar *>(malloc(size * sizeof(kelptest_wchar)));
    size_t n = 0;
    for (size_t i = 0; i < size; i++) buffer[i] = 'x';
    for (const char *c = text; *c; c++) buffer[n++] = static_cast<unsigned char>(*c);
    for (size_t i = 0; i < repeat; i++) buffer[n++] = 'a';
    if (last) buffer[n++] = static_cast<unsigned char>(last);
    if (terminate) buffer[n] = 0;
    return buffer;
}

START_TEST(paths)
{
    /* in a buffer of 260 units: the text's length, and where the result points (-1: null) */
    static const struct { int line; const char *text; size_t repeat; char last; bool terminate; long result; bool appended; } rows[] = {
        { __LINE__, "", 0, 0, true, 0, false },
        { __LINE__, "C:\\a", 0, 0, true, 5, true },
        { __LINE__, "C:\\a\\", 0, 0, true, 5, false },
        { __LINE__, "", 258, 0, true, 259, true },
        { __LINE__, "", 258, '\\', true, 259, false },
        { __LINE__, "", 259, 0, true, -1, false },
        { __LINE__, "", 260, 0, false, -1, false }, /* no terminator within the buffer */
    };
    const size_t size = 260;

    for (const auto &row : rows)
    {
        kelptest_wchar *path = make_buffer(size, row.text, row.repeat, row.last, row.terminate);
        kelptest_wchar *before = make_buffer(size, row.text, row.repeat, row.last, row.terminate);
        kelptest_wchar *result = myPathAddBackslashW(path, size);
        long at = result ? static_cast<long>(result - path) : -1;

        ok_at(row.line, at == row.result, "result at %ld, expected %ld\n", at, row.result);
        if (result) ok_at(row.line, !*result, "result is not the terminator\n");
        if (row.appended)
        {
            ok_at(row.line, path[row.result - 1] == '\\' && !path[row.result], "no backslash appended\n");
            before[row.result - 1] = '\\';
            before[row.result] = 0;
        }
        ok_at(row.line, !memcmp(path, before, size * sizeof(*path)), "buffer changed: %s\n", kelp_dbgstr_wn(path, 10));
        free(before);
        free(path);
    }

    /* joins: the directory, a backslash where it lacks one, the name; nothing written when the
     * whole does not fit */
    static const struct { int line; const char *directory; size_t repeat; const char *name; size_t size; const char *joined; } joins[] = {
        { __LINE__, "C:\\dir", 0, "testdir", 20, "C:\\dir\\testdir" },
        { __LINE__, "C:\\", 0, "testdir\\test1.txt", 24, "C:\\testdir\\test1.txt" },
        { __LINE__, "C:\\dir", 0, "testdir", 15, "C:\\dir\\testdir" }, /* exactly fits */
        { __LINE__, "C:\\dir", 0, "testdir", 14, NULL },
        { __LINE__, "C:\\", 250, "testdir", 260, NULL },
        { __LINE__, "C:\\", 256, "", 260, NULL }, /* no room for the backslash */
    };
    for (const auto &row : joins)
    {
        kelptest_wchar *directory = make_buffer(row.size + 300, row.directory, row.repeat, 0, true);
        kelptest_wchar *name = make_buffer(strlen(row.name) + 1, row.name, 0, 0, true);
        kelptest_wchar *buffer = make_buffer(row.size, "", 0, 0, false);
        bool joined = nstc_join_name(buffer, row.size, directory, name);

        ok_at(row.line, joined == (row.joined != NULL), "joined %d\n", joined);
        if (row.joined)
        {
            size_t length = strlen(row.joined);
            bool same = !buffer[length];
            for (size_t i = 0; i < length; i++) same = same && buffer[i] == static_cast<unsigned char>(row.joined[i]);
            ok_at(row.line, same, "joined %s\n", kelp_dbgstr_wn(buffer, static_cast<int>(length)));
        }
        else
        {
            bool untouched = true;
            for (size_t i = 0; i < row.size; i++) untouched = untouched && buffer[i] == 'x';
            ok_at(row.line, untouched, "a join that does not fit wrote %s\n", kelp_dbgstr_wn(buffer, 10));
        }
        free(buffer);
        free(name);
        free(directory);
    }
}

/* ---- item states --------------------------------------------------------------------------- */

START_TEST(item_states)
{
    /* counts of TVM_SELECTITEM (older count), TVM_ENSUREVISIBLE, TVM_EXPAND; whether one
     * TVM_SETITEMW is expected, and its item */
    static const struct
    {
        int line;
        uint32_t mask, flags;
        int select, select_broken, visible, expand;
        bool change;
        uint32_t item_mask, state_mask, state, state_ex;
    } rows[] = {
        { __LINE__, 0x1, 0x0, 0, 0, 0, 0, true, 0x8, 0x2, 0, 0 },
        { __LINE__, 0x2, 0x2, 0, 1, 0, 1, false, 0, 0, 0, 0 },
        { __LINE__, 0x8, 0x8, 0, 0, 0, 0, true, 0x108, 0, 0, 2 },
        { __LINE__, 0x10, 0x10, 1, 0, 0, 0, false, 0, 0, 0, 0 },
        { __LINE__, 0x1f, 0x1f, 2, 2, 1, 1, true, 0x108, 0x10, 0x10, 2 },
        { __LINE__, 0x1f, 0x0, 0, 0, 0, 1, true, 0x108, 0, 0, 0 },
        { __LINE__, 0x5, 0x1, 1, 1, 1, 0, true, 0x8, 0x10, 0, 0 }, /* selected, bold cleared */
        { __LINE__, 0x7, 0x1, 1, 1, 1, 1, true, 0x8, 0, 0, 0 },    /* a collapse in it: no state mask */
    };
    for (const auto &row : rows)
    {
        struct nstc_state_effects e = nstc_expect_set_item_state(row.mask, row.flags);
        ok_at(row.line, e.selectitem == row.select && e.selectitem_broken == row.select_broken,
              "select %d (%d)\n", e.selectitem, e.selectitem_broken);
        ok_at(row.line, e.ensurevisible == row.visible, "ensurevisible %d\n", e.ensurevisible);
        ok_at(row.line, e.expand == row.expand, "expand %d\n", e.expand);
        ok_at(row.line, e.change == row.change, "change %d\n", e.change);
        if (!row.change) continue;
        ok_at(row.line, e.mask == row.item_mask && e.stateMask == row.state_mask && e.state == row.state &&
                            e.uStateEx == row.state_ex,
              "item %x, %x, %x, %x\n", e.mask, e.stateMask, e.state, e.uStateEx);
    }

    /* one TVM_SETITEMW without a change is the older result for SELECTEDNOEXPAND alone, with or
     * without SELECTED and EXPANDED, set in mask and flags alike */
    for (uint32_t m = 0; m < 32; m++)
        for (uint32_t f = 0; f < 32; f++)
        {
            bool expected = m == f && m >= 0x10 && m <= 0x13;
            struct nstc_state_effects e = nstc_expect_set_item_state(m, f);
            ok(e.setitem_broken == expected, "(%x|%x) setitem_broken %d\n", m, f, e.setitem_broken);
            ok(!(e.setitem_broken && e.change), "(%x|%x) a change and no change\n", m, f);
        }
}

/* ---- the event sink ------------------------------------------------------------------------ */

/* What one check printed and counted; the harness's counters are left as they were. */
struct outcome
{
    int passes, failures;
    char text[256];
};

static void capture(void (*run)(struct NSTCEvents *, int *), struct NSTCEvents *sink, int *line, struct outcome *out)
{
    int successes = kelptest_successes, failures = kelptest_failures;
    int todo_successes = kelptest_todo_successes, todo_failures = kelptest_todo_failures;
    FILE *file = tmpfile();
    int saved = dup(1);

    fflush(stdout);
    dup2(fileno(file), 1);
    run(sink, line);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    rewind(file);
    size_t length = fread(out->text, 1, sizeof(out->text) - 1, file);
    out->text[length] = 0;
    fclose(file);

    out->passes = kelptest_successes - successes;
    out->failures = kelptest_failures - failures;
    kelptest_successes = successes;
    kelptest_failures = failures;
    kelptest_todo_successes = todo_successes;
    kelptest_todo_failures = todo_failures;
}

/* Each form at a line of its own, which it must report. */
static void count_one(struct NSTCEvents *sink, int *line) { *line = __LINE__; ok_event_count(sink, 3, 1); }
static void count_broken(struct NSTCEvents *sink, int *line) { *line = __LINE__; ok_event_count_broken(sink, 3, 1, 0); }
static void seen(struct NSTCEvents *sink, int *line) { *line = __LINE__; ok_event_seen(sink, 3); }
static void seen_broken(struct NSTCEvents *sink, int *line) { *line = __LINE__; ok_event_seen_broken(sink, 3); }

START_TEST(event_sink)
{
    static const int vtbl = 0; /* any table: the sink only keeps it */
    const int32_t e_nointerface = static_cast<int32_t>(0x80004002u);
    struct NSTCEvents *sink = nstc_events_create(&vtbl);
    void *out;

    ok(sink != NULL, "no sink\n");
    if (!sink) return;
    ok(sink->lpVtbl == &vtbl && sink->ref == 1 && !sink->qi_count, "new sink %p, %d, %u\n", sink->lpVtbl, sink->ref,
       sink->qi_count);
    bool zero = true;
    for (uint32_t count : sink->count) zero = zero && !count;
    ok(zero, "counters not 0\n");

    /* QueryInterface: disabled refuses everything, enabled gives out only the events interface;
     * a refusal leaves the result alone; every call counts */
    static const struct { int line; int32_t enabled; bool events; int32_t result; int32_t ref; } queries[] = {
        { __LINE__, 0, true, e_nointerface, 1 },
        { __LINE__, 0, false, e_nointerface, 1 },
        { __LINE__, 1, false, e_nointerface, 1 }, /* IID_IUnknown too */
        { __LINE__, 1, true, 0, 2 },
    };
    for (const auto &row : queries)
    {
        sink->qi_count = 0;
        sink->qi_events_enabled = row.enabled;
        out = &out;
        int32_t hr = nstc_events_query(sink, row.events, &out);
        ok_at(row.line, hr == row.result, "got 0x%08x\n", static_cast<unsigned>(hr));
        ok_at(row.line, out == (row.result ? static_cast<void *>(&out) : sink), "out %p\n", out);
        ok_at(row.line, sink->qi_count == 1, "qi_count %u\n", sink->qi_count);
        ok_at(row.line, sink->ref == row.ref, "ref %d\n", sink->ref);
    }
    ok(nstc_events_addref(sink) == 3, "ref %d\n", sink->ref);
    ok(nstc_events_release(sink) == 2 && nstc_events_release(sink) == 1, "ref %d\n", sink->ref);
    /* the last release leaves the sink to the test (the sanitizer sees a use after a free) */
    ok(nstc_events_release(sink) == 0, "ref %d\n", sink->ref);
    sink->count[3] = 0;
    ok(sink->ref == 0, "ref %d\n", sink->ref);

    /* the event checks: counter, platform, outcome and text; the counter is 0 afterwards */
    static const struct
    {
        int line;
        void (*run)(struct NSTCEvents *, int *);
        uint32_t count;
        const char *platform;
        const char *failure; /* null: the check passes */
    } checks[] = {
        { __LINE__, count_one, 1, "windows", NULL },
        { __LINE__, count_one, 2, "windows", "Got event 3, count 2\n" },
        { __LINE__, count_one, 0, "vantrel", "Got event 3, count 0\n" },
        { __LINE__, count_one, 0xffffffff, "windows", NULL },
        { __LINE__, count_one, 0xffffffff, "vantrel", "Got event 3, count -1\n" },
        { __LINE__, count_broken, 1, "vantrel", NULL },
        { __LINE__, count_broken, 0, "windows", NULL },
        { __LINE__, count_broken, 0, "vantrel", "Got event 3, count 0\n" },
        { __LINE__, count_broken, 2, "windows", "Got event 3, count 2\n" },
        { __LINE__, seen, 4, "vantrel", NULL },
        { __LINE__, seen, 0, "windows", "No event 3.\n" },
        { __LINE__, seen_broken, 1, "vantrel", NULL },
        { __LINE__, seen_broken, 0, "windows", NULL },
        { __LINE__, seen_broken, 0, "vantrel", "No event.\n" },
    };
    const char *platform = kelptest_platform;
    for (const auto &row : checks)
    {
        struct outcome result;
        char expected[256] = "";
        int line = 0;

        kelptest_platform = row.platform;
        sink->count[3] = row.count;
        sink->count[4] = 7;
        capture(row.run, sink, &line, &result);
        kelptest_platform = platform;
        if (row.failure) snprintf(expected, sizeof(expected), "%s:%d: Test failed: %s", "nstc_core_test.cpp", line, row.failure);
        ok_at(row.line, result.passes == !row.failure && result.failures == !!row.failure, "%d passes, %d failures\n",
              result.passes, result.failures);
        ok_at(row.line, !strcmp(result.text, expected), "printed %s\n", kelp_dbgstr_a(result.text));
        ok_at(row.line, !sink->count[3], "counter %u afterwards\n", sink->count[3]);
        ok_at(row.line, sink->count[4] == 7, "another counter changed: %u\n", sink->count[4]);
    }

    /* no events: one counter set fails once, at the caller's line, and every counter is cleared */
    for (uint32_t &count : sink->count) count = 0;
    sink->count[7] = 2;
    sink->count[17] = 1;
    struct outcome result;
    int line = 0;
    capture([](struct NSTCEvents *s, int *at) { *at = __LINE__; ok_no_events(s); }, sink, &line, &result);
    char expected[256];
    snprintf(expected, sizeof(expected), "nstc_core_test.cpp:%d: Test failed: Got event 7, count 2\n"
                                         "nstc_core_test.cpp:%d: Test failed: Got event 17, count 1\n", line, line);
    ok(result.passes == 16 && result.failures == 2, "%d passes, %d failures\n", result.passes, result.failures);
    ok(!strcmp(result.text, expected), "printed %s\n", kelp_dbgstr_a(result.text));
    zero = true;
    for (uint32_t count : sink->count) zero = zero && !count;
    ok(zero, "counters not cleared\n");

    nstc_events_free(sink);
}

/* ---- style tables -------------------------------------------------------------------------- */

static int table_length(const uint32_t *table, int room)
{
    int n = 0;
    while (n < room && table[n]) n++;
    return n;
}

START_TEST(styles)
{
    static const struct { int line; const uint32_t *table; int room; int length; } tables[] = {
        { __LINE__, normal_branch::styles, 23, 22 },
        { __LINE__, deviating_branch::styles, 31, 30 },
        { __LINE__, styles2, 7, 6 },
    };
    for (const auto &row : tables)
    {
        int length = table_length(row.table, row.room);
        ok_at(row.line, length == row.length, "%d styles before the zero\n", length);
        bool single = true;
        for (int i = 0; i < length; i++) single = single && !(row.table[i] & (row.table[i] - 1));
        ok_at(row.line, single, "a style of more than one bit\n");
    }

    /* the first table ascends; the second puts the six lowest bits (the spring expansion among
     * them) and the seven styles that the first lacks at its front, then the rest of the first */
    bool ascending = true;
    for (int i = 1; i < 22; i++) ascending = ascending && normal_branch::styles[i] > normal_branch::styles[i - 1];
    ok(ascending, "first table out of order\n");
    static const uint32_t front[] = { 0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x4000, 0x100000, 0x200000,
                                      0x1000000, 0x2000000, 0x4000000, 0x8000000 };
    ok(!memcmp(deviating_branch::styles, front, sizeof(front)), "second table's front differs\n");
    ok(!memcmp(deviating_branch::styles + 13, normal_branch::styles + 5, 17 * sizeof(uint32_t)),
       "second table's rest differs from the first\n");
    for (int i = 0; i < 6; i++)
        ok(styles2[i] == 1u << i, "styles2[%d] is %x\n", i, styles2[i]);
}

/* ---- guarded phase ------------------------------------------------------------------------- */

static int phase_steps; /* steps of the phase that ran */

/* A phase that raises (when asked) inside a todo block, a no-count block and two contexts. */
static void phase_body(void *arg)
{
    const bool raise = arg != nullptr;

    phase_steps++;
    push_context("phase");
    todo_if(1) nocount_if(3)
    {
        push_context("step");
        phase_steps++;
        if (raise) RaiseException(0x80000100, 0, 0, nullptr);
        pop_context();
    }
    pop_context();
    phase_steps++;
}

START_TEST(guarded_phase)
{
    static const struct { int line; bool raise; bool raised; uint32_t code; int steps; } rows[] = {
        { __LINE__, false, false, 0, 3 },
        /* the placeholder's exception: the blocks it left open are closed */
        { __LINE__, true, true, 0x80000100, 2 },
    };
    struct kelptest_thread_data *thread = kelptest_get_thread_data();

    push_context("caller");
    for (const auto &row : rows)
    {
        const unsigned int todo = thread->todo_bits, nocount = thread->nocount_bits, contexts = thread->context_depth;
        uint32_t code = 0xdeadbeef;

        phase_steps = 0;
        bool raised = nstc_run_guarded(phase_body, row.raise ? &phase_steps : nullptr, &code);

        ok_at(row.line, raised == row.raised, "raised %d\n", raised);
        ok_at(row.line, code == row.code, "code 0x%08x\n", code);
        ok_at(row.line, phase_steps == row.steps, "%d steps ran\n", phase_steps);
        ok_at(row.line, thread->todo_bits == todo && thread->nocount_bits == nocount && thread->context_depth == contexts,
              "todo %x, no-count %x, %u contexts after the phase\n", thread->todo_bits, thread->nocount_bits,
              thread->context_depth);
    }
    pop_context();
}
