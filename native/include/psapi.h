/*
 * psapi.h - the native layer's stand-in for the platform's process status header: the records
 * and callback types that the process status library hands to its callers.
 */
#ifndef KELP_NATIVE_PSAPI_H
#define KELP_NATIVE_PSAPI_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lays out plain data only: module lists are chosen with the LIST_MODULES flags, and the records
   pass results between a caller and the library. Field order and width form the contract, with
   DWORD at 32 bits and SIZE_T and pointers at 64. LIST_MODULES_ALL is the two width bits combined,
   0x1 | 0x2. */
#define LIST_MODULES_DEFAULT 0x0
#define LIST_MODULES_32BIT 0x1
#define LIST_MODULES_64BIT 0x2
#define LIST_MODULES_ALL 0x3

typedef struct _MODULEINFO
{
    LPVOID lpBaseOfDll;
    DWORD SizeOfImage;
    LPVOID EntryPoint;
} MODULEINFO, *LPMODULEINFO;

/* The two leading DWORDs fill eight bytes, so the SIZE_T fields follow without padding and the
   record takes 72 bytes. */
typedef struct _PROCESS_MEMORY_COUNTERS
{
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
} PROCESS_MEMORY_COUNTERS, *PPROCESS_MEMORY_COUNTERS;

/* Repeats the fields of PROCESS_MEMORY_COUNTERS in the same order and adds PrivateUsage at the
   end, 80 bytes in all. Keep the common part identical, so that cb can tell the two forms apart. */
typedef struct _PROCESS_MEMORY_COUNTERS_EX
{
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
    SIZE_T PrivateUsage;
} PROCESS_MEMORY_COUNTERS_EX, *PPROCESS_MEMORY_COUNTERS_EX;

typedef struct _PERFORMANCE_INFORMATION
{
    /* Four bytes of padding follow, which puts CommitTotal at offset 8. */
    DWORD cb;
    SIZE_T CommitTotal;
    SIZE_T CommitLimit;
    SIZE_T CommitPeak;
    SIZE_T PhysicalTotal;
    SIZE_T PhysicalAvailable;
    SIZE_T SystemCache;
    SIZE_T KernelTotal;
    SIZE_T KernelPaged;
    SIZE_T KernelNonpaged;
    SIZE_T PageSize;
    DWORD HandleCount;
    DWORD ProcessCount;
    DWORD ThreadCount;
} PERFORMANCE_INFORMATION, *PPERFORMANCE_INFORMATION, PERFORMACE_INFORMATION, *PPERFORMACE_INFORMATION;

typedef struct _ENUM_PAGE_FILE_INFORMATION
{
    DWORD cb;
    DWORD Reserved;
    SIZE_T TotalSize;
    SIZE_T TotalInUse;
    SIZE_T PeakUsage;
} ENUM_PAGE_FILE_INFORMATION, *PENUM_PAGE_FILE_INFORMATION;

/* The two callback types differ only in the character type of the name; both take the same record. */
typedef BOOL (*PENUM_PAGE_FILE_CALLBACKW)(LPVOID context, PENUM_PAGE_FILE_INFORMATION info, LPCWSTR name);
typedef BOOL (*PENUM_PAGE_FILE_CALLBACKA)(LPVOID context, PENUM_PAGE_FILE_INFORMATION info, LPCSTR name);

typedef struct _PSAPI_WS_WATCH_INFORMATION
{
    LPVOID FaultingPc;
    LPVOID FaultingVa;
} PSAPI_WS_WATCH_INFORMATION, *PPSAPI_WS_WATCH_INFORMATION;

#ifdef __cplusplus
}
#endif

#endif /* KELP_NATIVE_PSAPI_H */
