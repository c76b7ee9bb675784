/*
 * dialog_rules.cpp - the platform-free rules of comdlg32_tests (see dialog_rules.h): the tables
 * of cases and scripts, the item dialog's driver, the watchers and tick phases, the long-name
 * fixtures and the compares.
 */
#include <stdint.h>
#include <string.h>

#include "dialog_rules.h"

/* ---- texts ----------------------------------------------------------------------------------- */

size_t DlgLength(const dlg_wchar *text)
{
    // Counts units before the terminator, so text must be non-null and terminated; an empty string
    // gives 0.
    size_t n = 0;
    while (text[n]) n++;
    return n;
}

void CopyBounded(dlg_wchar *dst, size_t cch, const dlg_wchar *src)
{
    // Copies at most cch - 1 units and always terminates, so a long source is cut without a sign:
    // with cch 4, "abcdef" becomes "abc". With cch 0 nothing is written, not even the terminator.
    size_t n = 0;
    if (!cch) return;
    while (n + 1 < cch && src[n])
    {
        dst[n] = src[n];
        n++;
    }
    dst[n] = 0;
}

void AppendBounded(dlg_wchar *dst, size_t cch, const dlg_wchar *src)
{
    // The search for the end stops at cch, so a buffer with no terminator inside its bounds is
    // left as it is. With cch 8 and "abcde" in place, CopyBounded gets room for 3: two more units
    // and the terminator.
    size_t at = 0;
    while (at < cch && dst[at]) at++;
    if (at < cch) CopyBounded(dst + at, cch - at, src);
}

int DlgCompare(const dlg_wchar *a, const dlg_wchar *b)
{
    // An ordinal compare by code unit, with no locale or case folding: "x.TXT" and "x.txt" differ.
    // As with strcmp, only the sign or zero of the result matters.
    while (*a && *a == *b)
    {
        a++;
        b++;
    }
    return (int)*a - (int)*b;
}

long FinishCchPrintf(dlg_wchar *buffer, size_t cch, int written)
{
    // With no room at all there is no place for a terminator, and cch - 1 below would wrap.
    if (!cch) return DlgStrsafeInsufficientBuffer;
    // A negative count and one that leaves no space for the terminator both mean truncation. With
    // cch 10, written 9 fits, while written 10 is cut to 9 units and reported.
    if (written < 0 || (size_t)written >= cch)
    {
        buffer[cch - 1] = 0;
        return DlgStrsafeInsufficientBuffer;
    }
    buffer[written] = 0;
    return 0;
}

/* ---- the item dialog's scripts and extension cases -------------------------------------------- */

const DriverStep OpenSteps[] = {
    { StepWaitFolder, DLG_TEXT("") }, { StepType, DLG_TEXT("sub") }, { StepEnter, nullptr },
    { StepWaitFolder, DLG_TEXT("sub") }, { StepWaitNameEmpty, nullptr }, { StepType, DLG_TEXT("gamma.txt") },
    { StepEnter, nullptr }, { StepEnd, nullptr },
};
const DriverStep CancelSteps[] = {
    { StepWaitFolder, DLG_TEXT("") }, { StepEscape, nullptr }, { StepEnd, nullptr },
};
const DriverStep SaveSteps[] = {
    { StepWaitFolder, DLG_TEXT("") }, { StepType, DLG_TEXT("typed.txt") }, { StepEnter, nullptr },
    { StepEnd, nullptr },
};
// Entering "sub" changes the folder and keeps the dialog open. The two waits stand between that
// and the next name because typing only adds to the box: text left in it would mix with
// "inside.txt".
const DriverStep SaveInSubfolderSteps[] = {
    { StepWaitFolder, DLG_TEXT("") }, { StepType, DLG_TEXT("sub") }, { StepEnter, nullptr },
    { StepWaitFolder, DLG_TEXT("sub") }, { StepWaitNameEmpty, nullptr }, { StepType, DLG_TEXT("inside.txt") },
    { StepEnter, nullptr }, { StepEnd, nullptr },
};

