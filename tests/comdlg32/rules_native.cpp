/*
 * rules_native.cpp - the rules of comdlg32_tests against fake dialogs, fake message boxes and a
 * fake clock: the item dialog's driver scripts, the message-box watcher and the hooks' tick
 * phases, the long-name fixtures, the compares and the print dialog's branches.
 */
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <kelp_native_nt.h>

#include "kelptest.h"
#include "dialog_rules.h"

#define ok_at(line, condition, ...) (kelptest_set_location(__FILE__, line), kelptest_ok((condition), __VA_ARGS__))

#define W DLG_TEXT

/* ---- a fake dialog with its message boxes ------------------------------------------------------ */

/* Windows are small numbers. */
static DlgWindow Window(intptr_t n) { return (DlgWindow)n; }

static const DlgWindow FakeDialog = Window(0x10), FakeEdit = Window(0x11), FakeTypeBox = Window(0x12);

struct Message
{
    DlgWindow window;
    unsigned msg;
    unsigned long long wparam;
    long long lparam;
    int sent;
};

/* What the fakes saw and what they show. */
struct FakeWorld
{
    /* message boxes: the box shown at each tick (0: none) and the texts they hold */
    DlgWindow boxes[64];
    int tick;
    const dlg_wchar *texts[4];
    /* the driver's dialog */
    unsigned clock;
    unsigned dialog_from;      /* the dialog comes up at this time */
    int has_dialog;
    int has_edit;
    int dialog_open;
    int edit_lost_after_enter; /* the name box goes away at the first Enter */
    int folder_follows;        /* Enter on "sub" opens the subfolder and empties the name */
    int name_sticks;           /* the name box never empties */
    int ignores_keys;          /* Enter and Escape do nothing */
    unsigned stop_at;          /* the stop event is set at this time (0: never) */
    dlg_wchar folder[300];
    dlg_wchar typed[300];
    size_t typed_length;
    int cancels;               /* cancel_all calls */
    int cancel_closes;         /* cancel_all closes the dialog */
    int no_type_box;           /* no_file_type calls */
    int left_open;             /* left_open calls */
    int has_type_box;
    Message log[64];
    int logged;
};

static FakeWorld World;

static void ResetWorld(void)
{
    memset(&World, 0, sizeof(World));
    World.has_dialog = World.has_edit = World.dialog_open = 1;
    World.has_type_box = 1;
}

static void Log(DlgWindow window, unsigned msg, unsigned long long wparam, long long lparam, int sent)
{
    if (World.logged < 64) World.log[World.logged++] = { window, msg, wparam, lparam, sent };
}

static int CountLogged(unsigned msg, unsigned long long wparam)
{
    int n = 0;
    for (int i = 0; i < World.logged; i++)
        if (World.log[i].msg == msg && World.log[i].wparam == wparam) n++;
    return n;
}

static DlgWindow FakeFindBox(void *, DlgWindow dialog)
{
    return dialog == FakeDialog && World.tick < 64 ? World.boxes[World.tick] : nullptr;
}

static void FakeReadText(void *, DlgWindow box, dlg_wchar *text, size_t cch)
{
    const dlg_wchar *source = World.texts[(intptr_t)box & 3];
    CopyBounded(text, cch, source ? source : W(""));
}

static void FakePressOk(void *, DlgWindow box)
{
    Log(box, DlgWmCommand, DlgIdOk, 0, 0);
}

static const BoxWatchOps FakeBoxOps = { nullptr, FakeFindBox, FakeReadText, FakePressOk };

/* ---- the driver's fakes --------------------------------------------------------------------- */

static DlgWindow FakeFindDialog(void *)
{
    return World.has_dialog && World.dialog_open && World.clock >= World.dialog_from ? FakeDialog : nullptr;
}

static DlgWindow FakeFindNameEdit(void *, DlgWindow dialog)
{
    return dialog == FakeDialog && World.has_edit ? FakeEdit : nullptr;
}

static int FakeTextLength(void *, DlgWindow) { return (int)World.typed_length; }
static int FakeIsCurrentFolder(void *, const dlg_wchar *text) { return !DlgCompare(text, World.folder); }
static int FakeIsWindow(void *, DlgWindow window) { return window == FakeDialog && World.dialog_open; }
static unsigned FakeScanCode(void *, unsigned key) { return key == DlgVkReturn ? 0x1C : 0x01; }
static unsigned FakeNow(void *) { return World.clock; }
static void FakeCancelAll(void *)
{
    World.cancels++;
    if (World.cancel_closes) World.dialog_open = 0;
}

static int FakeSleep(void *, unsigned ms)
{
    World.clock += ms;
    return !World.stop_at || World.clock < World.stop_at;
}

/* Enter opens a typed subfolder or ends the dialog; Escape ends it. */
static void FakePost(void *, DlgWindow window, unsigned msg, unsigned long long wparam, long long lparam)
{
    Log(window, msg, wparam, lparam, 0);
    if (msg == DlgWmCommand && wparam == DlgIdCancel && window == FakeDialog && !World.ignores_keys)
        World.dialog_open = 0;
    if (msg != DlgWmKeyDown || World.ignores_keys) return;
    if (wparam == DlgVkEscape)
        World.dialog_open = 0;
    else if (wparam == DlgVkReturn)
    {
        if (World.edit_lost_after_enter) World.has_edit = 0;
        if (World.folder_follows && !DlgCompare(World.typed, W("sub")))
        {
            CopyBounded(World.folder, 300, W("sub"));
            if (!World.name_sticks) World.typed[0] = 0, World.typed_length = 0;
        }
        else if (!World.edit_lost_after_enter)
            World.dialog_open = 0;
    }
}

static void FakeSend(void *, DlgWindow window, unsigned msg, unsigned long long wparam, long long lparam)
{
    Log(window, msg, wparam, lparam, 1);
    if (msg == DlgWmChar && window == FakeEdit && World.typed_length < 299)
    {
        World.typed[World.typed_length++] = (dlg_wchar)wparam;
        World.typed[World.typed_length] = 0;
    }
}

static const DriverOps FakeDriverOps = { nullptr, FakeFindDialog, FakeFindNameEdit, FakeTextLength,
                                         FakeIsCurrentFolder, FakeIsWindow, FakePost, FakeSend,
                                         FakeScanCode, FakeNow, FakeSleep, FakeCancelAll };

/* ---- the message-box watcher -------------------------------------------------------------- */

