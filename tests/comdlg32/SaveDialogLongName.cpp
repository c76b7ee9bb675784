/*
 * SaveDialogLongName.cpp - names and paths near and beyond the classic 260-character limit,
 * typed into the classic open and save dialogs (wide and ANSI, multi-selection, a double-byte
 * code page) and into the item save dialog: what is accepted, what is refused with a message box
 * (and whether the typed text survives), when FNERR_BUFFERTOOSMALL comes, how long the result
 * is. The classic dialogs are driven from their hook's timers, the item dialog from a thread
 * timer; a watchdog cancels any dialog after 30 seconds. Each classic case makes its folder
 * "r3q-ln-<tick>-<case>" in the temporary folder (deepened to a length where the case says so),
 * each item case the folder "r3q-ln-<tick>", and removes them after the case.
 * "SaveDialogLongName <case>" on the command line runs one classic case alone.
 */
#include <windows.h>
#include <commdlg.h>
#include <cderr.h>
#include <dlgs.h>
#include <shobjidl.h>
#include <shlobj.h>
#include <stdarg.h>
#include <stdio.h>

#include "kelptest.h"
#include "kelptest_guard.h"
#include "kelptest_win.h"
#include "dialog_rules.h"
#include "thread_dialogs.h"

static_assert(sizeof(OPENFILENAMEW) == 152 && sizeof(OPENFILENAMEA) == 152, "OPENFILENAME is 152 bytes");
static_assert((OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_ENABLEHOOK |
               OFN_NOCHANGEDIR | OFN_HIDEREADONLY) == 0x81A2C, "open flags");
static_assert((OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
               OFN_OVERWRITEPROMPT) == 0x8082E, "save flags");
static_assert(CDN_INITDONE == (UINT)-601 && CDN_FOLDERCHANGE == (UINT)-603 && CDM_GETSPEC == 0x464 &&
              CDM_GETFOLDERPATH == 0x466 && CDM_SETCONTROLTEXT == 0x468 && cmb13 == 0x47C && edt1 == 0x480,
              "dialog notifications, messages and controls");
static_assert(FNERR_BUFFERTOOSMALL == 0x3003 && CB_SETCURSEL == DlgCbSetCurSel && CBN_SELCHANGE == DlgCbnSelChange,
              "errors and combo box messages");

/* The outcome of one run. */
struct LongNameResult
{
    BOOL bReturned;          /* the dialog returned TRUE (item dialog: Show succeeded) */
    DWORD dwError;           /* CommDlgExtendedError after a classic dialog */
    int nMessages;           /* message boxes seen */
    size_t cchNameBox;       /* the name box's length, NUL included, when it was left open */
    size_t cchResult;        /* the result's length: characters, or bytes for ANSI dialogs */
    BOOL bLeftOpen;          /* still open when the boxes were over, and cancelled by us */
    BOOL bTimedOut;          /* set by the watchdog */
    WCHAR szMessage[160];    /* the text of the first message box */
};

/* ---- state of the current case, all on the test's thread ------------------------------------- */

static LongNameResult s_Result;        /* cleared before every case */
static const LongNameCase *s_Case;     /* the case being run */
static WCHAR *s_Typed;                 /* the typed text, on the process heap */
static char *s_TypedA;                 /* its ANSI form for ANSI cases, else none */
static WCHAR s_ExpectFolder[MAX_PATH]; /* the long form of the case folder */
static DWORD s_LastChange;             /* tick of the dialog's last folder change */
static int s_FolderTries;              /* ticks spent waiting for the folder */
static int s_Ticks;                    /* quiet ticks of the message-box watch (and the item settle) */
static DlgWindow s_hwndLastBox;        /* the message box seen last */
static WCHAR s_TempPath[MAX_PATH];     /* the temporary folder as GetTempPathW gives it */
static UINT_PTR s_Watchdog;            /* the watchdog's thread timer while a dialog is shown */

