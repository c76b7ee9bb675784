/*
 * nstc.cpp - the nstc test: the namespace tree control driven through its interfaces. Its
 * creation and initialisation errors, the root list, control styles, item states and the
 * tree-view messages they cause, selection, rectangles, hit testing, custom states and themes,
 * and the events that a counting sink receives. Makes and removes the window class
 * "nstctest_wnd" with its host window, and "testdir" with three files and two folders in the
 * current directory.
 */
/* The event sink is a table of functions with a count, as COM objects are in C: the C form of
 * the interfaces gives the table's type. */
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <commctrl.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "kelptest_win.h"
#include "nstc_core.h"
#include "nstc_guard.h"

/* A check reported at a line of the caller's choosing: a helper's caller, or a table row. */
#define ok_at(line, condition, ...) \
    (kelptest_set_location(__FILE__, line), kelptest_ok((condition), __VA_ARGS__))

// treeview_subclass_proc copies a whole TVITEMEXW out of each TVM_SETITEMW, so the size the test
// compiles with has to be the one the sender uses. A 32-bit target, where the handle and pointer
// fields shrink, stops here at compile time instead of comparing misplaced fields later.
static_assert(sizeof(TVITEMEXW) == 80, "TVITEMEXW is the 80-byte record of 64-bit code");
/* the portable rules name the platform's flags by value */
static_assert(nstc_selected == NSTCIS_SELECTED && nstc_expanded == NSTCIS_EXPANDED && nstc_bold == NSTCIS_BOLD &&
                  nstc_disabled == NSTCIS_DISABLED && nstc_selectednoexpand == NSTCIS_SELECTEDNOEXPAND,
              "item states");
// The records that nstc_expect_set_item_state fills are compared field by field with the TVITEMEXW
// taken from the tree view. If one of these values drifted from the platform's,
// test_treeview_messages would report wrong masks that come from the test and not from the
// control.
static_assert(nstc_tvif_state == TVIF_STATE && nstc_tvif_stateex == TVIF_STATEEX &&
                  nstc_tvis_selected == TVIS_SELECTED && nstc_tvis_bold == TVIS_BOLD &&
                  nstc_tvis_ex_disabled == TVIS_EX_DISABLED,
              "tree-view flags");

/* ---- file-level state ---------------------------------------------------------------------- */

static HWND hwnd; /* the test's host window, parent of every control's window */

/* shell32 exports looked up by name when the test starts; null when missing */
static decltype(&SHCreateShellItem) pSHCreateShellItem;
// Used in test_basics only, to turn the fixture paths into items. Without it the parsing loop
// stops before its first call, and the phase cleans up and ends.
static decltype(&SHCreateItemFromParsingName) pSHCreateItemFromParsingName;
// create_desktop_items needs this export together with SHCreateShellItem, and makes no item when
// either is missing.
static decltype(&SHGetIDListFromObject) pSHGetIDListFromObject;
// Used in test_next_item_events only, which reports a null here as a failed check and leaves out
// the part with the drives folder.
static decltype(&SHGetSpecialFolderLocation) pSHGetSpecialFolderLocation;

// Allocated zeroed in the entry function, before any test runs, and freed there after the host
// window is gone. The pointer is then set to null, which treeview_subclass_proc tests before it
// logs, because a tree view may still receive messages after that.
static struct message_log *sequences[1]; /* the log of the subclassed tree view's messages */
// Zero while a message comes from outside, higher while the tree view handles one and sends itself
// more. nstc_log_flags turns the depth into the flags stored with each logged message. A fault
// leaves it raised, so test_basics_guarded sets it back to zero.
static int defwndproc_counter;           /* nesting depth of treeview_subclass_proc */
// A plain copy of the bytes, so a text pointer in it may be stale by the time a test looks. Only
// the mask, the state fields and uStateEx are compared. It keeps its old content until the next
// TVM_SETITEMW, so it means something only when tvi_count or the log shows that one arrived.
static TVITEMEXW last_tvi;               /* the item of the last TVM_SETITEMW */
static int tvi_count;                    /* TVM_SETITEMW messages since the test cleared it */
// Set before the first directory is made and cleared after the last is removed, so a fault at any
// point between the two leaves it true and test_basics_guarded knows to clean up.
static bool fixtures_made;               /* "testdir" is made and not yet removed */

// Gives any interface pointer's address as the void ** that QueryInterface and its relatives want.
// The compiler no longer compares the type with the interface ID passed beside it, so each caller
// has to keep the two matching by hand.
template <typename T>
static void **ppv(T **pointer)
{
    return reinterpret_cast<void **>(pointer);
}

/* ---- the event sink ------------------------------------------------------------------------ */

static NSTCEvents *impl_from(INameSpaceTreeControlEvents *iface)
{
    // Works only while the interface is the first thing in NSTCEvents, so that both have the same
    // address. test_advise relies on the same layout when it casts a sink to IUnknown in the other
    // direction.
    return reinterpret_cast<NSTCEvents *>(iface);
}

// Only the comparison with the events interface's ID is made here. nstc_events_query is told the
// result as a yes or no and not which other interface was wanted, so every other ID looks alike to
// it.
static HRESULT STDMETHODCALLTYPE NSTCEvents_fnQueryInterface(INameSpaceTreeControlEvents *iface, REFIID riid,
                                                             void **ppvObject)
{
    return nstc_events_query(impl_from(iface), IsEqualIID(riid, IID_INameSpaceTreeControlEvents), ppvObject);
}

static ULONG STDMETHODCALLTYPE NSTCEvents_fnAddRef(INameSpaceTreeControlEvents *iface)
{
    return nstc_events_addref(impl_from(iface));
}

// The control's own references come and go through this pair. test_advise reads the sink's ref
// directly to see them: 1 is the test's own reference, 2 means that the control holds one as well.
static ULONG STDMETHODCALLTYPE NSTCEvents_fnRelease(INameSpaceTreeControlEvents *iface)
{
    return nstc_events_release(impl_from(iface));
}

/* Most events carry an item; each counts once per call, whatever its check finds. */
static HRESULT item_event(INameSpaceTreeControlEvents *iface, int event, IShellItem *psi, HRESULT result)
{
    ok(psi != NULL, "NULL IShellItem\n");
    // Counted even when the item was null and the check failed, so a bad argument does not also
    // show up as a missing event in the count that the test compares afterwards. The event number
    // is an index into the sink's count array.
    impl_from(iface)->count[event]++;
    return result;
}

// The handlers that answer E_NOTIMPL only record that the event came and take no part in handling
// it. The hit test and click type are ignored, so a test can tell how many clicks were reported
// but not of which kind.
static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnItemClick(INameSpaceTreeControlEvents *iface, IShellItem *psi,
                                                          NSTCEHITTEST, NSTCECLICKTYPE)
{
    return item_event(iface, OnItemClick, psi, E_NOTIMPL);
}

static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnPropertyItemCommit(INameSpaceTreeControlEvents *iface, IShellItem *psi)
{
    return item_event(iface, OnPropertyItemCommit, psi, E_NOTIMPL);
}

// The mask and the new state are ignored. Tests that care about the state read it back through
// GetItemState, as item_state_is does.
static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnItemStateChanging(INameSpaceTreeControlEvents *iface, IShellItem *psi,
                                                                  NSTCITEMSTATE, NSTCITEMSTATE)
{
    return item_event(iface, OnItemStateChanging, psi, E_NOTIMPL);
}

static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnItemStateChanged(INameSpaceTreeControlEvents *iface, IShellItem *psi,
                                                                 NSTCITEMSTATE, NSTCITEMSTATE)
{
    return item_event(iface, OnItemStateChanged, psi, E_NOTIMPL);
}

/* The array belongs to the control: it is read, never released. */
static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnSelectionChanged(INameSpaceTreeControlEvents *iface,
                                                                 IShellItemArray *psiaSelection)
{
    ok(psiaSelection != NULL, "IShellItemArray was NULL.\n");
    if (psiaSelection)
    {
        // Starts at a value that no selection has, so a GetCount that reports success without
        // writing its result fails the check for 1 below.
        DWORD count = 0xdeadbeef;
        HRESULT hr = IShellItemArray_GetCount(psiaSelection, &count);
        ok(hr == S_OK, "Got 0x%08lx\n", hr);
        // The tests select one item at a time, so an event that brings an empty array or more than
        // one item is an error.
        ok(count == 1, "Got count 0x%lx\n", count);
    }
    impl_from(iface)->count[OnSelectionChanged]++;
    return E_NOTIMPL;
}

