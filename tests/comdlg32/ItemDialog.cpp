/*
 * ItemDialog.cpp - the item-based open and save dialogs, shown modally over an owner window of
 * our own and driven from a second thread the way a user would: wait for a folder, type into the
 * name box, press Enter or Escape. Checks what Show gives, the chosen path, the folder the dialog
 * ends in, the active and foreground windows afterwards, and how the save dialog completes typed
 * names from its default extension and filter, also for an extension registered for the user.
 * Creates the folder "itemdlg-<tick>" in the temporary folder (with "sub", "alpha.txt",
 * "sub\gamma.txt" and the saved "typed.txt"), the owner window and the key
 * HKEY_CURRENT_USER\Software\Classes\.itemdlgreg, and removes them all.
 */
#include <windows.h>
#include <shobjidl.h>
#include <shlobj.h>
#include <string.h>

#include "kelptest.h"
#include "kelptest_guard.h"
#include "kelptest_win.h"
#include "dialog_rules.h"
#include "thread_dialogs.h"

static_assert(WM_KEYDOWN == DlgWmKeyDown && WM_KEYUP == DlgWmKeyUp && WM_CHAR == DlgWmChar &&
              WM_COMMAND == DlgWmCommand && IDOK == DlgIdOk && IDCANCEL == DlgIdCancel &&
              VK_RETURN == DlgVkReturn && VK_ESCAPE == DlgVkEscape, "messages and keys of the driver");
static_assert(SIGDN_FILESYSPATH == (SIGDN)0x80058000 && HRESULT_FROM_WIN32(ERROR_CANCELLED) == (HRESULT)0x800704C7 &&
              REGDB_E_CLASSNOTREG == (HRESULT)0x80040154, "item dialog constants");

/* ---- state shared with the driver thread ------------------------------------------------------- */

static WCHAR s_BaseDir[MAX_PATH];          /* the test folder */
static HWND s_hwndOwner;                   /* owner of every dialog */
static IFileDialog *s_pfd;                 /* the dialog of the current run; none between runs */
static decltype(&SHCreateItemFromParsingName) s_pfnSHCreateItemFromParsingName; /* looked up by name */
static WCHAR s_CurFolder[MAX_PATH];        /* the folder the dialog shows, as last polled */
static CRITICAL_SECTION s_CurFolderLock;   /* guards s_CurFolder */
static const DriverStep *s_Steps;          /* the script of the current run */
static WCHAR s_Failure[DriverFailureChars]; /* why the driver gave up; empty when it did not */
static HANDLE s_StopEvent;                 /* set when Show has returned: the driver stops waiting */
static DWORD s_TestThreadId;               /* the thread that shows the dialogs */
static BOOL s_DriverStuck;                 /* a driver outlived its wait: it may still use the state */
static DriverStep s_CaseSteps[4];          /* the script of the current extension case */
static HANDLE s_DriverThread;              /* the driver of the current run, while Show runs */
static UINT_PTR s_PollTimer;               /* PollFolderProc's thread timer, while Show runs */
static BOOL s_KeyMade;                     /* the extension's key exists by this run's doing */
static const WCHAR ExtensionKey[] = L"Software\\Classes\\.itemdlgreg";

/* The record of one run. */
struct ItemDialogRun
{
    HRESULT hrShow;
    WCHAR szResult[MAX_PATH];   /* path of GetResult; empty when Show failed */
    WCHAR szFolder[MAX_PATH];   /* path of GetFolder after Show */
    HWND hwndActive;            /* right after Show */
    HWND hwndForeground;        /* right after Show */
    BOOL bOwnerWasForeground;   /* the owner was the foreground window just before Show */
};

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

/* ---- files and items ------------------------------------------------------------------------------ */

static void MakeFile(const WCHAR *path, const char *text)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written;

    ok(file != INVALID_HANDLE_VALUE, "CreateFileW(%S) failed: %lu\n", path, GetLastError());
    if (file == INVALID_HANDLE_VALUE) return;
    WriteFile(file, text, (DWORD)strlen(text), &written, NULL);
    CloseHandle(file);
}

