/*
 * psapi_nt.h - the native system interface of the process status library, in one place.
 *
 * The toolchain's winternl.h declares the process and system queries but lacks the virtual
 * memory query, most status codes and the information classes, records and layouts below;
 * they are declared here once, with our own names where the toolchain has none, so that the
 * library builds the same on the platform and in the native layer.
 */
#ifndef PSAPI_NT_H
#define PSAPI_NT_H

#include <windows.h>
#include <winternl.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- status codes ------------------------------------------------------------------------ */

#define PS_STATUS(value) ((NTSTATUS)(value))
#define PS_STATUS_SUCCESS PS_STATUS(0x00000000)
#define PS_STATUS_PARTIAL_COPY PS_STATUS(0x8000000D)
#define PS_STATUS_INFO_LENGTH_MISMATCH PS_STATUS(0xC0000004)
#define PS_STATUS_ACCESS_DENIED PS_STATUS(0xC0000022)
#define PS_STATUS_BUFFER_TOO_SMALL PS_STATUS(0xC0000023)
#define PS_STATUS_PORT_ALREADY_SET PS_STATUS(0xC0000048)
#define PS_STATUS_PRIVILEGE_NOT_HELD PS_STATUS(0xC0000061)
#define PS_STATUS_INSUFFICIENT_RESOURCES PS_STATUS(0xC000009A)

#define PS_NT_SUCCESS(status) ((NTSTATUS)(status) >= 0)

/* ---- information classes ----------------------------------------------------------------- */

enum
{
    PsProcessBasicInformation = 0,
    PsProcessQuotaLimits = 1,
    PsProcessVmCounters = 3,
    PsProcessWorkingSetWatch = 15,
    PsProcessWow64Information = 26,
    PsProcessImageFileName = 27,

    PsSystemBasicInformation = 0,
    PsSystemPerformanceInformation = 2,
    PsSystemProcessInformation = 5,
    PsSystemModuleInformation = 11,
    PsSystemPageFileInformation = 18,
    PsSystemFileCacheInformation = 21,

    PsMemoryWorkingSetInformation = 1,
    PsMemoryMappedFilenameInformation = 2,
    PsMemoryWorkingSetExInformation = 4,
};

/* The memory query; the class is a MEMORY_INFORMATION_CLASS, an int-sized enumeration. */
NTSTATUS NTAPI NtQueryVirtualMemory(HANDLE process, PVOID address, ULONG info_class, PVOID info, SIZE_T length,
                                    PSIZE_T returned);

/* ---- records ----------------------------------------------------------------------------- */

typedef struct
{
    USHORT Length;          /* bytes */
    USHORT MaximumLength;
    PWSTR Buffer;
} PS_UNICODE_STRING;

typedef struct
{
    NTSTATUS ExitStatus;
    PVOID PebBaseAddress;
    ULONG_PTR AffinityMask;
    LONG BasePriority;
    ULONG_PTR UniqueProcessId;
    ULONG_PTR InheritedFromUniqueProcessId;
} PS_PROCESS_BASIC_INFORMATION;                              /* class 0 of a process, 48 bytes */

typedef struct
{
    SIZE_T PagedPoolLimit;
    SIZE_T NonPagedPoolLimit;
    SIZE_T MinimumWorkingSetSize;
    SIZE_T MaximumWorkingSetSize;
    SIZE_T PagefileLimit;
    LONGLONG TimeLimit;
} PS_QUOTA_LIMITS;                                           /* class 1 of a process, 48 bytes */

typedef struct
{
    SIZE_T PeakVirtualSize;
    SIZE_T VirtualSize;
    ULONG PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
    SIZE_T PrivateUsage;
} PS_VM_COUNTERS;                                            /* class 3 of a process, 96 bytes */

/* System module list (class 11): a count, then entries from byte 8. */
typedef struct
{
    HANDLE Section;
    PVOID MappedBase;
    PVOID ImageBase;
    ULONG ImageSize;
    ULONG Flags;
    USHORT LoadOrderIndex;
    USHORT InitOrderIndex;
    USHORT LoadCount;
    USHORT OffsetToFileName;
    CHAR FullPathName[256];
} PS_SYSTEM_MODULE;                                          /* 296 bytes */

typedef struct
{
    ULONG NumberOfModules;
    PS_SYSTEM_MODULE Modules[1];
} PS_SYSTEM_MODULE_INFORMATION;

/* The fields of the system queries that the library reads, as byte offsets. */
enum
{
    PsProcessEntryMinimum = 256,        /* class 5: next offset 0, threads 4, id 80, handles 96 */
    PsProcessEntryThreads = 4,
    PsProcessEntryId = 80,
    PsProcessEntryHandles = 96,

    PsPageFileEntryMinimum = 32,        /* class 18: next offset 0, sizes 4, 8, 12, name 16 */

    PsBasicInformationSize = 64,        /* class 0: page size 8, physical pages 12 */
    PsBasicPageSize = 8,
    PsBasicPhysicalPages = 12,
    PsPerformanceInformationSize = 312, /* class 2 */
    PsPerformanceAvailablePages = 44,
    PsPerformanceCommittedPages = 48,
    PsPerformanceCommitLimit = 52,
    PsPerformancePeakCommitment = 56,
    PsPerformancePagedPoolPages = 112,
    PsPerformanceNonPagedPoolPages = 116,
    PsFileCacheInformationSize = 64,    /* class 21: current size (pointer-sized) at 40 */
    PsFileCacheCurrentSize = 40,
};

typedef struct
{
    ULONG NextEntryOffset;
    ULONG TotalSize;
    ULONG TotalInUse;
    ULONG PeakUsage;
    PS_UNICODE_STRING PageFileName;
} PS_PAGE_FILE_ENTRY;                                        /* class 18, 32 bytes */

/* Loader data of a 64-bit process: the environment block holds the image base at 0x10 and
 * the loader data at 0x18; the loader data holds the in-load-order list head at 0x10. */
enum
{
    PsPebImageBase = 0x10,
    PsPebLoaderData = 0x18,
    PsLoaderDataLoadOrderHead = 0x10,
};

typedef struct
{
    PVOID InLoadOrderLinks[2];
    PVOID InMemoryOrderLinks[2];
    PVOID InInitializationOrderLinks[2];
    PVOID DllBase;
    PVOID EntryPoint;
    ULONG SizeOfImage;
    PS_UNICODE_STRING FullDllName;
    PS_UNICODE_STRING BaseDllName;
} PS_LOADER_ENTRY;                                           /* 0x68 bytes */

/* Loader data of a 32-bit process (4-byte fields at 32-bit addresses). */
enum
{
    PsPeb32LoaderData = 12,
    PsLoaderData32LoadOrderHead = 12,
    PsLoaderEntry32DllBase = 24,
};

#ifdef __cplusplus
}
#endif

#endif /* PSAPI_NT_H */