/* the item dialog's run */
static IFileDialog *s_pfd;             /* the dialog of the run */
static DlgWindow s_hwndItemDlg;        /* its top window, none until found */
static int s_ItemPressed;              /* Save was pressed */
static int s_ItemChangeFilter;         /* switch the file type before Save */
static UINT_PTR s_ItemWatch;           /* the driving thread timer while the item dialog is shown */
static WCHAR s_ItemNameAfter[8192];    /* the dialog's file name when it was left open */

static const UINT_PTR FolderTimer = 2, BoxTimer = 1;
static const UINT WatchdogPeriod = 30000;
static const COMDLG_FILTERSPEC Filters[] = { { L"Probe files", L"*.r3q" }, { L"Other files", L"*.r3o" } };

/* Bounded formatting with the safe-string meaning: cut and terminated when it does not fit. */
static HRESULT StringCchPrintfW(WCHAR *buffer, size_t cch, const WCHAR *format, ...)
{
    va_list args;
    int written;

    va_start(args, format);
    written = _vsnwprintf(buffer, cch, format, args);
    va_end(args);
    return FinishCchPrintf(buffer, cch, written);
}

/* ---- case folders ------------------------------------------------------------------------------ */

struct FolderList
{
    WCHAR *entries[1 + FolderMaxLevels];
    int count;
};

static BOOL CreateFolder(const WCHAR *path)
{
    WCHAR prefixed[268];
    if (FAILED(StringCchPrintfW(prefixed, ARRAYSIZE(prefixed), L"\\\\?\\%s", path))) return FALSE;
    return CreateDirectoryW(prefixed, NULL);
}

static void RemoveFolder(const WCHAR *path)
{
    WCHAR prefixed[268];
    if (SUCCEEDED(StringCchPrintfW(prefixed, ARRAYSIZE(prefixed), L"\\\\?\\%s", path))) RemoveDirectoryW(prefixed);
}

static void RemoveFolders(FolderList *list)
{
    while (list->count)
    {
        WCHAR *entry = list->entries[--list->count];
        if (entry) RemoveFolder(entry);
        free(entry);
    }
}

/* The case folder: source, extended by levels of letters "d" to exactly target characters.
 * FALSE (after a skip) when that length cannot be made. */
static BOOL MakeFolder(const WCHAR *source, unsigned target, WCHAR folder[MAX_PATH], FolderList *list)
{
    unsigned letters[FolderMaxLevels];
    int levels;

    CopyBounded(folder, MAX_PATH, source);
    list->entries[list->count++] = _wcsdup(folder);
    CreateFolder(folder); /* an existing or uncreatable base shows in the case's own results */

    levels = target < MAX_PATH ? PlanFolderLevels(DlgLength(folder), target, letters) : -1;
    if (levels < 0)
    {
        skip("%s: %S cannot be extended to exactly %u characters\n", s_Case->pszName, folder, target);
        return FALSE;
    }
    for (int i = 0; i < levels; i++)
    {
        size_t at = DlgLength(folder);
        folder[at++] = '\\';
        for (unsigned k = 0; k < letters[i]; k++) folder[at++] = 'd';
        folder[at] = 0;
        list->entries[list->count++] = _wcsdup(folder);
        if (!CreateFolder(folder))
        {
            skip("CreateDirectoryW(%S) failed: %lu\n", folder, GetLastError());
            return FALSE;
        }
    }
    return TRUE;
}

/* The typed text on the process heap, or none when the case cannot form it in this folder. */
static WCHAR *MakeTyped(unsigned kind, unsigned t, const WCHAR *folder)
{
    size_t length = TypedLength(kind, t, DlgLength(folder), DlgLength(s_TempPath));
    WCHAR *typed;

    if (!length) return NULL;
    typed = (WCHAR *)HeapAlloc(GetProcessHeap(), 0, (length + 1) * sizeof(WCHAR));
    if (typed) FillTyped(kind, t, folder, s_TempPath, typed);
    return typed;
}

/* ---- finders, the watchdog and the message-box watcher ------------------------------------------ */

static BOOL IsDialogClass(HWND hwnd)
{
    WCHAR cls[16];
    return GetClassNameW(hwnd, cls, 16) && !wcscmp(cls, L"#32770");
}

struct BoxSearch
{
    HWND dialog;
    HWND found;
};

