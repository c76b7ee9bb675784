/*
 * psapi_copy.h - the process status library under its Copy_ names.
 *
 * The library reads another process's memory only through its memory reader and lists the
 * native modules of a 32-bit process only through its native enumerator. The build binds the
 * two seams to functions of the program that carries the library (PSAPI_READ_MEMORY,
 * PSAPI_ENUM_NATIVE); they keep the contracts of ReadProcessMemory (without the count of bytes
 * read: TRUE when all of them were read) and of EnumProcessModules.
 */
#ifndef PSAPI_COPY_H
#define PSAPI_COPY_H

#include <windows.h>
#include <psapi.h>

#ifdef __cplusplus
extern "C" {
#endif

#if !defined(PSAPI_READ_MEMORY) || !defined(PSAPI_ENUM_NATIVE)
#error the build binds the memory reader (PSAPI_READ_MEMORY) and the native enumerator (PSAPI_ENUM_NATIVE)
#endif

BOOL PSAPI_READ_MEMORY(HANDLE process, LPCVOID address, LPVOID buffer, SIZE_T size);
BOOL PSAPI_ENUM_NATIVE(HANDLE process, HMODULE *modules, DWORD size, LPDWORD needed);

/* ---- modules of a process ---------------------------------------------------------------- */

BOOL Copy_EnumProcessModulesEx(HANDLE process, HMODULE *modules, DWORD size, LPDWORD needed, DWORD filter);
BOOL Copy_EnumProcessModules(HANDLE process, HMODULE *modules, DWORD size, LPDWORD needed);
BOOL EnumWow64Modules(HANDLE process, ULONG_PTR peb32, HMODULE *modules, DWORD size, LPDWORD needed, DWORD filter);
BOOL ReadModuleList32(HANDLE process, ULONG_PTR peb32, HMODULE *modules, DWORD capacity, DWORD *count);

/* The loader entry of a module as FindModule hands it out: the fields of the target's entry;
 * the name buffers are addresses in the target. */
typedef struct
{
    PVOID DllBase;
    PVOID EntryPoint;
    ULONG SizeOfImage;
    USHORT FullNameLength;      /* bytes */
    PWSTR FullName;
    USHORT BaseNameLength;      /* bytes */
    PWSTR BaseName;
} PSAPI_MODULE_ENTRY;

BOOL FindModule(HANDLE process, HMODULE module, PSAPI_MODULE_ENTRY *entry);
BOOL Copy_GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO info, DWORD size);
DWORD Copy_GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR name, DWORD size);
DWORD Copy_GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR name, DWORD size);
DWORD Copy_GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR name, DWORD size);
DWORD Copy_GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR name, DWORD size);

/* ---- system queries ---------------------------------------------------------------------- */

BOOL Copy_EnumProcesses(DWORD *ids, DWORD size, LPDWORD returned);
BOOL Copy_EnumDeviceDrivers(LPVOID *bases, DWORD size, LPDWORD needed);
BOOL FindDeviceDriver(LPVOID base, void *entry /* 296-byte system module entry */);
DWORD Copy_GetDeviceDriverBaseNameA(LPVOID base, LPSTR name, DWORD size);
DWORD Copy_GetDeviceDriverBaseNameW(LPVOID base, LPWSTR name, DWORD size);
DWORD Copy_GetDeviceDriverFileNameA(LPVOID base, LPSTR name, DWORD size);
DWORD Copy_GetDeviceDriverFileNameW(LPVOID base, LPWSTR name, DWORD size);
DWORD Copy_GetMappedFileNameW(HANDLE process, LPVOID address, LPWSTR name, DWORD size);
DWORD Copy_GetMappedFileNameA(HANDLE process, LPVOID address, LPSTR name, DWORD size);
DWORD Copy_GetProcessImageFileNameW(HANDLE process, LPWSTR name, DWORD size);
DWORD Copy_GetProcessImageFileNameA(HANDLE process, LPSTR name, DWORD size);
BOOL Copy_EnumPageFilesW(PENUM_PAGE_FILE_CALLBACKW callback, LPVOID context);
BOOL Copy_EnumPageFilesA(PENUM_PAGE_FILE_CALLBACKA callback, LPVOID context);
BOOL CallBackConvertToAscii(LPVOID context, PENUM_PAGE_FILE_INFORMATION info, LPCWSTR name);
BOOL Copy_GetPerformanceInfo(PPERFORMANCE_INFORMATION info, DWORD size);
BOOL Copy_GetProcessMemoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD size);
BOOL Copy_EmptyWorkingSet(HANDLE process);
BOOL Copy_InitializeProcessForWsWatch(HANDLE process);
BOOL Copy_GetWsChanges(HANDLE process, PPSAPI_WS_WATCH_INFORMATION watch, DWORD size);
BOOL Copy_QueryWorkingSet(HANDLE process, PVOID buffer, DWORD size);
BOOL Copy_QueryWorkingSetEx(HANDLE process, PVOID buffer, DWORD size);

#ifdef __cplusplus
}
#endif

#endif /* PSAPI_COPY_H */