static BOOL FileHasContent(const WCHAR *path, const char *text)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    char buffer[64] = "";
    DWORD read = 0;

    if (file == INVALID_HANDLE_VALUE) return FALSE;
    ReadFile(file, buffer, sizeof(buffer) - 1, &read, NULL);
    CloseHandle(file);
    return !strcmp(buffer, text);
}

static void GetItemPath(IShellItem *item, WCHAR path[MAX_PATH])
{
    PWSTR name = NULL;

    path[0] = 0;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name)
    {
        CopyBounded(path, MAX_PATH, name);
        CoTaskMemFree(name);
    }
}

/* Whether the dialog shows the test folder (empty text) or its subfolder text. */
static BOOL IsCurrentFolder(const WCHAR *text)
{
    WCHAR wanted[MAX_PATH], current[MAX_PATH];

    if (text[0])
        StringCchPrintfW(wanted, MAX_PATH, L"%s\\%s", s_BaseDir, text);
    else
        CopyBounded(wanted, MAX_PATH, s_BaseDir);
    EnterCriticalSection(&s_CurFolderLock);
    CopyBounded(current, MAX_PATH, s_CurFolder);
    LeaveCriticalSection(&s_CurFolderLock);
    return !_wcsicmp(wanted, current);
}

/* Polls the dialog's folder inside its modal loop, for the driver to read. */
static void CALLBACK PollFolderProc(HWND, UINT, UINT_PTR, DWORD)
{
    IShellItem *item = NULL;
    WCHAR path[MAX_PATH];

    if (!s_pfd || FAILED(s_pfd->GetFolder(&item)) || !item) return;
    GetItemPath(item, path);
    item->Release();
    EnterCriticalSection(&s_CurFolderLock);
    CopyBounded(s_CurFolder, MAX_PATH, path);
    LeaveCriticalSection(&s_CurFolderLock);
}

/* ---- finders ----------------------------------------------------------------------------------------- */

struct ClassSearch
{
    const WCHAR *cls;
    HWND found;
};