/* A visible message box that the dialog owns. */
static BOOL CALLBACK FindBoxProc(HWND hwnd, LPARAM lparam)
{
    BoxSearch *search = (BoxSearch *)lparam;

    if (hwnd != search->dialog && IsWindowVisible(hwnd) && GetWindow(hwnd, GW_OWNER) == search->dialog &&
        IsDialogClass(hwnd))
    {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

/* Cancels every visible dialog of the thread; never stops. */
static BOOL CALLBACK FindDialogProc(HWND hwnd, LPARAM)
{
    if (IsWindowVisible(hwnd) && IsDialogClass(hwnd)) PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

/* The item dialog's top window: visible, unowned. */
static BOOL CALLBACK FindItemDialogProc(HWND hwnd, LPARAM lparam)
{
    if (IsWindowVisible(hwnd) && !GetWindow(hwnd, GW_OWNER) && IsDialogClass(hwnd))
    {
        *(HWND *)lparam = hwnd;
        return FALSE;
    }
    return TRUE;
}

/* The file-type box: a combo box of exactly two items. */
static BOOL CALLBACK FindFileTypeProc(HWND hwnd, LPARAM lparam)
{
    WCHAR cls[16];

    if (GetClassNameW(hwnd, cls, 16) && !_wcsicmp(cls, L"ComboBox") && SendMessageW(hwnd, CB_GETCOUNT, 0, 0) == 2)
    {
        *(HWND *)lparam = hwnd;
        return FALSE;
    }
    return TRUE;
}

struct TextSearch
{
    WCHAR *text;
    size_t cch;
};

/* The first static of a message box with more than 3 characters: its text. */
static BOOL CALLBACK FindTextProc(HWND hwnd, LPARAM lparam)
{
    TextSearch *search = (TextSearch *)lparam;
    WCHAR cls[16], text[160];

    if (GetClassNameW(hwnd, cls, 16) && !_wcsicmp(cls, L"Static") && GetWindowTextW(hwnd, text, 160) > 3)
    {
        CopyBounded(search->text, search->cch, text);
        return FALSE;
    }
    return TRUE;
}

static void CALLBACK WatchdogProc(HWND, UINT, UINT_PTR, DWORD)
{
    s_Result.bTimedOut = TRUE;
    EnumThreadWindows(GetCurrentThreadId(), FindDialogProc, 0);
}

static DlgWindow FindBox(void *, DlgWindow dialog)
{
    BoxSearch search = { (HWND)dialog, NULL };
    EnumThreadWindows(GetCurrentThreadId(), FindBoxProc, (LPARAM)&search);
    return search.found;
}

static void ReadBoxText(void *, DlgWindow box, dlg_wchar *text, size_t cch)
{
    TextSearch search = { text, cch };
    EnumChildWindows((HWND)box, FindTextProc, (LPARAM)&search);
}

static void PressOk(void *, DlgWindow box)
{
    PostMessageW((HWND)box, WM_COMMAND, IDOK, 0);
}

static const BoxWatchOps BoxOps = { NULL, FindBox, ReadBoxText, PressOk };

/* One tick of the watch over the boxes that a pressed Save raised; 1 when it is over. */
static int WatchStep(HWND dialog)
{
    const BoxWatch watch = { &s_hwndLastBox, &s_Ticks, &s_Result.nMessages, 10, 5,
                             s_Result.szMessage, ARRAYSIZE(s_Result.szMessage) };
    return WatchBoxes(&watch, &BoxOps, dialog);
}

/* ---- checks -------------------------------------------------------------------------------------- */

static void CheckResult(const LongNameCase *entry, size_t expected)
{
    const char *name = entry->pszName;
    const LongNameResult *r = &s_Result;
    size_t typed = s_Typed ? DlgLength(s_Typed) + 1 : 0;

    ok(!r->bTimedOut, "%s: The dialog did not finish in time\n", name);
    switch (entry->Expect)
    {
    case ExpectLength:
    case ExpectAccepted:
        ok(r->bReturned, "%s: The dialog returned FALSE, error 0x%lx, %d message(s)\n", name, r->dwError, r->nMessages);
        ok(!r->nMessages, "%s: Messages: %d\n", name, r->nMessages);
        if (entry->Expect == ExpectLength)
            ok(r->cchResult == expected, "%s: Result length %Iu, expected %Iu\n", name, r->cchResult, expected);
        break;
    case ExpectNearLength:
        ok(r->bReturned, "%s: The dialog returned FALSE, %d message(s)\n", name, r->nMessages);
        ok(!r->nMessages, "%s: Messages: %d\n", name, r->nMessages);
        ok(r->cchResult >= expected && r->cchResult <= expected + 5, "%s: Result length %Iu, expected %Iu\n", name,
           r->cchResult, expected);
        break;
    case ExpectRefusedKept:
    case ExpectRefused:
        ok(!r->bReturned, "%s: The dialog returned TRUE\n", name);
        ok(r->nMessages == 1, "%s: Messages: %d, expected 1\n", name, r->nMessages);
        ok(r->bLeftOpen, "%s: The dialog closed\n", name);
        if (entry->Expect == ExpectRefusedKept)
            ok(r->cchNameBox == typed, "%s: Name box length %Iu, expected %Iu\n", name, r->cchNameBox, typed);
        break;
    case ExpectTooSmall:
        ok(r->dwError == FNERR_BUFFERTOOSMALL, "%s: Error 0x%lx, expected FNERR_BUFFERTOOSMALL\n", name, r->dwError);
        break;
    default: break;
    }
}

/* After a dialog raised: its timers stop and what is left of its windows goes, so that the case
 * can remove its folders and the next case finds no stale dialog. */
static void Raised(const char *name, const char *what, DWORD code)
{
    ok(FALSE, "%s: %s raised 0x%08lx\n", name, what, code);
    if (s_ItemWatch) KillTimer(NULL, s_ItemWatch);
    if (s_Watchdog) KillTimer(NULL, s_Watchdog);
    s_ItemWatch = s_Watchdog = 0;
    DestroyThreadDialogs();
}

static void TraceResult(const char *name)
{
    trace("%s: returned %d, error 0x%lx, %d message(s), result %Iu, left open %d\n", name, s_Result.bReturned,
          s_Result.dwError, s_Result.nMessages, s_Result.cchResult, s_Result.bLeftOpen);
}

/* ---- the classic dialogs -------------------------------------------------------------------------- */

static UINT_PTR CALLBACK HookProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    HWND dialog = GetParent(hwnd);

    if (msg == WM_NOTIFY)
    {
        UINT code = ((const NMHDR *)lparam)->code;
        if (code == CDN_FOLDERCHANGE)
            s_LastChange = GetTickCount();
        else if (code == CDN_INITDONE)
        {
            s_FolderTries = 0;
            s_LastChange = GetTickCount();
            SetTimer(hwnd, FolderTimer, 100, NULL);
        }
    }
    else if (msg == WM_TIMER && wparam == FolderTimer)
    {
        /* wait until the dialog has settled in the case folder before typing */
        WCHAR path[MAX_PATH] = L"", long_form[MAX_PATH];
        DWORD got;

        if (s_Case->bAnsi)
        {
            char path_a[MAX_PATH] = "";
            SendMessageA(dialog, CDM_GETFOLDERPATH, MAX_PATH, (LPARAM)path_a);
            path_a[MAX_PATH - 1] = 0; /* a path that fills the buffer still ends in it */
            if (!MultiByteToWideChar(CP_ACP, 0, path_a, -1, path, MAX_PATH)) path[0] = 0;
        }
        else
        {
            SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, (LPARAM)path);
            path[MAX_PATH - 1] = 0;
        }
        got = GetLongPathNameW(path, long_form, MAX_PATH);
        if (got && got < MAX_PATH) CopyBounded(path, MAX_PATH, long_form);
        if (!SettleTick(!lstrcmpiW(path, s_ExpectFolder), GetTickCount(), s_LastChange, &s_FolderTries)) return 0;

        KillTimer(hwnd, FolderTimer);
        if (s_Case->bAnsi)
        {
            SendMessageA(dialog, CDM_SETCONTROLTEXT, cmb13, (LPARAM)s_TypedA);
            SendMessageA(dialog, CDM_SETCONTROLTEXT, edt1, (LPARAM)s_TypedA);
        }
        else
        {
            SendMessageW(dialog, CDM_SETCONTROLTEXT, cmb13, (LPARAM)s_Typed);
            SendMessageW(dialog, CDM_SETCONTROLTEXT, edt1, (LPARAM)s_Typed);
        }
        SetTimer(hwnd, BoxTimer, 100, NULL);
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    }
    else if (msg == WM_TIMER && wparam == BoxTimer)
    {
        /* a dialog that accepted the name has closed, and no tick comes any more */
        if (WatchStep(dialog))
        {
            LRESULT length;
            KillTimer(hwnd, BoxTimer);
            s_Result.bLeftOpen = TRUE;
            length = SendMessageW(dialog, CDM_GETSPEC, 0, 0);
            s_Result.cchNameBox = length > 0 ? (size_t)length : 0;
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        }
    }
    return 0;
}

/* ANSI form of a text on the process heap, or none. */
static char *ToAnsi(const WCHAR *text)
{
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, NULL, 0, NULL, NULL);
    char *ansi = size > 0 ? (char *)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size + 1) : NULL;
    if (ansi && !WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, size + 1, NULL, NULL)) ansi[0] = 0;
    return ansi;
}