// The values checked are those test_tree_events sends with each keyboard message, which proves
// that the control passes both parameters on unchanged. The message number is not checked, so the
// sender has to test after each message to know which one was reported.
static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnKeyboardInput(INameSpaceTreeControlEvents *iface, UINT, WPARAM wParam,
                                                              LPARAM lParam)
{
    ok(wParam == 0x1234, "Got unexpected wParam %Ix\n", wParam);
    ok(lParam == 0x1234, "Got unexpected lParam %Ix\n", static_cast<ULONG_PTR>(lParam));
    impl_from(iface)->count[OnKeyboardInput]++;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnBeforeExpand(INameSpaceTreeControlEvents *iface, IShellItem *psi)
{
    return item_event(iface, OnBeforeExpand, psi, E_NOTIMPL);
}

static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnAfterExpand(INameSpaceTreeControlEvents *iface, IShellItem *psi)
{
    return item_event(iface, OnAfterExpand, psi, E_NOTIMPL);
}

static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnBeginLabelEdit(INameSpaceTreeControlEvents *iface, IShellItem *psi)
{
    return item_event(iface, OnBeginLabelEdit, psi, E_NOTIMPL);
}

static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnEndLabelEdit(INameSpaceTreeControlEvents *iface, IShellItem *psi)
{
    return item_event(iface, OnEndLabelEdit, psi, E_NOTIMPL);
}

// The text buffer is left as it came, and E_NOTIMPL tells the control that no tip was put into it.
static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnGetToolTip(INameSpaceTreeControlEvents *iface, IShellItem *psi, LPWSTR,
                                                           int)
{
    return item_event(iface, OnGetToolTip, psi, E_NOTIMPL);
}

static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnBeforeItemDelete(INameSpaceTreeControlEvents *iface, IShellItem *psi)
{
    return item_event(iface, OnBeforeItemDelete, psi, E_NOTIMPL);
}

// Additions and deletions are answered with S_OK, unlike the other events. The flag that tells
// whether the item is a root is ignored: a root and a child revealed by expansion raise the same
// count, which is why some tests ask only whether the event was seen.
static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnItemAdded(INameSpaceTreeControlEvents *iface, IShellItem *psi, BOOL)
{
    return item_event(iface, OnItemAdded, psi, S_OK);
}

static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnItemDeleted(INameSpaceTreeControlEvents *iface, IShellItem *psi, BOOL)
{
    return item_event(iface, OnItemDeleted, psi, S_OK);
}

// Counted without looking at the item, unlike the events that go through item_event. The output
// pointer is not written, and E_NOTIMPL goes with that.
static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnBeforeContextMenu(INameSpaceTreeControlEvents *iface, IShellItem *,
                                                                  REFIID, void **)
{
    impl_from(iface)->count[OnBeforeContextMenu]++;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnAfterContextMenu(INameSpaceTreeControlEvents *iface, IShellItem *,
                                                                 IContextMenu *, REFIID, void **)
{
    impl_from(iface)->count[OnAfterContextMenu]++;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnBeforeStateImageChange(INameSpaceTreeControlEvents *iface,
                                                                       IShellItem *psi)
{
    return item_event(iface, OnBeforeStateImageChange, psi, E_NOTIMPL);
}

// Neither icon index is written. test_tree_events expects that adding a root does not lead to this
// call at all.
static HRESULT STDMETHODCALLTYPE NSTCEvents_fnOnGetDefaultIconIndex(INameSpaceTreeControlEvents *iface,
                                                                    IShellItem *psi, int *, int *)
{
    return item_event(iface, OnGetDefaultIconIndex, psi, E_NOTIMPL);
}

// The order has to be that of the interface's declaration, since the control calls by position.
// Many handlers share one signature, so swapping, for example, OnBeforeExpand and OnAfterExpand
// would still compile and would only count each event under the other's name.
static const INameSpaceTreeControlEventsVtbl vt_NSTCEvents = {
    NSTCEvents_fnQueryInterface,
    NSTCEvents_fnAddRef,
    NSTCEvents_fnRelease,
    NSTCEvents_fnOnItemClick,
    NSTCEvents_fnOnPropertyItemCommit,
    NSTCEvents_fnOnItemStateChanging,
    NSTCEvents_fnOnItemStateChanged,
    NSTCEvents_fnOnSelectionChanged,
    NSTCEvents_fnOnKeyboardInput,
    NSTCEvents_fnOnBeforeExpand,
    NSTCEvents_fnOnAfterExpand,
    NSTCEvents_fnOnBeginLabelEdit,
    NSTCEvents_fnOnEndLabelEdit,
    NSTCEvents_fnOnGetToolTip,
    NSTCEvents_fnOnBeforeItemDelete,
    NSTCEvents_fnOnItemAdded,
    NSTCEvents_fnOnItemDeleted,
    NSTCEvents_fnOnBeforeContextMenu,
    NSTCEvents_fnOnAfterContextMenu,
    NSTCEvents_fnOnBeforeStateImageChange,
    NSTCEvents_fnOnGetDefaultIconIndex,
};

/* ---- the message log ----------------------------------------------------------------------- */

/* Replaces the tree view's window procedure; the one it replaced is in GWLP_USERDATA. */
static LRESULT CALLBACK treeview_subclass_proc(HWND hwnd_arg, UINT message, WPARAM wParam, LPARAM lParam)
{
    // test_treeview_messages stored the former procedure here when it replaced it, so this
    // procedure serves only windows prepared that way. It must not be installed on a window that
    // uses its user data for something else.
    WNDPROC oldproc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd_arg, GWLP_USERDATA));
    LRESULT ret;

    /* a tree view that outlives its host window (one that failed to go) outlives the log too */
    if (sequences[0] && !nstc_log_append(sequences[0], message, nstc_log_flags(defwndproc_counter), wParam, lParam))
        ok(0, "Failed to grow the message log for message 0x%04x.\n", message);
    /* the item is read before the tree view has seen (and perhaps changed) it */
    if (message == TVM_SETITEMW)
    {
        // The complete record is copied, whichever fields its mask names. With a null lParam the
        // message still counts, but last_tvi keeps the item of the message before.
        if (lParam) memcpy(&last_tvi, reinterpret_cast<const void *>(lParam), sizeof(last_tvi));
        tvi_count++;
    }
    // Raised only around the call of the former procedure, so the message itself was logged at the
    // outer depth and those that the tree view sends to itself meanwhile are logged one deeper.
    // Both steps must stay paired, or every later message would be logged at a wrong depth.
    defwndproc_counter++;
    ret = CallWindowProcW(oldproc, hwnd_arg, message, wParam, lParam);
    defwndproc_counter--;
    return ret;
}

static void flush_sequences(void)
{
    // Empties the log but keeps it allocated, for reuse. It does not test for null, so it may be
    // called only between the allocation and the release in the entry function.
    nstc_log_flush(sequences[0]);
}

/* ---- helpers ------------------------------------------------------------------------------- */

static void pump_sleep(void *, uint32_t milliseconds)
{
    Sleep(milliseconds);
}

// Takes one message for any window of the calling thread, not only the host's, because the control
// posts to windows of its own. False means that the queue was empty, which is how the pump can
// tell a quiet round.
static bool pump_dispatch_one(void *)
{
    MSG msg;

    if (!PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

/* Lets the control finish what it does in the background: rounds of 100 ms until one brings no
 * message, each round and their number bounded (a window with a short timer, one that posts to
 * itself or never validates its paint keeps the queue full), then one last look after 500 ms. */
static void process_msgs(void)
{
    // The two functions above do the waiting and the dispatching, while nstc_process_messages
    // decides on the rounds. The last member is the context handed to both, which neither of them
    // uses.
    static const struct nstc_pump pump = { pump_sleep, pump_dispatch_one, NULL };

    // A queue that is still busy after the last round is only traced, not failed. The checks that
    // follow then run on whatever state the control has reached.
    if (nstc_process_messages(pump)) trace("Messages still arriving after %d rounds.\n", nstc_pump_rounds);
}

/* Writes the name itself (its strlen) and a line feed into the file; a file that cannot be
 * made is left to the checks of the items made from it. */
static void CreateTestFile(const char *name)
{
    // CREATE_ALWAYS empties a file that an earlier run left behind, so the content is the same
    // every time. For ".\testdir\test1.txt " that is the 20 characters of the name, trailing blank
    // included, and the line feed: 21 bytes.
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written;

    if (file == INVALID_HANDLE_VALUE) return;
    WriteFile(file, name, static_cast<DWORD>(strlen(name)), &written, NULL);
    WriteFile(file, "\n", 1, &written, NULL);
    CloseHandle(file);
}

/* The names carry a trailing blank, which the file system drops. */
static void create_fixtures(void)
{
    // Must come before the first directory is made, otherwise a fault while the files are being
    // written would leave them behind.
    fixtures_made = true;
    // The parent comes first, since neither the files nor the inner folders can be made without
    // it. Results are not checked: a directory that already exists makes the call fail, and the
    // test goes on with the one that is there.
    CreateDirectoryA(".\\testdir", NULL);
    CreateTestFile(".\\testdir\\test1.txt ");
    CreateTestFile(".\\testdir\\test2.txt ");
    CreateTestFile(".\\testdir\\test3.txt ");
    CreateDirectoryA(".\\testdir\\testdir2 ", NULL);
    CreateDirectoryA(".\\testdir\\testdir2\\subdir", NULL);
}

// Works from the inside out, because RemoveDirectoryA removes only empty directories: the files,
// then "subdir", "testdir2" and last "testdir". The names are written without the trailing blank,
// as the file system stored them. Something else put into "testdir" would keep it in place.
static void remove_fixtures(void)
{
    DeleteFileA(".\\testdir\\test1.txt");
    DeleteFileA(".\\testdir\\test2.txt");
    DeleteFileA(".\\testdir\\test3.txt");
    RemoveDirectoryA(".\\testdir\\testdir2\\subdir");
    RemoveDirectoryA(".\\testdir\\testdir2");
    RemoveDirectoryA(".\\testdir");
    fixtures_made = false;
}

/* The tree view inside the control's window; null when the window cannot be had. */
static HWND get_treeview_hwnd(INameSpaceTreeControl *pnstc)
{
    // The handle returned is borrowed: it belongs to the control and is gone once the control's
    // window is destroyed. Null comes back after a failed check or when the host window has no
    // tree view child, and every caller tests for it.
    IOleWindow *pow = NULL;
    HWND host = NULL, treeview = NULL;
    HRESULT hr;

    hr = INameSpaceTreeControl_QueryInterface(pnstc, IID_IOleWindow, ppv(&pow));
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    if (hr != S_OK || !pow) return NULL;
    hr = IOleWindow_GetWindow(pow, &host);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    /* without a window FindWindowExW would search every top-level window of the desktop */
    if (hr == S_OK && host) treeview = FindWindowExW(host, NULL, L"SysTreeView32", NULL);
    IOleWindow_Release(pow);
    return treeview;
}

/* Destroys the control's window, which the control leaves to its owner. */
static void destroy_control_window(INameSpaceTreeControl *pnstc)
{
    // Has to run before the caller's last Release, as it needs the control's interface to find the
    // window. The tests then expect that Release to return 0. A control without a window passes
    // through without a DestroyWindow call.
    IOleWindow *pow = NULL;
    HWND host = NULL;
    HRESULT hr;

    hr = INameSpaceTreeControl_QueryInterface(pnstc, IID_IOleWindow, ppv(&pow));
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    if (hr != S_OK || !pow) return;
    hr = IOleWindow_GetWindow(pow, &host);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    if (hr == S_OK && host) DestroyWindow(host);
    IOleWindow_Release(pow);
}

/* Compares the control's roots with a null-terminated list. */
static void verify_root_order_(INameSpaceTreeControl *pnstc, IShellItem **roots, int line)
{
    // The caller's line is passed along so that a failure points at the list that did not match.
    // GetRootItems fails for an empty tree, so this is for trees with at least one root.
    IShellItemArray *psia = NULL;
    DWORD count = 0xffffffff, expected = 0;
    HRESULT hr;

    hr = INameSpaceTreeControl_GetRootItems(pnstc, &psia);
    ok_at(line, hr == S_OK, "GetRootItems: got (0x%08lx)\n", hr);
    if (hr != S_OK || !psia) return;

    hr = IShellItemArray_GetCount(psia, &count);
    ok_at(line, hr == S_OK, "Got (0x%08lx)\n", hr);
    while (roots[expected]) expected++;
    // Both numbers are reported before the items are compared, because the loop below stops at the
    // shorter of the two lists and would say nothing about roots that are surplus or missing.
    ok_at(line, count == expected, "Got %ld roots, expected %ld\n", count, expected);

    for (DWORD i = 0; i < count && roots[i]; i++)
    {
        IShellItem *psi = NULL;
        hr = IShellItemArray_GetItemAt(psia, i, &psi);
        ok_at(line, hr == S_OK, "GetItemAt %li: got 0x%08lx\n", i, hr);
        if (hr != S_OK || !psi) continue;
        int order;
        // Compare answers S_OK for the same item and S_FALSE for different ones, so checking the
        // result for S_OK is the comparison and the order value is not needed. Two separate items
        // of the same folder count as equal, so a swap of desktop and desktop2 would go unnoticed.
        hr = IShellItem_Compare(psi, roots[i], SICHINT_DISPLAY, &order);
        ok_at(line, hr == S_OK, "Compare %li: got 0x%08lx\n", i, hr);
        IShellItem_Release(psi);
    }
    IShellItemArray_Release(psia);
}
#define verify_root_order(pnstc, roots) verify_root_order_(pnstc, roots, __LINE__)

/* Whether the item compares equal (result and order) with the expected one. */
static void check_same_item(IShellItem *psi, IShellItem *expected, int line)
{
    // Starts at -1 so that a Compare that returns S_OK without writing the order fails the second
    // check.
    int order = -1;
    HRESULT hr = IShellItem_Compare(psi, expected, SICHINT_DISPLAY, &order);
    ok_at(line, hr == S_OK, "Got 0x%08lx\n", hr);
    ok_at(line, !order, "Got cmp %d\n", order);
}

// Skips null entries, so an array that was only partly filled before a step failed can be passed
// as it is. The entries are not cleared and must not be used afterwards.
static void release_items(IShellItem **items, int count)
{
    for (int i = 0; i < count; i++)
        if (items[i]) IShellItem_Release(items[i]);
}

// Takes the pointer of a query that should have failed. A success can still come without an
// interface, and there is then nothing to release.
static void release_unknown(IUnknown *unknown)
{
    if (unknown) IUnknown_Release(unknown);
}

/* Whether CoCreateInstance made the control: a success that hands out none is a failure. */
static bool control_made(HRESULT hr, const INameSpaceTreeControl *pnstc, int line)
{
    // Only S_OK with a pointer counts as made. A failing result is not reported here, as the
    // callers have already judged it: test_initialization tolerates an unregistered class, the
    // others do not.
    if (hr == S_OK && !pnstc) ok_at(line, 0, "CoCreateInstance succeeded without a control.\n");
    return hr == S_OK && pnstc;
}

/* Separate items of the desktop (the second one when asked for), from the desktop folder's ID
 * list; false when a step fails (each is a check), with nothing left made. */
static bool create_desktop_items(IShellItem **desktop, IShellItem **desktop2)
{
    IShellFolder *psfdesktop = NULL;
    LPITEMIDLIST pidl = NULL;
    HRESULT hr;

    *desktop = NULL;
    if (desktop2) *desktop2 = NULL;
    // From here on hr carries the outcome from step to step: each block runs only while it is
    // S_OK, and each failing step sets its own output to null, so the cleanup at the end can go by
    // the pointers alone.
    hr = SHGetDesktopFolder(&psfdesktop);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    if (hr != S_OK) psfdesktop = NULL;
    /* a missing export has been reported by the caller */
    else if (!pSHGetIDListFromObject || !pSHCreateShellItem) hr = E_NOTIMPL;
    if (hr == S_OK)
    {
        // The desktop folder yields the absolute ID list of the desktop, from which both items are
        // made. The cast is needed because in the C form of the interfaces IShellFolder does not
        // derive from IUnknown.
        hr = pSHGetIDListFromObject(reinterpret_cast<IUnknown *>(psfdesktop), &pidl);
        ok(hr == S_OK, "Got 0x%08lx\n", hr);
        if (hr != S_OK) pidl = NULL;
    }
    if (hr == S_OK)
    {
        hr = pSHCreateShellItem(NULL, NULL, pidl, desktop);
        ok(hr == S_OK, "Got 0x%08lx\n", hr);
        if (hr != S_OK) *desktop = NULL;
    }
    // Made from the same ID list, so that there are two objects for one folder. test_basics checks
    // that the pointers differ, and test_roots then shows that the control goes by the folder and
    // not by the object.
    if (hr == S_OK && desktop2)
    {
        hr = pSHCreateShellItem(NULL, NULL, pidl, desktop2);
        ok(hr == S_OK, "Got 0x%08lx\n", hr);
        if (hr != S_OK) *desktop2 = NULL;
    }
    bool made = hr == S_OK;
    // Reached with an item only when the first was made and the second failed. Releasing it keeps
    // the promise that false leaves the caller with nothing to release.
    if (!made && *desktop)
    {
        IShellItem_Release(*desktop);
        *desktop = NULL;
    }
    if (pidl) ILFree(pidl);
    if (psfdesktop) IShellFolder_Release(psfdesktop);
    return made;
}

/* ---- initialisation ------------------------------------------------------------------------ */

/* Creation, initialisation errors, the control's windows and interfaces; true when the control
 * could be created. */
static bool test_initialization(void)
{
    // Interfaces for which some versions wrongly answer S_OK. That is accepted as broken, and the
    // pointer that comes with it is released.
    static const IID *const broken_iids[] = {
        &IID_IOleInPlaceObject, &IID_IOleInPlaceActiveObject, &IID_IOleInPlaceObjectWindowless,
    };
    // For these no version is excused: E_NOINTERFACE is the only answer accepted.
    static const IID *const missing_iids[] = {
        &IID_IOleInPlaceUIWindow, &IID_IOleInPlaceFrame, &IID_IOleInPlaceSite, &IID_IOleInPlaceSiteEx,
        &IID_IOleInPlaceSiteWindowless,
    };
    // HRESULT_FROM_WIN32 puts 0x8007 above the error code: 1406 (0x57E) becomes 0x8007057E, and
    // 1400 (0x578) on the next line becomes 0x80070578. The first is expected for a null parent,
    // the second for a handle that names no window.
    const HRESULT tlw_with_wschild = HRESULT_FROM_WIN32(ERROR_TLW_WITH_WSCHILD);
    const HRESULT invalid_window = HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
    HWND bad_window = reinterpret_cast<HWND>(0xdeadbeef);
    INameSpaceTreeControl *pnstc = NULL;
    IOleWindow *pow = NULL;
    HWND hwnd_host1 = NULL;
    RECT rc = { 0, 0, 0, 0 };
    HRESULT hr;
    LONG lres;

    hr = CoCreateInstance(CLSID_NamespaceTreeControl, NULL, CLSCTX_INPROC_SERVER, IID_INameSpaceTreeControl,
                          ppv(&pnstc));
    // An unregistered class is no failure: the control does not exist on that system, and the
    // entry function skips everything when it gets false.
    ok(hr == S_OK || hr == REGDB_E_CLASSNOTREG, "Got 0x%08lx\n", hr);
    if (!control_made(hr, pnstc, __LINE__)) return false;

    // Four failing calls, null and invalid parent, each without and with a rectangle. The pairs
    // have the same result, so the parent alone decides. The same object is initialised
    // successfully further down, which shows that a failed attempt does not use it up.
    hr = INameSpaceTreeControl_Initialize(pnstc, NULL, NULL, 0);
    ok(hr == tlw_with_wschild, "Got (0x%08lx)\n", hr);
    hr = INameSpaceTreeControl_Initialize(pnstc, bad_window, NULL, 0);
    ok(hr == invalid_window, "Got (0x%08lx)\n", hr);
    hr = INameSpaceTreeControl_Initialize(pnstc, NULL, &rc, 0);
    ok(hr == tlw_with_wschild, "Got (0x%08lx)\n", hr);
    hr = INameSpaceTreeControl_Initialize(pnstc, bad_window, &rc, 0);
    ok(hr == invalid_window, "Got (0x%08lx)\n", hr);

    /* not initialised: no window yet */
    hr = INameSpaceTreeControl_QueryInterface(pnstc, IID_IOleWindow, ppv(&pow));
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    if (hr == S_OK && pow)
    {
        // Starts as a non-null handle, so the check for NULL below proves that GetWindow wrote its
        // output and did not merely return S_OK.
        hwnd_host1 = bad_window;
        hr = IOleWindow_GetWindow(pow, &hwnd_host1);
        ok(hr == S_OK, "Got (0x%08lx)\n", hr);
        ok(hwnd_host1 == NULL, "hwnd is not null.\n");
        hr = IOleWindow_ContextSensitiveHelp(pow, TRUE);
        ok(hr == E_NOTIMPL, "Got (0x%08lx)\n", hr);
        hr = IOleWindow_ContextSensitiveHelp(pow, FALSE);
        ok(hr == E_NOTIMPL, "Got (0x%08lx)\n", hr);
        IOleWindow_Release(pow);
        pow = NULL;
    }

    // The first call with a usable parent. With no rectangle given, the control still has to make
    // its window, which the next block looks up.
    hr = INameSpaceTreeControl_Initialize(pnstc, hwnd, NULL, 0);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);

    hwnd_host1 = NULL;
    pow = NULL;
    hr = INameSpaceTreeControl_QueryInterface(pnstc, IID_IOleWindow, ppv(&pow));
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    if (hr == S_OK && pow)
    {
        hr = IOleWindow_GetWindow(pow, &hwnd_host1);
        ok(hr == S_OK, "Got (0x%08lx)\n", hr);
        // Keeps a value that a failing call may have written from reaching the window checks and
        // the DestroyWindow at the end.
        if (hr != S_OK) hwnd_host1 = NULL;
        IOleWindow_Release(pow);
    }
    ok(hwnd_host1 != NULL, "hwnd_host1 is null.\n");
    if (hwnd_host1)
    {
        char classname[1024] = "";
        HWND hwnd_tv;
        LONG style;

        GetClassNameA(hwnd_host1, classname, sizeof(classname));
        classname[sizeof(classname) - 1] = 0; /* compared and printed as a string */
        ok(!strcmp(classname, "NamespaceTreeControl"), "Class name was %s\n", classname);
        style = GetWindowLongW(hwnd_host1, GWL_STYLE);
        ok(static_cast<DWORD>(style) == 0x56000000, "Got style %08lx\n", style);
        style = GetWindowLongW(hwnd_host1, GWL_EXSTYLE);
        ok(!style, "Got exstyle %08lx\n", style);
        // Sent to the control's outer window, which is not a tree view itself, so the answer must
        // be 0. The same question to the tree view inside it follows below.
        style = static_cast<LONG>(SendMessageW(hwnd_host1, TVM_GETEXTENDEDSTYLE, 0, 0));
        ok(!style, "Got extended style %08lx\n", style);

        hwnd_tv = FindWindowExW(hwnd_host1, NULL, L"SysTreeView32", NULL);
        ok(hwnd_tv != NULL, "Failed to get treeview hwnd.\n");
        if (hwnd_tv)
        {
            style = GetWindowLongW(hwnd_tv, GWL_STYLE);
            ok(static_cast<DWORD>(style) == 0x5601ca08, "Got style %08lx\n", style);
            style = GetWindowLongW(hwnd_tv, GWL_EXSTYLE);
            ok(!style, "Got exstyle %08lx\n", style);
            style = static_cast<LONG>(SendMessageW(hwnd_tv, TVM_GETEXTENDEDSTYLE, 0, 0));
            todo_vantrel ok(style == 0x415, "Got extended style %08lx\n", style);
        }
    }

    /* the control is no in-place object, nor a site or frame for one */
    for (const IID *iid : broken_iids)
    {
        IUnknown *punk = NULL;
        hr = INameSpaceTreeControl_QueryInterface(pnstc, *iid, ppv(&punk));
        ok(hr == E_NOINTERFACE || broken(hr == S_OK), "Got (0x%08lx)\n", hr);
        if (hr == S_OK) release_unknown(punk);
    }
    for (const IID *iid : missing_iids)
    {
        IUnknown *punk = NULL;
        hr = INameSpaceTreeControl_QueryInterface(pnstc, *iid, ppv(&punk));
        ok(hr == E_NOINTERFACE, "Got (0x%08lx)\n", hr);
        if (hr == S_OK) release_unknown(punk);
    }

    // Release returns the number of references left, and the pair leaves the count as it was. More
    // than 1 means that the initialised control holds references to itself besides the test's own.
    INameSpaceTreeControl_AddRef(pnstc);
    lres = static_cast<LONG>(INameSpaceTreeControl_Release(pnstc));
    ok(lres > 1, "Reference count was (%ld).\n", lres);

    // The window goes before the last Release, because the control's references to itself are tied
    // to it. With the window destroyed only the test's reference should be left, so this Release
    // has to return 0.
    if (hwnd_host1) DestroyWindow(hwnd_host1);
    lres = static_cast<LONG>(INameSpaceTreeControl_Release(pnstc));
    ok(!lres, "lres was %ld\n", lres);
    return true;
}

/* ---- basic operations ---------------------------------------------------------------------- */

/* The styles of INameSpaceTreeControl2 on a control that keeps every style it is given. */
static void test_styles_normal(INameSpaceTreeControl2 *pnstc2)
{
    /* the second style set is a 32-bit mask like the first, wider than the enumeration */
    const NSTCSTYLE2 all2 = static_cast<NSTCSTYLE2>(0xffffffff), low2 = static_cast<NSTCSTYLE2>(0xffff);
    // Outputs start at 0xdeadbeef throughout, so a call that succeeds without writing its result
    // cannot pass for one that returned 0.
    NSTCSTYLE style = 0xdeadbeef, expected = 0, value;
    NSTCSTYLE2 style2, expected2 = NSTCS2_DEFAULT, value2;
    HRESULT hr;

    hr = INameSpaceTreeControl2_GetControlStyle(pnstc2, 0xffffffff, &style);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    ok(!style, "Got style %lx\n", style);

    /* a zero mask changes nothing */
    hr = INameSpaceTreeControl2_SetControlStyle(pnstc2, 0, 0x0fffffff);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);

    // The styles are switched on one after another, each call with a mask of just that style.
    // Earlier ones must therefore survive later calls, and expected collects all of them for the
    // comparison below. The list ends with a zero entry.
    for (int i = 0; normal_branch::styles[i]; i++)
    {
        NSTCSTYLE s = normal_branch::styles[i];
        hr = INameSpaceTreeControl2_SetControlStyle(pnstc2, s, s);
        ok(hr == S_OK, "Got 0x%08lx (%lx)\n", hr, s);
        if (hr == S_OK) expected |= s;
    }
    style = 0xdeadbeef;
    hr = INameSpaceTreeControl2_GetControlStyle(pnstc2, 0xffffffff, &style);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    ok(style == expected, "Got style %lx (expected %lx)\n", style, expected);
    if (hr == S_OK)
    {
        // With all styles still on, a mask of a single style must give back that style alone: the
        // mask filters what is returned as well as what is set.
        for (int i = 0; normal_branch::styles[i]; i++)
        {
            NSTCSTYLE s = normal_branch::styles[i];
            value = 0xdeadbeef;
            hr = INameSpaceTreeControl2_GetControlStyle(pnstc2, s, &value);
            ok(hr == S_OK, "Got 0x%08lx\n", hr);
            ok(value == (s & style), "Got %lx\n", value);
        }
    }
    // Mask s with value 0 clears one style per call. After the last one nothing may remain, as the
    // later tests use this same control.
    for (int i = 0; normal_branch::styles[i]; i++)
    {
        NSTCSTYLE s = normal_branch::styles[i];
        hr = INameSpaceTreeControl2_SetControlStyle(pnstc2, s, 0);
        ok(hr == S_OK, "Got 0x%08lx (%lx)\n", hr, s);
    }
    style = 0xdeadbeef;
    hr = INameSpaceTreeControl2_GetControlStyle(pnstc2, 0xffffffff, &style);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    ok(!style, "Got style %lx\n", style);

    style2 = static_cast<NSTCSTYLE2>(0xdeadbeef);
    hr = INameSpaceTreeControl2_GetControlStyle2(pnstc2, all2, &style2);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    ok(!style2, "Got style %x\n", static_cast<unsigned>(style2));

    // Pairs of mask and value. A zero mask must change nothing, with or without value bits. The
    // fourth pair sets every bit and the fifth clears them again, so it must stay last: the reads
    // below expect 0.
    static const NSTCSTYLE2 settings[][2] = {
        { NSTCS2_DEFAULT, NSTCS2_DEFAULT }, { NSTCS2_DEFAULT, all2 }, { all2, NSTCS2_DEFAULT }, { all2, all2 },
        { all2, NSTCS2_DEFAULT },
    };
    for (const auto &setting : settings)
    {
        hr = INameSpaceTreeControl2_SetControlStyle2(pnstc2, setting[0], setting[1]);
        ok(hr == S_OK, "Got 0x%08lx\n", hr);
    }
    for (NSTCSTYLE2 mask : { all2, low2 })
    {
        style2 = static_cast<NSTCSTYLE2>(0xdeadbeef);
        hr = INameSpaceTreeControl2_GetControlStyle2(pnstc2, mask, &style2);
        ok(hr == S_OK, "Got 0x%08lx\n", hr);
        ok(!style2, "Got style %x\n", static_cast<unsigned>(style2));
    }

    // The same set, read and clear cycle for the second style set, starting from the zero state
    // that the settings above left.
    for (int i = 0; styles2[i]; i++)
    {
        NSTCSTYLE2 s = static_cast<NSTCSTYLE2>(styles2[i]);
        hr = INameSpaceTreeControl2_SetControlStyle2(pnstc2, s, s);
        ok(hr == S_OK, "Got 0x%08lx (%x)\n", hr, static_cast<unsigned>(s));
        if (hr == S_OK) expected2 |= s;
    }
    style2 = static_cast<NSTCSTYLE2>(0xdeadbeef);
    // Read through the low 16 bits only, and compared with the styles whose setting succeeded.
    hr = INameSpaceTreeControl2_GetControlStyle2(pnstc2, low2, &style2);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    ok(style2 == expected2, "Got style %x (expected %lx)\n", static_cast<unsigned>(style2),
       static_cast<unsigned long>(expected2));
    if (hr == S_OK)
    {
        for (int i = 0; styles2[i]; i++)
        {
            NSTCSTYLE2 s = static_cast<NSTCSTYLE2>(styles2[i]);
            value2 = static_cast<NSTCSTYLE2>(0xdeadbeef);
            hr = INameSpaceTreeControl2_GetControlStyle2(pnstc2, s, &value2);
            ok(hr == S_OK, "Got 0x%08lx\n", hr);
            ok(value2 == (s & style2), "Got %x\n", static_cast<unsigned>(value2));
        }
    }
    // Clears what was set above, so that the root and selection tests start from a control without
    // any of these styles.
    for (int i = 0; styles2[i]; i++)
    {
        NSTCSTYLE2 s = static_cast<NSTCSTYLE2>(styles2[i]);
        hr = INameSpaceTreeControl2_SetControlStyle2(pnstc2, s, NSTCS2_DEFAULT);
        ok(hr == S_OK, "Got 0x%08lx (%x)\n", hr, static_cast<unsigned>(s));
    }
    style2 = static_cast<NSTCSTYLE2>(0xdeadbeef);
    hr = INameSpaceTreeControl2_GetControlStyle2(pnstc2, low2, &style2);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    ok(!style2, "Got style %x (expected 0)\n", static_cast<unsigned>(style2));
}

/* The styles on a control whose SetControlStyle(0, 0) fails: it keeps no style of the first set. */
static void test_styles_deviating(INameSpaceTreeControl2 *pnstc2)
{
    const NSTCSTYLE2 all2 = static_cast<NSTCSTYLE2>(0xffffffff);
    NSTCSTYLE style = 0xdeadbeef, kept = 0;
    NSTCSTYLE2 style2 = static_cast<NSTCSTYLE2>(0xdeadbeef), kept2 = NSTCS2_DEFAULT;
    HRESULT hr;

    hr = INameSpaceTreeControl2_GetControlStyle(pnstc2, 0xffffffff, &style);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    // On such a control GetControlStyle reports success and does not touch the output, so the
    // start value is the expected result here.
    ok(style == 0xdeadbeef, "Got style %lx\n", style);
    hr = INameSpaceTreeControl2_GetControlStyle2(pnstc2, all2, &style2);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    ok(!style2, "Got style %x\n", static_cast<unsigned>(style2));

    // Every style has to be refused with E_FAIL, except NSTCS_SPRINGEXPAND, which may be accepted.
    // kept is therefore either 0 or that one style.
    for (int i = 0; deviating_branch::styles[i]; i++)
    {
        NSTCSTYLE s = deviating_branch::styles[i];
        hr = INameSpaceTreeControl2_SetControlStyle(pnstc2, s, s);
        ok(hr == E_FAIL || (s == NSTCS_SPRINGEXPAND && hr == S_OK), "Got 0x%08lx (%lx)\n", hr, s);
        if (hr == S_OK) kept |= s;
    }
    style = 0xdeadbeef;
    // Even for an accepted style nothing is written back, so the start value is expected again.
    hr = INameSpaceTreeControl2_GetControlStyle(pnstc2, kept, &style);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    ok(style == 0xdeadbeef, "Got style %lx\n", style);

    // The second style set does work on these controls and is compared as usual. Unlike in
    // test_styles_normal the styles are not cleared afterwards, so the control takes them along
    // into the following tests.
    for (int i = 0; styles2[i]; i++)
    {
        NSTCSTYLE2 s = static_cast<NSTCSTYLE2>(styles2[i]);
        hr = INameSpaceTreeControl2_SetControlStyle2(pnstc2, s, s);
        ok(hr == S_OK, "Got 0x%08lx (%x)\n", hr, static_cast<unsigned>(s));
        if (hr == S_OK) kept2 |= s;
    }
    style2 = static_cast<NSTCSTYLE2>(0xdeadbeef);
    hr = INameSpaceTreeControl2_GetControlStyle2(pnstc2, all2, &style2);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    ok(style2 == kept2, "Got style %x\n", static_cast<unsigned>(style2));
}

// Chooses one of two sets of expectations by a probe. The styles are tested through
// INameSpaceTreeControl2, and a control without that interface is skipped, not failed.
static void test_control_styles(INameSpaceTreeControl *pnstc)
{
    INameSpaceTreeControl2 *pnstc2 = NULL;
    HRESULT hr;

    hr = INameSpaceTreeControl_QueryInterface(pnstc, IID_INameSpaceTreeControl2, ppv(&pnstc2));
    ok(hr == S_OK || broken(hr == E_NOINTERFACE), "Got 0x%08lx\n", hr);
    if (hr != S_OK || !pnstc2)
    {
        skip("INameSpaceTreeControl2 missing.\n");
        return;
    }
    // With mask and value both 0 this call changes nothing, so it can serve as the probe: S_OK
    // marks a control that keeps its styles, E_FAIL one that deviates.
    hr = INameSpaceTreeControl2_SetControlStyle(pnstc2, 0, 0);
    ok(hr == S_OK || broken(hr == E_FAIL), "Got 0x%08lx\n", hr);
    if (hr == S_OK)
        test_styles_normal(pnstc2);
    else
    {
        trace("Detected broken INameSpaceTreeControl2.\n");
        test_styles_deviating(pnstc2);
    }
    INameSpaceTreeControl2_Release(pnstc2);
}

/* The root list: appending, inserting, removing, and the order that comes of it. */
static void test_roots(INameSpaceTreeControl *pnstc, IShellItem *desktop, IShellItem *desktop2, IShellItem *testdir,
                       IShellItem *testdir2)
{
    HRESULT hr;

    // A null item is refused as something that lacks the needed interface, and not as a bad
    // argument.
    hr = INameSpaceTreeControl_RemoveRoot(pnstc, NULL);
    ok(hr == E_NOINTERFACE, "Got (0x%08lx)\n", hr);
    // The same item object twice and an equal one once, which makes three roots: duplicates are
    // neither refused nor merged.
    for (IShellItem *item : { desktop, desktop, desktop2 })
    {
        hr = INameSpaceTreeControl_AppendRoot(pnstc, item, SHCONTF_FOLDERS, 0, NULL);
        ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    }
    process_msgs();
    /* the second desktop item is one with the first */
    for (int i = 0; i < 3; i++)
    {
        hr = INameSpaceTreeControl_RemoveRoot(pnstc, desktop);
        ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    }
    // After three removals the tree is empty, so the fourth finds no desktop root.
    hr = INameSpaceTreeControl_RemoveRoot(pnstc, desktop);
    ok(hr == E_FAIL, "Got (0x%08lx)\n", hr);
    // An empty tree makes RemoveAllRoots fail with E_INVALIDARG. The tests that end with this call
    // and expect S_OK must therefore still have a root in the tree when they make it.
    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == E_INVALIDARG, "Got (0x%08lx)\n", hr);
    hr = INameSpaceTreeControl_AppendRoot(pnstc, desktop, SHCONTF_FOLDERS, 0, NULL);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);

    /* an index beyond the end is accepted */
    for (int index : { 0, -1, -1, 50, 1 })
    {
        // The indexes are tried in this order on an empty tree. When 50 comes there are only three
        // roots, and the call must still succeed. Only the results are checked here; the positions
        // are checked with verify_root_order below.
        hr = INameSpaceTreeControl_InsertRoot(pnstc, index, desktop, SHCONTF_FOLDERS, 0, NULL);
        ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    }
    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);

    IShellItemArray *psia = NULL;
    hr = INameSpaceTreeControl_GetRootItems(pnstc, &psia);
    // An empty tree gives an error and not an empty array.
    ok(hr == E_INVALIDARG, "Got (0x%08lx)\n", hr);
    if (hr == S_OK && psia) IShellItemArray_Release(psia);

    for (IShellItem *item : { desktop, desktop2, testdir, testdir2 })
    {
        hr = INameSpaceTreeControl_AppendRoot(pnstc, item, 0, 0, NULL);
        ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    }
    // Each list below is the one before it with one root added, so every step depends on all the
    // earlier ones. Inserting a step in the middle means changing all the lists after it.
    IShellItem *order1[] = { desktop, desktop2, testdir, testdir2, NULL };
    verify_root_order(pnstc, order1);

    hr = INameSpaceTreeControl_InsertRoot(pnstc, 0, testdir2, 0, 0, NULL);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    IShellItem *order2[] = { testdir2, desktop, desktop2, testdir, testdir2, NULL };
    verify_root_order(pnstc, order2);

    // There are five roots at this point, so index 5 is the position just behind the last and
    // works like an append.
    hr = INameSpaceTreeControl_InsertRoot(pnstc, 5, desktop, 0, 0, NULL);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    IShellItem *order3[] = { testdir2, desktop, desktop2, testdir, testdir2, desktop, NULL };
    verify_root_order(pnstc, order3);

    // The new root takes position 3 and moves testdir, which was there, to position 4 along with
    // everything behind it.
    hr = INameSpaceTreeControl_InsertRoot(pnstc, 3, testdir2, 0, 0, NULL);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    IShellItem *order4[] = { testdir2, desktop, desktop2, testdir2, testdir, testdir2, desktop, NULL };
    verify_root_order(pnstc, order4);

    hr = INameSpaceTreeControl_AppendRoot(pnstc, testdir2, 0, 0, NULL);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    IShellItem *order5[] = { testdir2, desktop, desktop2, testdir2, testdir, testdir2, desktop, testdir2, NULL };
    verify_root_order(pnstc, order5);

    /* index -1 inserts at the front */
    hr = INameSpaceTreeControl_InsertRoot(pnstc, -1, desktop, 0, 0, NULL);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    IShellItem *order6[] = { desktop, testdir2, desktop, desktop2, testdir2, testdir, testdir2, desktop, testdir2, NULL };
    verify_root_order(pnstc, order6);

    // CollapseAll succeeds with roots and, after RemoveAllRoots, without any, unlike
    // RemoveAllRoots itself on an empty tree.
    hr = INameSpaceTreeControl_CollapseAll(pnstc);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    hr = INameSpaceTreeControl_CollapseAll(pnstc);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
}

