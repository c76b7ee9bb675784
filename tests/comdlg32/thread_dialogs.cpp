/*
 * thread_dialogs.cpp - clearing away the dialogs of the calling thread: what an exception left
 * of a dialog's modal loop, so that the next case starts with none.
 */
#include <windows.h>
#include <wchar.h>

#include "thread_dialogs.h"

static BOOL CALLBACK DestroyDialogProc(HWND hwnd, LPARAM)
{
    WCHAR cls[16];

    if (GetClassNameW(hwnd, cls, 16) && !wcscmp(cls, L"#32770")) DestroyWindow(hwnd);
    return TRUE;
}

void DestroyThreadDialogs(void)
{
    EnumThreadWindows(GetCurrentThreadId(), DestroyDialogProc, 0);
}