/* Runs the watcher tick by tick until it ends; gives the tick that ended it (1-based), or 0. */
static int WatchUntilDone(const BoxWatch *watch, int limit)
{
    for (World.tick = 0; World.tick < limit; World.tick++)
        if (WatchBoxes(watch, &FakeBoxOps, FakeDialog)) return World.tick + 1;
    return 0;
}

START_TEST(WatchStep)
{
    DlgWindow last;
    int ticks, count, done;
    dlg_wchar text[160];
    const BoxWatch watch = { &last, &ticks, &count, 10, 5, text, 160 };

    /* no box: the 11th quiet tick ends the watch */
    ResetWorld();
    last = nullptr, ticks = count = 0, text[0] = 0;
    done = WatchUntilDone(&watch, 60);
    ok(done == 11, "without a box the watch ended at tick %d, expected 11\n", done);
    ok(!count && !World.logged, "%d boxes counted, %d presses\n", count, World.logged);

    /* one box over four ticks counts once and is pressed at each; six quiet ticks end */
    ResetWorld();
    World.texts[1] = W("The file name is too long.");
    for (int i = 2; i < 6; i++) World.boxes[i] = Window(0x21);
    last = nullptr, ticks = count = 0, text[0] = 0;
    done = WatchUntilDone(&watch, 60);
    ok(done == 12, "after one box the watch ended at tick %d, expected 12\n", done);
    ok(count == 1, "one box counted %d times\n", count);
    ok(CountLogged(DlgWmCommand, DlgIdOk) == 4, "the box was pressed %d times, expected 4\n",
       CountLogged(DlgWmCommand, DlgIdOk));
    ok(!DlgCompare(text, W("The file name is too long.")), "text %s\n", kelp_dbgstr_w(text));

    /* a second box right after the first counts, and its text does not replace the first one */
    ResetWorld();
    World.texts[1] = W("first box");
    World.texts[2] = W("second box");
    World.boxes[0] = World.boxes[1] = Window(0x21);
    World.boxes[2] = Window(0x22);
    World.boxes[7] = Window(0x21); /* the same handle again after others: a new box */
    last = nullptr, ticks = count = 0, text[0] = 0;
    done = WatchUntilDone(&watch, 60);
    ok(count == 3, "%d boxes counted, expected 3\n", count);
    ok(done == 14, "the watch ended at tick %d, expected 14\n", done);
    ok(!DlgCompare(text, W("first box")), "text %s\n", kelp_dbgstr_w(text));

    /* a first box without a long text leaves the text to the next box */
    ResetWorld();
    World.texts[2] = W("second box");
    World.boxes[0] = Window(0x21);
    World.boxes[1] = Window(0x22);
    last = nullptr, ticks = count = 0, text[0] = 0;
    WatchUntilDone(&watch, 60);
    ok(!DlgCompare(text, W("second box")), "text %s\n", kelp_dbgstr_w(text));

    /* without a text buffer nothing is read */
    ResetWorld();
    World.boxes[0] = Window(0x21);
    const BoxWatch silent = { &last, &ticks, &count, 30, 5, nullptr, 0 };
    last = nullptr, ticks = count = 0;
    done = WatchUntilDone(&silent, 60);
    ok(done == 7 && count == 1, "ended at tick %d with %d boxes, expected 7 and 1\n", done, count);

    /* the item watcher's count stands at 26 after the press: the first quiet tick ends */
    ResetWorld();
    last = nullptr, ticks = 26, count = 0, text[0] = 0;
    done = WatchUntilDone(&watch, 60);
    ok(done == 1, "from 26 the watch ended at tick %d, expected 1\n", done);
}

/* ---- tick phases --------------------------------------------------------------------------- */

static DlgWindow FakeFindItemDialog(void *) { return World.tick >= 3 && World.has_dialog ? FakeDialog : nullptr; }
static DlgWindow FakeFindFileType(void *, DlgWindow) { return World.has_type_box ? FakeTypeBox : nullptr; }
static unsigned FakeControlId(void *, DlgWindow) { return 0x47C; }
static void FakeNoFileType(void *) { World.no_type_box++; }
static void FakeLeftOpen(void *, DlgWindow) { World.left_open++; }

static const ItemWatchOps FakeItemOps = { FakeBoxOps, FakeFindItemDialog, FakeFindFileType, FakeControlId,
                                          FakeNoFileType, FakeIsWindow, FakePost, FakeSend, FakeLeftOpen };

/* Runs the item watcher from the current tick up to (not including) the tick given. */
static void RunItemWatch(const ItemWatch *state, const BoxWatch *watch, int until)
{
    for (; World.tick < until; World.tick++) ItemWatchTick(state, watch, &FakeItemOps);
}

static int FirstLogged(unsigned msg, unsigned long long wparam)
{
    for (int i = 0; i < World.logged; i++)
        if (World.log[i].msg == msg && World.log[i].wparam == wparam) return i;
    return -1;
}