/* What SetItemState sends to the tree view, for every mask and flags of the five states. */
static void test_treeview_messages(INameSpaceTreeControl *pnstc, IShellItem *desktop)
{
    HWND hwnd_tv = get_treeview_hwnd(pnstc);
    WNDPROC oldproc = NULL;
    HRESULT hr;

    if (hwnd_tv)
    {
        // The old procedure goes into the window's user data, where treeview_subclass_proc looks
        // for it. It is never put back, so the log also fills during the later tests on this
        // control. The control that test_events makes has a tree view of its own, without this
        // procedure.
        oldproc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            hwnd_tv, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(treeview_subclass_proc)));
        SetWindowLongPtrW(hwnd_tv, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(oldproc));
        ok(oldproc != NULL, "Failed to subclass.\n");
    }
    ok(oldproc != NULL, "Failed to subclass treeview.\n");
    if (!oldproc) return;

    hr = INameSpaceTreeControl_AppendRoot(pnstc, desktop, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, 0, NULL);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    // Adding the root sends messages of its own, so the log and the counter are cleared before the
    // call under test.
    flush_sequences();
    tvi_count = 0;
    hr = INameSpaceTreeControl_SetItemState(pnstc, desktop, NSTCIS_SELECTED, NSTCIS_SELECTED);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    todo_vantrel
    {
        ok(tvi_count == 1, "Got %d\n", tvi_count);
        ok(last_tvi.mask == (TVIF_HANDLE | TVIF_CHILDREN), "Got mask %x, expected 0x50\n", last_tvi.mask);
    }
    // The item is selected already, so the repeated call must not set anything in the tree view.
    tvi_count = 0;
    hr = INameSpaceTreeControl_SetItemState(pnstc, desktop, NSTCIS_SELECTED, NSTCIS_SELECTED);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    ok(tvi_count == 0, "Got %d\n", tvi_count);

    flush_sequences();
    // Mask and flags each run through 0 to 31, every combination of the five state bits, 1024
    // calls in all. The item is not reset in between: it goes into each call as the last one left
    // it, while the expected messages are worked out from mask and flags alone.
    for (unsigned m = 0; m < 32; m++)
    {
        for (unsigned f = 0; f < 32; f++)
        {
            const struct nstc_state_effects expect = nstc_expect_set_item_state(m, f);
            int count;

            // Cleared for each pair, so the counts below belong to this one SetItemState call. The
            // messages are sent and not posted, so they are in the log when the call returns and
            // no message pump is needed.
            flush_sequences();
            tvi_count = 0;
            hr = INameSpaceTreeControl_SetItemState(pnstc, desktop, m, f);
            ok(hr == S_OK, "(%x|%x)Got 0x%08lx\n", m, f, hr);

            count = nstc_log_count(sequences[0], TVM_SELECTITEM);
            // Two counts are possible: the expected one, and one that older versions show, which
            // passes as broken only.
            ok(count == expect.selectitem || broken(count == expect.selectitem_broken),
               "(%x|%x) Got msg_count %d, expected %d (%d)\n", m, f, count, expect.selectitem, expect.selectitem_broken);
            count = nstc_log_count(sequences[0], TVM_ENSUREVISIBLE);
            ok(count == expect.ensurevisible || broken(count == 0), "(%x|%x) Got msg_count %d, expected %d\n", m, f,
               count, expect.ensurevisible);
            count = nstc_log_count(sequences[0], TVM_EXPAND);
            ok(count == expect.expand, "(%x|%x) Got msg_count %d, expected %d\n", m, f, count, expect.expand);
            count = nstc_log_count(sequences[0], TVM_SETITEMW);
            // Where no TVM_SETITEMW is expected, last_tvi still holds the item of an earlier pair.
            // The comparisons below would test that old record, so the loop goes on to the next
            // pair.
            if (!expect.change)
            {
                ok(count == 0 || broken(count == 1 && expect.setitem_broken), "(%x|%x) Got msg_count %d (tviexp.mask %x)\n",
                   m, f, count, 0u);
                continue;
            }
            ok(count == 1, "(%x|%x) Got msg_count %d, expected 1\n", m, f, count);
            // The sender's record was copied before the tree view handled it, so these fields show
            // exactly what the control asked for, not what the tree view made of it.
            ok(last_tvi.mask == expect.mask, "(%x|%x) Got mask %x, expected %x\n", m, f, last_tvi.mask, expect.mask);
            ok(last_tvi.stateMask == expect.stateMask, "(%x|%x) Got stateMask %x, expected %x\n", m, f,
               last_tvi.stateMask, expect.stateMask);
            ok(last_tvi.state == expect.state, "(%x|%x) Got state %x, expected %x\n", m, f, last_tvi.state,
               expect.state);
            ok(last_tvi.uStateEx == expect.uStateEx, "(%x|%x) Got uStateEx %x, expected %x\n", m, f,
               last_tvi.uStateEx, expect.uStateEx);
        }
    }
    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
}