#define HTM DLG_TEXT("*.htm;*.html")
#define WT1 DLG_TEXT("*.wt1")
#define WT12 DLG_TEXT("*.wt1;*.wt2")
#define ALL DLG_TEXT("*.*")
#define TXT DLG_TEXT("*.txt")
// Each row is filter, default extension, typed name, expected name. With a default set, a specific
// filter decides what is added: "x" under *.wt1 with "wte" becomes "x.wt1", and a two-pattern
// filter adds its first pattern. Under *.* the default itself is added, giving "x.wte". Without a
// default the name stays as typed.
const ItemDialogCase ItemDialogCases[ItemDialogCaseCount] = {
    { HTM, nullptr, DLG_TEXT("page.html"), DLG_TEXT("page.html") },
    { HTM, nullptr, DLG_TEXT("page"), DLG_TEXT("page") },
    { HTM, DLG_TEXT("htm"), DLG_TEXT("page.html"), DLG_TEXT("page.html") },
    { HTM, DLG_TEXT("htm"), DLG_TEXT("page"), DLG_TEXT("page.htm") },
    { TXT, nullptr, DLG_TEXT("photo.png"), DLG_TEXT("photo.png") },
    { TXT, nullptr, DLG_TEXT("noext"), DLG_TEXT("noext") },
    { TXT, DLG_TEXT("txt"), DLG_TEXT("x"), DLG_TEXT("x.txt") },
    { nullptr, DLG_TEXT("txt"), DLG_TEXT("x.TXT"), DLG_TEXT("x.TXT") },
    { nullptr, DLG_TEXT("txt"), DLG_TEXT("x."), DLG_TEXT("x..txt") },
    { nullptr, DLG_TEXT("wte"), DLG_TEXT("x.itemdlgreg"), DLG_TEXT("x.itemdlgreg") },
    { nullptr, DLG_TEXT("wte"), DLG_TEXT("x.itemdlgnone"), DLG_TEXT("x.itemdlgnone.wte") },
    { WT1, nullptr, DLG_TEXT("x.itemdlgnone"), DLG_TEXT("x.itemdlgnone") },
    { WT1, DLG_TEXT("wte"), DLG_TEXT("x"), DLG_TEXT("x.wt1") },
    { WT1, DLG_TEXT("wte"), DLG_TEXT("x.wte"), DLG_TEXT("x.wte.wt1") },
    { WT1, DLG_TEXT("wte"), DLG_TEXT("x.itemdlgreg"), DLG_TEXT("x.itemdlgreg") },
    { WT12, DLG_TEXT("wte"), DLG_TEXT("x"), DLG_TEXT("x.wt1") },
    { WT12, DLG_TEXT("wte"), DLG_TEXT("x.wt2"), DLG_TEXT("x.wt2") },
    { ALL, DLG_TEXT("wte"), DLG_TEXT("x"), DLG_TEXT("x.wte") },
    { ALL, DLG_TEXT("wte"), DLG_TEXT("x.itemdlgnone"), DLG_TEXT("x.itemdlgnone") },
};
#undef HTM
#undef WT1
#undef WT12
#undef ALL
#undef TXT

void BuildCaseScript(const dlg_wchar *typed, DriverStep steps[4])
{
    // The script keeps the typed pointer, not a copy, so the text must live until RunDriver is
    // done with the steps.
    steps[0] = { StepWaitFolder, DLG_TEXT("") };
    steps[1] = { StepType, typed };
    steps[2] = { StepEnter, nullptr };
    steps[3] = { StepEnd, nullptr };
}

/* ---- the driver ------------------------------------------------------------------------------ */

long long KeyDownParam(unsigned scan_code)
{
    // The lParam of a key-down message: repeat count 1 in the low word, scan code from bit 16.
    // Scan code 0x1C gives 0x001C0001.
    return (long long)(((scan_code << 16) + 1u) & 0xFFFFFFFFu);
}

long long KeyUpParam(unsigned scan_code)
{
    // Bits 30 and 31 mark a key that was down and is now released: 0x1C gives 0xC01C0001. The
    // arithmetic stays unsigned and is masked to 32 bits, so the wider signed result is not
    // sign-extended to a negative value.
    return (long long)(((scan_code << 16) | 0xC0000001u) & 0xFFFFFFFFu);
}

/* Told to stop: the dialog call has returned, so nothing is posted any more. */
static unsigned Stopped(dlg_wchar *failure)
{
    CopyBounded(failure, DriverFailureChars, DLG_TEXT("the dialog closed before the script ended"));
    return 1;
}

static unsigned Elapsed(const DriverOps *ops, unsigned since)
{
    // Unsigned subtraction stays right when the tick counter wraps: since 0xFFFFFFF0 and now 0x10
    // give 0x20.
    return ops->now(ops->ctx) - since;
}

/* The dialog should close now: the script has ended, or the driver cancelled it. One that stays
 * open (a message box it raised, a key it ignored) would keep Show from returning: every dialog
 * of the thread is cancelled, box included, each time it outlives another 5 seconds, for at most
 * 30 seconds. Gives 1 when it had to. */