START_TEST(TickPhases)
{
    int ticks, tries, n;

    /* the folder dialog waits 30 ticks for its folder and goes on at the 31st */
    ticks = 0;
    for (n = 1; n <= 40 && !FolderWaitTick(&ticks, 0); n++) {}
    ok(n == 31 && !ticks, "the folder wait went on at tick %d (count %d), expected 31 (0)\n", n, ticks);
    ticks = 0;
    for (n = 1; n <= 40 && !FolderWaitTick(&ticks, n == 4); n++) {}
    ok(n == 4 && !ticks, "with a folder at tick 4 the wait went on at tick %d (count %d)\n", n, ticks);

    /* its box watch: 31 quiet ticks before a box, 6 after */
    {
        DlgWindow last = nullptr;
        int count = 0, done;
        const BoxWatch watch = { &last, &ticks, &count, 30, 5, nullptr, 0 };
        ResetWorld();
        ticks = 0;
        done = WatchUntilDone(&watch, 64);
        ok(done == 31, "the box watch ended at quiet tick %d, expected 31\n", done);
        ResetWorld();
        World.boxes[20] = Window(0x21);
        last = nullptr, ticks = count = 0;
        done = WatchUntilDone(&watch, 64);
        ok(done == 27, "after a box at tick 21 the watch ended at tick %d, expected 27\n", done);
    }

    /* the long-name hook: settled in the folder for more than 499 ms, or the 60th try */
    static const struct
    {
        int line;
        int same;
        unsigned now, last;
        int tries_before;
        int settled;
    } settle[] = {
        { __LINE__, 1, 1500, 1000, 0, 1 },
        { __LINE__, 1, 1499, 1000, 0, 0 },
        { __LINE__, 1, 0x100, 0xFFFFFF00u, 0, 1 }, /* across the tick count's wrap */
        { __LINE__, 0, 90000, 1000, 0, 0 },
        { __LINE__, 0, 90000, 1000, 58, 0 },
        { __LINE__, 0, 90000, 1000, 59, 1 },
        { __LINE__, 1, 1100, 1000, 59, 1 },
    };
    for (const auto &row : settle)
    {
        tries = row.tries_before;
        n = SettleTick(row.same, row.now, row.last, &tries);
        ok_at(row.line, n == row.settled, "settled %d, expected %d\n", n, row.settled);
        ok_at(row.line, tries == row.tries_before + !(row.same && row.now - row.last > 499), "tries %d\n", tries);
    }

    /* the item watcher: found at tick 3, 25 ticks to settle, Save at the 26th with the count at 26 */
    DlgWindow dialog, last;
    int pressed, count;
    dlg_wchar text[160];
    const BoxWatch watch = { &last, &ticks, &count, 10, 5, text, 160 };
    const ItemWatch plain = { &dialog, &pressed, 0 };

    ResetWorld();
    dialog = last = nullptr, pressed = ticks = count = 0, text[0] = 0;
    RunItemWatch(&plain, &watch, 29);
    ok(dialog == FakeDialog, "dialog %p\n", dialog);
    ok(!pressed && !World.logged, "pressed %d after 25 ticks, %d messages\n", pressed, World.logged);
    RunItemWatch(&plain, &watch, 30);
    n = FirstLogged(DlgWmCommand, DlgIdOk);
    ok(pressed && n == 0 && !World.log[0].sent && World.log[0].window == FakeDialog,
       "Save pressed %d, first message %d\n", pressed, n);
    ok(ticks == 26, "count %d after the press, expected 26\n", ticks);
    /* the next quiet tick ends the watch: the dialog is left open, recorded and cancelled */
    World.tick = 40;
    ItemWatchTick(&plain, &watch, &FakeItemOps);
    ok(World.left_open == 1 && CountLogged(DlgWmCommand, DlgIdCancel) == 1, "left open %d, cancels %d\n",
       World.left_open, CountLogged(DlgWmCommand, DlgIdCancel));

    /* a box raised by the press resets the count: five quiet ticks follow before the sixth ends */
    ResetWorld();
    dialog = last = nullptr, pressed = ticks = count = 0, text[0] = 0;
    World.boxes[30] = Window(0x21);
    RunItemWatch(&plain, &watch, 36);
    ok(count == 1 && !World.left_open, "%d boxes, left open %d before the quiet ticks\n", count, World.left_open);
    RunItemWatch(&plain, &watch, 37);
    ok(World.left_open == 1, "left open %d after six quiet ticks\n", World.left_open);

    /* the file-type switch: selection and its notification are sent before Save is posted */
    ResetWorld();
    const ItemWatch switching = { &dialog, &pressed, 1 };
    dialog = last = nullptr, pressed = ticks = count = 0, text[0] = 0;
    RunItemWatch(&switching, &watch, 30);
    ok(World.logged == 3, "%d messages\n", World.logged);
    if (World.logged == 3)
    {
        ok(World.log[0].window == FakeTypeBox && World.log[0].msg == DlgCbSetCurSel && World.log[0].wparam == 1 &&
           World.log[0].sent, "first message %#x to %p\n", World.log[0].msg, World.log[0].window);
        ok(World.log[1].window == FakeDialog && World.log[1].msg == DlgWmCommand &&
           World.log[1].wparam == ((1ull << 16) | 0x47C) && World.log[1].lparam == (long long)(intptr_t)FakeTypeBox &&
           World.log[1].sent, "notification wparam %#llx lparam %#llx\n", World.log[1].wparam,
           (unsigned long long)World.log[1].lparam);
        ok(World.log[2].msg == DlgWmCommand && World.log[2].wparam == DlgIdOk && !World.log[2].sent,
           "Save: message %#x wparam %llu\n", World.log[2].msg, World.log[2].wparam);
    }

    /* without a file-type box that is reported, and Save is pressed all the same */
    ResetWorld();
    World.has_type_box = 0;
    dialog = last = nullptr, pressed = ticks = count = 0, text[0] = 0;
    RunItemWatch(&switching, &watch, 30);
    ok(World.no_type_box == 1 && pressed && CountLogged(DlgWmCommand, DlgIdOk) == 1, "reported %d, pressed %d\n",
       World.no_type_box, pressed);

    /* a dialog that closed when the watch ends is neither recorded nor cancelled */
    ResetWorld();
    dialog = last = nullptr, pressed = ticks = count = 0, text[0] = 0;
    RunItemWatch(&plain, &watch, 30);
    World.dialog_open = 0;
    RunItemWatch(&plain, &watch, 40);
    ok(!World.left_open && !CountLogged(DlgWmCommand, DlgIdCancel), "left open %d\n", World.left_open);
}

/* ---- long-name fixtures --------------------------------------------------------------------- */

START_TEST(MakeFolder)
{
    static const struct
    {
        int line;
        size_t length, target;
        int levels;
        unsigned letters[4]; /* the first levels */
    } rows[] = {
        { __LINE__, 30, 0, 0, {} },
        { __LINE__, 30, 30, 0, {} },
        { __LINE__, 30, 29, -1, {} },
        { __LINE__, 30, 31, -1, {} },          /* one character of room: no level fits */
        { __LINE__, 30, 32, 1, { 1 } },
        { __LINE__, 30, 71, 1, { 40 } },
        { __LINE__, 30, 72, 2, { 39, 1 } },    /* 40 letters would leave one character */
        { __LINE__, 30, 73, 2, { 40, 1 } },
        { __LINE__, 30, 113, 3, { 40, 39, 1 } },
        { __LINE__, 30, 30 + 615, 15, { 40, 40, 40, 40 } },
        { __LINE__, 30, 30 + 616, -1, {} },    /* beyond 15 levels */
        { __LINE__, 40, 120, 2, { 40, 38 } },
        { __LINE__, 40, 255, 6, { 40, 40, 40, 40 } },
    };
    for (const auto &row : rows)
    {
        unsigned letters[FolderMaxLevels] = {};
        int levels = PlanFolderLevels(row.length, row.target, letters);
        size_t length = row.length;

        ok_at(row.line, levels == row.levels, "%d levels, expected %d\n", levels, row.levels);
        if (levels != row.levels || levels <= 0) continue;
        for (int i = 0; i < levels; i++)
        {
            ok_at(row.line, letters[i] >= 1 && letters[i] <= 40, "level %d has %u letters\n", i, letters[i]);
            if (i < 4) ok_at(row.line, letters[i] == row.letters[i], "level %d: %u letters, expected %u\n", i,
                             letters[i], row.letters[i]);
            length += 1 + letters[i];
        }
        ok_at(row.line, length == row.target, "length %zu, expected %zu\n", length, row.target);
    }
}

