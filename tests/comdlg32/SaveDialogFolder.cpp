/*
 * SaveDialogFolder.cpp - the classic Explorer-style save dialog started with no folder and no
 * name: the folder it opens in when the current directory holds no file of its filter (the
 * user's documents), and what Save does with a path into a folder that does not exist: one
 * message box, the dialog stays in its folder, the typed path stays in the name box, selected.
 * The hook drives the dialog in phases on its timers; a watchdog cancels it after 20 seconds.
 * Creates the folder "r3q-<tick>" in the temporary folder (with "a.r3q" in it) and removes both.
 */
#include <windows.h>
#include <commdlg.h>
#include <dlgs.h>
#include <shlobj.h>
#include <stdarg.h>
#include <stdio.h>

#include "kelptest.h"
#include "kelptest_guard.h"
#include "kelptest_win.h"
#include "dialog_rules.h"
#include "thread_dialogs.h"

static_assert(sizeof(OPENFILENAMEW) == 152, "OPENFILENAMEW is 152 bytes");
static_assert((OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_HIDEREADONLY) == 0x80824, "dialog flags");
static_assert(CDN_INITDONE == (UINT)-601 && CDM_GETSPEC == 0x464 && CDM_GETFOLDERPATH == 0x466 &&
              CDM_GETFOLDERIDLIST == 0x467 && CDM_SETCONTROLTEXT == 0x468, "dialog messages");
static_assert(cmb13 == 0x47C && edt1 == 0x480 && CSIDL_PERSONAL == 5, "controls and folders");

/* A folder as the dialog shows it. */
struct DialogFolder
{
    WCHAR szPath[MAX_PATH];    /* file-system path; empty when the dialog gives none */
    WCHAR szDisplay[MAX_PATH]; /* display name of the identifier list */
    alignas(8) BYTE abIdList[1024];
    BOOL bHasIdList;           /* the dialog gave a list of 1 to 1024 bytes */
};

/* ---- state of one run, all on the test's thread ----------------------------------------------- */

static int s_Mode;                      /* 0: read the folder and cancel; 1: type, press Save, watch */
static WCHAR s_TypedName[MAX_PATH];     /* the text to type */
static DialogFolder s_InitialFolder;    /* the folder when the dialog was ready */
static DialogFolder s_FinalFolder;      /* the folder after the message boxes */
static WCHAR s_FinalName[MAX_PATH];     /* the name box's text after the message boxes */
static BOOL s_NameSelected;             /* the whole name was selected after the message boxes */
static int s_Ticks;                     /* hook-timer ticks of the current phase */
static int s_BoxCount;                  /* message boxes seen */
static DlgWindow s_hwndLastBox;         /* the message box seen last */
static BOOL s_TimedOut;                 /* set by the watchdog */
static UINT_PTR s_Watchdog;             /* the watchdog's thread timer while a dialog is shown */

static const GUID FolderIdDocumentsLibrary = { 0x7b0db17d, 0x9cd2, 0x4a93,
                                               { 0x97, 0x33, 0x46, 0xcc, 0x89, 0x02, 0x2e, 0x7c } };

static const WCHAR Filter[] = L"Probe files\0*.r3q\0";
static const UINT_PTR FolderTimer = 2, BoxTimer = 1;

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

/* ---- folders ------------------------------------------------------------------------------------ */

static BOOL IsSamePidl(LPCITEMIDLIST a, LPCITEMIDLIST b)
{
    IShellFolder *desktop = NULL;
    HRESULT hr;

    if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop) return FALSE;
    hr = desktop->CompareIDs(0, a, b);
    desktop->Release();
    return IsSameCompareResult(hr);
}

static BOOL GetDialogFolder(HWND dialog, DialogFolder *folder)
{
    SHFILEINFOW info;

    folder->szPath[0] = folder->szDisplay[0] = 0;
    folder->bHasIdList = FALSE;
    if (SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, (LPARAM)folder->szPath) <= 1) folder->szPath[0] = 0;
    LRESULT size = SendMessageW(dialog, CDM_GETFOLDERIDLIST, sizeof(folder->abIdList), (LPARAM)folder->abIdList);
    if (size >= 1 && size <= (LRESULT)sizeof(folder->abIdList)) folder->bHasIdList = TRUE;
    if (folder->bHasIdList)
    {
        ZeroMemory(&info, sizeof(info));
        if (SHGetFileInfoW((LPCWSTR)folder->abIdList, 0, &info, sizeof(info), SHGFI_PIDL | SHGFI_DISPLAYNAME))
            CopyBounded(folder->szDisplay, MAX_PATH, info.szDisplayName);
    }
    return folder->szPath[0] || folder->bHasIdList;
}