static unsigned AwaitClose(const DriverOps *ops, DlgWindow dialog, dlg_wchar *failure)
{
    unsigned code = 0;

    for (int round = 0; round < 6; round++)
    {
        unsigned start = ops->now(ops->ctx);
        // A zero from sleep means the dialog call has returned. That is what is being waited for,
        // so it ends the wait with the code reached so far and is not a failure in itself.
        while (ops->is_window(ops->ctx, dialog) && Elapsed(ops, start) <= 4999)
            if (!ops->sleep(ops->ctx, 50)) return code;
        if (!ops->is_window(ops->ctx, dialog)) return code;
        // An earlier reason is kept: when GiveUp has already written why the script failed, the
        // later news that the dialog stayed open must not hide it.
        if (!failure[0]) CopyBounded(failure, DriverFailureChars, DLG_TEXT("the dialog stayed open after the script"));
        ops->cancel_all(ops->ctx);
        // Having to cancel marks the run as failed even if the dialog closes in the next round.
        code = 1;
    }
    return code;
}

/* Every failure after the dialog was found cancels it, so that Show returns. */
static unsigned GiveUp(const DriverOps *ops, DlgWindow dialog, dlg_wchar *failure, const dlg_wchar *why)
{
    // A null why leaves the failure text as it stands; the folder wait needs this because it
    // builds its message from three pieces beforehand.
    if (why) CopyBounded(failure, DriverFailureChars, why);
    ops->post(ops->ctx, dialog, DlgWmCommand, DlgIdCancel, 0);
    // The result is dropped because the run has failed whatever happens to the dialog now.
    AwaitClose(ops, dialog, failure);
    return 1;
}

unsigned RunDriver(const DriverStep *steps, const DriverOps *ops, dlg_wchar failure[DriverFailureChars])
{
    // Runs in three phases: find the dialog, play the steps, wait for it to close. Gives 0 for a
    // completed run and 1 for a failed one. The steps must end with StepEnd, since nothing else
    // bounds the walk through them.
    void *ctx = ops->ctx;
    DlgWindow dialog = nullptr;
    unsigned begin = ops->now(ctx);

    // Cleared first because AwaitClose reads an empty text as "no reason given yet".
    failure[0] = 0;
    for (;;)
    {
        DlgWindow found = ops->find_dialog(ctx);
        // A dialog without its file name box does not count as found, so no step runs before there
        // is an edit to type into.
        if (found && ops->find_name_edit(ctx, found))
        {
            dialog = found;
            break;
        }
        if (Elapsed(ops, begin) >= 60000)
        {
            /* Whatever dialog did come up is not one we can drive: cancel every dialog of the
             * thread all the same, and again every 5 s until the dialog call returns (one that
             * comes up late would keep it from returning), for at most 30 s. */
            CopyBounded(failure, DriverFailureChars, DLG_TEXT("no dialog after 60 s"));
            for (int round = 0; round < 6; round++)
            {
                ops->cancel_all(ctx);
                if (!ops->sleep(ctx, 5000)) break;
            }
            return 1;
        }
        if (!ops->sleep(ctx, 100)) return Stopped(failure);
    }
    // The loop below looks for StepEnd only in the entry after the current one. A script that
    // holds nothing else must be handled here, or its end mark would fall into the default case
    // and cancel the dialog.
    if (steps[0].Kind == StepEnd) return AwaitClose(ops, dialog, failure);

    for (const DriverStep *step = steps;; step++)
    {
        // Taken anew for each step, so the 30 s and 5 s limits apply to one step and not to the
        // whole script.
        unsigned start = ops->now(ctx);
        int stopped = 0;
        DlgWindow edit;

        switch (step->Kind)
        {
        case StepWaitFolder:
        {
            const dlg_wchar *text = step->Text ? step->Text : DLG_TEXT("");
            while (!ops->is_current_folder(ctx, text))
            {
                // Tested only after the folder check has failed, so a folder that arrives at the
                // last moment still passes.
                if (Elapsed(ops, start) > 29999)
                {
                    CopyBounded(failure, DriverFailureChars, DLG_TEXT("the dialog is not in the folder '"));
                    AppendBounded(failure, DriverFailureChars, text);
                    AppendBounded(failure, DriverFailureChars, DLG_TEXT("' after 30 s"));
                    return GiveUp(ops, dialog, failure, nullptr);
                }
                if (!ops->sleep(ctx, 50)) return Stopped(failure);
            }
            break;
        }
        case StepWaitNameEmpty:
            for (;;)
            {
                // Looked up again in each round; a box that cannot be found counts as not yet
                // empty and runs into the same 5 s limit.
                edit = ops->find_name_edit(ctx, dialog);
                if (edit && !ops->text_length(ctx, edit)) break;
                if (Elapsed(ops, start) > 4999)
                    return GiveUp(ops, dialog, failure, DLG_TEXT("the file name box keeps its text"));
                if (!ops->sleep(ctx, 50)) return Stopped(failure);
            }
            break;
        case StepType:
            edit = ops->find_name_edit(ctx, dialog);
            if (!edit) return GiveUp(ops, dialog, failure, DLG_TEXT("no file name box"));
            // One WM_CHAR per unit, with a repeat count of 1. Nothing clears the box first, which
            // is why scripts that type twice put StepWaitNameEmpty between. A null text types
            // nothing.
            for (const dlg_wchar *c = step->Text ? step->Text : DLG_TEXT(""); *c; c++)
                ops->send(ctx, edit, DlgWmChar, *c, 1);
            break;
        case StepEnter:
        case StepEscape:
        {
            unsigned key = step->Kind == StepEnter ? DlgVkReturn : DlgVkEscape;
            unsigned scan = ops->scan_code(ctx, key);
            DlgWindow target = ops->find_name_edit(ctx, dialog);
            // Without a name box the key still goes to the dialog, so Escape or Enter is not lost.
            if (!target) target = dialog;
            ops->post(ctx, target, DlgWmKeyDown, key, KeyDownParam(scan));
            // The virtual key codes of Return and Escape equal their character codes, so the same
            // value serves for WM_CHAR.
            ops->post(ctx, target, DlgWmChar, key, KeyDownParam(scan));
            ops->post(ctx, target, DlgWmKeyUp, key, KeyUpParam(scan));
            // The stop is only noted here, since Enter and Escape are meant to end the dialog
            // call. Whether it came too early is decided after the switch.
            stopped = !ops->sleep(ctx, 200);
            break;
        }
        default:
            return GiveUp(ops, dialog, failure, nullptr);
        }

        // Tested before the stop flag: an Enter that closed the dialog is a success, although the
        // same closing may have made sleep report a stop.
        if (step->Kind == StepEnter && !ops->is_window(ctx, dialog)) return 0;
        // Also before the stop flag, so a stop during the last step, such as the Escape of
        // CancelSteps, is judged by AwaitClose and not reported as a script cut short.
        if (step[1].Kind == StepEnd) return AwaitClose(ops, dialog, failure);
        if (stopped) return Stopped(failure);
    }
}