/* The selection holds the one item that was selected last, a file under a folders-only root
 * included. */
static void test_selection(INameSpaceTreeControl *pnstc, IShellItem *testdir, IShellItem *testdir2, IShellItem *test1)
{
    const struct { int line; IShellItem *item; bool todo; bool process; } rows[] = {
        { __LINE__, testdir, false, false },
        { __LINE__, testdir2, false, true },
        { __LINE__, test1, true, false },
    };
    IShellItemArray *const deadbeef = reinterpret_cast<IShellItemArray *>(0xdeadbeef);
    IShellItemArray *psia = deadbeef;
    HRESULT hr;

    // Nothing is selected, which is an error and not an empty array. Some versions leave the
    // output pointer untouched, so the start value has to be told apart from a real array before
    // anything is released.
    hr = INameSpaceTreeControl_GetSelectedItems(pnstc, &psia);
    ok(hr == E_FAIL, "Got 0x%08lx\n", hr);
    ok(!psia || broken(psia == deadbeef), "Got %p\n", psia);
    if (hr == S_OK && psia && psia != deadbeef) IShellItemArray_Release(psia);

    // testdir2 is added as a root of its own although it is also a folder inside testdir, which
    // becomes the second root. Each is given time to settle before the next step.
    hr = INameSpaceTreeControl_AppendRoot(pnstc, testdir2, SHCONTF_FOLDERS, 0, NULL);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    process_msgs();
    hr = INameSpaceTreeControl_AppendRoot(pnstc, testdir, SHCONTF_FOLDERS, 0, NULL);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    process_msgs();

    for (const auto &row : rows)
    {
        const bool todo = row.todo && kelptest_is_platform("vantrel");
        DWORD count = 0;

        hr = INameSpaceTreeControl_SetItemState(pnstc, row.item, NSTCIS_SELECTED, NSTCIS_SELECTED);
        todo_if(todo) ok_at(row.line, hr == S_OK, "Got 0x%08lx\n", hr);
        if (row.process) process_msgs();
        // Set to null again for each row, so an array released in the round before can never be
        // used or released a second time.
        psia = NULL;
        hr = INameSpaceTreeControl_GetSelectedItems(pnstc, &psia);
        ok_at(row.line, hr == S_OK, "Got 0x%08lx\n", hr);
        if (hr != S_OK || !psia) continue;
        hr = IShellItemArray_GetCount(psia, &count);
        ok_at(row.line, hr == S_OK, "Got 0x%08lx\n", hr);
        // Selecting a new item has to replace the previous selection, so the count stays at 1 in
        // every row.
        ok_at(row.line, count == 1, "Got %ld selected items.\n", count);
        if (count)
        {
            IShellItem *psi = NULL;
            hr = IShellItemArray_GetItemAt(psia, 0, &psi);
            ok_at(row.line, hr == S_OK, "Got 0x%08lx\n", hr);
            if (hr == S_OK && psi)
            {
                int order;
                hr = IShellItem_Compare(psi, row.item, SICHINT_DISPLAY, &order);
                todo_if(todo) ok_at(row.line, hr == S_OK, "Got 0x%08lx\n", hr);
                IShellItem_Release(psi);
            }
        }
        IShellItemArray_Release(psia);
    }

    // The first attempt may fail with E_FAIL on some versions, and then a second one has to
    // succeed. The next test needs an empty tree, because it checks what happens to the first root
    // added.
    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == S_OK || broken(hr == E_FAIL), "Got 0x%08lx\n", hr);
    if (hr == E_FAIL)
    {
        hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
        ok(hr == S_OK, "Got 0x%08lx\n", hr);
    }
}