/* A visible descendant of the wanted class, no case. */
static BOOL CALLBACK FindClassProc(HWND hwnd, LPARAM lparam)
{
    ClassSearch *search = (ClassSearch *)lparam;
    WCHAR cls[64];

    if (IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 64) && !_wcsicmp(cls, search->cls))
    {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

static HWND FindClass(HWND parent, const WCHAR *cls)
{
    ClassSearch search = { cls, NULL };
    EnumChildWindows(parent, FindClassProc, (LPARAM)&search);
    return search.found;
}

/* The edit of the name box: inside its ComboBoxEx32, or any visible edit of the dialog. */
static HWND FindFileNameEdit(HWND dialog)
{
    HWND box = FindClass(dialog, L"ComboBoxEx32");
    HWND edit = box ? FindClass(box, L"Edit") : NULL;
    return edit ? edit : FindClass(dialog, L"Edit");
}

/* A visible dialog that our owner window owns; without an owner, none. */
static BOOL CALLBACK FindDialogProc(HWND hwnd, LPARAM lparam)
{
    WCHAR cls[16];

    if (s_hwndOwner && GetWindow(hwnd, GW_OWNER) == s_hwndOwner && IsWindowVisible(hwnd) &&
        GetClassNameW(hwnd, cls, 16) && !wcscmp(cls, L"#32770"))
    {
        *(HWND *)lparam = hwnd;
        return FALSE;
    }
    return TRUE;
}

/* Cancels every visible dialog of the test's thread; never stops. */
static BOOL CALLBACK CancelDialogProc(HWND hwnd, LPARAM)
{
    WCHAR cls[16];

    if (IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 16) && !wcscmp(cls, L"#32770"))
        PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

/* ---- the driver thread ------------------------------------------------------------------------------ */

static DlgWindow DriverFindDialog(void *)
{
    HWND found = NULL;
    EnumWindows(FindDialogProc, (LPARAM)&found);
    return found;
}

static DlgWindow DriverFindNameEdit(void *, DlgWindow dialog) { return FindFileNameEdit((HWND)dialog); }
static int DriverTextLength(void *, DlgWindow edit) { return GetWindowTextLengthW((HWND)edit); }
static int DriverIsCurrentFolder(void *, const dlg_wchar *text) { return IsCurrentFolder(text); }
static int DriverIsWindow(void *, DlgWindow window) { return IsWindow((HWND)window); }
static unsigned DriverScanCode(void *, unsigned key) { return MapVirtualKeyW(key, MAPVK_VK_TO_VSC); }
static unsigned DriverNow(void *) { return GetTickCount(); }

static void DriverPost(void *, DlgWindow window, unsigned msg, unsigned long long wparam, long long lparam)
{
    PostMessageW((HWND)window, msg, (WPARAM)wparam, (LPARAM)lparam);
}

static void DriverSend(void *, DlgWindow window, unsigned msg, unsigned long long wparam, long long lparam)
{
    SendMessageW((HWND)window, msg, (WPARAM)wparam, (LPARAM)lparam);
}

/* A sleep that ends early, with 0, once Show has returned. */
static int DriverSleep(void *, unsigned ms)
{
    return WaitForSingleObject(s_StopEvent, ms) == WAIT_TIMEOUT;
}

static void DriverCancelAll(void *)
{
    EnumThreadWindows(s_TestThreadId, CancelDialogProc, 0);
}

static void DriverBody(void *arg)
{
    static const DriverOps ops = { NULL, DriverFindDialog, DriverFindNameEdit, DriverTextLength,
                                   DriverIsCurrentFolder, DriverIsWindow, DriverPost, DriverSend,
                                   DriverScanCode, DriverNow, DriverSleep, DriverCancelAll };
    *static_cast<unsigned *>(arg) = RunDriver(s_Steps, &ops, s_Failure);
}

/* An exception in the driver is one more driver failure: the dialog is cancelled, never left
 * open, and the process goes on. */
static DWORD WINAPI DriverThread(void *)
{
    unsigned result = 1;
    DWORD code = 0;

    if (!kelptest_guard(DriverBody, &result, NULL, NULL, &code)) return result;
    StringCchPrintfW(s_Failure, DriverFailureChars, L"the driver raised 0x%08lx", code);
    DriverCancelAll(NULL);
    return 1;
}

/* ---- one run ------------------------------------------------------------------------------------------ */

static void CheckActivation(const ItemDialogRun *run, const char *label)
{
    ok(run->hwndActive == s_hwndOwner, "%s: active window %p, expected the owner %p\n", label, run->hwndActive,
       s_hwndOwner);
    if (run->bOwnerWasForeground)
        ok(run->hwndForeground == s_hwndOwner, "%s: foreground window %p, expected the owner %p\n", label,
           run->hwndForeground, s_hwndOwner);
    ok(IsWindowEnabled(s_hwndOwner), "%s: the owner is disabled\n", label);
}

static void RunItemDialog(BOOL save, const WCHAR *defext, const WCHAR *filter, const DriverStep *script,
                          ItemDialogRun *run)
{
    IShellItem *item = NULL;
    DWORD wait;
    HRESULT hr;

    ZeroMemory(run, sizeof(*run));
    s_Steps = script;
    s_CurFolder[0] = 0;
    s_Failure[0] = 0;

    hr = CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, NULL, CLSCTX_INPROC_SERVER,
                          IID_IFileDialog, (void **)&s_pfd);
    ok(hr == S_OK, "CoCreateInstance failed: 0x%08lx\n", hr);
    if (FAILED(hr) || !s_pfd)
    {
        s_pfd = NULL;
        return;
    }

    hr = s_pfnSHCreateItemFromParsingName(s_BaseDir, NULL, IID_IShellItem, (void **)&item);
    ok(hr == S_OK, "SHCreateItemFromParsingName(%S) failed: 0x%08lx\n", s_BaseDir, hr);
    if (SUCCEEDED(hr) && item)
    {
        hr = s_pfd->SetFolder(item);
        ok(hr == S_OK, "SetFolder failed: 0x%08lx\n", hr);
        item->Release();
    }
    if (defext) s_pfd->SetDefaultExtension(defext);
    if (filter)
    {
        COMDLG_FILTERSPEC filter_spec = { L"Filter", filter };
        s_pfd->SetFileTypes(1, &filter_spec);
        s_pfd->SetFileTypeIndex(1);
    }

    /* without its driver the dialog would never close: no thread, no dialog */
    ResetEvent(s_StopEvent);
    s_DriverThread = CreateThread(NULL, 0, DriverThread, NULL, 0, NULL);
    ok(s_DriverThread != NULL, "CreateThread failed: %lu\n", GetLastError());
    if (s_DriverThread)
    {
        s_PollTimer = SetTimer(NULL, 0, 50, PollFolderProc);
        SetForegroundWindow(s_hwndOwner);
        run->bOwnerWasForeground = GetForegroundWindow() == s_hwndOwner;
        run->hrShow = s_pfd->Show(s_hwndOwner);
        run->hwndActive = GetActiveWindow();
        run->hwndForeground = GetForegroundWindow();
        SetEvent(s_StopEvent);
        if (s_PollTimer) KillTimer(NULL, s_PollTimer);
        s_PollTimer = 0;

        wait = WaitForSingleObject(s_DriverThread, 30000);
        ok(wait == WAIT_OBJECT_0, "The driver did not finish\n");
        CloseHandle(s_DriverThread);
        s_DriverThread = NULL;
        /* a driver still running owns the script, the lock and the failure text */
        if (wait == WAIT_OBJECT_0)
            ok(!s_Failure[0], "The dialog could not be driven: %S\n", s_Failure);
        else
            s_DriverStuck = TRUE;

        item = NULL;
        if (SUCCEEDED(run->hrShow) && SUCCEEDED(s_pfd->GetResult(&item)) && item)
        {
            GetItemPath(item, run->szResult);
            item->Release();
        }
        item = NULL;
        if (SUCCEEDED(s_pfd->GetFolder(&item)) && item)
        {
            GetItemPath(item, run->szFolder);
            item->Release();
        }
    }
    s_pfd->Release();
    s_pfd = NULL;
}

