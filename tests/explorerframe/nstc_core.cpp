/*
 * nstc_core.cpp - the portable rules of the namespace tree control test (see nstc_core.h).
 */
#include "nstc_core.h"

#include <stdlib.h>
#include <string.h>

/* ---- message log --------------------------------------------------------------------------- */

uint32_t nstc_log_flags(int depth)
{
    // Depth only matters as zero or not: 0 gives 0x19, while 1 and 3 both give 0x39.
    return depth > 0 ? nstc_log_sent | nstc_log_nested : nstc_log_sent;
}

// The log must start zeroed or flushed, because the first append hands its entries pointer to
// realloc. A pointer into entries may dangle after any append that grows the array.
bool nstc_log_append(struct message_log *log, uint32_t message, uint32_t flags, uintptr_t wParam, intptr_t lParam)
{
    if (log->count == log->size)
    {
        // On an empty log entries is null and realloc acts as malloc. The room goes 10, 20, 40, so
        // 21 appends leave 40.
        int32_t size = log->size ? 2 * log->size : 10;
        /* a failed growth keeps the records made so far */
        void *grown = realloc(log->entries, static_cast<size_t>(size) * sizeof(*log->entries));
        // Neither entries nor size has been touched yet, so the log still owns the old block.
        if (!grown) return false;
        log->entries = static_cast<struct logged_message *>(grown);
        log->size = size;
    }
    struct logged_message *record = &log->entries[log->count++];
    record->message = message;
    record->flags = flags;
    record->wParam = wParam;
    record->lParam = lParam;
    record->id = 0;
    return true;
}

void nstc_log_flush(struct message_log *log)
{
    free(log->entries);
    // The next append reallocates this pointer, so it must not keep the freed address.
    log->entries = NULL;
    log->count = log->size = 0;
}

int nstc_log_count(const struct message_log *log, uint32_t message)
{
    int count = 0;
    for (int32_t i = 0; i < log->count; i++)
        if (log->entries[i].message == message) count++;
    return count;
}

/* ---- message pumping ----------------------------------------------------------------------- */

/* Dispatches what is queued, at most one batch; gives whether anything was. */
static bool dispatch_batch(const struct nstc_pump &pump)
{
    // The limit is tested before dispatch_one is called, so a full batch leaves the next message
    // in the queue for a later round.
    int dispatched = 0;
    while (dispatched < nstc_pump_batch && pump.dispatch_one(pump.context)) dispatched++;
    return dispatched != 0;
}

// A quiet queue costs one round, 600 ms of sleep in all; one that never dries up costs 50 * 100 +
// 500 = 5500 ms and up to 51 batches.
bool nstc_process_messages(const struct nstc_pump &pump)
{
    bool any;
    int rounds = 0;

    do
    {
        pump.sleep(pump.context, 100);
        any = dispatch_batch(pump);
    } while (any && ++rounds < nstc_pump_rounds);
    // The last dispatch leaves any alone: the result tells how the loop ended, so messages that
    // arrive only during this sleep do not turn it true.
    pump.sleep(pump.context, 500);
    dispatch_batch(pump);
    return any;
}

/* ---- paths --------------------------------------------------------------------------------- */

/* The length of a string in a buffer of size units; size when no terminator is among them. */
static size_t bounded_length(const kelptest_wchar *string, size_t size)
{
    // The bound is tested before the unit is read, so string[size] is never touched.
    size_t length = 0;
    while (length < size && string[length]) length++;
    return length;
}

kelptest_wchar *myPathAddBackslashW(kelptest_wchar *path, size_t size)
{
    size_t length = bounded_length(path, size);

    if (length >= size) return NULL;
    // Returning here also keeps path[length - 1] below from indexing before the buffer.
    if (!length) return path;
    if (path[length - 1] == '\\') return path + length;
    // The backslash and the new terminator need two units past the text: in 260 units, 258
    // characters still fit and 259 do not.
    if (length + 2 > size) return NULL;
    path[length] = '\\';
    path[length + 1] = 0;
    return path + length + 1;
}

bool nstc_join_name(kelptest_wchar *buffer, size_t size, const kelptest_wchar *directory, const kelptest_wchar *name)
{
    // Both sources are measured against the size of the destination. One that is too long counts
    // as size, which is enough to fail the check below.
    size_t directory_length = bounded_length(directory, size);
    size_t name_length = bounded_length(name, size);
    size_t separator = directory_length && directory[directory_length - 1] != '\\';

    // "C:\dir" and "testdir" need 6 + 1 + 7 + 1 = 15 units. Passing this check also guarantees
    // that myPathAddBackslashW finds room, so end is not null.
    if (directory_length + separator + name_length + 1 > size) return false;
    memcpy(buffer, directory, directory_length * sizeof(*buffer));
    buffer[directory_length] = 0;
    kelptest_wchar *end = myPathAddBackslashW(buffer, size);
    memcpy(end, name, name_length * sizeof(*buffer));
    end[name_length] = 0;
    return true;
}

/* ---- item states --------------------------------------------------------------------------- */

struct nstc_state_effects nstc_expect_set_item_state(uint32_t mask, uint32_t flags)
{
    // For mask 0x5 and flags 0x1, both is 0x1, either is 0x5 and one is 0x4.
    const uint32_t both = mask & flags, either = mask | flags, one = mask ^ flags;
    struct nstc_state_effects effects = {};