/* Whether the item's state (mask 0xFF) has NSTCIS_SELECTED as expected. */
static void check_item_selected(INameSpaceTreeControl *pnstc, IShellItem *item, bool selected, bool todo, int line)
{
    // The selected flag has to be exact in both directions. Each side of the comparison is reduced
    // to 0 or 1 by negation: a state of 3 with selected true gives 0 on both sides, which passes,
    // while a state of 2 gives 1 against 0.
    NSTCITEMSTATE state = 0xdeadbeef;
    HRESULT hr = INameSpaceTreeControl_GetItemState(pnstc, item, 0xff, &state);
    ok_at(line, hr == S_OK, "Got 0x%08lx\n", hr);
    if (hr != S_OK) return;
    todo_if(todo && kelptest_is_platform("vantrel"))
        ok_at(line, !(state & NSTCIS_SELECTED) == !selected, selected ? "Item not selected.\n" : "Item selected.\n");
}

/* Whether the selection is the one expected item. */
static void check_selection(INameSpaceTreeControl *pnstc, IShellItem *expected, int line)
{
    // Takes the first item of the selection and compares it with the expected one. Without a
    // selection GetSelectedItems fails, and the check ends there.
    IShellItemArray *psia = NULL;
    IShellItem *psi = NULL;
    HRESULT hr;

    hr = INameSpaceTreeControl_GetSelectedItems(pnstc, &psia);
    todo_vantrel ok_at(line, hr == S_OK, "Got 0x%08lx\n", hr);
    if (hr != S_OK || !psia) return;
    hr = IShellItemArray_GetItemAt(psia, 0, &psi);
    ok_at(line, hr == S_OK, "Got 0x%08lx\n", hr);
    if (hr == S_OK && psi)
    {
        int order;
        hr = IShellItem_Compare(psi, expected, SICHINT_DISPLAY, &order);
        ok_at(line, hr == S_OK, "Got 0x%08lx\n", hr);
        IShellItem_Release(psi);
    }
    IShellItemArray_Release(psia);
}

/* An expanded root is selected when it is added to an empty tree, not when others are there. */
static void test_root_styles(INameSpaceTreeControl *pnstc, IShellItem *testdir, IShellItem *testdir2)
{
    IShellItemArray *psia = NULL;
    HRESULT hr;

    hr = INameSpaceTreeControl_AppendRoot(pnstc, testdir, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, 0, NULL);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    process_msgs();
    // Without NSTCRS_EXPANDED a first root stays unselected, and asking for the selection gives an
    // error. This is the contrast to the expanded root added next.
    check_item_selected(pnstc, testdir, false, false, __LINE__);
    hr = INameSpaceTreeControl_GetSelectedItems(pnstc, &psia);
    ok(hr == E_FAIL, "Got 0x%08lx\n", hr);
    if (psia) IShellItemArray_Release(psia);
    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);

    hr = INameSpaceTreeControl_AppendRoot(pnstc, testdir, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, NSTCRS_EXPANDED, NULL);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    process_msgs();
    check_item_selected(pnstc, testdir, true, true, __LINE__);
    check_selection(pnstc, testdir, __LINE__);

    // Same style, but the tree is no longer empty: the new root must not take the selection away
    // from testdir, which is checked from both sides.
    hr = INameSpaceTreeControl_AppendRoot(pnstc, testdir2, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, NSTCRS_EXPANDED, NULL);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    process_msgs();
    check_item_selected(pnstc, testdir2, false, false, __LINE__);
    check_selection(pnstc, testdir, __LINE__);

    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
}

/* The item's rectangle, in screen coordinates, against the tree view's; gives the row height
 * (0 without the tree view or its root item). */
static int test_item_rect(INameSpaceTreeControl *pnstc, IShellItem *testdir)
{
    RECT rc = { 0, 0, 0, 0 };
    int height = 0;
    HWND hwnd_tv;
    HRESULT hr;

    // The item is not in the tree yet, so there is no rectangle to give.
    hr = INameSpaceTreeControl_GetItemRect(pnstc, testdir, &rc);
    ok(hr == E_INVALIDARG, "Got 0x%08lx\n", hr);

    hr = INameSpaceTreeControl_AppendRoot(pnstc, testdir, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, NSTCRS_EXPANDED, NULL);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    process_msgs();
    hr = INameSpaceTreeControl_GetItemRect(pnstc, testdir, &rc);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    ok(rc.bottom - rc.top, "Got 0 height.\n");
    ok(rc.right - rc.left, "Got 0 width.\n");

    hwnd_tv = get_treeview_hwnd(pnstc);
    if (hwnd_tv)
    {
        // testdir is the only root, so the tree view's root item is the row whose rectangle the
        // control has just given.
        HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessageW(hwnd_tv, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        ok(root != NULL, "Failed to get root.\n");
        if (root)
        {
            /* the item goes in, the rectangle comes out, in the same bytes */
            RECT tv_rc = { 0, 0, 0, 0 };
            memcpy(&tv_rc, &root, sizeof(root));
            LRESULT ret = SendMessageW(hwnd_tv, TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&tv_rc));
            ok(ret != 0, "TVM_GETITEMRECT failed.\n");
            // Converts the control's rectangle from screen to host window coordinates, both
            // corners. The tree view's rectangle is in its own client coordinates, so the two can
            // be equal only when the tree view begins at the host window's top left corner.
            MapWindowPoints(HWND_DESKTOP, hwnd, reinterpret_cast<POINT *>(&rc), 2);
            /* a failed TVM_GETITEMRECT leaves nothing to compare; the row height is the control's */
            if (ret)
                ok(EqualRect(&rc, &tv_rc), "Differed, got %s and %s\n", kelp_dbgstr_rect(&rc), kelp_dbgstr_rect(&tv_rc));
            // Taken after the conversion, which moves the rectangle but does not change its size.
            // test_hit_testing uses this value to aim at rows.
            height = rc.bottom - rc.top;
            trace("height: %d\n", height);
        }
    }
    else
        win_skip("Skipping some GetItemRect tests.\n");

    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    return height;
}

/* HitTest at a point in the host window's coordinates; gives the item found (or null). */
static IShellItem *hit_test(INameSpaceTreeControl *pnstc, int x, int y, int line)
{
    // The item returned is the caller's to release. A point without an item gives S_FALSE, which
    // counts as a failure here, so this helper is only for points where a row must be.
    POINT pt = { x, y };
    IShellItem *psi = NULL;
    HRESULT hr = INameSpaceTreeControl_HitTest(pnstc, &pt, &psi);
    ok_at(line, hr == S_OK, "Got 0x%08lx\n", hr);
    if (hr != S_OK) return NULL;
    return psi;
}

static void test_hit_testing(INameSpaceTreeControl *pnstc, IShellItem *testdir, IShellItem *testdir2, int height)
{
    IShellItem *psi = NULL;
    POINT pt = { 0, 0 };
    HRESULT hr;

    // Either pointer missing, or both, gives E_POINTER, also with no root in the tree.
    hr = INameSpaceTreeControl_HitTest(pnstc, NULL, NULL);
    ok(hr == E_POINTER, "Got 0x%08lx\n", hr);
    hr = INameSpaceTreeControl_HitTest(pnstc, &pt, NULL);
    ok(hr == E_POINTER, "Got 0x%08lx\n", hr);
    hr = INameSpaceTreeControl_HitTest(pnstc, NULL, &psi);
    ok(hr == E_POINTER, "Got 0x%08lx\n", hr);
    if (SUCCEEDED(hr) && psi) IShellItem_Release(psi);

    IShellItem *const deadbeef = reinterpret_cast<IShellItem *>(0xdeadbeef);
    // The tree is empty, so the hit misses. The output has to be overwritten with null, which a
    // start value of null could not show. S_FALSE is a success code, hence the SUCCEEDED test
    // before the release.
    psi = deadbeef;
    hr = INameSpaceTreeControl_HitTest(pnstc, &pt, &psi);
    ok(hr == S_FALSE, "Got 0x%08lx\n", hr);
    ok(psi == NULL, "Got psi %p\n", psi);
    if (SUCCEEDED(hr) && psi && psi != deadbeef) IShellItem_Release(psi);

    hr = INameSpaceTreeControl_AppendRoot(pnstc, testdir, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, NSTCRS_EXPANDED, NULL);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    process_msgs();

    /* the root's row, then the row below it: the root's first child */
    if ((psi = hit_test(pnstc, 0, 0, __LINE__)))
    {
        check_same_item(psi, testdir, __LINE__);
        IShellItem_Release(psi);
    }
    // Row borders: with a height of 18, y = 17 is the last line of the root's row and y = 18,
    // tested next, the first line of the row below. The height comes from test_item_rect and has
    // to be that of the same control.
    if ((psi = hit_test(pnstc, 0, height - 1, __LINE__)))
    {
        check_same_item(psi, testdir, __LINE__);
        IShellItem_Release(psi);
    }
    if ((psi = hit_test(pnstc, 0, height, __LINE__)))
    {
        todo_vantrel
        {
            int order = 0;
            hr = IShellItem_Compare(psi, testdir, SICHINT_DISPLAY, &order);
            ok(hr == S_FALSE, "Got 0x%08lx\n", hr);
            ok(order, "no cmp value.\n");
            check_same_item(psi, testdir2, __LINE__);
        }
        IShellItem_Release(psi);
    }

    RECT rc = { 0, 0, 0, 0 };
    hr = INameSpaceTreeControl_GetItemRect(pnstc, testdir2, &rc);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    if (hr == S_OK)
    {
        // Only the top left corner is converted, as the point count of 1 says. The right and
        // bottom edges stay in screen coordinates and are not used.
        MapWindowPoints(HWND_DESKTOP, hwnd, reinterpret_cast<POINT *>(&rc), 1);
        if ((psi = hit_test(pnstc, rc.left, rc.top, __LINE__)))
        {
            check_same_item(psi, testdir2, __LINE__);
            IShellItem_Release(psi);
        }
    }

    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
}