static void GetFolderForCompare(const WCHAR *path, WCHAR out[MAX_PATH])
{
    WCHAR long_form[MAX_PATH];
    DWORD got = GetLongPathNameW(path, long_form, MAX_PATH);
    FolderForCompare(path, long_form, got, out);
}

static BOOL IsSameFolder(const WCHAR *a, const WCHAR *b)
{
    WCHAR fa[MAX_PATH], fb[MAX_PATH];
    GetFolderForCompare(a, fa);
    GetFolderForCompare(b, fb);
    return !lstrcmpiW(fa, fb);
}

/* Whether the dialog opened in path. */
static BOOL IsFolder(const WCHAR *path)
{
    WCHAR from_list[MAX_PATH];
    LPITEMIDLIST parsed = NULL;
    BOOL same;

    if (s_InitialFolder.szPath[0]) return IsSameFolder(s_InitialFolder.szPath, path);
    if (!s_InitialFolder.bHasIdList) return FALSE;
    if (SHGetPathFromIDListW((LPCITEMIDLIST)s_InitialFolder.abIdList, from_list)) return IsSameFolder(from_list, path);
    if (FAILED(SHParseDisplayName(path, NULL, &parsed, 0, NULL)) || !parsed) return FALSE;
    same = IsSamePidl((LPCITEMIDLIST)s_InitialFolder.abIdList, parsed);
    CoTaskMemFree(parsed);
    return same;
}

/* ---- finders and the watchdog ------------------------------------------------------------------- */

struct BoxSearch
{
    HWND dialog;
    HWND found;
};

