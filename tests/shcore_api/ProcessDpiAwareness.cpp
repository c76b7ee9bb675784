/*
 * ProcessDpiAwareness.cpp - the process DPI awareness through shcore.dll: read for the process
 * and for a bogus handle, bad values refused, set once to system aware (as user32 then reports
 * it too) and never again. shcore and the newer user32 functions are looked up by name. The
 * process stays system aware for the rest of its life.
 */
#include <windows.h>
#include <shellscalingapi.h>

#include "kelptest_win.h"

/* Output variables start at this value, so that a check can tell whether they were written. */
#define UNWRITTEN 0x5555

/* The awareness as int: the test passes values outside PROCESS_DPI_AWARENESS and reads -1. */
typedef HRESULT(WINAPI *GetProcessDpiAwareness_func)(HANDLE process, int *awareness);
typedef HRESULT(WINAPI *SetProcessDpiAwareness_func)(int awareness);

START_TEST(ProcessDpiAwareness)
{
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (!shcore)
    {
        skip("No shcore.dll\n");
        return;
    }

    auto pGetProcessDpiAwareness = kelptest_get_proc<GetProcessDpiAwareness_func>(shcore, "GetProcessDpiAwareness");
    auto pSetProcessDpiAwareness = kelptest_get_proc<SetProcessDpiAwareness_func>(shcore, "SetProcessDpiAwareness");
    if (!pGetProcessDpiAwareness || !pSetProcessDpiAwareness)
    {
        skip("No DPI awareness functions in shcore\n");
        FreeLibrary(shcore);
        return;
    }

    int awareness;
    HRESULT hr;

    /* a program without a manifest starts unaware; no process handle means this process */
    const HANDLE processes[] = { NULL, GetCurrentProcess() };
    for (HANDLE process : processes)
    {
        awareness = UNWRITTEN;
        hr = pGetProcessDpiAwareness(process, &awareness);
        ok(hr == S_OK, "hr 0x%lx\n", hr);
        ok(awareness == PROCESS_DPI_UNAWARE, "awareness %d\n", awareness);
    }

    awareness = UNWRITTEN;
    hr = pGetProcessDpiAwareness((HANDLE)(ULONG_PTR)0x4567, &awareness);
    ok(hr == E_INVALIDARG, "bad handle: hr 0x%lx\n", hr);
    ok(awareness == -1, "bad handle: awareness %d\n", awareness);

    hr = pSetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE + 1);
    ok(hr == E_INVALIDARG, "3: hr 0x%lx\n", hr);
    hr = pSetProcessDpiAwareness(-1);
    ok(hr == E_INVALIDARG, "-1: hr 0x%lx\n", hr);

    hr = pSetProcessDpiAwareness(PROCESS_SYSTEM_DPI_AWARE);
    ok(hr == S_OK, "1: hr 0x%lx\n", hr);
    awareness = UNWRITTEN;
    hr = pGetProcessDpiAwareness(NULL, &awareness);
    ok(hr == S_OK, "hr 0x%lx\n", hr);
    ok(awareness == PROCESS_SYSTEM_DPI_AWARE, "awareness %d after setting 1\n", awareness);

    /* the window manager sees the same awareness */
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto pIsProcessDPIAware = kelptest_get_proc<decltype(&IsProcessDPIAware)>(user32, "IsProcessDPIAware");
    auto pGetThreadDpiAwarenessContext =
        kelptest_get_proc<decltype(&GetThreadDpiAwarenessContext)>(user32, "GetThreadDpiAwarenessContext");
    auto pGetAwarenessFromDpiAwarenessContext = kelptest_get_proc<decltype(&GetAwarenessFromDpiAwarenessContext)>(
        user32, "GetAwarenessFromDpiAwarenessContext");
    if (pIsProcessDPIAware)
        ok(pIsProcessDPIAware() != FALSE, "IsProcessDPIAware is FALSE after SetProcessDpiAwareness(1)\n");
    if (pGetThreadDpiAwarenessContext && pGetAwarenessFromDpiAwarenessContext)
    {
        int thread_awareness = pGetAwarenessFromDpiAwarenessContext(pGetThreadDpiAwarenessContext());
        ok(thread_awareness == DPI_AWARENESS_SYSTEM_AWARE, "user32 says the awareness is %d\n", thread_awareness);
    }

    /* once set, the awareness is fixed, even to the value it already has */
    hr = pSetProcessDpiAwareness(PROCESS_SYSTEM_DPI_AWARE);
    ok(hr == E_ACCESSDENIED, "1 again: hr 0x%lx\n", hr);
    hr = pSetProcessDpiAwareness(PROCESS_DPI_UNAWARE);
    ok(hr == E_ACCESSDENIED, "0 after 1: hr 0x%lx\n", hr);

    FreeLibrary(shcore);
}