/* One call of a classic dialog, for a guarded block. */
template <typename OFN>
struct ClassicCall
{
    OFN *ofn;
    BOOL(WINAPI *dialog)(OFN *);
};

template <typename OFN>
static void ClassicCallBody(void *arg)
{
    ClassicCall<OFN> *call = static_cast<ClassicCall<OFN> *>(arg);
    s_Result.bReturned = call->dialog(call->ofn);
    s_Result.dwError = CommDlgExtendedError();
}

/* Shows a classic dialog of either character set under the watchdog; the result and the
 * extended error, read right after the call, go to s_Result. Without a watchdog no dialog is
 * shown, and one that raises is a failed check. */
template <typename OFN, typename CH>
static void ShowClassicDialog(OFN *ofn, BOOL(WINAPI *dialog)(OFN *), const CH *filter, CH *file, long max_file,
                              const CH *folder, DWORD flags, const CH *defext)
{
    ClassicCall<OFN> call = { ofn, dialog };
    DWORD code = 0;

    ofn->lpstrFilter = filter;
    ofn->lpstrFile = file;
    ofn->nMaxFile = (DWORD)max_file;
    ofn->lpstrInitialDir = folder;
    ofn->Flags = flags;
    ofn->lpstrDefExt = defext;
    ofn->lpfnHook = HookProc;
    s_Watchdog = SetTimer(NULL, 0, WatchdogPeriod, WatchdogProc);
    if (!s_Watchdog)
    {
        ok(FALSE, "%s: SetTimer failed: %lu, no dialog without its watchdog\n", s_Case->pszName, GetLastError());
        return;
    }
    if (kelptest_guard(ClassicCallBody<OFN>, &call, NULL, NULL, &code))
    {
        Raised(s_Case->pszName, "The dialog", code);
        return;
    }
    KillTimer(NULL, s_Watchdog);
    s_Watchdog = 0;
}