/* A visible message box that the dialog owns. */
static BOOL CALLBACK FindBoxProc(HWND hwnd, LPARAM lparam)
{
    BoxSearch *search = (BoxSearch *)lparam;
    WCHAR cls[16];

    if (hwnd != search->dialog && IsWindowVisible(hwnd) && GetWindow(hwnd, GW_OWNER) == search->dialog &&
        GetClassNameW(hwnd, cls, 16) && !wcscmp(cls, L"#32770"))
    {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

/* The edit inside the name control (visible or not). */
static BOOL CALLBACK FindEditProc(HWND hwnd, LPARAM lparam)
{
    WCHAR cls[16];

    if (GetClassNameW(hwnd, cls, 16) && !_wcsicmp(cls, L"Edit"))
    {
        *(HWND *)lparam = hwnd;
        return FALSE;
    }
    return TRUE;
}

/* Cancels every visible dialog of the thread; never stops. */
static BOOL CALLBACK FindDialogProc(HWND hwnd, LPARAM)
{
    WCHAR cls[16];

    if (IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 16) && !wcscmp(cls, L"#32770"))
        PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

static void CALLBACK WatchdogProc(HWND, UINT, UINT_PTR, DWORD)
{
    s_TimedOut = TRUE;
    EnumThreadWindows(GetCurrentThreadId(), FindDialogProc, 0);
}

static DlgWindow FindBox(void *, DlgWindow dialog)
{
    BoxSearch search = { (HWND)dialog, NULL };
    EnumThreadWindows(GetCurrentThreadId(), FindBoxProc, (LPARAM)&search);
    return search.found;
}

static void PressOk(void *, DlgWindow box)
{
    PostMessageW((HWND)box, WM_COMMAND, IDOK, 0);
}

static const BoxWatchOps BoxOps = { NULL, FindBox, NULL, PressOk };

/* ---- the hook ------------------------------------------------------------------------------------- */

/* After the message boxes: is the name still wholly selected, which folder, which name. */
static void RecordOutcome(HWND dialog)
{
    HWND control = GetDlgItem(dialog, cmb13), edit = NULL;
    DWORD start = 1, end = 0;

    if (!control) control = GetDlgItem(dialog, edt1);
    if (control)
    {
        EnumChildWindows(control, FindEditProc, (LPARAM)&edit);
        if (!edit) edit = control;
        SendMessageW(edit, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
        s_NameSelected = IsWholeSelection(start, end, GetWindowTextLengthW(edit));
    }
    else
        s_NameSelected = FALSE;
    GetDialogFolder(dialog, &s_FinalFolder);
    SendMessageW(dialog, CDM_GETSPEC, MAX_PATH, (LPARAM)s_FinalName);
    s_FinalName[MAX_PATH - 1] = 0; /* a name that fills the buffer still ends in it */
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

static UINT_PTR CALLBACK HookProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    HWND dialog = GetParent(hwnd);

    if (msg == WM_NOTIFY && ((const NMHDR *)lparam)->code == CDN_INITDONE)
        SetTimer(hwnd, FolderTimer, 100, NULL);
    else if (msg == WM_TIMER && wparam == FolderTimer)
    {
        if (!FolderWaitTick(&s_Ticks, GetDialogFolder(dialog, &s_InitialFolder))) return 0;
        KillTimer(hwnd, FolderTimer);
        if (s_Mode == 1)
        {
            SendMessageW(dialog, CDM_SETCONTROLTEXT, cmb13, (LPARAM)s_TypedName);
            SendMessageW(dialog, CDM_SETCONTROLTEXT, edt1, (LPARAM)s_TypedName);
            SetTimer(hwnd, BoxTimer, 100, NULL);
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        }
        else
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    else if (msg == WM_TIMER && wparam == BoxTimer)
    {
        /* 30 quiet ticks for the first box to come up, 5 after each one */
        const BoxWatch watch = { &s_hwndLastBox, &s_Ticks, &s_BoxCount, 30, 5, NULL, 0 };
        if (WatchBoxes(&watch, &BoxOps, dialog))
        {
            KillTimer(hwnd, BoxTimer);
            RecordOutcome(dialog);
        }
    }
    return 0;
}

/* One dialog in the given current directory; the hook always ends it with a cancel. Without a
 * watchdog no dialog is shown. */
static void RunDialog(int mode, const WCHAR *folder, const WCHAR *typed)
{
    WCHAR file[MAX_PATH] = L"";
    OPENFILENAMEW ofn;
    BOOL ret;

    ZeroMemory(&ofn, sizeof(ofn));
    ofn.lStructSize = sizeof(ofn);
    ofn.lpstrFilter = Filter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
    ofn.lpfnHook = HookProc;

    s_Mode = mode;
    CopyBounded(s_TypedName, MAX_PATH, typed ? typed : L"");
    ZeroMemory(&s_InitialFolder, sizeof(s_InitialFolder));
    ZeroMemory(&s_FinalFolder, sizeof(s_FinalFolder));
    s_Ticks = s_BoxCount = 0;
    s_NameSelected = s_TimedOut = FALSE;
    s_hwndLastBox = NULL;
    s_FinalName[0] = 0;

    ret = SetCurrentDirectoryW(folder);
    ok(ret, "SetCurrentDirectoryW failed: %lu\n", GetLastError());

    s_Watchdog = SetTimer(NULL, 0, 20000, WatchdogProc);
    if (!s_Watchdog)
    {
        ok(FALSE, "SetTimer failed: %lu, no dialog without its watchdog\n", GetLastError());
        return;
    }
    ret = GetSaveFileNameW(&ofn);
    ok(!ret, "GetSaveFileNameW returned TRUE\n");
    KillTimer(NULL, s_Watchdog);
    s_Watchdog = 0;
    ok(!s_TimedOut, "The dialog did not finish in time\n");
}

/* The test folder and the paths in it, shared by the steps and the clean-up. */
struct FolderTest
{
    WCHAR temp[MAX_PATH];
    WCHAR dir[MAX_PATH];  /* r3q-<tick> */
    WCHAR file[MAX_PATH]; /* a.r3q in it */
};

/* The dialogs in the test folder; the caller removes it, also when they end in an exception. */
static void FolderSteps(void *arg)
{
    const FolderTest *test = static_cast<const FolderTest *>(arg);
    const WCHAR *dir = test->dir, *temp = test->temp, *file = test->file;
    WCHAR docs[MAX_PATH] = L"", typed[MAX_PATH];
    HANDLE handle;
    BOOL same, created;
    HRESULT hr;

    hr = SHGetFolderPathW(NULL, CSIDL_PERSONAL, NULL, SHGFP_TYPE_CURRENT, docs);
    ok(hr == S_OK, "SHGetFolderPathW failed\n");

    /* an empty current directory: the documents folder, or the documents library */
    RunDialog(0, dir, NULL);
    same = IsFolder(docs);
    if (!same && !s_InitialFolder.szPath[0] && s_InitialFolder.bHasIdList)
    {
        auto pSHGetKnownFolderIDList = kelptest_get_proc<HRESULT(WINAPI *)(REFKNOWNFOLDERID, DWORD, HANDLE, PIDLIST_ABSOLUTE *)>(
            GetModuleHandleW(L"shell32.dll"), "SHGetKnownFolderIDList");
        PIDLIST_ABSOLUTE library = NULL;
        if (pSHGetKnownFolderIDList && SUCCEEDED(pSHGetKnownFolderIDList(FolderIdDocumentsLibrary, 0, NULL, &library)) &&
            library)
        {
            same = IsSamePidl((LPCITEMIDLIST)s_InitialFolder.abIdList, library);
            CoTaskMemFree(library);
        }
    }
    ok(same, "Initial folder '%S' ('%S'), expected '%S'\n", s_InitialFolder.szPath, s_InitialFolder.szDisplay, docs);

    /* a current directory holding a file of the filter's type: used up to major version 5 */
    handle = CreateFileW(file, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    created = handle != INVALID_HANDLE_VALUE;
    ok(created, "CreateFileW failed: %lu\n", GetLastError());
    if (created) CloseHandle(handle);
    if (created && LOBYTE(LOWORD(GetVersion())) <= 5)
    {
        RunDialog(0, dir, NULL);
        ok(IsFolder(dir), "Initial folder '%S' ('%S'), expected '%S'\n", s_InitialFolder.szPath,
           s_InitialFolder.szDisplay, dir);
    }

    /* Save into a folder that does not exist */
    StringCchPrintfW(typed, MAX_PATH, L"%sr3q-missing-%lu\\x.r3q", temp, GetTickCount());
    RunDialog(1, dir, typed);
    ok(s_BoxCount == 1, "Message boxes: %d\n", s_BoxCount);
    if (s_FinalFolder.bHasIdList && s_InitialFolder.bHasIdList)
        same = IsSamePidl((LPCITEMIDLIST)s_FinalFolder.abIdList, (LPCITEMIDLIST)s_InitialFolder.abIdList);
    else
        same = s_FinalFolder.szPath[0] && IsSameFolder(s_FinalFolder.szPath, s_InitialFolder.szPath);
    ok(same, "Folder after the message '%S' ('%S'), expected '%S' ('%S')\n", s_FinalFolder.szPath,
       s_FinalFolder.szDisplay, s_InitialFolder.szPath, s_InitialFolder.szDisplay);
    ok(!lstrcmpiW(s_FinalName, typed), "Name after the message '%S', expected '%S'\n", s_FinalName, typed);
    ok(s_NameSelected, "The name is not selected after the message\n");
}

START_TEST(SaveDialogFolder)
{
    WCHAR saved[MAX_PATH] = L"";
    FolderTest test = {};
    DWORD code = 0;

    GetCurrentDirectoryW(MAX_PATH, saved);
    GetTempPathW(MAX_PATH, test.temp);
    StringCchPrintfW(test.dir, MAX_PATH, L"%sr3q-%lu", test.temp, GetTickCount());
    if (!CreateDirectoryW(test.dir, NULL))
    {
        ok(0, "CreateDirectoryW(%S) failed: %lu\n", test.dir, GetLastError());
        return;
    }
    StringCchPrintfW(test.file, MAX_PATH, L"%s\\a.r3q", test.dir);

    /* an exception in the dialogs ends them, not the test: the folder still goes */
    if (kelptest_guard(FolderSteps, &test, NULL, NULL, &code))
    {
        ok(FALSE, "The dialog steps raised 0x%08lx\n", code);
        if (s_Watchdog) KillTimer(NULL, s_Watchdog);
        s_Watchdog = 0;
        DestroyThreadDialogs();
    }

    /* the test folder cannot be removed while it is the current directory; the folder is this
     * run's own, so a.r3q in it is too */
    SetCurrentDirectoryW(saved);
    DeleteFileW(test.file);
    RemoveDirectoryW(test.dir);
}