/* ---- the test ---------------------------------------------------------------------------------------- */

static void RunFixedDialogs(void)
{
    WCHAR expected[MAX_PATH];
    ItemDialogRun run;

    StringCchPrintfW(expected, MAX_PATH, L"%s\\sub\\gamma.txt", s_BaseDir);
    RunItemDialog(FALSE, NULL, NULL, OpenSteps, &run);
    ok(run.hrShow == S_OK, "Open: Show returned 0x%08lx\n", run.hrShow);
    ok(!_wcsicmp(run.szResult, expected), "Open: result '%S', expected '%S'\n", run.szResult, expected);
    ok(FileHasContent(run.szResult, "gamma"), "Open: the picked file has the wrong content\n");
    if (s_DriverStuck) return;

    RunItemDialog(FALSE, NULL, NULL, CancelSteps, &run);
    ok(run.hrShow == HRESULT_FROM_WIN32(ERROR_CANCELLED), "Open cancelled: Show returned 0x%08lx\n", run.hrShow);
    CheckActivation(&run, "Open cancelled");
    if (s_DriverStuck) return;

    StringCchPrintfW(expected, MAX_PATH, L"%s\\typed.txt", s_BaseDir);
    RunItemDialog(TRUE, NULL, NULL, SaveSteps, &run);
    ok(run.hrShow == S_OK, "Save: Show returned 0x%08lx\n", run.hrShow);
    ok(!_wcsicmp(run.szResult, expected), "Save: result '%S', expected '%S'\n", run.szResult, expected);
    ok(!_wcsicmp(run.szFolder, s_BaseDir), "Save: folder '%S', expected '%S'\n", run.szFolder, s_BaseDir);
    CheckActivation(&run, "Save");
    /* only the expected path is ours to write: never where a wrong result points */
    if (run.szResult[0])
    {
        if (!_wcsicmp(run.szResult, expected)) MakeFile(run.szResult, "saved");
        ok(FileHasContent(expected, "saved"), "Save: the file was not written\n");
    }
    if (s_DriverStuck) return;

    StringCchPrintfW(expected, MAX_PATH, L"%s\\sub\\inside.txt", s_BaseDir);
    RunItemDialog(TRUE, NULL, NULL, SaveInSubfolderSteps, &run);
    ok(run.hrShow == S_OK, "Save in a subfolder: Show returned 0x%08lx\n", run.hrShow);
    ok(!_wcsicmp(run.szResult, expected), "Save in a subfolder: result '%S', expected '%S'\n", run.szResult,
       expected);
}