START_TEST(MakeTyped)
{
    static const dlg_wchar folder[] = W("C:\\t\\r3q-ln-5-0"); /* 15 characters */
    static const dlg_wchar temp[] = W("C:\\t\\");           /* 5 */
    static const dlg_wchar kana3[] = { 'C', ':', '\\', 't', '\\', 'r', '3', 'q', '-', 'l', 'n', '-', '5', '-', '0',
                                       '\\', 0x3042, 0x3042, 0x3042, 0 };
    static const struct
    {
        int line;
        unsigned kind, t;
        const dlg_wchar *folder;
        size_t length; /* 0: refused */
        const dlg_wchar *prefix;
        dlg_wchar fill;
        const dlg_wchar *exact;
    } rows[] = {
        { __LINE__, TypedRelative, 50, folder, 34, W(""), 'a', nullptr },
        { __LINE__, TypedRelative, 17, folder, 1, W(""), 'a', nullptr },
        { __LINE__, TypedRelative, 16, folder, 0, nullptr, 0, nullptr },   /* no letter left */
        { __LINE__, TypedRelative, 10, folder, 0, nullptr, 0, nullptr },   /* shorter than the folder */
        { __LINE__, TypedAbsolute, 50, folder, 50, W("C:\\t\\r3q-ln-5-0\\"), 'a', nullptr },
        { __LINE__, TypedAbsolute, 16, folder, 0, nullptr, 0, nullptr },
        { __LINE__, TypedMissingFolder, 50, folder, 50, W("C:\\t\\r3q-missing\\"), 'a', nullptr },
        { __LINE__, TypedMissingFolder, 18, folder, 18, W("C:\\t\\r3q-missing\\"), 'a', nullptr },
        { __LINE__, TypedMissingFolder, 17, folder, 0, nullptr, 0, nullptr },
        { __LINE__, TypedMulti, 20, folder, 26, nullptr, 0, W("\"aaaaaaaaaaaaaaaaaaaa\" \"b\"") },
        { __LINE__, TypedMulti, 0, folder, 0, nullptr, 0, nullptr },
        { __LINE__, TypedLeaf, 7, folder, 7, nullptr, 0, W("aaaaaaa") },
        { __LINE__, TypedLeaf, 0, folder, 0, nullptr, 0, nullptr },
        { __LINE__, TypedKana, 3, folder, 19, nullptr, 0, kana3 },
        { __LINE__, TypedKana, 0, folder, 0, nullptr, 0, nullptr },
        { __LINE__, TypedDriveRoot, 13, folder, 13, nullptr, 0, W("C:\\r3qabs.r3q") },
        { __LINE__, TypedDriveRoot, 13, W("D:\\x"), 13, nullptr, 0, W("D:\\r3qabs.r3q") },
        { __LINE__, TypedDriveRoot, 13, W(""), 0, nullptr, 0, nullptr },
        { __LINE__, 7, 13, folder, 0, nullptr, 0, nullptr },
    };
    for (const auto &row : rows)
    {
        size_t length = TypedLength(row.kind, row.t, DlgLength(row.folder), DlgLength(temp));
        dlg_wchar *text;

        ok_at(row.line, length == row.length, "length %zu, expected %zu\n", length, row.length);
        if (!length || length != row.length) continue;
        /* exactly the room it asked for, so that a write past it is caught */
        text = (dlg_wchar *)malloc((length + 1) * sizeof(dlg_wchar));
        FillTyped(row.kind, row.t, row.folder, temp, text);
        ok_at(row.line, DlgLength(text) == length, "text of %zu characters\n", DlgLength(text));
        if (row.exact)
            ok_at(row.line, !DlgCompare(text, row.exact), "text %s\n", kelp_dbgstr_w(text));
        else
        {
            size_t p = DlgLength(row.prefix), i;
            ok_at(row.line, !memcmp(text, row.prefix, p * sizeof(dlg_wchar)), "text %s\n", kelp_dbgstr_w(text));
            for (i = p; i < length && text[i] == row.fill; i++) {}
            ok_at(row.line, i == length, "not a letter at %zu of %s\n", i, kelp_dbgstr_w(text));
        }
        free(text);
    }

    /* a relative name makes a full path of exactly t characters */
    ok(DlgLength(folder) + 1 + TypedLength(TypedRelative, 258, DlgLength(folder), 5) == 258, "relative path length\n");
}

START_TEST(MaxFile)
{
    static const size_t folder = 40;
    static const struct
    {
        int line;
        int row;
        long max_file;
        size_t expected;
    } rows[] = {
        { __LINE__, 18, 101, 100 }, { __LINE__, 19, 100, 100 }, { __LINE__, 20, 105, 104 },
        { __LINE__, 21, 104, 104 }, { __LINE__, 23, 101, 100 }, { __LINE__, 24, 100, 100 },
        { __LINE__, 25, 105, 104 }, { __LINE__, 26, 104, 104 }, { __LINE__, 29, 82, 40 },
        { __LINE__, 12, 40000, 259 }, { __LINE__, 14, 100, 200 }, { __LINE__, 22, 40, 20 },
    };
    for (const auto &row : rows)
    {
        const LongNameCase *entry = &ClassicCases[row.row];
        long max_file = CaseMaxFile(entry, folder);
        size_t expected = ClassicExpectedLength(entry);
        ok_at(row.line, max_file == row.max_file, "%s: nMaxFile %ld, expected %ld\n", entry->pszName, max_file,
              row.max_file);
        ok_at(row.line, expected == row.expected, "%s: L %zu, expected %zu\n", entry->pszName, expected, row.expected);
    }

    /* the 40 hiragana of row 29 fit the buffer in characters, not in 2-byte characters */
    {
        const LongNameCase *kana = &ClassicCases[29];
        size_t typed = TypedLength(kana->TypedKind, kana->cchTyped, folder, 5);
        long max_file = CaseMaxFile(kana, folder);
        ok(typed + 1 <= (size_t)max_file && typed + kana->cchTyped + 1 > (size_t)max_file,
           "%zu characters (%zu bytes) against %ld\n", typed, typed + kana->cchTyped, max_file);
    }

    /* the item cases: L = t plus the extension and its dot */
    ok(ItemExpectedLength(&ItemCases[5]) == 262, "item-defext-258: L %zu\n", ItemExpectedLength(&ItemCases[5]));
    ok(ItemExpectedLength(&ItemCases[0]) == 250, "item-250: L %zu\n", ItemExpectedLength(&ItemCases[0]));

    /* the multi-selection pair of row 22 needs 27 characters of a buffer of 40 */
    ok(TypedLength(TypedMulti, ClassicCases[22].cchTyped, folder, 5) == 26, "multi length\n");
}

