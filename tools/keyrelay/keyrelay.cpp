/*
 * keyrelay - a windowed monitor of how the window manager routes keyboard input between menu
 * mnemonics, accelerator tables and hot keys. Three hooks of its own thread log every key,
 * character and hot-key message that passes them into a read-only pane and to the debugger
 * output; an editable pane gives the keystrokes a target.
 */
#include <windows.h>

#include "keylog.h"
#include "resource.h"

/* Program-wide state: the panes, the two switches of the menu, the hot keys and the hooks. */
static HINSTANCE g_hInst;
static HWND g_hEdit;                /* the editable pane */
static HWND g_hMsgDump;             /* the log pane */
static BOOL g_bShowEdit = TRUE;     /* the editable pane is shown */
static BOOL g_bXlatAccels = TRUE;   /* the message loop translates accelerators */
static ATOM g_aHotKey1;             /* Alt+Numpad 4, a hot key of the thread */
static ATOM g_aHotKey2;             /* Alt+Numpad 5, a hot key of the main window */
static HHOOK g_hHook1, g_hHook2, g_hHook3; /* call-window-procedure, get-message, message-filter */

/* The message box texts of commands IDM_ONE to IDM_FIFTEEN, in order. */
static const WCHAR *const Messages[] = {
    L"One (Alt '1' ASCII)",
    L"Two (Alt 2 VIRTKEY)",
    L"Three (Alt VK_NUMPAD3 VIRTKEY)",
    L"Four (Alt VK_NUMPAD4 -- WM_HOTKEY thread)",
    L"Five (Alt VK_NUMPAD5 -- WM_HOTKEY hWnd)",
    L"Thirteen (Alt 'D' ASCII)",
    L"Fourteen (Alt E VIRTKEY)",
    L"Fifteen (Alt F VIRTKEY)",
};
static_assert(sizeof(Messages) / sizeof(Messages[0]) == IDM_FIFTEEN - IDM_ONE + 1, "one text a command");

/* Appends a finished log line at the end of the log pane, leaving the user's selection there
 * where it was, and sends it to the debugger output. */
extern "C" void dump_write(const char *line)
{
    if (g_hMsgDump)
    {
        DWORD start = 0, end = 0;
        SendMessageA(g_hMsgDump, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
        int length = GetWindowTextLengthW(g_hMsgDump);
        SendMessageA(g_hMsgDump, EM_SETSEL, (WPARAM)length, -1);
        SendMessageA(g_hMsgDump, EM_REPLACESEL, FALSE, (LPARAM)line);
        SendMessageA(g_hMsgDump, EM_SETSEL, start, end);
    }
    OutputDebugStringA(line);
}

/* Replaces the text of a menu item, keeping its command; a value below 0x10000 is the number of
 * a string of our own. */
static void SetMenuString(HMENU menu, UINT command, LPCWSTR text)
{
    WCHAR buffer[128];

    if (IS_INTRESOURCE(text))
    {
        buffer[0] = 0;
        LoadStringW(g_hInst, (UINT)(ULONG_PTR)text, buffer, sizeof(buffer) / sizeof(buffer[0]));
        text = buffer;
    }
    ModifyMenuW(menu, command, MF_BYCOMMAND | MF_STRING, command, text);
}

static void UpdateEditWnd(HWND window)
{
    SetMenuString(GetMenu(window), IDM_EDITSHOWHIDE, MAKEINTRESOURCEW(g_bShowEdit ? IDS_HIDEEDIT : IDS_SHOWEDIT));
    ShowWindow(g_hEdit, g_bShowEdit ? SW_SHOWNORMAL : SW_HIDE);
    if (g_bShowEdit) SetFocus(g_hEdit);
    PostMessageW(window, WM_SIZE, SIZE_RESTORED, 0);
}

static void UpdateAccelXlatMenu(HWND window)
{
    SetMenuString(GetMenu(window), IDM_ACCELXLAT, MAKEINTRESOURCEW(g_bXlatAccels ? IDS_NOXLATACCELS : IDS_XLATACCELS));
}

/* The accelerator notification (1 in the high word) of a hot key's command. */
static void PostHotKeyCommand(HWND window, UINT command)
{
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(command, 1), 0);
}

/* ---- the hooks: each logs what it is shown, whatever the hook code, and passes it on -------- */

static LRESULT CALLBACK HookProcGetMsg(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG *msg = (const MSG *)lParam;
    if (msg) LogKeyMessage(msg->hwnd, 'G', msg->message, msg->wParam, msg->lParam);
    return CallNextHookEx(g_hHook2, code, wParam, lParam);
}

static LRESULT CALLBACK HookProcMessage(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG *msg = (const MSG *)lParam;
    if (msg) LogKeyMessage(msg->hwnd, 'M', msg->message, msg->wParam, msg->lParam);
    return CallNextHookEx(g_hHook3, code, wParam, lParam);
}

static LRESULT CALLBACK HookProcCallWnd(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT *call = (const CWPSTRUCT *)lParam;
    if (call) LogKeyMessage(call->hwnd, 'C', call->message, call->wParam, call->lParam);
    return CallNextHookEx(g_hHook1, code, wParam, lParam);
}

/* ---- the main window ------------------------------------------------------------------------- */

static HWND CreatePane(HWND parent, DWORD extraStyle)
{
    HWND pane = CreateWindowExW(0, L"Edit", L"",
                                WS_CHILD | WS_VSCROLL | ES_NOHIDESEL | ES_AUTOVSCROLL | ES_MULTILINE | extraStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, NULL, g_hInst, NULL);
    if (pane) SendMessageW(pane, EM_LIMITTEXT, 0, 0);
    return pane;
}