static void RunExtensionCases(void)
{
    static const WCHAR Value[] = L"itemdlgregfile";
    HKEY key;

    static_assert(sizeof(Value) == 30, "the value's size with its NUL");
    if (RegCreateKeyExW(HKEY_CURRENT_USER, ExtensionKey, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_WRITE, NULL, &key, NULL))
    {
        skip("Cannot register an extension\n");
        return;
    }
    s_KeyMade = TRUE;
    RegSetValueExW(key, NULL, 0, REG_SZ, (const BYTE *)Value, sizeof(Value));
    RegCloseKey(key);

    for (UINT i = 0; i < ItemDialogCaseCount && !s_DriverStuck; i++)
    {
        const ItemDialogCase *entry = &ItemDialogCases[i];
        const WCHAR *filter = entry->Filter ? entry->Filter : L"", *defext = entry->DefExt ? entry->DefExt : L"";
        WCHAR expected[MAX_PATH];
        ItemDialogRun run;

        StringCchPrintfW(expected, MAX_PATH, L"%s\\%s", s_BaseDir, entry->Expected);
        BuildCaseScript(entry->Typed, s_CaseSteps);
        RunItemDialog(TRUE, entry->DefExt, entry->Filter, s_CaseSteps, &run);
        ok(run.hrShow == S_OK, "Save '%S' (filter '%S', extension '%S'): Show returned 0x%08lx\n", entry->Typed,
           filter, defext, run.hrShow);
        ok(!_wcsicmp(run.szResult, expected), "Save '%S' (filter '%S', extension '%S'): result '%S', expected '%S'\n",
           entry->Typed, filter, defext, run.szResult, expected);
    }
    RegDeleteKeyW(HKEY_CURRENT_USER, ExtensionKey);
    s_KeyMade = FALSE;
}

static void DialogSteps(void *)
{
    RunFixedDialogs();
    if (!s_DriverStuck) RunExtensionCases();
}

/* After an exception in the dialog steps: the poll timer goes, the dialog is not called again and
 * what is left of its windows goes (a driver sending to one returns), the driver stops and is
 * waited for as after a Show, and the key goes. */
static void Raised(DWORD code)
{
    ok(FALSE, "The dialog steps raised 0x%08lx\n", code);
    if (s_PollTimer) KillTimer(NULL, s_PollTimer);
    s_PollTimer = 0;
    s_pfd = NULL;
    DestroyThreadDialogs();
    SetEvent(s_StopEvent);
    if (s_DriverThread)
    {
        if (WaitForSingleObject(s_DriverThread, 30000) != WAIT_OBJECT_0) s_DriverStuck = TRUE;
        CloseHandle(s_DriverThread);
        s_DriverThread = NULL;
    }
    if (s_KeyMade) RegDeleteKeyW(HKEY_CURRENT_USER, ExtensionKey);
    s_KeyMade = FALSE;
}

