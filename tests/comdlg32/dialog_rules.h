/*
 * dialog_rules.h - the rules by which comdlg32_tests drives its dialogs and judges them, kept
 * apart from the platform's calls: the item dialog's driver script and its long-name watcher,
 * the message-box watcher and tick phases of the hooks, the long-name case fixtures (folder
 * levels, typed texts, buffer sizes, filter and base names), the path and selection compares
 * and the print dialog's branches. Windows are opaque handles and every platform call is
 * handed in, so the rules build and run without the platform (the native tests drive them
 * with fake windows and a fake clock).
 */
#ifndef COMDLG32_DIALOG_RULES_H
#define COMDLG32_DIALOG_RULES_H

#include <stddef.h>

#include "kelptest.h"

/* the platform's 16-bit characters and their literals */
typedef kelptest_wchar dlg_wchar;
#if defined(_WIN32)
#define DLG_TEXT(s) L##s
#else
#define DLG_TEXT(s) u##s
#endif

typedef void *DlgWindow;

/* Window messages, commands and keys the rules post or send (the platform sources check them
 * against the platform's headers at build time). */
enum : unsigned
{
    DlgWmKeyDown = 0x0100,
    DlgWmKeyUp = 0x0101,
    DlgWmChar = 0x0102,
    DlgWmCommand = 0x0111,
    DlgCbSetCurSel = 0x014E,
    DlgCbnSelChange = 1,
    DlgIdOk = 1,
    DlgIdCancel = 2,
    DlgVkReturn = 0x0D,
    DlgVkEscape = 0x1B,
};

enum { DlgPathChars = 260 };

/* ---- texts ----------------------------------------------------------------------------------- */

size_t DlgLength(const dlg_wchar *text);
/* Copies at most cch - 1 characters and always terminates (cch > 0). */
void CopyBounded(dlg_wchar *dst, size_t cch, const dlg_wchar *src);
/* Appends to the text already in dst under the same bound. */
void AppendBounded(dlg_wchar *dst, size_t cch, const dlg_wchar *src);
int DlgCompare(const dlg_wchar *a, const dlg_wchar *b);

/* What a bounded formatting call gives, from what the C run time's _vsnwprintf gave for a
 * buffer of cch characters: a text that did not fit (-1, or exactly cch characters and no
 * terminator) is cut to cch - 1 characters and terminated; the result is S_OK or
 * STRSAFE_E_INSUFFICIENT_BUFFER. */
enum : long { DlgStrsafeInsufficientBuffer = (long)0x8007007A };
long FinishCchPrintf(dlg_wchar *buffer, size_t cch, int written);

/* ---- the item dialog's driver ------------------------------------------------------------- */

enum DriverStepKind : unsigned
{
    StepWaitFolder = 0,
    StepWaitNameEmpty = 1,
    StepType = 2,
    StepEnter = 3,
    StepEscape = 4,
    StepEnd = 5,
};

struct DriverStep
{
    unsigned Kind;
    const dlg_wchar *Text;
};

extern const DriverStep OpenSteps[];
extern const DriverStep CancelSteps[];
extern const DriverStep SaveSteps[];
extern const DriverStep SaveInSubfolderSteps[];

/* One extension case of the item save dialog: a filter with one file type (or none), a default
 * extension (or none), the name typed and the name expected in the test folder. */
struct ItemDialogCase
{
    const dlg_wchar *Filter;
    const dlg_wchar *DefExt;
    const dlg_wchar *Typed;
    const dlg_wchar *Expected;
};
enum { ItemDialogCaseCount = 19 };
extern const ItemDialogCase ItemDialogCases[ItemDialogCaseCount];

/* The script of one extension case: wait for the test folder, type the name, Enter. */
void BuildCaseScript(const dlg_wchar *typed, DriverStep steps[4]);

/* What the driver needs of the platform. sleep gives false when the driver is told to stop
 * (the dialog call has returned); cancel_all cancels every visible dialog of the test's thread. */
struct DriverOps
{
    void *ctx;
    DlgWindow (*find_dialog)(void *ctx);                 /* a visible dialog of the owner, or none */
    DlgWindow (*find_name_edit)(void *ctx, DlgWindow dialog);
    int (*text_length)(void *ctx, DlgWindow edit);
    int (*is_current_folder)(void *ctx, const dlg_wchar *text);
    int (*is_window)(void *ctx, DlgWindow window);
    void (*post)(void *ctx, DlgWindow window, unsigned msg, unsigned long long wparam, long long lparam);
    void (*send)(void *ctx, DlgWindow window, unsigned msg, unsigned long long wparam, long long lparam);
    unsigned (*scan_code)(void *ctx, unsigned key);
    unsigned (*now)(void *ctx);                          /* milliseconds */
    int (*sleep)(void *ctx, unsigned ms);
    void (*cancel_all)(void *ctx);
};

