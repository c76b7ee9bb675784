/*
 * GetProfileDirs.cpp - the argument handling of the three functions that give a profile
 * folder: no size, a size of 0 (with and without a buffer), and a buffer that fits. Makes
 * nothing.
 */
#include <windows.h>
#include <userenv.h>

#include "kelptest_win.h"

static const struct
{
    BOOL(WINAPI *func)(LPWSTR buffer, LPDWORD size);
    const WCHAR *name;
} GetProfileDirsFuncsList[] = {
    { GetAllUsersProfileDirectoryW, L"GetAllUsersProfileDirectoryW" },
    { GetDefaultUserProfileDirectoryW, L"GetDefaultUserProfileDirectoryW" },
    { GetProfilesDirectoryW, L"GetProfilesDirectoryW" },
};

/* The refused calls: no size is an invalid parameter, a size of 0 a buffer too small, with or
 * without a buffer; a size, when given, is written back. */
static const struct
{
    BOOL buffer, size;
    DWORD error;
} Refusals[] = {
    { FALSE, FALSE, ERROR_INVALID_PARAMETER },
    { TRUE, FALSE, ERROR_INVALID_PARAMETER },
    { FALSE, TRUE, ERROR_INSUFFICIENT_BUFFER },
    { TRUE, TRUE, ERROR_INSUFFICIENT_BUFFER },
};

START_TEST(GetProfileDirs)
{
    WCHAR buffer[MAX_PATH];
    DWORD size, error;
    BOOL ret;

    for (const auto &row : GetProfileDirsFuncsList)
    {
        for (const auto &call : Refusals)
        {
            size = 0;
            SetLastError(0xdeadbeef);
            ret = row.func(call.buffer ? buffer : NULL, call.size ? &size : NULL);
            error = GetLastError();
            ok(!ret, "%S: Expected failure, got success instead\n", row.name);
            ok(error == call.error, "%S: Expected error %lu, got %lu\n", row.name, call.error, error);
            if (call.size) ok(size != 0, "%S: Expected a profile directory size != 0, got 0\n", row.name);
        }

        size = MAX_PATH;
        buffer[0] = 0;
        SetLastError(0xdeadbeef);
        ret = row.func(buffer, &size);
        error = GetLastError();
        ok(ret, "%S: Expected to success, got failure instead\n", row.name);
        ok(error == 0xdeadbeef, "%S: Expected error %lu, got %lu\n", row.name, 0xdeadbeefUL, error);
        ok(size != 0, "%S: Expected a profile directory size != 0, got 0\n", row.name);
        ok(buffer[0] != 0, "%S: Expected a profile directory, got nothing\n", row.name);
    }
}