START_TEST(ItemDialog)
{
    WCHAR temp[MAX_PATH] = L"", path[MAX_PATH];
    IFileDialog *probe = NULL;
    IExplorerBrowser *browser = NULL;
    HRESULT hr, hrCom;
    DWORD code = 0;
    BOOL made;

    s_TestThreadId = GetCurrentThreadId();
    hrCom = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    ok(SUCCEEDED(hrCom), "CoInitializeEx failed: 0x%08lx\n", hrCom);

    hr = CoCreateInstance(CLSID_FileOpenDialog, NULL, CLSCTX_INPROC_SERVER, IID_IFileDialog, (void **)&probe);
    if (hr == REGDB_E_CLASSNOTREG)
    {
        skip("The item dialogs are not registered\n");
        if (SUCCEEDED(hrCom)) CoUninitialize();
        return;
    }
    ok(hr == S_OK, "CoCreateInstance(FileOpenDialog) failed: 0x%08lx\n", hr);
    if (probe) probe->Release();

    hr = CoCreateInstance(CLSID_ExplorerBrowser, NULL, CLSCTX_INPROC_SERVER, IID_IExplorerBrowser, (void **)&browser);
    ok(hr == S_OK, "CoCreateInstance(ExplorerBrowser) failed: 0x%08lx\n", hr);
    if (FAILED(hr) || !browser)
    {
        skip("No ExplorerBrowser: the item dialogs cannot finish\n");
        if (SUCCEEDED(hrCom)) CoUninitialize();
        return;
    }
    browser->Release();

    s_pfnSHCreateItemFromParsingName = kelptest_get_proc<decltype(&SHCreateItemFromParsingName)>(
        GetModuleHandleW(L"shell32.dll"), "SHCreateItemFromParsingName");
    if (!s_pfnSHCreateItemFromParsingName)
    {
        skip("SHCreateItemFromParsingName is missing\n");
        if (SUCCEEDED(hrCom)) CoUninitialize();
        return;
    }

    InitializeCriticalSection(&s_CurFolderLock);
    s_DriverStuck = FALSE;
    s_StopEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    ok(s_StopEvent != NULL, "CreateEventW failed: %lu\n", GetLastError());
    GetTempPathW(MAX_PATH, temp);
    GetLongPathNameW(temp, temp, MAX_PATH);
    StringCchPrintfW(s_BaseDir, MAX_PATH, L"%sitemdlg-%lu", temp, GetTickCount());
    /* the call comes before the check, whose arguments read its last error */
    made = CreateDirectoryW(s_BaseDir, NULL);
    ok(made, "CreateDirectoryW(%S) failed: %lu\n", s_BaseDir, GetLastError());
    StringCchPrintfW(path, MAX_PATH, L"%s\\sub", s_BaseDir);
    made = CreateDirectoryW(path, NULL);
    ok(made, "CreateDirectoryW(%S) failed: %lu\n", path, GetLastError());
    StringCchPrintfW(path, MAX_PATH, L"%s\\alpha.txt", s_BaseDir);
    MakeFile(path, "alpha");
    StringCchPrintfW(path, MAX_PATH, L"%s\\sub\\gamma.txt", s_BaseDir);
    MakeFile(path, "gamma");

    s_hwndOwner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    ok(s_hwndOwner != NULL, "CreateWindowExW failed: %lu\n", GetLastError());

    /* a dialog without its owner would be found among every other program's dialogs, and one
     * without the stop event could outlive its run: neither is shown */
    if (s_hwndOwner && s_StopEvent && kelptest_guard(DialogSteps, NULL, NULL, NULL, &code)) Raised(code);

    if (s_hwndOwner) DestroyWindow(s_hwndOwner);
    s_hwndOwner = NULL;
    if (!s_DriverStuck)
    {
        DeleteCriticalSection(&s_CurFolderLock);
        if (s_StopEvent) CloseHandle(s_StopEvent);
        s_StopEvent = NULL;
    }
    StringCchPrintfW(path, MAX_PATH, L"%s\\sub\\gamma.txt", s_BaseDir);
    DeleteFileW(path);
    StringCchPrintfW(path, MAX_PATH, L"%s\\alpha.txt", s_BaseDir);
    DeleteFileW(path);
    StringCchPrintfW(path, MAX_PATH, L"%s\\typed.txt", s_BaseDir);
    DeleteFileW(path);
    StringCchPrintfW(path, MAX_PATH, L"%s\\sub", s_BaseDir);
    RemoveDirectoryW(path);
    RemoveDirectoryW(s_BaseDir);
    if (SUCCEEDED(hrCom)) CoUninitialize();
}
