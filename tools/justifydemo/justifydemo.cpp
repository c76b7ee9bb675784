/*
 * justifydemo - a dialog for checking by eye how the edit control repaints when its alignment
 * (ES_LEFT, ES_CENTER, ES_RIGHT) changes on a live control, and when it is switched between
 * single-line and multi-line, which means re-creating it.
 */
#include <windows.h>
#include <commctrl.h>

#include "resource.h"

static HINSTANCE g_hInstance; /* for the re-created edit control */

/* Replaces the alignment bits of a live edit control and repaints it. */
static void SetJustifyDemo(HWND edit, LONG_PTR alignment)
{
    LONG_PTR style = GetWindowLongPtrW(edit, GWL_STYLE);
    SetWindowLongPtrW(edit, GWL_STYLE, (style & ~(LONG_PTR)3) | alignment);
    InvalidateRect(edit, NULL, TRUE);
}

/* ES_MULTILINE cannot be changed on a live control: the control is replaced by one with the
 * same text, place, id, styles (but that bit) and font. */
static void SetMultiline(HWND dialog, HWND edit, BOOL multiline)
{
    int length = GetWindowTextLengthW(edit);
    WCHAR *text = (WCHAR *)HeapAlloc(GetProcessHeap(), 0, ((SIZE_T)length + 1) * sizeof(WCHAR));
    if (!text) return; /* the old control stays */
    text[0] = 0;
    GetWindowTextW(edit, text, length + 1);

    RECT place;
    GetWindowRect(edit, &place);
    MapWindowPoints(HWND_DESKTOP, dialog, (POINT *)&place, 2);
    DWORD exStyle = (DWORD)GetWindowLongPtrW(edit, GWL_EXSTYLE);
    DWORD style = (DWORD)GetWindowLongPtrW(edit, GWL_STYLE);
    if (multiline)
        style |= ES_MULTILINE;
    else
        style &= ~(DWORD)ES_MULTILINE;

    DestroyWindow(edit);
    CreateWindowExW(exStyle, L"EDIT", text, style, place.left, place.top, place.right - place.left,
                    place.bottom - place.top, dialog, (HMENU)(UINT_PTR)IDC_EDIT, g_hInstance, NULL);
    SendDlgItemMessageW(dialog, IDC_EDIT, WM_SETFONT, (WPARAM)SendMessageW(dialog, WM_GETFONT, 0, 0), TRUE);
    HeapFree(GetProcessHeap(), 0, text);
}

static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
    {
        SetDlgItemTextW(dialog, IDC_EDIT, L"Text");
        CheckRadioButton(dialog, IDC_ES_LEFT, IDC_ES_RIGHT, IDC_ES_LEFT);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;

    UINT command = LOWORD(wParam);
    if (command == IDCANCEL)
    {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    /* the buttons act on a click (notification 0) only */
    if (HIWORD(wParam) != 0) return FALSE;
    HWND edit = GetDlgItem(dialog, IDC_EDIT);
    switch (command)
    {
    case IDC_MULTILINE:
        if (edit) SetMultiline(dialog, edit, IsDlgButtonChecked(dialog, IDC_MULTILINE) == BST_CHECKED);
        return TRUE;
    case IDC_ES_LEFT:
    case IDC_ES_CENTER:
    case IDC_ES_RIGHT:
        if (edit) SetJustifyDemo(edit, command - IDC_ES_LEFT); /* ES_LEFT, ES_CENTER, ES_RIGHT */
        return TRUE;
    }
    return FALSE;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    g_hInstance = instance;
    InitCommonControls();
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_JUSTIFYDEMO), NULL, DialogProc, 0);
    return 0;
}