static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_CREATE:
        g_hEdit = CreatePane(window, 0);
        g_hMsgDump = CreatePane(window, ES_READONLY);
        if (!g_hEdit || !g_hMsgDump) return -1; /* the window is not created */
        ShowWindow(g_hMsgDump, SW_SHOWNORMAL);
        UpdateEditWnd(window);
        PostMessageW(window, WM_SIZE, SIZE_RESTORED, 0);
        UpdateAccelXlatMenu(window);
        return 0;

    case WM_SIZE:
    {
        /* posted as well as sent: the client area, not lParam, gives the size */
        RECT client;
        GetClientRect(window, &client);
        int width = client.right, height = client.bottom;
        if (g_bShowEdit)
        {
            MoveWindow(g_hEdit, 0, 0, width, height / 2, TRUE);
            MoveWindow(g_hMsgDump, 0, height / 2, width, height / 2, TRUE);
        }
        else
            MoveWindow(g_hMsgDump, 0, 0, width, height, TRUE);
        return 0;
    }

    case WM_PAINT:
    {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }

    case WM_COMMAND:
    {
        UINT command = LOWORD(wParam);
        switch (command)
        {
        case IDM_EDITSHOWHIDE:
            g_bShowEdit = !g_bShowEdit;
            UpdateEditWnd(window);
            return 0;
        case IDM_ACCELXLAT:
            g_bXlatAccels = !g_bXlatAccels;
            UpdateAccelXlatMenu(window);
            return 0;
        case IDM_CLEARLOG:
            SendMessageW(g_hMsgDump, WM_SETTEXT, 0, (LPARAM)L"");
            return 0;
        case IDM_QUIT:
            DestroyWindow(window);
            return 0;
        default:
            if (command >= IDM_ONE && command <= IDM_FIFTEEN)
            {
                MessageBoxW(window, Messages[command - IDM_ONE], L"Info", MB_OK);
                return 0;
            }
            break;
        }
        break;
    }

    case WM_HOTKEY:
        if (wParam == g_aHotKey1)
            PostHotKeyCommand(window, IDM_FOUR);
        else if (wParam == g_aHotKey2)
            PostHotKeyCommand(window, IDM_FIVE);
        return 0;

    case WM_DESTROY:
        /* a hot key of a window is unregistered with that window, while it still exists */
        UnregisterHotKey(window, g_aHotKey2);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

/* Registers an atom's hot key; a failure goes to the debugger output only. */
static ATOM AddHotKey(HWND window, const WCHAR *name, UINT key)
{
    ATOM atom = GlobalAddAtomW(name);
    if (!atom || !RegisterHotKey(window, atom, MOD_ALT, key)) OutputDebugStringA("RegisterHotKey() failed\n");
    return atom;
}

static HHOOK AddHook(int kind, HOOKPROC proc)
{
    HHOOK hook = SetWindowsHookExW(kind, proc, NULL, GetCurrentThreadId());
    if (!hook) OutputDebugStringA("SetWindowsHookExW() failed\n");
    return hook;
}

static void RemoveHook(HHOOK hook)
{
    if (hook) UnhookWindowsHookEx(hook);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show)
{
    WNDCLASSEXW wc = { sizeof(wc) };
    MSG msg = {};

    g_hInst = instance;
    HICON small = (HICON)LoadImageW(instance, MAKEINTRESOURCEW(IDI_KEYRELAY), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED);
    HICON large = (HICON)LoadImageW(instance, MAKEINTRESOURCEW(IDI_KEYRELAY), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                    GetSystemMetrics(SM_CYICON), LR_SHARED);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.hIcon = large;
    wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszMenuName = MAKEINTRESOURCEW(IDM_KEYRELAY);
    wc.lpszClassName = L"TESTAPP";
    wc.hIconSm = small;
    if (!RegisterClassExW(&wc)) return 0;

    HWND window = CreateWindowExW(0, L"TESTAPP", L"MyTestApp", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, instance, NULL);
    if (!window) return 0;
    ShowWindow(window, show);
    UpdateWindow(window);

    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDA_KEYRELAY));
    if (!accelerators) OutputDebugStringA("LoadAcceleratorsW() failed\n");

    g_aHotKey1 = AddHotKey(NULL, L"TESTAPP Alt 4 Hotkey", VK_NUMPAD4);
    g_aHotKey2 = AddHotKey(window, L"TESTAPP Alt 5 Hotkey", VK_NUMPAD5);

    /* thread hooks, in this order; removed in the reverse order */
    g_hHook1 = AddHook(WH_CALLWNDPROC, HookProcCallWnd);
    g_hHook2 = AddHook(WH_GETMESSAGE, HookProcGetMsg);
    g_hHook3 = AddHook(WH_MSGFILTER, HookProcMessage);

    BOOL got;
    while ((got = GetMessageW(&msg, NULL, 0, 0)) != 0 && got != -1)
    {
        /* The thread's hot key has no window to go to: it becomes the window's command here,
         * before accelerators are looked at, whether or not they are translated. */
        if (msg.message == WM_HOTKEY && msg.wParam == g_aHotKey1)
        {
            PostHotKeyCommand(window, IDM_FOUR);
            continue;
        }
        if (!g_bXlatAccels || !accelerators || !TranslateAcceleratorW(window, accelerators, &msg))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    RemoveHook(g_hHook3);
    RemoveHook(g_hHook2);
    RemoveHook(g_hHook1);
    /* the window's hot key went with the window (WM_DESTROY); the thread's goes now */
    if (g_aHotKey2) GlobalDeleteAtom(g_aHotKey2);
    UnregisterHotKey(NULL, g_aHotKey1);
    if (g_aHotKey1) GlobalDeleteAtom(g_aHotKey1);
    return (int)msg.wParam;
}