/* ---- strings --------------------------------------------------------------------------------- */

START_TEST(Strings)
{
    dlg_wchar ext[4], filter[FilterChars], base[64], small[12];
    char ansi[FilterAnsiBytes];
    int bytes;

    static const struct
    {
        int line;
        unsigned long sum;
        const dlg_wchar *expected;
    } extensions[] = {
        { __LINE__, 0, W("000") }, { __LINE__, 0xFFF, W("fff") }, { __LINE__, 0x1000, W("000") },
        { __LINE__, 0x12345, W("345") }, { __LINE__, 0xABC, W("abc") }, { __LINE__, 0x7, W("007") },
    };
    for (const auto &row : extensions)
    {
        FormatExtension(row.sum, ext);
        ok_at(row.line, !DlgCompare(ext, row.expected), "%s\n", kelp_dbgstr_w(ext));
    }

    /* the filter: two texts, each with its NUL, and the closing NUL: 19 characters */
    static const dlg_wchar expected_filter[FilterChars] = { 'P', 'r', 'o', 'b', 'e', ' ', 'f', 'i', 'l', 'e',
                                                            's', 0, '*', '.', 'a', 'b', 'c', 0, 0 };
    FormatExtension(0xABC, ext);
    memset(filter, 0xFF, sizeof(filter));
    BuildProbeFilter(ext, filter);
    ok(!memcmp(filter, expected_filter, sizeof(filter)), "filter %s\n", kelp_dbgstr_wn(filter, FilterChars));

    /* its ANSI form keeps all 19 (a length of -1 would stop at the first NUL) */
    memset(ansi, 0x7F, sizeof(ansi));
    bytes = ProbeFilterToAnsi(filter, ansi);
    ok(bytes == FilterChars, "%d bytes\n", bytes);
    ok(!memcmp(ansi, "Probe files\0*.abc\0", FilterChars), "ANSI filter %s\n", kelp_dbgstr_an(ansi, FilterChars));
    ok(ansi[FilterChars] == 0x7F, "byte %d written\n", FilterChars);
    ok(WideCharToMultiByte(CP_ACP, 0, filter, -1, ansi, sizeof(ansi), NULL, NULL) == 12, "-1 converts 12\n");

    /* B: one backslash between the temporary folder and the name */
    static const struct
    {
        int line;
        const dlg_wchar *temp;
        unsigned long tick;
        size_t cch;
        const dlg_wchar *expected;
    } bases[] = {
        { __LINE__, W("C:\\T\\"), 42, 64, W("C:\\T\\r3q-ln-42") },
        { __LINE__, W("C:\\T"), 42, 64, W("C:\\T\\r3q-ln-42") },
        { __LINE__, W("C:\\T\\"), 0, 64, W("C:\\T\\r3q-ln-0") },
        { __LINE__, W("C:\\T\\"), 4294967295ul, 64, W("C:\\T\\r3q-ln-4294967295") },
        { __LINE__, W("C:\\T\\"), 42, 8, W("C:\\T\\r3") }, /* cut to 7 characters */
    };
    for (const auto &row : bases)
    {
        FormatLongNameBase(row.temp, row.tick, base, row.cch);
        ok_at(row.line, !DlgCompare(base, row.expected), "%s\n", kelp_dbgstr_w(base));
    }

    /* one case named on the command line: the whole rest after the name and its blank */
    static const struct
    {
        int line;
        const char *command_line;
        const char *rest;
        int index;
    } singles[] = {
        { __LINE__, "comdlg32_tests.exe SaveDialogLongName save-260", "save-260", 4 },
        { __LINE__, "\"C:\\b\\comdlg32_tests.exe\" SaveDialogLongName save-abs-short-in-long-folder",
          "save-abs-short-in-long-folder", 31 },
        { __LINE__, "comdlg32_tests.exe SaveDialogLongName save-leaf-255", "save-leaf-255", 0 },
        { __LINE__, "comdlg32_tests.exe SaveDialogLongName", nullptr, -1 },
        { __LINE__, "comdlg32_tests.exe SaveDialogLongName ", "", -1 },
        { __LINE__, "comdlg32_tests.exe SaveDialogLongName save-26", "save-26", -1 },
        { __LINE__, "comdlg32_tests.exe SaveDialogLongName SAVE-260", "SAVE-260", -1 },
        { __LINE__, "comdlg32_tests.exe SaveDialogLongName save-260 ", "save-260 ", -1 },
    };
    for (const auto &row : singles)
    {
        const char *rest = FindSingleCaseName(row.command_line);
        ok_at(row.line, row.rest ? rest && !strcmp(rest, row.rest) : !rest, "rest %s\n", kelp_dbgstr_a(rest));
        if (rest) ok_at(row.line, FindClassicCase(rest) == row.index, "case %d\n", FindClassicCase(rest));
    }

    /* bounded copies keep 259 characters and a NUL; appends stay in the bound */
    {
        dlg_wchar long_text[301], path[DlgPathChars + 1];
        for (int i = 0; i < 300; i++) long_text[i] = 'x';
        long_text[300] = 0;
        path[DlgPathChars] = 'z';
        CopyBounded(path, DlgPathChars, long_text);
        ok(DlgLength(path) == 259 && path[DlgPathChars] == 'z', "copied %zu\n", DlgLength(path));
        CopyBounded(small, 12, W("abc"));
        AppendBounded(small, 12, W("defghijklmnop"));
        ok(!DlgCompare(small, W("abcdefghijk")), "%s\n", kelp_dbgstr_w(small));
        AppendBounded(small, 12, W("q"));
        ok(!DlgCompare(small, W("abcdefghijk")), "%s\n", kelp_dbgstr_w(small));
    }

    /* what _vsnwprintf gave, as the safe-string formatting reports it */
    static const struct
    {
        int line;
        int written;
        long result;
        size_t length;
    } printfs[] = {
        { __LINE__, 5, 0, 5 },
        { __LINE__, 11, 0, 11 },
        { __LINE__, 12, DlgStrsafeInsufficientBuffer, 11 }, /* exactly the buffer: no room for the NUL */
        { __LINE__, -1, DlgStrsafeInsufficientBuffer, 11 },
    };
    for (const auto &row : printfs)
    {
        for (int i = 0; i < 12; i++) small[i] = 'y';
        long result = FinishCchPrintf(small, 12, row.written);
        ok_at(row.line, result == row.result, "result 0x%08lx\n", (unsigned long)result);
        ok_at(row.line, DlgLength(small) == row.length, "length %zu\n", DlgLength(small));
    }
}