/* ---- the message-box watcher and the tick phases ---------------------------------------------- */

int WatchBoxes(const BoxWatch *watch, const BoxWatchOps *ops, DlgWindow dialog)
{
    // Gives 1 once enough ticks in a row have passed without a box, otherwise 0. The counters live
    // with the caller behind pointers, so they carry over from tick to tick.
    DlgWindow box = ops->find_box(ops->ctx, dialog);

    if (box)
    {
        /* a box stays open over several ticks: only a new one counts */
        if (box != *watch->last_box)
        {
            ++*watch->count;
            // Only an empty buffer is filled, so the text of the first box is kept when others
            // follow. A null text means the caller wants the count alone.
            if (watch->text && !watch->text[0]) ops->read_text(ops->ctx, box, watch->text, watch->cch_text);
        }
        *watch->last_box = box;
        *watch->ticks = 0;
        // Pressed on every tick that still finds the box, not just the first, in case an earlier
        // press had no effect.
        ops->press_ok(ops->ctx, box);
        return 0;
    }
    ++*watch->ticks;
    // The limit depends on whether a box has been seen yet. The compare is strict: a limit of 3 is
    // passed at the fourth quiet tick.
    return *watch->ticks > (*watch->count ? watch->quiet_after : watch->quiet_before);
}

int FolderWaitTick(int *ticks, int have_folder)
{
    // Starting from 0, ticks without a folder give 0 thirty times; the 31st gives 1 all the same,
    // so the caller cannot wait forever. Either way out resets the counter for the next wait.
    if (!have_folder && *ticks + 1 <= 30)
    {
        ++*ticks;
        return 0;
    }
    *ticks = 0;
    return 1;
}

int SettleTick(int same_folder, unsigned now, unsigned last_change, int *tries)
{
    // Settled means the same folder and at least 500 ms since the last change; the unsigned
    // difference survives a wrap of the clock.
    if (same_folder && now - last_change > 499) return 1;
    // Only unsettled ticks are counted, and the 60th ends the wait regardless. The counter is not
    // reset here.
    return ++*tries > 59;
}