static void RunClassicCase(UINT j, const WCHAR *base)
{
    const LongNameCase *entry = &ClassicCases[j];
    const char *name = entry->pszName;
    WCHAR source[MAX_PATH], folder[MAX_PATH], ext[4], filter[FilterChars];
    OPENFILENAMEW ofnw;
    OPENFILENAMEA ofna;
    FolderList list;
    void *file = NULL;
    DWORD got, flags;
    long max_file;
    size_t expected;

    ZeroMemory(&ofnw, sizeof(ofnw));
    ZeroMemory(&ofna, sizeof(ofna));
    ofnw.lStructSize = sizeof(ofnw);
    ofna.lStructSize = sizeof(ofna);
    list.count = 0;

    if (entry->TypedKind == TypedKana && GetACP() != 932)
    {
        skip("%s: needs the Japanese code page\n", name);
        return;
    }
    s_Case = entry;
    s_hwndLastBox = NULL;
    ZeroMemory(&s_Result, sizeof(s_Result));
    s_Ticks = 0;

    StringCchPrintfW(source, MAX_PATH, L"%s-%u", base, j);
    if (!MakeFolder(source, entry->cchFolder, folder, &list))
    {
        RemoveFolders(&list);
        return;
    }
    got = GetLongPathNameW(folder, s_ExpectFolder, MAX_PATH);
    if (!got || got >= MAX_PATH) CopyBounded(s_ExpectFolder, MAX_PATH, folder);

    s_Typed = MakeTyped(entry->TypedKind, entry->cchTyped, folder);
    if (!s_Typed)
    {
        skip("%s: no typed text of kind %u and length %u can be formed in %S\n", name, entry->TypedKind,
             entry->cchTyped, folder);
        RemoveFolders(&list);
        return;
    }
    expected = ClassicExpectedLength(entry);
    max_file = CaseMaxFile(entry, DlgLength(folder));

    FormatExtension(GetTickCount() + GetCurrentProcessId() + 7 * j, ext);
    BuildProbeFilter(ext, filter);

    flags = entry->bOpen ? OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT |
                               OFN_ENABLEHOOK | OFN_NOCHANGEDIR | OFN_HIDEREADONLY
                         : OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
                               OFN_OVERWRITEPROMPT;
    if (!entry->bAnsi)
    {
        file = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (max_file + 4) * sizeof(WCHAR));
        if (file)
        {
            ShowClassicDialog(&ofnw, entry->bOpen ? GetOpenFileNameW : GetSaveFileNameW, filter, (WCHAR *)file,
                              max_file, folder, flags, entry->pszDefExt ? ext : NULL);
            s_Result.cchResult = DlgLength((WCHAR *)file);
        }
    }
    else
    {
        char folder_a[520] = "", ext_a[16] = "", filter_a[FilterAnsiBytes];
        s_TypedA = ToAnsi(s_Typed);
        file = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, max_file + 8);
        WideCharToMultiByte(CP_ACP, 0, folder, -1, folder_a, sizeof(folder_a), NULL, NULL);
        WideCharToMultiByte(CP_ACP, 0, ext, -1, ext_a, sizeof(ext_a), NULL, NULL);
        if (file && s_TypedA && ProbeFilterToAnsi(filter, filter_a))
        {
            ShowClassicDialog(&ofna, entry->bOpen ? GetOpenFileNameA : GetSaveFileNameA, filter_a, (char *)file,
                              max_file, folder_a, flags, entry->pszDefExt ? ext_a : NULL);
            s_Result.cchResult = strlen((char *)file);
        }
        else if (file)
        {
            HeapFree(GetProcessHeap(), 0, file);
            file = NULL;
        }
    }

    if (file)
    {
        TraceResult(name);
        if (!entry->bAnsi && s_Result.bReturned)
        {
            if (s_Result.cchResult > 100)
                trace("  folder %S, result %.*S\n", folder, 60, (WCHAR *)file);
            else
                trace("  folder %S, result %S\n", folder, (WCHAR *)file);
        }
        if (s_Result.szMessage[0]) trace("  message: %S\n", s_Result.szMessage);
        CheckResult(entry, expected);
    }
    else
        skip("%s: the buffers of the case could not be made\n", name);

    if (file) HeapFree(GetProcessHeap(), 0, file);
    if (s_TypedA) HeapFree(GetProcessHeap(), 0, s_TypedA);
    s_TypedA = NULL;
    HeapFree(GetProcessHeap(), 0, s_Typed);
    s_Typed = NULL;
    RemoveFolders(&list);
}

