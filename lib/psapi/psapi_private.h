/*
 * psapi_private.h - what the sources of the process status library share: failing with an
 * error or a status, work buffers, and guarded writes into callers' buffers.
 */
#ifndef PSAPI_PRIVATE_H
#define PSAPI_PRIVATE_H

#include "psapi_copy.h"
#include "psapi_nt.h"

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