enum { DriverFailureChars = 256 };

/* Runs a script against the dialog; gives the thread's exit code: 0 when the script ran to its
 * end and the dialog closed (or the dialog closed after an Enter), 1 when the driver gave up, was
 * told to stop before the end, or had to cancel a dialog that stayed open after the script.
 * failure receives why, or stays empty (a step of no known kind). */
unsigned RunDriver(const DriverStep *steps, const DriverOps *ops, dlg_wchar failure[DriverFailureChars]);

/* The lParam of the posted key strokes, from the key's scan code. */
long long KeyDownParam(unsigned scan_code);
long long KeyUpParam(unsigned scan_code);

/* ---- the message-box watcher -------------------------------------------------------------- */

struct BoxWatchOps
{
    void *ctx;
    DlgWindow (*find_box)(void *ctx, DlgWindow dialog);                   /* a box the dialog owns */
    void (*read_text)(void *ctx, DlgWindow box, dlg_wchar *text, size_t cch); /* its first long static */
    void (*press_ok)(void *ctx, DlgWindow box);
};

/* The watcher's state, kept by the caller: the box seen last, the quiet ticks, the boxes
 * counted; the watch ends after more than quiet_before quiet ticks while no box was counted,
 * more than quiet_after once one was. text (may be null) receives the first box's text. */
struct BoxWatch
{
    DlgWindow *last_box;
    int *ticks;
    int *count;
    int quiet_before;
    int quiet_after;
    dlg_wchar *text;
    size_t cch_text;
};

/* One tick; gives 1 when the watch is over. */
int WatchBoxes(const BoxWatch *watch, const BoxWatchOps *ops, DlgWindow dialog);

/* ---- tick phases of the hooks --------------------------------------------------------------- */

/* The folder dialog's wait for its folder: 1 when the phase ends (a folder was read, or the 31st
 * tick), with the tick counter back at 0; else the tick is counted. */
int FolderWaitTick(int *ticks, int have_folder);

/* The long-name hook's wait until the dialog settled in the case folder: 1 when it goes on
 * (the same folder and more than 499 ms since the last change, or the 60th unsettled tick). */
int SettleTick(int same_folder, unsigned now, unsigned last_change, int *tries);

/* The item dialog's long-name watcher: finds the dialog, gives it 25 ticks, optionally switches
 * the file type, presses Save and then watches the message boxes with the shared tick count. */
struct ItemWatchOps
{
    BoxWatchOps boxes;
    DlgWindow (*find_item_dialog)(void *ctx);
    DlgWindow (*find_file_type)(void *ctx, DlgWindow dialog);
    unsigned (*control_id)(void *ctx, DlgWindow control);
    void (*no_file_type)(void *ctx);               /* the file-type box was not found */
    int (*is_window)(void *ctx, DlgWindow window);
    void (*post)(void *ctx, DlgWindow window, unsigned msg, unsigned long long wparam, long long lparam);
    void (*send)(void *ctx, DlgWindow window, unsigned msg, unsigned long long wparam, long long lparam);
    void (*left_open)(void *ctx, DlgWindow dialog); /* record the name, before the cancel */
};

/* The watcher's state, kept by the caller: the dialog (none until found), whether Save was
 * pressed, whether to switch the file type first. */
struct ItemWatch
{
    DlgWindow *dialog;
    int *pressed;
    int change_filter;
};

void ItemWatchTick(const ItemWatch *state, const BoxWatch *watch, const ItemWatchOps *ops);

/* ---- the long-name cases -------------------------------------------------------------------- */

enum TypedKind : unsigned
{
    TypedRelative = 0,
    TypedAbsolute = 1,
    TypedMissingFolder = 2,
    TypedMulti = 3,
    TypedLeaf = 4,
    TypedKana = 5,
    TypedDriveRoot = 6,
};

enum LongNameExpect : unsigned
{
    ExpectLength = 0,
    ExpectAccepted = 1,
    ExpectNearLength = 2,
    ExpectRefusedKept = 3,
    ExpectRefused = 4,
    ExpectTooSmall = 5,
    ExpectFinishes = 6,
};

struct LongNameCase
{
    const char *pszName;
    unsigned bOpen;
    unsigned TypedKind;
    unsigned cchFolder;
    unsigned cchTyped;
    int nMaxFile;
    const dlg_wchar *pszDefExt;
    unsigned Expect;
    unsigned bAnsi;
    int nExtra;
};