/* ---- the driver ------------------------------------------------------------------------------ */

/* The posts that the driver made, the key strokes and commands alone. */
static int CountPosted(DlgWindow window, unsigned msg)
{
    int n = 0;
    for (int i = 0; i < World.logged; i++)
        if (!World.log[i].sent && World.log[i].window == window && World.log[i].msg == msg) n++;
    return n;
}

/* The characters sent to the name box, in order, each with lParam 1. */
static void SentText(dlg_wchar *out, size_t cch, int *all_one)
{
    size_t n = 0;
    *all_one = 1;
    for (int i = 0; i < World.logged && n + 1 < cch; i++)
        if (World.log[i].sent && World.log[i].msg == DlgWmChar)
        {
            out[n++] = (dlg_wchar)World.log[i].wparam;
            if (World.log[i].lparam != 1) *all_one = 0;
        }
    out[n] = 0;
}

START_TEST(Driver)
{
    dlg_wchar failure[DriverFailureChars], sent[64];
    unsigned code;
    int all_one;

    /* the open script: the subfolder is opened by name, then the file picked in it */
    ResetWorld();
    World.folder_follows = 1;
    World.dialog_from = 1000;
    code = RunDriver(OpenSteps, &FakeDriverOps, failure);
    SentText(sent, 64, &all_one);
    ok(code == 0 && !failure[0], "open: exit %u, failure %s\n", code, kelp_dbgstr_w(failure));
    ok(!DlgCompare(sent, W("subgamma.txt")) && all_one, "open: typed %s\n", kelp_dbgstr_w(sent));
    ok(CountPosted(FakeEdit, DlgWmKeyDown) == 2 && !CountLogged(DlgWmCommand, DlgIdCancel) && !World.cancels,
       "open: %d Enters, %d cancels\n", CountPosted(FakeEdit, DlgWmKeyDown), CountLogged(DlgWmCommand, DlgIdCancel));
    /* each key: down and character with the scan code and a count of 1, up with its flags */
    ok(World.log[3].msg == DlgWmKeyDown && World.log[3].wparam == DlgVkReturn && World.log[3].lparam == 0x1C0001 &&
       World.log[4].msg == DlgWmChar && !World.log[4].sent && World.log[4].lparam == 0x1C0001 &&
       World.log[5].msg == DlgWmKeyUp && World.log[5].lparam == 0xC01C0001ll,
       "Enter: %#x %#llx, %#x %#llx, %#x %#llx\n", World.log[3].msg, (unsigned long long)World.log[3].lparam,
       World.log[4].msg, (unsigned long long)World.log[4].lparam, World.log[5].msg,
       (unsigned long long)World.log[5].lparam);
    ok(KeyDownParam(0x01) == 0x10001 && KeyUpParam(0x01) == 0xC0010001ll, "Escape: %#llx %#llx\n",
       (unsigned long long)KeyDownParam(1), (unsigned long long)KeyUpParam(1));

    /* every fixed script runs to its end on a dialog that follows it */
    static const struct
    {
        int line;
        const DriverStep *steps;
        const dlg_wchar *typed;
        int enters, escapes;
    } scripts[] = {
        { __LINE__, OpenSteps, W("subgamma.txt"), 2, 0 },
        { __LINE__, CancelSteps, W(""), 0, 1 },
        { __LINE__, SaveSteps, W("typed.txt"), 1, 0 },
        { __LINE__, SaveInSubfolderSteps, W("subinside.txt"), 2, 0 },
    };
    for (const auto &row : scripts)
    {
        ResetWorld();
        World.folder_follows = 1;
        code = RunDriver(row.steps, &FakeDriverOps, failure);
        SentText(sent, 64, &all_one);
        ok_at(row.line, code == 0 && !failure[0], "exit %u, failure %s\n", code, kelp_dbgstr_w(failure));
        ok_at(row.line, !DlgCompare(sent, row.typed) && all_one, "typed %s\n", kelp_dbgstr_w(sent));
        ok_at(row.line, CountLogged(DlgWmKeyDown, DlgVkReturn) == row.enters &&
                            CountLogged(DlgWmKeyDown, DlgVkEscape) == row.escapes && !World.dialog_open,
              "%d Enters, %d Escapes, open %d\n", CountLogged(DlgWmKeyDown, DlgVkReturn),
              CountLogged(DlgWmKeyDown, DlgVkEscape), World.dialog_open);
        ok_at(row.line, !CountLogged(DlgWmCommand, DlgIdCancel) && !World.cancels, "cancelled\n");
    }

    /* the cancel script: Escape, and the script ends */
    ResetWorld();
    code = RunDriver(CancelSteps, &FakeDriverOps, failure);
    ok(code == 0 && !failure[0] && CountPosted(FakeEdit, DlgWmKeyDown) == 1 && World.log[0].wparam == DlgVkEscape,
       "cancel: exit %u, failure %s\n", code, kelp_dbgstr_w(failure));

    /* an extension case's script types its name and presses Enter */
    ResetWorld();
    DriverStep steps[4];
    BuildCaseScript(W("x.itemdlgreg"), steps);
    code = RunDriver(steps, &FakeDriverOps, failure);
    SentText(sent, 64, &all_one);
    ok(code == 0 && !DlgCompare(sent, W("x.itemdlgreg")), "case: exit %u, typed %s\n", code, kelp_dbgstr_w(sent));

    /* a script that ends at once posts nothing while the dialog closes */
    static const DriverStep only_end[] = { { StepEnd, nullptr } };
    ResetWorld();
    World.stop_at = 3000;
    code = RunDriver(only_end, &FakeDriverOps, failure);
    ok(code == 0 && !failure[0] && !World.logged && !World.cancels, "empty script: exit %u, %d messages, %d cancels\n",
       code, World.logged, World.cancels);

    /* a dialog that stays open after the script is cancelled every 5 s, for 30 s at the most */
    ResetWorld();
    code = RunDriver(only_end, &FakeDriverOps, failure);
    ok(code == 1 && !DlgCompare(failure, W("the dialog stayed open after the script")), "exit %u, failure %s\n", code,
       kelp_dbgstr_w(failure));
    ok(World.cancels == 6 && World.clock <= 30300, "%d cancels by %u ms\n", World.cancels, World.clock);
    ResetWorld();
    World.cancel_closes = 1;
    World.ignores_keys = 1; /* Enter does not close it */
    code = RunDriver(SaveSteps, &FakeDriverOps, failure);
    ok(code == 1 && World.cancels == 1 && World.clock <= 5300, "exit %u, %d cancels by %u ms\n", code, World.cancels,
       World.clock);

    /* a cancel that the dialog ignores after a failure is repeated for every dialog of the thread,
     * and the failure keeps its cause */
    static const DriverStep wait_elsewhere[] = { { StepWaitFolder, W("sub") }, { StepEnd, nullptr } };
    ResetWorld();
    World.ignores_keys = 1;
    World.cancel_closes = 1;
    code = RunDriver(wait_elsewhere, &FakeDriverOps, failure);
    ok(code == 1 && !DlgCompare(failure, W("the dialog is not in the folder 'sub' after 30 s")), "exit %u, failure %s\n",
       code, kelp_dbgstr_w(failure));
    ok(CountLogged(DlgWmCommand, DlgIdCancel) == 1 && World.cancels == 1 && World.clock <= 35300,
       "%d cancels posted, %d of the thread, by %u ms\n", CountLogged(DlgWmCommand, DlgIdCancel), World.cancels,
       World.clock);

    /* the failures: each cancels what it found, or every dialog of the thread */
    static const DriverStep wait_sub[] = { { StepWaitFolder, W("sub") }, { StepEnter, nullptr }, { StepEnd, nullptr } };
    static const DriverStep wait_empty[] = { { StepWaitNameEmpty, nullptr }, { StepEnter, nullptr }, { StepEnd, nullptr } };
    static const DriverStep unknown[] = { { 7, nullptr }, { StepEnd, nullptr } };
    static const DriverStep type_twice[] = { { StepType, W("a") }, { StepEnter, nullptr }, { StepType, W("b") },
                                             { StepEnd, nullptr } };
    static const struct
    {
        int line;
        const DriverStep *steps;
        int has_dialog, has_edit, edit_lost, name_sticks;
        unsigned stop_at;
        unsigned code;
        const dlg_wchar *failure;
        int posted_cancels, cancel_alls;
        unsigned ends_by; /* the fake clock when the driver ended, at most */
    } failures[] = {
        /* no dialog to drive: every dialog of the thread is cancelled every 5 s for 30 s, or
         * until the dialog call returns */
        { __LINE__, OpenSteps, 0, 1, 0, 0, 0, 1, W("no dialog after 60 s"), 0, 6, 90000 },
        { __LINE__, OpenSteps, 1, 0, 0, 0, 0, 1, W("no dialog after 60 s"), 0, 6, 90000 }, /* no name box */
        { __LINE__, OpenSteps, 0, 1, 0, 0, 70000, 1, W("no dialog after 60 s"), 0, 2, 70000 },
        { __LINE__, wait_sub, 1, 1, 0, 0, 0, 1, W("the dialog is not in the folder 'sub' after 30 s"), 1, 0, 30050 },
        { __LINE__, wait_empty, 1, 1, 0, 1, 0, 1, W("the file name box keeps its text"), 1, 0, 5050 },
        { __LINE__, type_twice, 1, 1, 1, 0, 0, 1, W("no file name box"), 1, 0, 200 }, /* gone after Enter */
        { __LINE__, unknown, 1, 1, 0, 0, 0, 1, W(""), 1, 0, 0 },
        /* told to stop: nothing more is posted, and the cause is named */
        { __LINE__, OpenSteps, 0, 1, 0, 0, 1000, 1, W("the dialog closed before the script ended"), 0, 0, 1000 },
        { __LINE__, wait_sub, 1, 1, 0, 0, 2000, 1, W("the dialog closed before the script ended"), 0, 0, 2000 },
        { __LINE__, wait_empty, 1, 1, 0, 1, 700, 1, W("the dialog closed before the script ended"), 0, 0, 700 },
        /* told to stop after the last key: the script has ended */
        { __LINE__, CancelSteps, 1, 1, 0, 0, 100, 0, W(""), 0, 0, 200 },
    };
    for (const auto &row : failures)
    {
        ResetWorld();
        World.has_dialog = row.has_dialog;
        World.has_edit = row.has_edit;
        World.edit_lost_after_enter = row.edit_lost;
        World.name_sticks = row.name_sticks;
        World.stop_at = row.stop_at;
        if (row.name_sticks) World.typed_length = 3;
        code = RunDriver(row.steps, &FakeDriverOps, failure);
        ok_at(row.line, code == row.code, "exit %u, expected %u\n", code, row.code);
        ok_at(row.line, !DlgCompare(failure, row.failure), "failure %s\n", kelp_dbgstr_w(failure));
        ok_at(row.line, CountPosted(FakeDialog, DlgWmCommand) == row.posted_cancels &&
                            CountLogged(DlgWmCommand, DlgIdCancel) == row.posted_cancels,
              "%d cancels posted, expected %d\n", CountLogged(DlgWmCommand, DlgIdCancel), row.posted_cancels);
        ok_at(row.line, World.cancels == row.cancel_alls, "%d dialogs-of-the-thread cancels\n", World.cancels);
        ok_at(row.line, World.clock <= row.ends_by, "ended at %u ms\n", World.clock);
    }

    /* a folder text too long for the message is cut at 255 characters */
    {
        static dlg_wchar long_name[301];
        for (int i = 0; i < 300; i++) long_name[i] = 'f';
        const DriverStep wait_long[] = { { StepWaitFolder, long_name }, { StepEnd, nullptr } };
        ResetWorld();
        code = RunDriver(wait_long, &FakeDriverOps, failure);
        ok(code == 1 && DlgLength(failure) == DriverFailureChars - 1, "exit %u, failure of %zu characters\n", code,
           DlgLength(failure));
    }
}