/* ---- the item dialog -------------------------------------------------------------------------------- */

static DlgWindow FindItemDialog(void *)
{
    HWND found = NULL;
    EnumThreadWindows(GetCurrentThreadId(), FindItemDialogProc, (LPARAM)&found);
    return found;
}

static DlgWindow FindFileType(void *, DlgWindow dialog)
{
    HWND found = NULL;
    EnumChildWindows((HWND)dialog, FindFileTypeProc, (LPARAM)&found);
    return found;
}

static unsigned ControlId(void *, DlgWindow control) { return (unsigned)GetDlgCtrlID((HWND)control); }
static void NoFileType(void *) { skip("The file type box was not found\n"); }
static int ItemIsWindow(void *, DlgWindow window) { return IsWindow((HWND)window); }

static void ItemPost(void *, DlgWindow window, unsigned msg, unsigned long long wparam, long long lparam)
{
    PostMessageW((HWND)window, msg, (WPARAM)wparam, (LPARAM)lparam);
}

static void ItemSend(void *, DlgWindow window, unsigned msg, unsigned long long wparam, long long lparam)
{
    SendMessageW((HWND)window, msg, (WPARAM)wparam, (LPARAM)lparam);
}

/* The dialog is still open after the boxes: keep its file name. */
static void ItemLeftOpen(void *, DlgWindow)
{
    PWSTR name = NULL;

    s_Result.bLeftOpen = TRUE;
    if (s_pfd && SUCCEEDED(s_pfd->GetFileName(&name)) && name)
    {
        s_Result.cchNameBox = DlgLength(name) + 1;
        CopyBounded(s_ItemNameAfter, ARRAYSIZE(s_ItemNameAfter), name);
        CoTaskMemFree(name);
    }
}

