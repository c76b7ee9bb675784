/*
 * nstc_core.h - the portable rules of the namespace tree control test: the message log of the
 * tree view, the counting event sink and its checks, bounded path joining, the expected effects
 * of SetItemState and the style tables. Plain C++ on fixed-width types (16-bit code units); no
 * platform header, so that the native build tests the same code.
 */
#ifndef EXPLORERFRAME_NSTC_CORE_H
#define EXPLORERFRAME_NSTC_CORE_H

#include <stddef.h>
#include <stdint.h>

#include "kelptest.h"

/* ---- message log of the tree view ---------------------------------------------------------- */

/* Flags of a record: a sent message with wParam and lParam significant, plus 0x20 when it was
 * reached from within the processing of another logged message. */
constexpr uint32_t nstc_log_sent = 0x19;
constexpr uint32_t nstc_log_nested = 0x20;

struct logged_message
{
    uint32_t message;
    uint32_t flags;
    uintptr_t wParam;
    intptr_t lParam;
    uint32_t id; /* always 0 */
};

struct message_log
{
    int32_t count; /* records in use */
    int32_t size;  /* records allocated */
    struct logged_message *entries;
};

/* The flags of a record made at the given nesting depth of the window procedure. */
uint32_t nstc_log_flags(int depth);

/* Appends a record: room for 10 on the first append after a flush, doubled whenever the log is
 * full. False (and the log as it was) when the room cannot be allocated. */
bool nstc_log_append(struct message_log *log, uint32_t message, uint32_t flags, uintptr_t wParam, intptr_t lParam);

/* Frees the records; the log is empty, with no room. */
void nstc_log_flush(struct message_log *log);

/* The number of records of the message. */
int nstc_log_count(const struct message_log *log, uint32_t message);

/* ---- message pumping ----------------------------------------------------------------------- */

constexpr int nstc_pump_rounds = 50;   /* rounds of 100 ms that process_msgs makes at most */
constexpr int nstc_pump_batch = 1000;  /* messages that one round dispatches at most */

/* What process_msgs needs of the platform: a sleep, and the removal and dispatch of one queued
 * message (false when none is queued). */
struct nstc_pump
{
    void (*sleep)(void *context, uint32_t milliseconds);
    bool (*dispatch_one)(void *context);
    void *context;
};

/* Rounds of a 100 ms sleep and a dispatch of what is queued, for as long as a round brings a
 * message and at most nstc_pump_rounds of them; then a 500 ms sleep and one last dispatch. A
 * round ends after nstc_pump_batch messages: a window that posts to itself, or one that never
 * validates what it paints, keeps the queue from running dry. Gives true when the rounds ran out
 * with messages still coming. */
bool nstc_process_messages(const struct nstc_pump &pump);

/* ---- paths --------------------------------------------------------------------------------- */

/* Ends the path in a buffer of size units with a backslash. Gives the terminating zero, or the
 * path itself when it is empty; null, and the buffer unchanged, when the path fills the buffer
 * (no terminator among its size units) or the backslash does not fit. */
kelptest_wchar *myPathAddBackslashW(kelptest_wchar *path, size_t size);

/* Writes directory, a backslash where it lacks one, then name into a buffer of size units.
 * False, and nothing written, when the whole does not fit. */
bool nstc_join_name(kelptest_wchar *buffer, size_t size, const kelptest_wchar *directory, const kelptest_wchar *name);

/* ---- item states --------------------------------------------------------------------------- */

/* The control's item states and the tree view's flags that SetItemState maps them to. */
constexpr uint32_t nstc_selected = 0x1; /* NSTCIS_SELECTED */
constexpr uint32_t nstc_expanded = 0x2; /* NSTCIS_EXPANDED */
constexpr uint32_t nstc_bold = 0x4; /* NSTCIS_BOLD */
constexpr uint32_t nstc_disabled = 0x8; /* NSTCIS_DISABLED */
constexpr uint32_t nstc_selectednoexpand = 0x10; /* NSTCIS_SELECTEDNOEXPAND */
constexpr uint32_t nstc_tvif_state = 0x8; /* TVIF_STATE */
constexpr uint32_t nstc_tvif_stateex = 0x100; /* TVIF_STATEEX */
constexpr uint32_t nstc_tvis_selected = 0x2; /* TVIS_SELECTED */
constexpr uint32_t nstc_tvis_bold = 0x10; /* TVIS_BOLD */
constexpr uint32_t nstc_tvis_ex_disabled = 0x2; /* TVIS_EX_DISABLED */

