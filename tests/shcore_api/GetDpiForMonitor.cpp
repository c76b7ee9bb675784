/*
 * GetDpiForMonitor.cpp - the DPI that shcore.dll reports for the primary monitor by kind of DPI,
 * its errors for bad kinds, no monitor and missing outputs, and the DPI of the shell's UI
 * components, against LOGPIXELSX and LOGPIXELSY of the screen. shcore is loaded by name.
 */
#include <windows.h>
#include <shellscalingapi.h>

#include "kelptest_win.h"

/* Output variables start at this value, so that a check can tell whether they were written. */
#define UNWRITTEN 0x5555

/* The kind of DPI as int: the test asks for kinds that MONITOR_DPI_TYPE does not name. */
typedef HRESULT(WINAPI *GetDpiForMonitor_func)(HMONITOR monitor, int type, UINT *x, UINT *y);

START_TEST(GetDpiForMonitor)
{
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (!shcore)
    {
        skip("No shcore.dll\n");
        return;
    }

    auto pGetDpiForMonitor = kelptest_get_proc<GetDpiForMonitor_func>(shcore, "GetDpiForMonitor");
    auto pGetDpiForShellUIComponent =
        kelptest_get_proc<decltype(&GetDpiForShellUIComponent)>(shcore, "GetDpiForShellUIComponent");
    if (!pGetDpiForMonitor || !pGetDpiForShellUIComponent)
    {
        skip("No DPI functions in shcore\n");
        FreeLibrary(shcore);
        return;
    }

    HDC hdc = GetDC(NULL);
    UINT dpi_x = GetDeviceCaps(hdc, LOGPIXELSX), dpi_y = GetDeviceCaps(hdc, LOGPIXELSY);
    ReleaseDC(NULL, hdc);
    POINT origin = { 0, 0 };
    HMONITOR primary = MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
    UINT x, y;
    HRESULT hr;

    /* the effective and the angular DPI of the primary monitor are the screen's */
    for (int type = MDT_EFFECTIVE_DPI; type <= MDT_ANGULAR_DPI; type++)
    {
        x = y = UNWRITTEN;
        hr = pGetDpiForMonitor(primary, type, &x, &y);
        ok(hr == S_OK, "type %d: hr 0x%lx\n", type, hr);
        ok(x == dpi_x && y == dpi_y, "type %d: %u x %u, expected %u x %u\n", type, x, y, dpi_x, dpi_y);
    }

    /* a display that does not report its size has no raw DPI; both outputs are then cleared */
    x = y = UNWRITTEN;
    hr = pGetDpiForMonitor(primary, MDT_RAW_DPI, &x, &y);
    ok(hr == S_OK || hr == HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), "raw: hr 0x%lx\n", hr);
    if (FAILED(hr))
        ok(x == 0 && y == 0, "raw: %u x %u\n", x, y);
    else
        ok(x != UNWRITTEN && y != UNWRITTEN, "raw: not written\n");

    /* errors leave every output as it was */
    static const int bad_types[] = { -1, MDT_RAW_DPI + 1 };
    for (int type : bad_types)
    {
        x = y = UNWRITTEN;
        hr = pGetDpiForMonitor(primary, type, &x, &y);
        ok(hr == HRESULT_FROM_WIN32(ERROR_BAD_ARGUMENTS), "type %d: hr 0x%lx\n", type, hr);
        ok(x == UNWRITTEN && y == UNWRITTEN, "type %d: written\n", type);
    }

    x = y = UNWRITTEN;
    hr = pGetDpiForMonitor(NULL, MDT_EFFECTIVE_DPI, &x, &y);
    ok(hr == E_HANDLE, "NULL monitor: hr 0x%lx\n", hr);
    ok(x == UNWRITTEN && y == UNWRITTEN, "NULL monitor: written\n");

    x = UNWRITTEN;
    hr = pGetDpiForMonitor(primary, MDT_EFFECTIVE_DPI, &x, NULL);
    ok(hr == HRESULT_FROM_WIN32(ERROR_INVALID_ADDRESS), "NULL y: hr 0x%lx\n", hr);
    ok(x == UNWRITTEN, "NULL y: written\n");

    y = UNWRITTEN;
    hr = pGetDpiForMonitor(primary, MDT_EFFECTIVE_DPI, NULL, &y);
    ok(hr == HRESULT_FROM_WIN32(ERROR_INVALID_ADDRESS), "NULL x: hr 0x%lx\n", hr);
    ok(y == UNWRITTEN, "NULL x: written\n");

    static const SHELL_UI_COMPONENT components[] = {
        SHELL_UI_COMPONENT_TASKBARS, SHELL_UI_COMPONENT_NOTIFICATIONAREA, SHELL_UI_COMPONENT_DESKBAND,
    };
    for (SHELL_UI_COMPONENT component : components)
    {
        UINT dpi = pGetDpiForShellUIComponent(component);
        ok(dpi == dpi_x, "component %d: %u, expected %u\n", (int)component, dpi, dpi_x);
    }

    FreeLibrary(shcore);
}