enum { ClassicCaseCount = 32, ItemCaseCount = 6 };
extern const LongNameCase ClassicCases[ClassicCaseCount];
extern const LongNameCase ItemCases[ItemCaseCount];

/* The levels of letters "d" that extend a folder of length cch to exactly target characters,
 * each after a backslash: at most 40 letters a level and at most 15 levels. Gives the number of
 * levels (0 for target 0 or a folder already that long), or -1 when the length cannot be met. */
enum { FolderMaxLevels = 15, FolderLevelLetters = 40 };
int PlanFolderLevels(size_t cch, size_t target, unsigned letters[FolderMaxLevels]);

/* Length of the typed text without its NUL, from the case folder's and the temporary folder's
 * lengths; 0 when the kind needs a count of letters below 1 (the case cannot be formed). */
size_t TypedLength(unsigned kind, unsigned t, size_t cch_folder, size_t cch_temp);
/* Writes the typed text and its NUL into out, which holds TypedLength + 1 characters. */
void FillTyped(unsigned kind, unsigned t, const dlg_wchar *folder, const dlg_wchar *temp, dlg_wchar *out);

/* nMaxFile of a case (the table's, or the computed one) and the expected result length L. */
long CaseMaxFile(const LongNameCase *entry, size_t cch_folder);
size_t ClassicExpectedLength(const LongNameCase *entry);
size_t ItemExpectedLength(const LongNameCase *entry);

/* X: three hex digits of (tick + process id + 7 j) AND 0xFFF, and the filter on it:
 * "Probe files", NUL, "*." X, NUL, NUL. */
enum { FilterChars = 19 };
void FormatExtension(unsigned long sum, dlg_wchar out[4]);
void BuildProbeFilter(const dlg_wchar extension[4], dlg_wchar out[FilterChars]);

/* The filter's ANSI form, converted by its explicit length so that its NULs come along (a length
 * of -1 would stop at the first); gives the bytes written, 0 on failure. */
enum { FilterAnsiBytes = 48 };
int ProbeFilterToAnsi(const dlg_wchar filter[FilterChars], char out[FilterAnsiBytes]);

/* B: the temporary folder, one backslash, "r3q-ln-" and the tick. */
void FormatLongNameBase(const dlg_wchar *temp, unsigned long tick, dlg_wchar *out, size_t cch);

/* The single case named on the command line: the rest after "SaveDialogLongName ", or null. */
const char *FindSingleCaseName(const char *command_line);
int FindClassicCase(const char *name);

/* ---- compares ------------------------------------------------------------------------------- */

/* The text after the last backslash, or null when there is none. */
const dlg_wchar *LeafName(const dlg_wchar *path);
/* The default-extension test's verdict: the leaf equals the expected name exactly. */
int LeafMatches(const dlg_wchar *path, const dlg_wchar *expected);

/* The folder as compared: the long form when it was had (result 1 to 259), else the path; then
 * a trailing backslash dropped from anything longer than a drive root. */
void FolderForCompare(const dlg_wchar *path, const dlg_wchar *long_form, unsigned long long_result,
                      dlg_wchar out[DlgPathChars]);

/* EM_GETSEL with start preset to 1 and end to 0: the whole text is selected. */
int IsWholeSelection(unsigned start, unsigned end, int text_length);

/* CompareIDs: the same item when the result is not negative and its low 16 bits are 0. */
int IsSameCompareResult(int hr);

/* ---- the print dialog ----------------------------------------------------------------------- */

enum PrintBranch { PrintNoDefault, PrintSucceeded, PrintFailed };
enum : unsigned long { DlgPdErrNoDefaultPrn = 0x1008, DlgPdErrCreateIcFailure = 0x100A };

/* The branch a default-printer request takes and whether its two checks pass. */
struct PrintVerdict
{
    PrintBranch branch; /* PrintNoDefault: the request is skipped */
    int first_ok;
    int error_ok;
};
/* PD_RETURNDEFAULT alone: first_ok when it returned TRUE, error_ok when the error is 0. */
PrintVerdict JudgePrintDefault(int result, unsigned long error);
/* PD_RETURNDEFAULT | PD_RETURNDC: first_ok when success gave a context or failure gave none,
 * error_ok when success left 0 or failure gave PDERR_CREATEICFAILURE. Only where may_skip is set
 * does PDERR_NODEFAULTPRN skip the request. */
PrintVerdict JudgePrintDc(int may_skip, int result, unsigned long error, int has_dc);

#endif /* COMDLG32_DIALOG_RULES_H */