/* What SetItemState(item, mask, flags) makes the control send to its tree view. */
struct nstc_state_effects
{
    int selectitem, selectitem_broken;  /* TVM_SELECTITEM; the older count */
    int ensurevisible;                  /* TVM_ENSUREVISIBLE; older versions send none */
    int expand;                         /* TVM_EXPAND */
    bool change;                        /* one TVM_SETITEMW with the item below, else none */
    bool setitem_broken;                /* without a change, one TVM_SETITEMW was the older result */
    uint32_t mask, stateMask, state, uStateEx; /* the TVITEMEXW of the change */
};

struct nstc_state_effects nstc_expect_set_item_state(uint32_t mask, uint32_t flags);

/* ---- control styles (zero-terminated; the zero is not a style) ----------------------------- */

namespace normal_branch {
/* the styles that a control behaving as the reference platform normally does keeps */
extern const uint32_t styles[23];
}
namespace deviating_branch {
/* the styles tried on a control whose SetControlStyle(0, 0) fails */
extern const uint32_t styles[31];
}
extern const uint32_t styles2[7];

/* ---- the event sink ------------------------------------------------------------------------ */

/* The events, indexed as the methods of the events interface. */
enum nstc_event
{
    OnItemClick, OnPropertyItemCommit, OnItemStateChanging, OnItemStateChanged, OnSelectionChanged,
    OnKeyboardInput, OnBeforeExpand, OnAfterExpand, OnBeginLabelEdit, OnEndLabelEdit, OnGetToolTip,
    OnBeforeItemDelete, OnItemAdded, OnItemDeleted, OnBeforeContextMenu, OnAfterContextMenu,
    OnBeforeStateImageChange, OnGetDefaultIconIndex,
    nstc_event_total
};

/* The sink object: the platform's table of its functions first, then the counters. */
struct NSTCEvents
{
    const void *lpVtbl;
    uint32_t qi_count;          /* QueryInterface calls since the test last cleared it */
    int32_t qi_events_enabled;  /* when 0, QueryInterface refuses every interface */
    uint32_t count[nstc_event_total];
    int32_t ref;
};

/* A new sink (malloc) with the reference count 1 and every counter 0; null without memory. */
struct NSTCEvents *nstc_events_create(const void *vtbl);
void nstc_events_free(struct NSTCEvents *sink);

/* QueryInterface: counts the call; hands out the sink (with a reference) only when enabled and
 * asked for the events interface. On refusal *out is left alone. Gives an HRESULT. */
int32_t nstc_events_query(struct NSTCEvents *sink, bool events_interface, void **out);
uint32_t nstc_events_addref(struct NSTCEvents *sink);
uint32_t nstc_events_release(struct NSTCEvents *sink);

/* The event checks: each reads one counter (all 18 for the last), makes its check at the
 * caller's file and line and clears what it read, whatever the check found. */
void nstc_check_event_count(const char *file, int line, struct NSTCEvents *sink, int event, uint32_t expected,
                            uint32_t broken_value);
void nstc_check_event_seen(const char *file, int line, struct NSTCEvents *sink, int event, bool none_is_broken);
void nstc_check_no_events(const char *file, int line, struct NSTCEvents *sink);

#define ok_event_count(sink, event, n) nstc_check_event_count(__FILE__, __LINE__, sink, event, n, 0xffffffffu)
#define ok_event_count_broken(sink, event, n, b) nstc_check_event_count(__FILE__, __LINE__, sink, event, n, b)
#define ok_event_seen(sink, event) nstc_check_event_seen(__FILE__, __LINE__, sink, event, false)
#define ok_event_seen_broken(sink, event) nstc_check_event_seen(__FILE__, __LINE__, sink, event, true)
#define ok_no_events_(sink, line) nstc_check_no_events(__FILE__, line, sink)
#define ok_no_events(sink) ok_no_events_(sink, __LINE__)

#endif /* EXPLORERFRAME_NSTC_CORE_H */