/* Custom states keep their low four bits; any theme name is taken. */
static void test_custom_state_and_theme(INameSpaceTreeControl *pnstc, IShellItem *testdir)
{
    HRESULT hr;
    int state;

    // This root stays in the tree when the function ends, and test_basics removes it. Its
    // RemoveAllRoots expects S_OK, which an empty tree would not give.
    hr = INameSpaceTreeControl_AppendRoot(pnstc, testdir, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, 0, NULL);
    process_msgs();
    ok(hr == S_OK, "Got 0x%08lx\n", hr);

    todo_vantrel
    {
        state = -1;
        hr = INameSpaceTreeControl_GetItemCustomState(pnstc, testdir, &state);
        ok(hr == S_OK, "Got 0x%08lx\n", hr);
        ok(!state || broken(state == 1), "Got %d\n", state);

        static const struct { int line; int set, got; } rows[] = {
            { __LINE__, 1, 1 },
            { __LINE__, 0xfff, 0xf },
        };
        for (const auto &row : rows)
        {
            // The second row sets 0xfff and must read back 0xf: 0xfff & 0xf. state goes back to -1
            // before each read, so a value left from the row before cannot pass.
            hr = INameSpaceTreeControl_SetItemCustomState(pnstc, testdir, row.set);
            ok_at(row.line, hr == S_OK, "Got 0x%08lx\n", hr);
            state = -1;
            hr = INameSpaceTreeControl_GetItemCustomState(pnstc, testdir, &state);
            ok_at(row.line, hr == S_OK, "Got 0x%08lx\n", hr);
            ok_at(row.line, state == row.got, "Got %d\n", state);
        }

        /* an unknown theme name included */
        static const struct { int line; const WCHAR *theme; } themes[] = {
            { __LINE__, NULL },
            { __LINE__, L"Explorer" },
            { __LINE__, L"__hello" },
        };
        for (const auto &row : themes)
        {
            // Only the result is checked. A null name, a known one and an invented one must all be
            // accepted.
            hr = INameSpaceTreeControl_SetTheme(pnstc, row.theme);
            ok_at(row.line, hr == S_OK, "Got 0x%08lx\n", hr);
        }
    }
}

/* Phases: preconditions, desktop items, fixtures and items, the control, then its operations.
 * From the fixtures on, every way out removes them. */
static void test_basics(void)
{
    // One array owns every item of this phase, and the references below only give its entries
    // names. Since all entries start as null, release_items can clean up after any step that
    // fails.
    IShellItem *items[5] = { NULL, NULL, NULL, NULL, NULL };
    IShellItem *&psidesktop = items[0], *&psidesktop2 = items[1], *&psitestdir = items[2],
               *&psitestdir2 = items[3], *&psitest1 = items[4];
    INameSpaceTreeControl *pnstc = NULL;
    WCHAR curdir[MAX_PATH], name[MAX_PATH];
    RECT rc = { 0, 0, 200, 200 };
    HRESULT hr;
    DWORD len;
    bool made;

    ok(pSHCreateShellItem != NULL, "No SHCreateShellItem.\n");
    ok(pSHCreateItemFromParsingName != NULL, "No SHCreateItemFromParsingName\n");
    ok(pSHGetIDListFromObject != NULL, "No SHCreateShellItem.\n");
    ok(pSHCreateItemFromParsingName != NULL, "No SHCreateItemFromParsingName\n");

    // Leaves before the fixtures are made, so there is nothing to remove yet, and
    // create_desktop_items has left no items behind.
    if (!create_desktop_items(&psidesktop, &psidesktop2))
    {
        win_skip("Test setup failed.\n");
        return;
    }
    ok(psidesktop != psidesktop2, "psidesktop == psidesktop2\n");

    /* the fixtures, and items for two of their folders and a file */
    create_fixtures();
    len = GetCurrentDirectoryW(MAX_PATH, curdir);
    // GetCurrentDirectoryW returns 0 on failure, and when the buffer is too small the size it
    // needs, which is then above MAX_PATH. Only a length between the two means that curdir holds a
    // complete path.
    made = len && len < MAX_PATH;
    ok(made, "Got %lu length string.\n", len);
    const struct { const WCHAR *relative; IShellItem **item; } parsed[] = {
        { L"testdir", &psitestdir }, { L"testdir\\testdir2", &psitestdir2 }, { L"testdir\\test1.txt", &psitest1 },
    };
    for (const auto &entry : parsed)
    {
        // The first failure ends the loop, and the remaining entries keep the null they started
        // with.
        if (!made || !pSHCreateItemFromParsingName) break;
        made = nstc_join_name(name, MAX_PATH, curdir, entry.relative);
        ok(made, "Name %s does not fit.\n", kelp_dbgstr_w(entry.relative));
        if (!made) break;
        hr = pSHCreateItemFromParsingName(name, NULL, IID_IShellItem, ppv(entry.item));
        ok(hr == S_OK, "Got 0x%08lx\n", hr);
        if (hr != S_OK) *entry.item = NULL;
        made = hr == S_OK;
    }
    // The loop also stops, with made still true, when the export is missing. This brings that case
    // onto the same cleanup path as the others.
    made = made && pSHCreateItemFromParsingName;

    if (made)
    {
        hr = CoCreateInstance(CLSID_NamespaceTreeControl, NULL, CLSCTX_INPROC_SERVER, IID_INameSpaceTreeControl,
                              ppv(&pnstc));
        ok(hr == S_OK, "Failed to initialize control (0x%08lx)\n", hr);
        made = control_made(hr, pnstc, __LINE__);
    }
    if (!made)
    {
        release_items(items, 5);
        remove_fixtures();
        return;
    }

    /* calls before the control has a window */
    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == E_INVALIDARG, "Got (0x%08lx)\n", hr);
    hr = INameSpaceTreeControl_RemoveRoot(pnstc, psidesktop);
    ok(hr == E_FAIL, "Got (0x%08lx)\n", hr);
    hr = INameSpaceTreeControl_RemoveRoot(pnstc, NULL);
    ok(hr == E_NOINTERFACE, "Got (0x%08lx)\n", hr);
    hr = INameSpaceTreeControl_AppendRoot(pnstc, psidesktop, SHCONTF_NONFOLDERS, 0, NULL);
    ok(hr == E_FAIL, "Got (0x%08lx)\n", hr);
    process_msgs();
    hr = INameSpaceTreeControl_Initialize(pnstc, hwnd, &rc, 0);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);

    // The order matters. Each test up to the hit testing leaves the tree empty for the next one,
    // the height measured by test_item_rect goes to test_hit_testing, and the last test leaves one
    // root for the RemoveAllRoots that follows.
    test_control_styles(pnstc);
    test_roots(pnstc, psidesktop, psidesktop2, psitestdir, psitestdir2);
    test_treeview_messages(pnstc, psidesktop);
    test_selection(pnstc, psitestdir, psitestdir2, psitest1);
    test_root_styles(pnstc, psitestdir, psitestdir2);
    int height = test_item_rect(pnstc, psitestdir);
    test_hit_testing(pnstc, psitestdir, psitestdir2, height);
    test_custom_state_and_theme(pnstc, psitestdir);

    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    release_items(items, 5);
    // Before the Release, because the control has to be alive to name its window, and because the
    // Release is expected to drop the last reference and return 0.
    destroy_control_window(pnstc);
    ULONG res = INameSpaceTreeControl_Release(pnstc);
    ok(!res, "res was %d!\n", static_cast<int>(res));
    remove_fixtures();
}

/* test_basics under a guard: a fault in the control is a failed check, and the fixtures go all
 * the same. What the phase had made is left alone (the control may hold locks, or be half
 * destroyed), and the event tests, which would meet the same control, do not run. Gives true
 * when the phase ran to its end. */
static void test_basics_body(void *)
{
    test_basics();
}

static bool test_basics_guarded(void)
{
    uint32_t code;

    // False from nstc_run_guarded means that the phase ran to its end, whatever its checks found.
    // code is read only in the other case.
    if (!nstc_run_guarded(test_basics_body, NULL, &code)) return true;
    // A fault inside the tree view's procedure skips the decrement in treeview_subclass_proc.
    defwndproc_counter = 0;
    if (fixtures_made) remove_fixtures();
    ok(0, "test_basics raised exception 0x%08lx; the event tests do not run\n", static_cast<unsigned long>(code));
    return false;
}

/* ---- events -------------------------------------------------------------------------------- */

/* A sink's QueryInterface counter and its enable flag, before an advise or unadvise call. */
static void reset_sink(NSTCEvents *sink, BOOL enabled)
{
    // Only the question counter and the switch are set. The reference count and the event counts
    // carry over, and test_advise depends on that when it follows ref from call to call.
    sink->qi_count = 0;
    sink->qi_events_enabled = enabled;
}

// The steps build on each other through sink1's reference count. At the end sink1 is advised again
// and its valid cookie is in *cookie2, which test_events uses for the final unadvise. sink2 is
// refused and never gets a cookie.
static void test_advise(INameSpaceTreeControl *pnstc, NSTCEvents *sink1, NSTCEvents *sink2, DWORD *cookie1,
                        DWORD *cookie2)
{
    IUnknown *unk1 = reinterpret_cast<IUnknown *>(sink1), *unk2 = reinterpret_cast<IUnknown *>(sink2);
    HRESULT hr;

    /* a sink that refuses the events interface is asked more than once, and not kept */
    reset_sink(sink1, FALSE);
    *cookie1 = 1;
    hr = INameSpaceTreeControl_TreeAdvise(pnstc, unk1, cookie1);
    ok(hr == E_FAIL, "Got (0x%08lx)\n", hr);
    // The cookie went in as 1, so a 0 shows that the failing call cleared it.
    ok(!*cookie1, "cookie now (0x%08lx)\n", *cookie1);
    ok(sink1->qi_count > 1, "got %d\n", sink1->qi_count);
    ok(sink1->ref == 1, "refcount was %ld\n", static_cast<LONG>(sink1->ref));

    reset_sink(sink1, TRUE);
    *cookie1 = 0;
    hr = INameSpaceTreeControl_TreeAdvise(pnstc, unk1, cookie1);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    ok(*cookie1 == 1, "cookie now (0x%08lx)\n", *cookie1);
    ok(sink1->qi_count > 1, "got %d\n", sink1->qi_count);
    // 2 is the reference that the sink was created with and the one the control now holds.
    ok(sink1->ref == 2, "refcount was %ld\n", static_cast<LONG>(sink1->ref));

    /* one sink at a time: a second advise is refused without a question */
    reset_sink(sink1, TRUE);
    *cookie2 = 1;
    hr = INameSpaceTreeControl_TreeAdvise(pnstc, unk1, cookie2);
    ok(hr == E_FAIL, "Got (0x%08lx)\n", hr);
    ok(!*cookie2, "cookie now (0x%08lx)\n", *cookie2);
    // No question at all means that the control refused because the place was taken, before it
    // looked at the sink. This holds for the sink already advised and for another one.
    ok(!sink1->qi_count, "QueryInterface called %d times.\n", sink1->qi_count);
    ok(sink1->ref == 2, "refcount was %ld\n", static_cast<LONG>(sink1->ref));

    reset_sink(sink2, TRUE);
    *cookie2 = 1;
    hr = INameSpaceTreeControl_TreeAdvise(pnstc, unk2, cookie2);
    ok(hr == E_FAIL, "Got (0x%08lx)\n", hr);
    ok(!*cookie2, "cookie now (0x%08lx)\n", *cookie2);
    ok(!sink2->qi_count, "QueryInterface called %d times.\n", sink2->qi_count);
    ok(sink2->ref == 1, "refcount was %ld\n", static_cast<LONG>(sink2->ref));

    /* an unknown cookie still releases the advised sink */
    reset_sink(sink1, TRUE);
    hr = INameSpaceTreeControl_TreeUnadvise(pnstc, 1234);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    ok(!sink1->qi_count, "QueryInterface called %d times.\n", sink1->qi_count);
    ok(sink1->ref == 1, "refcount was %ld\n", static_cast<LONG>(sink1->ref));

    reset_sink(sink1, TRUE);
    // The sink was released by the call before, and this one, with the cookie that was once right,
    // must succeed without releasing it again: ref stays at 1.
    hr = INameSpaceTreeControl_TreeUnadvise(pnstc, *cookie1);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    ok(!sink1->qi_count, "QueryInterface called %d times.\n", sink1->qi_count);
    ok(sink1->ref == 1, "refcount was %ld\n", static_cast<LONG>(sink1->ref));

    reset_sink(sink1, TRUE);
    hr = INameSpaceTreeControl_TreeAdvise(pnstc, unk1, cookie2);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    // The new advise gets the cookie 1 like the first one, so cookies are not numbered on.
    ok(*cookie2 == 1, "Cookie is %ld\n", *cookie2);
    ok(*cookie1 == *cookie2, "Old cookie differs from old cookie.\n");
    ok(sink1->qi_count > 1, "got %d\n", sink1->qi_count);
    ok(sink1->ref == 2, "refcount was %ld\n", static_cast<LONG>(sink1->ref));
}

