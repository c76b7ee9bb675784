/*
 * psapi_private.h - what the sources of the process status library share: failing with an
 * error or a status, work buffers, and guarded writes into callers' buffers.
 */
#ifndef PSAPI_PRIVATE_H
#define PSAPI_PRIVATE_H

#include "psapi_copy.h"
#include "psapi_nt.h"

/* The layouts the system and the library's callers rely on, in both builds. */
static_assert(sizeof(PS_PROCESS_BASIC_INFORMATION) == 48 && sizeof(PS_QUOTA_LIMITS) == 48 &&
                  sizeof(PS_VM_COUNTERS) == 96, "process records");
static_assert(offsetof(PS_SYSTEM_MODULE_INFORMATION, Modules) == 8 && sizeof(PS_SYSTEM_MODULE) == 296 &&
                  offsetof(PS_SYSTEM_MODULE, ImageBase) == 16 && offsetof(PS_SYSTEM_MODULE, OffsetToFileName) == 38 &&
                  offsetof(PS_SYSTEM_MODULE, FullPathName) == 40,
              "system module list");
static_assert(sizeof(PS_PAGE_FILE_ENTRY) == 32 && offsetof(PS_PAGE_FILE_ENTRY, PageFileName) == 16,
              "page-file entry");
static_assert(sizeof(PS_LOADER_ENTRY) == 0x68 && offsetof(PS_LOADER_ENTRY, DllBase) == 0x30 &&
                  offsetof(PS_LOADER_ENTRY, FullDllName) == 0x48 && offsetof(PS_LOADER_ENTRY, BaseDllName) == 0x58,
              "loader entry");
static_assert(sizeof(MODULEINFO) == 24 && sizeof(PROCESS_MEMORY_COUNTERS) == 72 &&
                  sizeof(PROCESS_MEMORY_COUNTERS_EX) == 80 && sizeof(PERFORMANCE_INFORMATION) == 104 &&
                  sizeof(ENUM_PAGE_FILE_INFORMATION) == 32,
              "records handed to callers");

/* Sets the last error and gives FALSE (or 0). */
static inline BOOL PsFail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

static inline BOOL PsFailStatus(NTSTATUS status)
{
    return PsFail(RtlNtStatusToDosError(status));
}

static inline void *PsAlloc(SIZE_T bytes)
{
    return LocalAlloc(LMEM_FIXED, bytes);
}

static inline void PsFree(void *block)
{
    if (block) LocalFree(block);
}

/* Runs body(arg) in a guarded block: TRUE when it returned, FALSE with the last error set to
 * the error of the exception's code when it raised one. A body holds nothing to release. */
BOOL PsGuarded(void (*body)(void *arg), void *arg);

/* memcpy into a caller's buffer inside a guarded block. */
BOOL PsGuardedCopy(void *destination, const void *source, SIZE_T bytes);

/* WideCharToMultiByte(CP_ACP, 0, ...) and MultiByteToWideChar(CP_ACP, 0, ...) into a caller's
 * buffer inside a guarded block: the converted count, or 0. */
int PsGuardedToMultiByte(LPCWSTR wide, int count, LPSTR multi, int size);
int PsGuardedToWide(LPCSTR multi, int count, LPWSTR wide, int size);

#endif /* PSAPI_PRIVATE_H */