static const ItemWatchOps ItemOps = { BoxOps, FindItemDialog, FindFileType, ControlId, NoFileType,
                                      ItemIsWindow, ItemPost, ItemSend, ItemLeftOpen };

/* Drives the item dialog from inside its modal loop (and the loops of its message boxes). */
static void CALLBACK ItemWatchProc(HWND, UINT, UINT_PTR, DWORD)
{
    const ItemWatch state = { &s_hwndItemDlg, &s_ItemPressed, s_ItemChangeFilter };
    const BoxWatch watch = { &s_hwndLastBox, &s_Ticks, &s_Result.nMessages, 10, 5,
                             s_Result.szMessage, ARRAYSIZE(s_Result.szMessage) };
    ItemWatchTick(&state, &watch, &ItemOps);
}

/* One item case from the dialog's creation to its result, for a guarded block. */
struct ItemRun
{
    const LongNameCase *entry;
    const WCHAR *folder;
    BOOL shown; /* Show was called: the case's results are checked */
};

static void ItemCaseBody(void *arg);

static void RunItemCase(const LongNameCase *entry, const WCHAR *base, BOOL change_filter)
{
    const char *name = entry->pszName;
    WCHAR folder[MAX_PATH];
    FolderList list;
    DWORD code = 0;

    s_Case = entry;
    s_hwndLastBox = s_hwndItemDlg = NULL;
    s_ItemPressed = 0;
    s_Ticks = 0;
    s_ItemChangeFilter = change_filter;
    ZeroMemory(&s_Result, sizeof(s_Result));
    s_ItemNameAfter[0] = 0;
    list.count = 0;

    if (!MakeFolder(base, entry->cchFolder, folder, &list))
    {
        RemoveFolders(&list);
        return;
    }
    s_Typed = MakeTyped(entry->TypedKind, entry->cchTyped, folder);
    if (!s_Typed)
    {
        skip("%s: no typed text of kind %u and length %u can be formed in %S\n", name, entry->TypedKind,
             entry->cchTyped, folder);
        RemoveFolders(&list);
        return;
    }

    /* an exception in the dialog ends the case, not the test: its folders still go */
    ItemRun run = { entry, folder, FALSE };
    if (kelptest_guard(ItemCaseBody, &run, NULL, NULL, &code))
    {
        Raised(name, "The item dialog", code);
        s_pfd = NULL; /* not called again: a dialog that raised is left as it is */
    }
    else if (run.shown)
    {
        CheckResult(entry, ItemExpectedLength(entry));
        if (change_filter && s_Result.bLeftOpen)
            ok(DlgLength(s_ItemNameAfter) <= DlgLength(s_Typed), "%s: The typed name grew with the file type\n", name);
    }

    if (s_pfd) s_pfd->Release();
    s_pfd = NULL;
    HeapFree(GetProcessHeap(), 0, s_Typed);
    s_Typed = NULL;
    RemoveFolders(&list);
}