void ItemWatchTick(const ItemWatch *state, const BoxWatch *watch, const ItemWatchOps *ops)
{
    // One call does one phase and returns: find the dialog, let it settle, press OK, then watch
    // for boxes. The phase is held in the dialog and pressed values behind state, so both must
    // persist between ticks.
    void *ctx = ops->boxes.ctx;
    DlgWindow dialog = *state->dialog;

    if (!dialog)
    {
        *state->dialog = ops->find_item_dialog(ctx);
        *watch->ticks = 0;
        return;
    }
    if (!*state->pressed)
    {
        /* 25 ticks to settle; the count is not reset by the press, so the watch that follows
         * ends at its first quiet tick unless the press raised a box */
        if ((*watch->ticks)++ <= 24) return;
        if (state->change_filter)
        {
            DlgWindow box = ops->find_file_type(ctx, dialog);
            if (box)
            {
                // A WM_COMMAND wParam carries the control id in its low word and the notification
                // in its high word, so the id must not spill over 16 bits.
                unsigned id = ops->control_id(ctx, box) & 0xFFFF;
                // Index 1 selects the second file type. CB_SETCURSEL does not notify the parent,
                // so the selection change is sent by hand in the next call; without it the dialog
                // would not learn of the new filter.
                ops->send(ctx, box, DlgCbSetCurSel, 1, 0);
                ops->send(ctx, dialog, DlgWmCommand, (unsigned long long)((DlgCbnSelChange << 16) | id),
                          (long long)(intptr_t)box);
            }
            else
                ops->no_file_type(ctx);
        }
        ops->post(ctx, dialog, DlgWmCommand, DlgIdOk, 0);
        *state->pressed = 1;
        return;
    }
    // WatchBoxes stands first because it must run on each tick to press and count. A dialog still
    // open after the quiet period is reported and cancelled, again on each later quiet tick until
    // it is gone.
    if (WatchBoxes(watch, &ops->boxes, dialog) && ops->is_window(ctx, dialog))
    {
        ops->left_open(ctx, dialog);
        ops->post(ctx, dialog, DlgWmCommand, DlgIdCancel, 0);
    }
}

/* ---- the long-name cases ---------------------------------------------------------------------- */

#define R3Q DLG_TEXT("r3q")
/* name, open, kind, folder, typed, nMaxFile, default extension, expect, ANSI, extra */
const LongNameCase ClassicCases[ClassicCaseCount] = {
    { "save-leaf-255", 0, TypedLeaf, 0, 255, 40000, nullptr, ExpectFinishes, 0, 0 },
    { "save-leaf-256", 0, TypedLeaf, 0, 256, 40000, nullptr, ExpectRefusedKept, 0, 0 },
    { "save-258", 0, TypedAbsolute, 0, 258, 40000, nullptr, ExpectLength, 0, 0 },
    { "save-259", 0, TypedAbsolute, 0, 259, 40000, nullptr, ExpectLength, 0, 0 },
    { "save-260", 0, TypedRelative, 0, 260, 40000, nullptr, ExpectFinishes, 0, 0 },
    { "save-261", 0, TypedRelative, 0, 261, 40000, nullptr, ExpectFinishes, 0, 0 },
    { "save-330", 0, TypedRelative, 0, 330, 40000, nullptr, ExpectRefusedKept, 0, 0 },
    { "save-abs-300", 0, TypedAbsolute, 0, 300, 40000, nullptr, ExpectFinishes, 0, 0 },
    { "save-deep-330", 0, TypedRelative, 120, 330, 40000, nullptr, ExpectFinishes, 0, 0 },
    { "save-missing-300", 0, TypedMissingFolder, 0, 300, 40000, nullptr, ExpectRefusedKept, 0, 0 },
    { "save-5000", 0, TypedRelative, 0, 5000, 40000, nullptr, ExpectRefusedKept, 0, 0 },
    { "save-30000", 0, TypedRelative, 0, 30000, 40000, nullptr, ExpectRefusedKept, 0, 0 },
    { "save-defext-255", 0, TypedAbsolute, 0, 255, 40000, R3Q, ExpectLength, 0, 0 },
    { "save-defext-258", 0, TypedRelative, 0, 258, 40000, R3Q, ExpectFinishes, 0, 0 },
    { "save-maxfile-small", 0, TypedRelative, 0, 200, 100, nullptr, ExpectTooSmall, 0, 0 },
    { "open-multi-350", 1, TypedMulti, 0, 350, 40000, nullptr, ExpectRefusedKept, 0, 0 },
    { "open-multi-5000", 1, TypedMulti, 0, 5000, 40000, nullptr, ExpectRefusedKept, 0, 0 },
    { "open-single-300", 1, TypedRelative, 0, 300, 40000, nullptr, ExpectRefusedKept, 0, 0 },
    { "save-exact", 0, TypedAbsolute, 0, 100, 0, nullptr, ExpectLength, 0, 0 },
    { "save-exact-minus-1", 0, TypedAbsolute, 0, 100, 0, nullptr, ExpectTooSmall, 0, -1 },
    { "save-defext-fits", 0, TypedAbsolute, 0, 100, 0, R3Q, ExpectLength, 0, 4 },
    { "save-defext-nofit", 0, TypedAbsolute, 0, 100, 0, R3Q, ExpectTooSmall, 0, 3 },
    { "save-multi-small", 0, TypedMulti, 0, 20, 40, nullptr, ExpectTooSmall, 0, 0 },
    { "ansi-save-exact", 0, TypedAbsolute, 0, 100, 0, nullptr, ExpectLength, 1, 0 },
    { "ansi-save-exact-minus-1", 0, TypedAbsolute, 0, 100, 0, nullptr, ExpectTooSmall, 1, -1 },
    { "ansi-save-defext-fits", 0, TypedAbsolute, 0, 100, 0, R3Q, ExpectLength, 1, 4 },
    { "ansi-save-defext-nofit", 0, TypedAbsolute, 0, 100, 0, R3Q, ExpectTooSmall, 1, 3 },
    { "ansi-save-multi-small", 0, TypedMulti, 0, 20, 40, nullptr, ExpectTooSmall, 1, 0 },
    { "ansi-kana-fits", 0, TypedKana, 0, 40, 4000, nullptr, ExpectAccepted, 1, 0 },
    { "ansi-kana-bytes-nofit", 0, TypedKana, 0, 40, 0, nullptr, ExpectTooSmall, 1, 0 },
    { "ansi-kana-long", 0, TypedKana, 0, 130, 4000, nullptr, ExpectFinishes, 1, 0 },
    { "save-abs-short-in-long-folder", 0, TypedDriveRoot, 255, 13, 40000, nullptr, ExpectLength, 0, 0 },
};