/* ---- compares ---------------------------------------------------------------------------------- */

START_TEST(Compares)
{
    static const struct
    {
        int line;
        const dlg_wchar *path, *expected;
        int matches;
    } leaves[] = {
        { __LINE__, W("C:\\T\\sjtest.txt"), W("sjtest.txt"), 1 },
        { __LINE__, W("C:\\T\\sjtest.TXT"), W("sjtest.txt"), 0 }, /* case-sensitive */
        { __LINE__, W("C:\\T\\sjtest.txt.txt"), W("sjtest.txt"), 0 },
        { __LINE__, W("C:\\a\\b\\sjtest"), W("sjtest"), 1 },        /* after the last backslash */
        { __LINE__, W("sjtest.txt"), W("sjtest.txt"), 0 },          /* no backslash: a mismatch */
        { __LINE__, W(""), W(""), 0 },
    };
    for (const auto &row : leaves)
        ok_at(row.line, LeafMatches(row.path, row.expected) == row.matches, "%s against %s\n",
              kelp_dbgstr_w(row.path), kelp_dbgstr_w(row.expected));

    static const struct
    {
        int line;
        const dlg_wchar *path, *long_form;
        unsigned long got;
        const dlg_wchar *expected;
    } folders[] = {
        { __LINE__, W("C:\\"), W("C:\\"), 3, W("C:\\") },                  /* a drive root keeps it */
        { __LINE__, W("C:\\PROGRA~1\\"), W("C:\\Program Files\\"), 17, W("C:\\Program Files") },
        { __LINE__, W("C:\\x\\"), W("junk"), 0, W("C:\\x") },              /* no long form */
        { __LINE__, W("C:\\x\\"), W("junk"), 260, W("C:\\x") },            /* too long for the buffer */
        { __LINE__, W("C:\\a\\"), W("C:\\a\\"), 5, W("C:\\a") },
        { __LINE__, W("C:\\a"), W("C:\\a"), 4, W("C:\\a") },
        { __LINE__, W("\\\\s\\"), W("\\\\s\\"), 4, W("\\\\s") },
    };
    for (const auto &row : folders)
    {
        dlg_wchar out[DlgPathChars];
        FolderForCompare(row.path, row.long_form, row.got, out);
        ok_at(row.line, !DlgCompare(out, row.expected), "%s\n", kelp_dbgstr_w(out));
    }

    static const struct
    {
        int line;
        unsigned start, end;
        int length, selected;
    } selections[] = {
        { __LINE__, 0, 5, 5, 1 },
        { __LINE__, 1, 0, 5, 0 }, /* the presets: the message was not handled */
        { __LINE__, 0, 0, 0, 0 },
        { __LINE__, 0, 4, 5, 0 },
        { __LINE__, 2, 5, 5, 0 },
        { __LINE__, 0, 6, 5, 0 },
    };
    for (const auto &row : selections)
        ok_at(row.line, IsWholeSelection(row.start, row.end, row.length) == row.selected, "%u-%u of %d\n", row.start,
              row.end, row.length);

    static const struct
    {
        int line;
        unsigned hr;
        int same;
    } compares[] = {
        { __LINE__, 0, 1 }, { __LINE__, 1, 0 }, { __LINE__, 0x10000, 1 }, { __LINE__, 0x80004005u, 0 },
        { __LINE__, 0xFFFF, 0 }, { __LINE__, 0x80000000u, 0 },
    };
    for (const auto &row : compares)
        ok_at(row.line, IsSameCompareResult((int)row.hr) == row.same, "0x%08x\n", row.hr);
}