static void ItemCaseBody(void *arg)
{
    ItemRun *run = static_cast<ItemRun *>(arg);
    auto pSHCreateItemFromParsingName = kelptest_get_proc<decltype(&SHCreateItemFromParsingName)>(
        GetModuleHandleW(L"shell32.dll"), "SHCreateItemFromParsingName");
    IShellItem *item = NULL;
    HRESULT hr;

    hr = CoCreateInstance(CLSID_FileSaveDialog, NULL, CLSCTX_INPROC_SERVER, IID_IFileDialog, (void **)&s_pfd);
    if (FAILED(hr) || !s_pfd)
    {
        skip("The item dialog is not available: 0x%lx\n", hr);
        s_pfd = NULL;
        return;
    }
    if (pSHCreateItemFromParsingName &&
        SUCCEEDED(pSHCreateItemFromParsingName(run->folder, NULL, IID_IShellItem, (void **)&item)) && item)
    {
        s_pfd->SetFolder(item);
        item->Release();
    }
    s_pfd->SetFileTypes(ARRAYSIZE(Filters), Filters);
    s_pfd->SetFileName(s_Typed);
    if (run->entry->pszDefExt) s_pfd->SetDefaultExtension(run->entry->pszDefExt);

    s_Watchdog = SetTimer(NULL, 0, WatchdogPeriod, WatchdogProc);
    if (!s_Watchdog)
    {
        ok(FALSE, "%s: SetTimer failed: %lu, no dialog without its watchdog\n", run->entry->pszName, GetLastError());
        return;
    }
    s_ItemWatch = SetTimer(NULL, 0, 100, ItemWatchProc);
    run->shown = TRUE;
    hr = s_pfd->Show(NULL);
    if (s_ItemWatch) KillTimer(NULL, s_ItemWatch);
    KillTimer(NULL, s_Watchdog);
    s_ItemWatch = s_Watchdog = 0;
    s_Result.bReturned = SUCCEEDED(hr);

    item = NULL;
    if (s_Result.bReturned && SUCCEEDED(s_pfd->GetResult(&item)) && item)
    {
        PWSTR path = NULL;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path)
        {
            s_Result.cchResult = DlgLength(path);
            CoTaskMemFree(path);
        }
        item->Release();
    }
}

START_TEST(SaveDialogLongName)
{
    WCHAR base[MAX_PATH], temp[MAX_PATH], long_form[MAX_PATH];
    IUnknown *browser = NULL;
    const char *single;
    DWORD got;
    HRESULT hr;

    s_TempPath[0] = 0;
    GetTempPathW(MAX_PATH, s_TempPath);
    CopyBounded(temp, MAX_PATH, s_TempPath);
    got = GetLongPathNameW(temp, long_form, MAX_PATH);
    if (got && got < MAX_PATH) CopyBounded(temp, MAX_PATH, long_form);
    FormatLongNameBase(temp, GetTickCount(), base, MAX_PATH);

    single = FindSingleCaseName(GetCommandLineA());
    if (single)
    {
        int j = FindClassicCase(single);
        ok(j >= 0, "No classic case is named %s\n", kelp_dbgstr_a(single));
        if (j >= 0) RunClassicCase((UINT)j, base);
        return;
    }

    for (UINT j = 0; j < ClassicCaseCount; j++) RunClassicCase(j, base);

    hr = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    ok(SUCCEEDED(hr), "CoInitializeEx failed: 0x%08lx\n", hr);
    if (FAILED(hr)) return;
    hr = CoCreateInstance(CLSID_ExplorerBrowser, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, (void **)&browser);
    if (FAILED(hr) || !browser)
        skip("ExplorerBrowser is not available, the item dialog cannot work\n");
    else
    {
        browser->Release();
        for (UINT i = 0; i < ItemCaseCount; i++) RunItemCase(&ItemCases[i], base, FALSE);
        /* a refused name must not grow with the extension of a newly chosen file type */
        RunItemCase(&ItemCases[4], base, TRUE);
    }
    CoUninitialize();
}
