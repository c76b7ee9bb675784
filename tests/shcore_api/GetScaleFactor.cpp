/*
 * GetScaleFactor.cpp - the scale factors that shcore.dll reports for the primary monitor, for no
 * monitor and for the device types, against the DPI that the system reports. shcore and the
 * newer DPI functions of user32 are looked up by name at run time.
 */
#include <windows.h>

#include "kelptest_win.h"

/* Output variables start at this value, so that a check can tell whether they were written. */
#define UNWRITTEN 0x5555

/* The scale factor and the device type as int: the test presets the output to a value outside
 * DEVICE_SCALE_FACTOR and asks for a device type that DISPLAY_DEVICE_TYPE does not name. */
typedef HRESULT(WINAPI *GetScaleFactorForMonitor_func)(HMONITOR monitor, int *scale);
typedef int(WINAPI *GetScaleFactorForDevice_func)(int type);

/* The system DPI: with the per-thread awareness functions of user32, the DPI that a system-aware
 * thread sees; without them, LOGPIXELSX of the screen. */
static UINT get_reference_dpi(void)
{
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto pSetThreadDpiAwarenessContext =
        kelptest_get_proc<decltype(&SetThreadDpiAwarenessContext)>(user32, "SetThreadDpiAwarenessContext");
    auto pGetDpiForSystem = kelptest_get_proc<decltype(&GetDpiForSystem)>(user32, "GetDpiForSystem");
    UINT dpi;

    if (pSetThreadDpiAwarenessContext && pGetDpiForSystem)
    {
        DPI_AWARENESS_CONTEXT previous = pSetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
        dpi = pGetDpiForSystem();
        if (previous) pSetThreadDpiAwarenessContext(previous);
        return dpi;
    }

    HDC hdc = GetDC(NULL);
    dpi = GetDeviceCaps(hdc, LOGPIXELSX);
    ReleaseDC(NULL, hdc);
    return dpi;
}

START_TEST(GetScaleFactor)
{
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (!shcore)
    {
        skip("No shcore.dll\n");
        return;
    }

    auto pGetScaleFactorForMonitor =
        kelptest_get_proc<GetScaleFactorForMonitor_func>(shcore, "GetScaleFactorForMonitor");
    auto pGetScaleFactorForDevice = kelptest_get_proc<GetScaleFactorForDevice_func>(shcore, "GetScaleFactorForDevice");
    if (!pGetScaleFactorForMonitor || !pGetScaleFactorForDevice)
    {
        skip("No scale factor functions in shcore\n");
        FreeLibrary(shcore);
        return;
    }

    UINT dpi = get_reference_dpi();
    POINT origin = { 0, 0 };
    HMONITOR primary = MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
    int scale = UNWRITTEN;
    HRESULT hr;

    hr = pGetScaleFactorForMonitor(primary, &scale);
    ok(hr == S_OK, "hr 0x%lx\n", hr);
    if (dpi == 96)
        ok(scale == 100, "scale %d at 96 DPI\n", scale);
    else
        ok(scale >= 100 && scale <= 500, "scale %d at %u DPI\n", scale, dpi);

    scale = UNWRITTEN;
    hr = pGetScaleFactorForMonitor(NULL, &scale);
    ok(hr == S_OK, "NULL monitor: hr 0x%lx\n", hr);
    ok(scale != UNWRITTEN, "NULL monitor: scale not written\n");

    /* every device type reports the scale of the primary device */
    int device_scale = pGetScaleFactorForDevice(0);
    for (int type = 0; type <= 2; type++)
    {
        scale = pGetScaleFactorForDevice(type);
        ok(scale == device_scale, "device %d: scale %d\n", type, scale);
    }
    if (dpi == 96)
        ok(device_scale == 100, "device scale %d at 96 DPI\n", device_scale);

    FreeLibrary(shcore);
}