/* ---- the print dialog ----------------------------------------------------------------------------- */

START_TEST(PrintDlg)
{
    static const struct
    {
        int line;
        int dc, may_skip, result;
        unsigned long error;
        int has_dc;
        PrintBranch branch;
        int first_ok, error_ok;
    } rows[] = {
        /* PD_RETURNDEFAULT alone */
        { __LINE__, 0, 1, 0, 0x1008, 0, PrintNoDefault, 1, 1 },
        { __LINE__, 0, 1, 1, 0, 0, PrintSucceeded, 1, 1 },
        { __LINE__, 0, 1, 1, 0x100A, 0, PrintSucceeded, 1, 0 },
        { __LINE__, 0, 1, 0, 0x100A, 0, PrintFailed, 0, 0 },
        /* with PD_RETURNDC, where no printer skips */
        { __LINE__, 1, 1, 0, 0x1008, 0, PrintNoDefault, 1, 1 },
        { __LINE__, 1, 1, 1, 0, 1, PrintSucceeded, 1, 1 },
        { __LINE__, 1, 1, 1, 0, 0, PrintSucceeded, 0, 1 },
        { __LINE__, 1, 1, 1, 2, 1, PrintSucceeded, 1, 0 },
        { __LINE__, 1, 1, 0, 0x100A, 0, PrintFailed, 1, 1 },
        { __LINE__, 1, 1, 0, 0x100A, 1, PrintFailed, 0, 1 },
        { __LINE__, 1, 1, 0, 0, 0, PrintFailed, 1, 0 },
        /* with PD_RETURNDC after a printer was found: no skip */
        { __LINE__, 1, 0, 0, 0x1008, 0, PrintFailed, 1, 0 },
        { __LINE__, 1, 0, 1, 0, 1, PrintSucceeded, 1, 1 },
    };
    for (const auto &row : rows)
    {
        PrintVerdict v = row.dc ? JudgePrintDc(row.may_skip, row.result, row.error, row.has_dc)
                                : JudgePrintDefault(row.result, row.error);
        ok_at(row.line, v.branch == row.branch && v.first_ok == row.first_ok && v.error_ok == row.error_ok,
              "branch %d, checks %d %d\n", v.branch, v.first_ok, v.error_ok);
    }
}