/* item cases: save dialogs in the base folder itself; nMaxFile and ANSI do not apply */
const LongNameCase ItemCases[ItemCaseCount] = {
    { "item-250", 0, TypedRelative, 0, 250, 0, nullptr, ExpectNearLength, 0, 0 },
    { "item-leaf-256", 0, TypedLeaf, 0, 256, 0, nullptr, ExpectRefused, 0, 0 },
    { "item-330", 0, TypedRelative, 0, 330, 0, nullptr, ExpectRefused, 0, 0 },
    { "item-missing-300", 0, TypedMissingFolder, 0, 300, 0, nullptr, ExpectRefused, 0, 0 },
    { "item-5000", 0, TypedRelative, 0, 5000, 0, nullptr, ExpectRefused, 0, 0 },
    { "item-defext-258", 0, TypedRelative, 0, 258, 0, R3Q, ExpectFinishes, 0, 0 },
};
#undef R3Q

int PlanFolderLevels(size_t cch, size_t target, unsigned letters[FolderMaxLevels])
{
    int levels = 0;

    // A target of 0 asks for no extra folder. Otherwise the result is the number of levels written
    // to letters, or -1 when the exact length cannot be reached.
    if (!target) return 0;
    /* a level is a backslash and at least one letter, so it needs two characters of room */
    while (cch + 1 < target)
    {
        // One character of the room goes to the backslash. From 118 to 120 this gives one level of
        // one letter.
        size_t take = target - 1 - cch;
        if (levels == FolderMaxLevels) return -1;
        if (take > FolderLevelLetters) take = FolderLevelLetters;
        /* a full level that left one character would leave no room for the next one */
        if (take == FolderLevelLetters && target - cch - 1 - take == 1) take--;
        letters[levels++] = (unsigned)take;
        cch += 1 + take;
    }
    // From 119 to 120 no level fits, so the loop never runs and the result is -1; so it is when
    // cch already exceeds the target.
    return cch == target ? levels : -1;
}

// Both lengths must match the texts that FillTyped writes, or the computed and the real length
// drift apart.
static const size_t MissingFolderChars = 12; /* "r3q-missing\\" */
static const size_t DriveRootChars = 13;      /* "C:\\r3qabs.r3q" */

size_t TypedLength(unsigned kind, unsigned t, size_t cch_folder, size_t cch_temp)
{
    // Gives the number of characters to type, 0 when the case cannot be built. For the relative,
    // absolute and missing-folder kinds t is the length of the full path; for the others it counts
    // letters or only enables the case.
    switch (kind)
    {
    // The folder and a backslash are taken off: t 260 in a folder of 60 leaves 199 letters. The
    // test also keeps the unsigned subtraction from wrapping.
    case TypedRelative: return t > cch_folder + 1 ? t - cch_folder - 1 : 0;
    case TypedAbsolute: return t > cch_folder + 1 ? t : 0;
    case TypedMissingFolder: return t > cch_temp + MissingFolderChars ? t : 0;
    // The 6 are the opening quote and the five characters that close the first name and add the
    // second, "b".
    case TypedMulti: return t ? t + 6 : 0;
    case TypedLeaf: return t;
    case TypedKana: return t ? cch_folder + 1 + t : 0;
    case TypedDriveRoot: return cch_folder ? DriveRootChars : 0;
    default: return 0;
    }
}

