/*
 * SaveDialogDefExt.cpp - how the classic Explorer-style save dialog completes the file name in
 * its name box when Save is pressed: with and without a default extension, with the filter on
 * text files or on all files. A hook presses Save as soon as the dialog is ready; a watchdog
 * cancels every dialog of the thread after 10 seconds. No file is created.
 */
#include <windows.h>
#include <commdlg.h>

#include "kelptest.h"
#include "dialog_rules.h"

static_assert(sizeof(OPENFILENAMEW) == 152, "OPENFILENAMEW is 152 bytes");
static_assert((OFN_EXPLORER | OFN_ENABLEHOOK | OFN_NOCHANGEDIR | OFN_HIDEREADONLY) == 0x8002C, "dialog flags");
static_assert(CDN_INITDONE == (UINT)-601 && WM_COMMAND == DlgWmCommand && IDOK == DlgIdOk && IDCANCEL == DlgIdCancel,
              "notification and commands");

static const UINT_PTR PressTimer = 77;
static const UINT WatchdogPeriod = 10000;

static const WCHAR Filter[] = L"Text Documents (*.txt)\0*.txt\0All Files (*.*)\0*.*\0";

/* name given, default extension, filter index, name expected back */
static const struct
{
    const WCHAR *Name;
    const WCHAR *DefExt;
    DWORD FilterIndex;
    const WCHAR *Expected;
} TestCases[] = {
    { L"sjtest.bat", L"txt", 2, L"sjtest.bat" },
    { L"sjtest.TXT", L"txt", 2, L"sjtest.TXT" },
    { L"sjtest.bat", NULL, 1, L"sjtest.bat" },
    { L"sjtest", L"txt", 1, L"sjtest.txt" },
    { L"sjtest", L"txt", 2, L"sjtest.txt" },
    { L"sjtest", NULL, 2, L"sjtest" },
    { L"sjtest.txt", L"txt", 1, L"sjtest.txt" },
};

/* Cancels every visible dialog of the calling thread; never stops the enumeration. */
static BOOL CALLBACK CloseDialogProc(HWND hwnd, LPARAM)
{
    WCHAR cls[16];

    if (GetWindowThreadProcessId(hwnd, NULL) == GetCurrentThreadId() && GetClassNameW(hwnd, cls, 16) &&
        !wcscmp(cls, L"#32770") && IsWindowVisible(hwnd))
        PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

static void CALLBACK WatchdogProc(HWND, UINT, UINT_PTR, DWORD)
{
    EnumWindows(CloseDialogProc, 0);
}

/* Presses Save once the dialog is ready; the timer presses it again, with the button as
 * lParam, should the first press have been lost. */
static UINT_PTR CALLBACK HookProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    HWND dialog = GetParent(hwnd);

    switch (msg)
    {
    case WM_INITDIALOG:
        SetTimer(hwnd, PressTimer, 500, NULL);
        break;
    case WM_TIMER:
        if (wparam == PressTimer)
        {
            KillTimer(hwnd, PressTimer);
            PostMessageW(dialog, WM_COMMAND, IDOK, (LPARAM)GetDlgItem(dialog, IDOK));
        }
        break;
    case WM_NOTIFY:
        if (((const NMHDR *)lparam)->code == CDN_INITDONE) PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        break;
    }
    return 0;
}

START_TEST(SaveDialogDefExt)
{
    WCHAR temp[MAX_PATH] = L"";

    GetTempPathW(MAX_PATH, temp);
    for (UINT i = 0; i < ARRAYSIZE(TestCases); i++)
    {
        WCHAR file[MAX_PATH];
        OPENFILENAMEW ofn;
        UINT_PTR watchdog;
        BOOL ret;
        DWORD error;

        CopyBounded(file, MAX_PATH, TestCases[i].Name);
        ZeroMemory(&ofn, sizeof(ofn));
        ofn.lStructSize = sizeof(ofn);
        ofn.lpstrFilter = Filter;
        ofn.nFilterIndex = TestCases[i].FilterIndex;
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        ofn.lpstrInitialDir = temp;
        ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
        ofn.lpstrDefExt = TestCases[i].DefExt;
        ofn.lpfnHook = HookProc;

        /* a dialog that nothing would cancel is never shown */
        watchdog = SetTimer(NULL, 0, WatchdogPeriod, WatchdogProc);
        if (!watchdog)
        {
            ok(FALSE, "case %u: SetTimer failed: %lu, no dialog without its watchdog\n", i, GetLastError());
            continue;
        }
        ret = GetSaveFileNameW(&ofn);
        error = CommDlgExtendedError();
        KillTimer(NULL, watchdog);

        ok(ret, "case %u: GetSaveFileNameW(%s) failed, error 0x%lx\n", i, kelp_dbgstr_w(TestCases[i].Name), error);
        if (!ret) continue;
        ok(LeafMatches(file, TestCases[i].Expected),
           "case %u: typed %s, default extension %s, filter %u: expected %s, got %s\n", i,
           kelp_dbgstr_w(TestCases[i].Name), kelp_dbgstr_w(TestCases[i].DefExt), (UINT)TestCases[i].FilterIndex,
           kelp_dbgstr_w(TestCases[i].Expected), kelp_dbgstr_w(file));
    }
}
