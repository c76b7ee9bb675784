/*
 * SHRegGetValueFromHKCUHKLM.cpp - shcore.dll's read of a value under HKEY_CURRENT_USER or, when
 * it is not there, HKEY_LOCAL_MACHINE: a machine-wide value through the fallback reads as the
 * shell utility library's SHRegGetValueW reads it directly, a per-user value is found, and a
 * missing key is reported as such. shcore is loaded by name; shlwapi is linked.
 */
#include <windows.h>
#include <shlwapi.h>
#include <string.h>

#include "kelptest_win.h"

START_TEST(SHRegGetValueFromHKCUHKLM)
{
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (!shcore)
    {
        skip("No shcore.dll\n");
        return;
    }

    auto pSHRegGetValueFromHKCUHKLM =
        kelptest_get_proc<decltype(&SHRegGetValueFromHKCUHKLM)>(shcore, "SHRegGetValueFromHKCUHKLM");
    if (!pSHRegGetValueFromHKCUHKLM)
    {
        skip("No SHRegGetValueFromHKCUHKLM in shcore\n");
        FreeLibrary(shcore);
        return;
    }

    /* both buffers start zeroed, so that they compare as strings whatever was read */
    WCHAR expected[260], value[260];
    memset(expected, 0, sizeof(expected));
    memset(value, 0, sizeof(value));
    DWORD cbExpected = sizeof(expected), cb, dwType;
    LSTATUS err;

    /* the program files folder is a machine-wide value */
    err = SHRegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir",
                         SRRF_RT_ANY, NULL, expected, &cbExpected);
    ok(err == ERROR_SUCCESS, "Wrong value for '%s', expected: 0 (0x%x), got: 0x%x\n", "err", 0, (unsigned int)err);

    dwType = 0;
    cb = sizeof(value);
    err = pSHRegGetValueFromHKCUHKLM(L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir", SRRF_RT_ANY,
                                     &dwType, value, &cb);
    ok(err == ERROR_SUCCESS, "Wrong value for '%s', expected: 0 (0x%x), got: 0x%x\n", "err", 0, (unsigned int)err);
    ok(dwType == REG_SZ, "Wrong value for '%s', expected: 1 (0x%x), got: 0x%x\n", "dwType", (unsigned int)REG_SZ,
       (unsigned int)dwType);
    ok(cb == cbExpected, "Wrong value for '%s', expected: cbExpected (0x%x), got: 0x%x\n", "cb",
       (unsigned int)cbExpected, (unsigned int)cb);
    ok(!lstrcmpW(value, expected), "'%S', expected '%S'\n", value, expected);

    /* the wallpaper is a per-user value */
    cb = sizeof(value);
    err = pSHRegGetValueFromHKCUHKLM(L"Control Panel\\Desktop", L"Wallpaper", SRRF_RT_ANY, &dwType, value, &cb);
    ok(err == ERROR_SUCCESS, "Wrong value for '%s', expected: 0 (0x%x), got: 0x%x\n", "err", 0, (unsigned int)err);

    cb = sizeof(value);
    err = pSHRegGetValueFromHKCUHKLM(L"Software\\Vantrel shcore test missing key", L"x", SRRF_RT_ANY, &dwType, value,
                                     &cb);
    ok(err == ERROR_FILE_NOT_FOUND, "Wrong value for '%s', expected: 2 (0x%x), got: 0x%x\n", "err",
       (unsigned int)ERROR_FILE_NOT_FOUND, (unsigned int)err);

    FreeLibrary(shcore);
}