static dlg_wchar *Put(dlg_wchar *out, const dlg_wchar *text)
{
    while (*text) *out++ = *text++;
    // Gives the position after the last unit and writes no terminator, so calls can be chained;
    // the caller must provide the room and the final 0.
    return out;
}

static dlg_wchar *Repeat(dlg_wchar *out, dlg_wchar c, size_t n)
{
    while (n--) *out++ = c;
    return out;
}

void FillTyped(unsigned kind, unsigned t, const dlg_wchar *folder, const dlg_wchar *temp, dlg_wchar *out)
{
    // out must hold total + 1 units. The absolute and missing-folder kinds need a t for which
    // TypedLength is not 0, because their letter counts are total minus the prefix.
    size_t cf = DlgLength(folder), total = TypedLength(kind, t, cf, DlgLength(temp));
    dlg_wchar *at = out;

    switch (kind)
    {
    case TypedRelative:
    case TypedLeaf: at = Repeat(at, 'a', total); break;
    case TypedAbsolute:
        at = Put(at, folder);
        *at++ = '\\';
        at = Repeat(at, 'a', total - cf - 1);
        break;
    case TypedMissingFolder:
        at = Put(at, temp);
        at = Put(at, DLG_TEXT("r3q-missing\\"));
        // Fills what the prefix left over: a temp path of 20 and the 12 of the missing folder
        // leave 268 letters of 300.
        at = Repeat(at, 'a', out + total - at);
        break;
    case TypedMulti:
        *at++ = '"';
        at = Repeat(at, 'a', t);
        at = Put(at, DLG_TEXT("\" \"b\""));
        break;
    case TypedKana:
        at = Put(at, folder);
        *at++ = '\\';
        // This letter takes two bytes in a double-byte code page such as 932, so there the ANSI
        // form is longer in bytes than in characters.
        at = Repeat(at, 0x3042, t);
        break;
    case TypedDriveRoot:
        // An empty folder has no drive letter to borrow, so the typed text stays empty.
        if (total)
        {
            *at++ = folder[0];
            at = Put(at, DLG_TEXT(":\\r3qabs.r3q"));
        }
        break;
    default: break;
    }
    *at = 0;
}

long CaseMaxFile(const LongNameCase *entry, size_t cch_folder)
{
    // A size fixed in the table wins; 0 means one derived from the case, with nExtra moving it
    // around the limit.
    if (entry->nMaxFile) return entry->nMaxFile;
    // For kana cchTyped counts only the letters, so folder, backslash and terminator are added: 40
    // letters in a folder of 50 give 92, enough in characters but not where a letter takes two
    // bytes.
    if (entry->TypedKind == TypedKana) return (long)(entry->cchTyped + cch_folder + 2) + entry->nExtra;
    // A typed length of 100 gives 101, an exact fit with the terminator; nExtra -1 gives 100, one
    // short. With a default extension nExtra 4 gives 105, room for ".r3q", and 3 gives 104, one
    // short.
    return (long)entry->cchTyped + 1 + entry->nExtra;
}

size_t ClassicExpectedLength(const LongNameCase *entry)
{
    // The 4 are the dot and a three-letter extension, so 255 typed gives 259. A longer extension
    // in the classic table would need this changed; ItemExpectedLength measures the text instead.
    return entry->cchTyped + (entry->pszDefExt ? 4 : 0);
}

size_t ItemExpectedLength(const LongNameCase *entry)
{
    return entry->cchTyped + (entry->pszDefExt ? DlgLength(entry->pszDefExt) + 1 : 0);
}

void FormatExtension(unsigned long sum, dlg_wchar out[4])
{
    static const char digits[] = "0123456789abcdef";
    // Only the low 12 bits count, written as three digits with leading zeros: 0x1234A gives "34a"
    // and 5 gives "005".
    unsigned value = (unsigned)(sum & 0xFFF);
    out[0] = (dlg_wchar)digits[(value >> 8) & 0xF];
    out[1] = (dlg_wchar)digits[(value >> 4) & 0xF];
    out[2] = (dlg_wchar)digits[value & 0xF];
    out[3] = 0;
}

void BuildProbeFilter(const dlg_wchar extension[4], dlg_wchar out[FilterChars])
{
    // Builds a filter pair, each string with its own terminator, and a final empty string that
    // ends the list. With a three-letter extension that is 19 units in all.
    dlg_wchar *at = Put(out, DLG_TEXT("Probe files"));
    *at++ = 0;
    at = Put(at, DLG_TEXT("*."));
    at = Put(at, extension);
    *at++ = 0;
    *at = 0;
}