/* Adds the root and checks that it was announced (or, on older versions, not). */
static void append_root_events(INameSpaceTreeControl *pnstc, NSTCEvents *sink, IShellItem *item, int line)
{
    // Waits for the messages before it counts, as the announcement may come late. The last check
    // makes sure that adding a collapsed root raises nothing else, so callers start with a sink
    // that has nothing pending.
    HRESULT hr = INameSpaceTreeControl_AppendRoot(pnstc, item, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, 0, NULL);
    ok_at(line, hr == S_OK, "Got (0x%08lx)\n", hr);
    process_msgs();
    nstc_check_event_count(__FILE__, line, sink, OnItemAdded, 1, 0);
    ok_no_events_(sink, line);
}

/* Expansion, selection and keyboard input through the tree view. */
static void test_tree_events(INameSpaceTreeControl *pnstc, NSTCEvents *sink1, IShellItem *desktop)
{
    // Two lists ended by 0: the keyboard messages that the control must report to its sink, and
    // those that it must not.
    static const UINT kbd_msgs_event[] = { WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR, 0 };
    static const UINT kbd_msgs_noevent[] = { WM_DEADCHAR, WM_SYSDEADCHAR, WM_UNICHAR, 0 };
    HWND hwnd_tv;
    HRESULT hr;

    hr = INameSpaceTreeControl_AppendRoot(pnstc, desktop, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, 0, NULL);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    process_msgs();
    ok_event_count_broken(sink1, OnItemAdded, 1, 0);
    ok_event_count(sink1, OnGetDefaultIconIndex, 0);
    ok_no_events(sink1);

    hwnd_tv = get_treeview_hwnd(pnstc);
    ok(hwnd_tv != NULL, "Failed to get hwnd_tv HWND.\n");
    if (hwnd_tv)
    {
        LPARAM root = SendMessageW(hwnd_tv, TVM_GETNEXTITEM, TVGN_ROOT, 0);

        // Goes to the tree view directly and not through the control's interface, so the control
        // has to notice the expansion itself. This first one fills the root, hence the events for
        // its children.
        SendMessageW(hwnd_tv, TVM_EXPAND, TVE_EXPAND, root);
        process_msgs();
        ok_event_count(sink1, OnBeforeExpand, 1);
        ok_event_count(sink1, OnAfterExpand, 1);
        ok_event_seen_broken(sink1, OnItemAdded);
        todo_vantrel ok_event_count(sink1, OnSelectionChanged, 1);
        ok_no_events(sink1);

        /* a populated root raises nothing when it is collapsed and expanded again */
        SendMessageW(hwnd_tv, TVM_EXPAND, TVE_COLLAPSE, root);
        process_msgs();
        ok_no_events(sink1);
        SendMessageW(hwnd_tv, TVM_EXPAND, TVE_EXPAND, root);
        process_msgs();
        ok_no_events(sink1);

        // The first child exists only because the root was expanded above. Selecting it has to
        // raise a single selection event.
        LPARAM child = SendMessageW(hwnd_tv, TVM_GETNEXTITEM, TVGN_CHILD, root);
        SendMessageW(hwnd_tv, TVM_SELECTITEM, TVGN_CARET, child);
        process_msgs();
        ok_event_count(sink1, OnSelectionChanged, 1);
        ok_no_events(sink1);

        for (int i = 0; kbd_msgs_event[i]; i++)
        {
            SendMessageW(hwnd_tv, kbd_msgs_event[i], 0x1234, 0x1234);
            // Checked without pumping messages: SendMessageW returns only when the message has
            // been handled, so the event must have come by then. The count is set back to 0 after
            // each message, which ties every report to the message just sent.
            ok(sink1->count[OnKeyboardInput] == 1, "%d (%x): Got count %d\n", kbd_msgs_event[i], kbd_msgs_event[i],
               sink1->count[OnKeyboardInput]);
            sink1->count[OnKeyboardInput] = 0;
        }
        for (int i = 0; kbd_msgs_noevent[i]; i++)
        {
            SendMessageW(hwnd_tv, kbd_msgs_noevent[i], 0x1234, 0x1234);
            ok(sink1->count[OnKeyboardInput] == 0, "%d (%x): Got count %d\n", kbd_msgs_noevent[i],
               kbd_msgs_noevent[i], sink1->count[OnKeyboardInput]);
            sink1->count[OnKeyboardInput] = 0;
        }
        ok_no_events(sink1);
    }
    else
        skip("Skipping some tests.\n");

    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == S_OK, "Got 0x%08lx\n", hr);
    process_msgs();
    // Asks only whether a deletion was reported, not how many, since the expanded root had
    // children.
    ok_event_seen(sink1, OnItemDeleted);
    ok_no_events(sink1);
}

/* SetItemState and a process_msgs round. */
static void set_state(INameSpaceTreeControl *pnstc, IShellItem *item, NSTCITEMSTATE mask, NSTCITEMSTATE flags,
                      HRESULT expected, int line)
{
    // Waits after the call, so events that come late are counted by the checks that follow it. The
    // events are not checked here, because each caller expects different ones.
    HRESULT hr = INameSpaceTreeControl_SetItemState(pnstc, item, mask, flags);
    ok_at(line, hr == expected, "Got (0x%08lx)\n", hr);
    process_msgs();
}

/* The item's state (mask 0xFFFF), then no events. */
static void item_state_is(INameSpaceTreeControl *pnstc, NSTCEvents *sink, IShellItem *item, NSTCITEMSTATE expected,
                          bool todo, int line)
{
    // The state is compared as a whole, so an unexpected extra bit fails as much as a missing one.
    // The event check afterwards shows that reading a state raises nothing.
    NSTCITEMSTATE state = 0xdeadbeef;
    HRESULT hr;

    hr = INameSpaceTreeControl_GetItemState(pnstc, item, 0xffff, &state);
    ok_at(line, hr == S_OK, "Got (0x%08lx)\n", hr);
    if (hr == S_OK)
        todo_if(todo && kelptest_is_platform("vantrel")) ok_at(line, state == expected, "itemstate is 0x%08lx\n", state);
    ok_no_events_(sink, line);
}

/* No events since the last SetItemState, the item's state, no events again. */
static void check_state(INameSpaceTreeControl *pnstc, NSTCEvents *sink, IShellItem *item, NSTCITEMSTATE expected,
                        bool todo, int line)
{
    // Has to come before the state is read, so that events left over from the change are not
    // blamed on the reading.
    ok_no_events_(sink, line);
    item_state_is(pnstc, sink, item, expected, todo, line);
}

static void test_item_state_events(INameSpaceTreeControl *pnstc, NSTCEvents *sink1, IShellItem *desktop)
{
    NSTCITEMSTATE itemstate = 0xdeadbeef;
    HRESULT hr;

    append_root_events(pnstc, sink1, desktop, __LINE__);

    hr = INameSpaceTreeControl_GetItemState(pnstc, desktop, 0xffff, &itemstate);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    ok(!itemstate, "itemstate is 0x%08lx\n", itemstate);
    process_msgs();
    ok_no_events(sink1);

    // itemstate is 0 here, as just checked, so the value passed is NSTCIS_EXPANDED alone under a
    // mask of all 16 bits.
    set_state(pnstc, desktop, 0xffff, itemstate | NSTCIS_EXPANDED, S_OK, __LINE__);
    ok_event_count(sink1, OnBeforeExpand, 1);
    ok_event_seen_broken(sink1, OnItemAdded);
    ok_event_count(sink1, OnAfterExpand, 1);
    todo_vantrel ok_event_count_broken(sink1, OnSelectionChanged, 1, 0);
    ok_no_events(sink1);

    itemstate = 0xdeadbeef;
    hr = INameSpaceTreeControl_GetItemState(pnstc, desktop, 0xffff, &itemstate);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    ok(itemstate & NSTCIS_EXPANDED, "Item not expanded.\n");
    todo_vantrel
    {
        ok(itemstate == (NSTCIS_SELECTED | NSTCIS_EXPANDED) || broken(itemstate == NSTCIS_EXPANDED),
           "itemstate is 0x%08lx\n", itemstate);
        process_msgs();
        ok_event_count_broken(sink1, OnSelectionChanged, 1, 0);
    }
    ok_no_events(sink1);

    // Starts from the state just read: with selected and expanded, 3, it passes 2. The selection
    // goes and the expansion stays, and no event may come of it.
    set_state(pnstc, desktop, 0xffff, itemstate & ~NSTCIS_SELECTED, S_OK, __LINE__);
    check_state(pnstc, sink1, desktop, NSTCIS_EXPANDED, false, __LINE__);

    hr = INameSpaceTreeControl_CollapseAll(pnstc);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    ok_no_events(sink1);

    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    // The root was populated, yet one deletion is expected, for the root itself.
    ok_event_count(sink1, OnItemDeleted, 1);
    ok_no_events(sink1);

    /* the item is no longer in the tree */
    hr = INameSpaceTreeControl_GetItemState(pnstc, desktop, 0xffff, &itemstate);
    ok(hr == E_INVALIDARG, "Got (0x%08lx)\n", hr);
    set_state(pnstc, desktop, 0xffff, 0, E_INVALIDARG, __LINE__);
    ok_no_events(sink1);

    /* append_root_events has just checked that no other event came */
    append_root_events(pnstc, sink1, desktop, __LINE__);
    item_state_is(pnstc, sink1, desktop, 0, false, __LINE__);

    /* a zero mask changes nothing */
    set_state(pnstc, desktop, 0, 0xffff, S_OK, __LINE__);
    todo_vantrel
    {
        ok_event_count(sink1, OnBeforeExpand, 0);
        ok_event_count(sink1, OnAfterExpand, 0);
        ok_event_count(sink1, OnItemAdded, 0);
    }
    check_state(pnstc, sink1, desktop, 0, true, __LINE__);

    // Clearing the states of an item that has none must succeed and raise nothing.
    set_state(pnstc, desktop, 0xffff, 0, S_OK, __LINE__);
    check_state(pnstc, sink1, desktop, 0, false, __LINE__);

    set_state(pnstc, desktop, 0xffff, NSTCIS_SELECTED, S_OK, __LINE__);
    ok_event_count(sink1, OnSelectionChanged, 1);
    check_state(pnstc, sink1, desktop, NSTCIS_SELECTED, false, __LINE__);

    // Only the bits in the mask count. The flag for selection is outside it, so this asks for a
    // collapsed item, which it already is: nothing changes and the selection stays.
    set_state(pnstc, desktop, NSTCIS_EXPANDED, NSTCIS_SELECTED, S_OK, __LINE__);
    check_state(pnstc, sink1, desktop, NSTCIS_SELECTED, false, __LINE__);

    /* clearing every state keeps the selection */
    set_state(pnstc, desktop, 0xffff, 0, S_OK, __LINE__);
    check_state(pnstc, sink1, desktop, NSTCIS_SELECTED, false, __LINE__);

    // NSTCIS_SELECTEDNOEXPAND is an instruction and not a lasting state: what is read back is
    // NSTCIS_SELECTED, which the item already had.
    set_state(pnstc, desktop, 0xffff, NSTCIS_SELECTEDNOEXPAND, S_OK, __LINE__);
    check_state(pnstc, sink1, desktop, NSTCIS_SELECTED, false, __LINE__);

    // Expanding with a full mask and without the selected flag takes the selection away, unlike
    // the call with all flags clear two steps earlier, which kept it.
    set_state(pnstc, desktop, 0xffff, NSTCIS_EXPANDED, S_OK, __LINE__);
    todo_vantrel
    {
        ok_event_count(sink1, OnBeforeExpand, 1);
        ok_event_seen_broken(sink1, OnItemAdded);
        ok_event_count(sink1, OnAfterExpand, 1);
    }
    check_state(pnstc, sink1, desktop, NSTCIS_EXPANDED, false, __LINE__);

    set_state(pnstc, desktop, 0xffff, 0, S_OK, __LINE__);
    check_state(pnstc, sink1, desktop, 0, false, __LINE__);

    const NSTCITEMSTATE expanded_bold_disabled = NSTCIS_EXPANDED | NSTCIS_BOLD | NSTCIS_DISABLED;
    // All flags at once leave 2 | 4 | 8 = 14: expanded, bold and disabled, but not selected,
    // although both selection flags were passed.
    set_state(pnstc, desktop, 0xffff, 0xffff, S_OK, __LINE__);
    check_state(pnstc, sink1, desktop, expanded_bold_disabled, true, __LINE__);

    // A disabled item is not selected. The call reports S_OK and the state stays at 14.
    set_state(pnstc, desktop, NSTCIS_SELECTED, NSTCIS_SELECTED, S_OK, __LINE__);
    check_state(pnstc, sink1, desktop, expanded_bold_disabled, true, __LINE__);

    // Clears disabled and asks for the selection in the same call. Disabled goes, 14 becomes 6,
    // but the item is not selected, and the repeated request below does not change that either.
    set_state(pnstc, desktop, NSTCIS_SELECTED | NSTCIS_DISABLED, NSTCIS_SELECTED, S_OK, __LINE__);
    check_state(pnstc, sink1, desktop, NSTCIS_EXPANDED | NSTCIS_BOLD, false, __LINE__);

    set_state(pnstc, desktop, NSTCIS_SELECTED, NSTCIS_SELECTED, S_OK, __LINE__);
    check_state(pnstc, sink1, desktop, NSTCIS_EXPANDED | NSTCIS_BOLD, false, __LINE__);

    // The mask is 0xfff7, everything but disabled, with all flags clear. The expansion goes, while
    // bold is expected to remain: 6 becomes 4.
    set_state(pnstc, desktop, 0xffff & ~NSTCIS_DISABLED, 0, S_OK, __LINE__);
    check_state(pnstc, sink1, desktop, NSTCIS_BOLD, false, __LINE__);

    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    ok_event_count(sink1, OnItemDeleted, 1);
    ok_no_events(sink1);
}