    // Each !! gives 0 or 1, so the sum counts messages: 2 when both selection bits are in mask and
    // flags.
    effects.selectitem = !!(both & nstc_selected) + !!(both & nstc_selectednoexpand);
    effects.selectitem_broken = !!(both & nstc_selected) + !!(both & nstc_expanded);
    effects.ensurevisible = !!(both & nstc_selected);
    effects.expand = !!(either & nstc_expanded);
    // Bold or disabled in either argument is enough for a change; the other three bits count only
    // where mask and flags differ. So 0x2 with 0x2 changes nothing, but 0x2 with 0 does.
    effects.change = (either & (nstc_bold | nstc_disabled)) ||
                     (one & (nstc_selected | nstc_expanded | nstc_selectednoexpand));
    // Clearing the two low bits before comparing accepts exactly the equal pairs 0x10 to 0x13.
    effects.setitem_broken = !effects.change && mask == flags && (mask & ~3u) == nstc_selectednoexpand;
    if (effects.change)
    {
        effects.mask = nstc_tvif_state | (mask & nstc_disabled ? nstc_tvif_stateex : 0);
        // A difference in the expanded bit leaves the whole stateMask 0, bold included: mask 0x7
        // with flags 0x1 gives 0, where 0x5 with 0x1 gives 0x10.
        if (!(one & nstc_expanded))
            effects.stateMask = (one & nstc_selected ? nstc_tvis_selected : 0) |
                                (either & nstc_bold ? nstc_tvis_bold : 0);
        // A bit in the mask alone is being cleared: it appears in stateMask but not here.
        effects.state = both & nstc_bold ? nstc_tvis_bold : 0;
        effects.uStateEx = both & nstc_disabled ? nstc_tvis_ex_disabled : 0;
    }
    return effects;
}

/* ---- control styles ------------------------------------------------------------------------ */

namespace normal_branch {
const uint32_t styles[23] = {
    0x1, 0x2, 0x4, 0x8, 0x20, 0x40, 0x80, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x8000, 0x10000,
    0x20000, 0x80000, 0x400000, 0x800000, 0x10000000, 0x20000000, 0x40000000, 0x80000000, 0
};
}

namespace deviating_branch {
// The first 13 entries are the six lowest bits and seven styles absent from the normal table; the
// rest repeats that table from index 5 on.
const uint32_t styles[31] = {
    0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x4000, 0x100000, 0x200000, 0x1000000, 0x2000000, 0x4000000,
    0x8000000, 0x40, 0x80, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x8000, 0x10000, 0x20000, 0x80000,
    0x400000, 0x800000, 0x10000000, 0x20000000, 0x40000000, 0x80000000, 0
};
}

// A const array has internal linkage by default; the extern declaration in the header is what
// makes it visible to other sources.
const uint32_t styles2[7] = { 0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0 };

/* ---- the event sink ------------------------------------------------------------------------ */

static const int32_t s_ok = 0;
static const int32_t e_nointerface = static_cast<int32_t>(0x80004002u);

// The table is kept by pointer, so it must outlive the sink. Zeroing also leaves qi_events_enabled
// at 0, so queries are refused until the test sets it.
struct NSTCEvents *nstc_events_create(const void *vtbl)
{
    struct NSTCEvents *sink = static_cast<struct NSTCEvents *>(malloc(sizeof(*sink)));
    if (!sink) return NULL;
    memset(sink, 0, sizeof(*sink));
    sink->lpVtbl = vtbl;
    sink->ref = 1;
    return sink;
}

void nstc_events_free(struct NSTCEvents *sink)
{
    // The reference count is not consulted, so no one may use the sink after this, whatever
    // references remain.
    free(sink);
}

int32_t nstc_events_query(struct NSTCEvents *sink, bool events_interface, void **out)
{
    sink->qi_count++;
    if (!sink->qi_events_enabled || !events_interface) return e_nointerface;
    nstc_events_addref(sink);
    *out = sink;
    return s_ok;
}

uint32_t nstc_events_addref(struct NSTCEvents *sink)
{
    return static_cast<uint32_t>(__atomic_add_fetch(&sink->ref, 1, __ATOMIC_SEQ_CST));
}

/* The sink belongs to the test, which frees it: the last release leaves it alone. */
uint32_t nstc_events_release(struct NSTCEvents *sink)
{
    return static_cast<uint32_t>(__atomic_sub_fetch(&sink->ref, 1, __ATOMIC_SEQ_CST));
}

/* A counter is read and cleared before the check, so that a failing check clears it too. */
static uint32_t take_count(struct NSTCEvents *sink, int event)
{
    uint32_t count = sink->count[event];
    sink->count[event] = 0;
    return count;
}

void nstc_check_event_count(const char *file, int line, struct NSTCEvents *sink, int event, uint32_t expected,
                            uint32_t broken_value)
{
    // The counter is already 0 when the message is formatted, so the check and its text both use
    // this copy.
    uint32_t count = take_count(sink, event);
    kelptest_set_location(file, line);
    kelptest_ok(count == expected || kelptest_broken(count == broken_value), "Got event %d, count %d\n", event,
                static_cast<int>(count));
}

void nstc_check_event_seen(const char *file, int line, struct NSTCEvents *sink, int event, bool none_is_broken)
{
    uint32_t count = take_count(sink, event);
    kelptest_set_location(file, line);
    if (none_is_broken)
        kelptest_ok(count || kelptest_broken(!count), "No event.\n");
    else
        kelptest_ok(count != 0, "No event %d.\n", event);
}

void nstc_check_no_events(const char *file, int line, struct NSTCEvents *sink)
{
    // Every counter gets its own check: two nonzero counters give 2 failures and 16 passes, each
    // failure naming its event.
    for (int event = 0; event < nstc_event_total; event++)
    {
        uint32_t count = take_count(sink, event);
        kelptest_set_location(file, line);
        kelptest_ok(!count, "Got event %d, count %d\n", event, static_cast<int>(count));
    }
}