void FormatLongNameBase(const dlg_wchar *temp, unsigned long tick, dlg_wchar *out, size_t cch)
{
    dlg_wchar number[24];
    size_t n = DlgLength(temp), digits = 0;
    unsigned value = (unsigned)tick;

    // Digits come out lowest first and are reversed below: 305 is stored as "503". The do loop
    // makes a tick of 0 yield "0" and not an empty number.
    do
    {
        number[digits++] = (dlg_wchar)('0' + value % 10);
        value /= 10;
    } while (value);
    for (size_t i = 0; i < digits / 2; i++)
    {
        dlg_wchar c = number[i];
        number[i] = number[digits - 1 - i];
        number[digits - 1 - i] = c;
    }
    number[digits] = 0;

    CopyBounded(out, cch, temp);
    // Adds the separator only where it is missing; the test of n keeps an empty temp from reading
    // before its start. "C:\Temp" and 305 give "C:\Temp\r3q-ln-305", cut if cch is too small.
    if (!n || temp[n - 1] != '\\') AppendBounded(out, cch, DLG_TEXT("\\"));
    AppendBounded(out, cch, DLG_TEXT("r3q-ln-"));
    AppendBounded(out, cch, number);
}

const char *FindSingleCaseName(const char *command_line)
{
    static const char marker[] = "SaveDialogLongName ";
    const char *at = command_line ? strstr(command_line, marker) : nullptr;
    // The result points into the command line just behind the marker and runs to the end of the
    // line. It is null when the marker or the line itself is missing.
    return at ? at + sizeof(marker) - 1 : nullptr;
}

int FindClassicCase(const char *name)
{
    // The whole name must match, case included, so even a trailing blank after a valid name gives
    // -1.
    for (int j = 0; j < ClassicCaseCount; j++)
        if (!strcmp(ClassicCases[j].pszName, name)) return j;
    return -1;
}

/* ---- compares --------------------------------------------------------------------------------- */

const dlg_wchar *LeafName(const dlg_wchar *path)
{
    // Stays null when the path has no backslash, while a path that ends in one gives an empty
    // leaf. Forward slashes do not count as separators.
    const dlg_wchar *leaf = nullptr;
    for (const dlg_wchar *c = path; *c; c++)
        if (*c == '\\') leaf = c + 1;
    return leaf;
}

int LeafMatches(const dlg_wchar *path, const dlg_wchar *expected)
{
    const dlg_wchar *leaf = LeafName(path);
    // A bare file name never matches, since a result without a folder has no leaf here.
    return leaf && !DlgCompare(leaf, expected);
}

void FolderForCompare(const dlg_wchar *path, const dlg_wchar *long_form, unsigned long long_result,
                      dlg_wchar out[DlgPathChars])
{
    size_t n;
    // The long form is used only if its reported length is non-zero and fits the buffer; otherwise
    // the path is compared as given.
    CopyBounded(out, DlgPathChars, long_result && long_result < DlgPathChars ? long_form : path);
    n = DlgLength(out);
    // A trailing backslash is dropped so that both spellings of a folder compare equal, but a root
    // such as "C:\" keeps its own, because "C:" names something else.
    if (n > 3 && out[n - 1] == '\\') out[n - 1] = 0;
}

int IsWholeSelection(unsigned start, unsigned end, int text_length)
{
    // An empty box does not count as selected. The sign test comes before the cast, which would
    // turn a negative length into a large number.
    return start == 0 && end != 0 && text_length >= 0 && end == (unsigned)text_length;
}

int IsSameCompareResult(int hr)
{
    // The order is in the low word of a success code, and 0 there means equal. S_FALSE is a
    // success too, but its low word is 1, so it does not count as the same.
    return hr >= 0 && !(hr & 0xFFFF);
}

/* ---- the print dialog -------------------------------------------------------------------------- */

PrintVerdict JudgePrintDefault(int result, unsigned long error)
{
    // A machine without a default printer is no failure of the dialog, so this outcome gets its
    // own kind with both checks set.
    if (!result && error == DlgPdErrNoDefaultPrn) return { PrintNoDefault, 1, 1 };
    return { result ? PrintSucceeded : PrintFailed, result != 0, error == 0 };
}

PrintVerdict JudgePrintDc(int may_skip, int result, unsigned long error, int has_dc)
{
    // The missing printer is excused only when the caller allows it; otherwise it goes on to the
    // failure branch and is judged there.
    if (may_skip && !result && error == DlgPdErrNoDefaultPrn) return { PrintNoDefault, 1, 1 };
    // A success must come with a device context and no error.
    if (result) return { PrintSucceeded, has_dc != 0, error == 0 };
    // A failure can still be the right outcome: both checks hold when no device context was handed
    // back and the error is exactly the failed creation of the information context.
    return { PrintFailed, !has_dc, error == DlgPdErrCreateIcFailure };
}
