/*
 * psapi.cpp - the platform's device-driver name functions, given the load addresses of three
 * modules of this process: ntdll.dll, which the system's module list holds, and msvcrt.dll and
 * psapi.dll, which it does not. The expected names come from a module snapshot.
 */
#include <string.h>
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include "kelptest.h"

typedef DWORD (WINAPI *DriverNameFunc)(LPVOID base, LPSTR name, DWORD size);

/* What the snapshot tells of one module, zeroed before it is filled. */
typedef struct
{
    ULONG_PTR ImageBase;
    CHAR Name[256];
    DWORD Len;
} INTERNAL_MODULE_INFO;

static_assert(sizeof(MODULEENTRY32) == 568, "the ANSI module entry");

/* Finds a module of the system directory in this process; the name is the module name itself
 * (base names) or its path without the drive (the system list's spelling of paths). */
static BOOL IntGetModuleInformation(const char *module, BOOL base_name, INTERNAL_MODULE_INFO *info)
{
    CHAR path[300];
    MODULEENTRY32 entry;
    HANDLE snapshot;
    UINT length;

    memset(info, 0, sizeof(*info));
    length = GetSystemWindowsDirectoryA(path, 255);
    if (!length || length > 255)
    {
        puts("GetSystemWindowsDirectory failed");
        return FALSE;
    }
    strcat(path, "\\system32\\");
    strcat(path, module);

    snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot != INVALID_HANDLE_VALUE)
    {
        entry.dwSize = sizeof(entry);
        for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry))
        {
            if (lstrcmpiA(entry.szExePath, path)) continue;
            info->ImageBase = reinterpret_cast<ULONG_PTR>(entry.modBaseAddr);
            break;
        }
        CloseHandle(snapshot);
    }
    if (!info->ImageBase)
    {
        puts("IntGetImageBase failed");
        return FALSE;
    }
    /* cut to the record's room: a system path can be longer than it */
    lstrcpynA(info->Name, base_name ? module : path + 2, sizeof(info->Name));
    info->Len = static_cast<DWORD>(strlen(info->Name));
    return TRUE;
}

/* A module that is loaded here but is no driver: no name, ERROR_INVALID_HANDLE. */
static void TestNotDriver(DriverNameFunc func, const char *module, BOOL base_name)
{
    INTERNAL_MODULE_INFO info;
    CHAR buffer[256];
    DWORD ret;

    if (!IntGetModuleInformation(module, base_name, &info))
    {
        skip("Couldn't find info about %s\n", module);
        return;
    }
    SetLastError(0xdeadbeef);
    ret = func(reinterpret_cast<LPVOID>(info.ImageBase), buffer, 255);
    ok(ret == 0, "Len: %lu\n", ret);
    ok(GetLastError() == ERROR_INVALID_HANDLE, "Error: %lx\n", GetLastError());
}

static void TestDriverName(DriverNameFunc func, BOOL base_name)
{
    INTERNAL_MODULE_INFO info;
    CHAR buffer[256];
    DWORD ret;

    memset(buffer, 0, sizeof(buffer));
    SetLastError(0xdeadbeef);
    ret = func(NULL, buffer, 255);
    ok(ret == 0, "Len: %lu\n", ret);
    ok(GetLastError() == ERROR_INVALID_HANDLE, "Error: %lx\n", GetLastError());

    if (!IntGetModuleInformation("ntdll.dll", base_name, &info))
        skip("Couldn't find info about ntdll.dll\n");
    else
    {
        SetLastError(0xdeadbeef);
        ret = func(reinterpret_cast<LPVOID>(info.ImageBase), buffer, 255);
        ok(ret == info.Len, "Len: %lu\n", ret);
        ok(GetLastError() == 0xdeadbeef, "Error: %lx\n", GetLastError());
        ok(!lstrcmpiA(info.Name, buffer), "File name: %s\n", buffer);

        /* one character short: exactly that many characters, no NUL, the last error untouched */
        info.Len--;
        info.Name[info.Len] = 0;
        buffer[info.Len] = 0;
        SetLastError(0xdeadbeef);
        ret = func(reinterpret_cast<LPVOID>(info.ImageBase), buffer, info.Len);
        ok(ret == info.Len, "Len: %lu\n", ret);
        ok(GetLastError() == 0xdeadbeef, "Error: %lx\n", GetLastError());
        ok(!lstrcmpiA(info.Name, buffer), "File name: %s\n", buffer);
    }

    TestNotDriver(func, "msvcrt.dll", base_name);
    TestNotDriver(func, "psapi.dll", base_name);
}

START_TEST(GetDeviceDriverFileName)
{
    TestDriverName(GetDeviceDriverFileNameA, FALSE);
}

START_TEST(GetDeviceDriverBaseName)
{
    TestDriverName(GetDeviceDriverBaseNameA, TRUE);
}