/* GetNextItem and EnsureItemVisible, with the desktop and the drives folder as roots. */
static void test_next_item_events(INameSpaceTreeControl *pnstc, NSTCEvents *sink1, IShellItem *desktop,
                                  IShellItem **drives)
{
    IShellItem *const deadbeef = reinterpret_cast<IShellItem *>(0xdeadbeef);
    LPITEMIDLIST pidl_drives = NULL;
    IShellItem *psi = NULL;
    HRESULT hr;

    // The missing output pointer is refused before the item is looked at: the result is E_POINTER
    // with a null item and with one that is not in the tree.
    hr = INameSpaceTreeControl_GetNextItem(pnstc, NULL, NSTCGNI_NEXT, NULL);
    ok(hr == E_POINTER, "Got (0x%08lx)\n", hr);
    ok_no_events(sink1);
    hr = INameSpaceTreeControl_GetNextItem(pnstc, desktop, NSTCGNI_NEXT, NULL);
    ok(hr == E_POINTER, "Got (0x%08lx)\n", hr);
    ok_no_events(sink1);
    hr = INameSpaceTreeControl_GetNextItem(pnstc, NULL, NSTCGNI_NEXT, &psi);
    // With an output pointer the two cases differ: no item at all gives E_FAIL, an item that is
    // not in the tree E_INVALIDARG.
    ok(hr == E_FAIL, "Got (0x%08lx)\n", hr);
    if (hr == S_OK && psi) IShellItem_Release(psi);
    ok_no_events(sink1);
    psi = NULL;
    hr = INameSpaceTreeControl_GetNextItem(pnstc, desktop, NSTCGNI_NEXT, &psi);
    ok(hr == E_INVALIDARG, "Got (0x%08lx)\n", hr);
    if (hr == S_OK && psi) IShellItem_Release(psi);
    ok_no_events(sink1);

    append_root_events(pnstc, sink1, desktop, __LINE__);

    /* a collapsed root has no child yet */
    psi = deadbeef;
    hr = INameSpaceTreeControl_GetNextItem(pnstc, desktop, NSTCGNI_CHILD, &psi);
    ok(hr == E_FAIL, "Got (0x%08lx)\n", hr);
    ok(psi == NULL, "psi is %p\n", psi);
    if (hr == S_OK && psi && psi != deadbeef) IShellItem_Release(psi);
    process_msgs();
    ok_no_events(sink1);

    // All flags are passed, but the mask lets only NSTCIS_EXPANDED through, so the item is neither
    // made bold nor disabled. The expansion creates the children that the next GetNextItem looks
    // for.
    set_state(pnstc, desktop, NSTCIS_EXPANDED, 0xffff, S_OK, __LINE__);
    ok_event_count(sink1, OnBeforeExpand, 1);
    ok_event_seen_broken(sink1, OnItemAdded);
    ok_event_count(sink1, OnAfterExpand, 1);
    todo_vantrel ok_event_count_broken(sink1, OnSelectionChanged, 1, 0);
    ok_no_events(sink1);

    psi = deadbeef;
    hr = INameSpaceTreeControl_GetNextItem(pnstc, desktop, NSTCGNI_CHILD, &psi);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    ok(psi != deadbeef && psi != NULL, "psi is %p\n", psi);
    process_msgs();
    ok_no_events(sink1);
    if (hr == S_OK && psi && psi != deadbeef) IShellItem_Release(psi);

    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    ok_event_count(sink1, OnItemDeleted, 1);
    ok_no_events(sink1);

    // The tree is empty again. Either error is accepted here, but once there is another root
    // below, only E_INVALIDARG is.
    hr = INameSpaceTreeControl_EnsureItemVisible(pnstc, desktop);
    ok(hr == E_INVALIDARG || hr == E_FAIL, "Got (0x%08lx)\n", hr);
    ok_no_events(sink1);

    ok(pSHGetSpecialFolderLocation != NULL, "No SHGetSpecialFolderLocation.\n");
    hr = pSHGetSpecialFolderLocation ? pSHGetSpecialFolderLocation(NULL, CSIDL_DRIVES, &pidl_drives) : E_NOTIMPL;
    if (pSHGetSpecialFolderLocation) ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    if (hr == S_OK)
    {
        // SHCreateShellItem needs no test for null: the caller has a desktop item only when that
        // export was there. The new item is handed out through drives, and test_events releases it
        // after the control is gone.
        hr = pSHCreateShellItem(NULL, NULL, pidl_drives, drives);
        ok(hr == S_OK, "Got (0x%08lx)\n", hr);
        if (hr == S_OK)
        {
            append_root_events(pnstc, sink1, *drives, __LINE__);

            // The desktop is not a root at this point. It contains the drives folder, but that
            // does not make it an item of this tree.
            hr = INameSpaceTreeControl_EnsureItemVisible(pnstc, desktop);
            ok(hr == E_INVALIDARG, "Got (0x%08lx)\n", hr);
            ok_no_events(sink1);
            hr = INameSpaceTreeControl_EnsureItemVisible(pnstc, *drives);
            ok(hr == S_OK, "Got (0x%08lx)\n", hr);
            ok_no_events(sink1);

            append_root_events(pnstc, sink1, desktop, __LINE__);
            hr = INameSpaceTreeControl_EnsureItemVisible(pnstc, desktop);
            ok(hr == S_OK, "Got (0x%08lx)\n", hr);
            ok_no_events(sink1);
            hr = INameSpaceTreeControl_EnsureItemVisible(pnstc, *drives);
            ok(hr == S_OK, "Got (0x%08lx)\n", hr);
            ok_no_events(sink1);
        }
        else
        {
            *drives = NULL;
            skip("Failed to create shellitem.\n");
        }
        ILFree(pidl_drives);
    }
    else if (pSHGetSpecialFolderLocation)
        skip("Failed to get pidl for CSIDL_DRIVES.\n");

    hr = INameSpaceTreeControl_RemoveAllRoots(pnstc);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    // Two deletions for two roots, the drives folder and the desktop, both added above.
    ok_event_count(sink1, OnItemDeleted, 2);
    ok_no_events(sink1);
}

/* The events a sink receives for every operation; sink 1 is advised, sink 2 never is. */
static void test_events(void)
{
    INameSpaceTreeControl *pnstc = NULL;
    IShellItem *psidesktop = NULL, *psidrives = NULL;
    NSTCEvents *sink1, *sink2;
    DWORD cookie1 = 0, cookie2 = 0;
    HRESULT hr;

    hr = CoCreateInstance(CLSID_NamespaceTreeControl, NULL, CLSCTX_INPROC_SERVER, IID_INameSpaceTreeControl,
                          ppv(&pnstc));
    ok(hr == S_OK, "Failed to initialize control (0x%08lx)\n", hr);
    if (!control_made(hr, pnstc, __LINE__)) return;

    ok(pSHCreateShellItem != NULL, "No SHCreateShellItem.\n");
    ok(pSHGetIDListFromObject != NULL, "No SHCreateShellItem.\n");
    // The result is not needed: the function reports its own failures and leaves psidesktop null,
    // which is tested before the tests that use it.
    create_desktop_items(&psidesktop, NULL);

    sink1 = nstc_events_create(&vt_NSTCEvents);
    sink2 = nstc_events_create(&vt_NSTCEvents);
    ok(sink1 && sink2, "Failed to allocate the event sinks.\n");
    if (!sink1 || !sink2)
    {
        nstc_events_free(sink1);
        nstc_events_free(sink2);
        if (psidesktop) IShellItem_Release(psidesktop);
        INameSpaceTreeControl_Release(pnstc);
        return;
    }

    // Done before Initialize, so a sink can be advised while the control has no window yet. It has
    // to come before the event tests, as they count on sink1 being advised when it returns.
    test_advise(pnstc, sink1, sink2, &cookie1, &cookie2);

    hr = INameSpaceTreeControl_Initialize(pnstc, hwnd, NULL, 0);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    ok_no_events(sink1);

    /* everything below needs the desktop item, whose failure has been reported */
    if (psidesktop)
    {
        test_tree_events(pnstc, sink1, psidesktop);
        test_item_state_events(pnstc, sink1, psidesktop);
        test_next_item_events(pnstc, sink1, psidesktop, &psidrives);
    }

    // While sink1 is still advised. The unadvise and the last Release follow, in this order, as
    // the sink's reference has to be given back before the control goes.
    destroy_control_window(pnstc);
    reset_sink(sink1, TRUE);
    // cookie2 is the one that the last successful advise in test_advise handed out.
    hr = INameSpaceTreeControl_TreeUnadvise(pnstc, cookie2);
    ok(hr == S_OK, "Got (0x%08lx)\n", hr);
    ULONG res = INameSpaceTreeControl_Release(pnstc);
    ok(!res, "res was %d!\n", static_cast<int>(res));
    /* a control that lives on may still call its sink: the sinks go only with it, and each only
     * when nothing holds a reference to it any more */
    if (!res)
    {
        if (sink1->ref == 1) nstc_events_free(sink1);
        if (sink2->ref == 1) nstc_events_free(sink2);
    }
    if (psidrives) IShellItem_Release(psidrives);
    if (psidesktop) IShellItem_Release(psidesktop);
}

/* ---- entry --------------------------------------------------------------------------------- */

START_TEST(nstc)
{
    WNDCLASSA wc;
    HMODULE shell32;

    // The control is made with CoCreateInstance, which needs this first. It is matched by
    // OleUninitialize at the very end, after the tests have released their controls and items.
    OleInitialize(NULL);
    memset(&wc, 0, sizeof(wc));
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "nstctest_wnd";
    RegisterClassA(&wc);
    // Made without WS_VISIBLE and never shown. The size of 200 by 200 is also the rectangle that
    // test_basics gives its control.
    hwnd = CreateWindowExA(0, "nstctest_wnd", NULL, WS_TABSTOP, 0, 0, 200, 200, NULL, NULL, NULL, NULL);
    ok(hwnd != NULL, "Failed to create window for test (lasterror: %ld).\n", GetLastError());

    // The program already uses shell32 directly, so the module is loaded. This handle holds no
    // reference and is not freed.
    shell32 = GetModuleHandleA("shell32.dll");
    pSHCreateShellItem = kelptest_get_proc<decltype(pSHCreateShellItem)>(shell32, "SHCreateShellItem");
    pSHGetIDListFromObject = kelptest_get_proc<decltype(pSHGetIDListFromObject)>(shell32, "SHGetIDListFromObject");
    pSHCreateItemFromParsingName =
        kelptest_get_proc<decltype(pSHCreateItemFromParsingName)>(shell32, "SHCreateItemFromParsingName");
    pSHGetSpecialFolderLocation =
        kelptest_get_proc<decltype(pSHGetSpecialFolderLocation)>(shell32, "SHGetSpecialFolderLocation");

    // Zeroed memory is an empty log. It has to exist before the first test installs
    // treeview_subclass_proc. When it cannot be allocated no test runs, but the cleanup below
    // still does.
    sequences[0] = static_cast<struct message_log *>(calloc(1, sizeof(struct message_log)));
    if (!sequences[0])
        ok(0, "Failed to allocate the message log.\n");
    else if (test_initialization())
    {
        // The event tests run only when test_basics came to its end without a fault. Failed checks
        // alone do not stop them.
        if (test_basics_guarded()) test_events();
    }
    else
        win_skip("No NamespaceTreeControl (or instantiation failed).\n");

    // The window must go before its class, since a class that still has windows cannot be
    // unregistered.
    if (hwnd) DestroyWindow(hwnd);
    ok(UnregisterClassA("nstctest_wnd", GetModuleHandleA(NULL)), "UnregisterClassA failed (lasterror: %ld).\n",
       GetLastError());
    // Released only after the host window is destroyed, because that can still send messages to a
    // subclassed tree view below it, and these are logged.
    if (sequences[0])
    {
        flush_sequences();
        free(sequences[0]);
        sequences[0] = NULL;
    }
    OleUninitialize();
}
