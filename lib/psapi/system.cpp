/*
 * system.cpp - the system-wide queries of the process status library: processes, device
 * drivers and their names, mapped and image file names, page files, performance figures,
 * memory counters and working sets.
 */
#include <string.h>

#include "psapi_private.h"

namespace {

const DWORD process_list_step = 0x7fff;     /* growth of the process list's buffer */
const DWORD module_list_start = 1192;       /* a system module list of four entries */
const DWORD page_file_list_start = 4096;

NTSTATUS QuerySystem(ULONG info_class, void *info, ULONG length, ULONG *returned)
{
    return NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(info_class), info, length, returned);
}

NTSTATUS QueryProcess(HANDLE process, ULONG info_class, void *info, ULONG length)
{
    return NtQueryInformationProcess(process, static_cast<PROCESSINFOCLASS>(info_class), info, length, NULL);
}

ULONG ReadUlong(const BYTE *data, SIZE_T offset)
{
    ULONG value;
    memcpy(&value, data + offset, sizeof(value));
    return value;
}

ULONG_PTR ReadUlongPtr(const BYTE *data, SIZE_T offset)
{
    ULONG_PTR value;
    memcpy(&value, data + offset, sizeof(value));
    return value;
}

/* A system list of variable size (class 5 or 18), grown the way the system asks: to its
 * returned length R when that exceeds the current size, else by R. Returns the buffer (the
 * caller frees it) with R, or null with the last error set. */
BYTE *QueryGrowingList(ULONG info_class, ULONG *returned)
{
    DWORD size = page_file_list_start;

    for (;;)
    {
        BYTE *list = static_cast<BYTE *>(PsAlloc(size));
        ULONG length = 0;
        NTSTATUS status;

        if (!list)
        {
            PsFailStatus(PS_STATUS_INSUFFICIENT_RESOURCES);
            return NULL;
        }
        status = QuerySystem(info_class, list, size, &length);
        if (PS_NT_SUCCESS(status))
        {
            *returned = length;
            return list;
        }
        PsFree(list);
        if (status != PS_STATUS_INFO_LENGTH_MISMATCH || length > MAXDWORD - size)
        {
            PsFailStatus(status);
            return NULL;
        }
        /* a length of 0 would ask for the same size again and again */
        if (!length)
        {
            PsFailStatus(PS_STATUS_INFO_LENGTH_MISMATCH);
            return NULL;
        }
        size = length > size ? length : length + size;
    }
}

/* ---- processes --------------------------------------------------------------------------- */

struct process_ids_out
{
    const BYTE *list;
    DWORD list_size;
    DWORD *ids;
    DWORD capacity;
    LPDWORD returned;
};

void store_process_ids(void *arg)
{
    process_ids_out *out = static_cast<process_ids_out *>(arg);
    DWORD count = 0, offset = 0;

    while (count < out->capacity && offset <= out->list_size - PsProcessEntryMinimum)
    {
        ULONG next = ReadUlong(out->list, offset);
        out->ids[count++] = static_cast<DWORD>(ReadUlongPtr(out->list, offset + PsProcessEntryId));
        if (!next) break;
        offset += next;
    }
    *out->returned = count * sizeof(DWORD);
}

/* ---- device drivers ---------------------------------------------------------------------- */

struct driver_bases_out
{
    const PS_SYSTEM_MODULE_INFORMATION *info;
    DWORD copied;
    DWORD count;
    LPVOID *bases;
    LPDWORD needed;
    BOOL result;
};

void store_driver_bases(void *arg)
{
    driver_bases_out *out = static_cast<driver_bases_out *>(arg);
    for (DWORD i = 0; i < out->copied; i++) out->bases[i] = out->info->Modules[i].ImageBase;
    *out->needed = out->count * sizeof(LPVOID);
    out->result = TRUE;
}

/* Entries that a module list of `size` bytes holds. */
DWORD ModulesIn(DWORD size)
{
    return size < offsetof(PS_SYSTEM_MODULE_INFORMATION, Modules)
               ? 0
               : (size - offsetof(PS_SYSTEM_MODULE_INFORMATION, Modules)) / sizeof(PS_SYSTEM_MODULE);
}

/* The driver's name: its whole path, or the path from its file name on. */
DWORD GetDeviceDriverNameA(LPVOID base, LPSTR name, DWORD size, BOOL base_name)
{
    PS_SYSTEM_MODULE module;
    CHAR path[sizeof(module.FullPathName) + 1];
    SIZE_T offset = 0, length;

    if (!FindDeviceDriver(base, &module)) return 0;
    memcpy(path, module.FullPathName, sizeof(module.FullPathName));
    path[sizeof(module.FullPathName)] = 0;
    if (base_name) offset = module.OffsetToFileName < sizeof(module.FullPathName) ? module.OffsetToFileName : 0;
    length = strlen(path + offset);
    if (size < length + 1) return PsGuardedCopy(name, path + offset, size) ? size : 0;
    return PsGuardedCopy(name, path + offset, length + 1) ? static_cast<DWORD>(length) : 0;
}

DWORD GetDeviceDriverNameW(LPVOID base, LPWSTR name, DWORD size, BOOL base_name)
{
    LPSTR work = static_cast<LPSTR>(PsAlloc(size));
    DWORD n;

    if (!work) return 0;
    n = GetDeviceDriverNameA(base, work, size, base_name);
    if (n && !PsGuardedToWide(work, static_cast<int>(n < size ? n + 1 : n), name, static_cast<int>(size))) n = 0;
    PsFree(work);
    return n;
}

/* ---- file names -------------------------------------------------------------------------- */

/* The record of a mapped file's name: a counted string and room for 260 characters. */
struct mapped_name
{
    PS_UNICODE_STRING name;
    WCHAR text[260];
};

const WCHAR nul = 0;

BOOL CopyTerminated(LPWSTR name, const WCHAR *text, DWORD count)
{
    return PsGuardedCopy(name, text, count * sizeof(WCHAR)) && PsGuardedCopy(name + count, &nul, sizeof(nul));
}

/* The process's image name, queried into a buffer of size x 2 + 16 bytes (with room for a NUL
 * after it); the caller frees the buffer. */
PS_UNICODE_STRING *QueryImageName(HANDLE process, DWORD size)
{
    SIZE_T bytes = static_cast<SIZE_T>(size) * sizeof(WCHAR) + sizeof(PS_UNICODE_STRING);
    PS_UNICODE_STRING *image;
    NTSTATUS status;

    if (bytes > MAXDWORD) bytes = MAXDWORD;
    if (!(image = static_cast<PS_UNICODE_STRING *>(PsAlloc(bytes + sizeof(WCHAR))))) return NULL;
    status = QueryProcess(process, PsProcessImageFileName, image, static_cast<ULONG>(bytes));
    if (status == PS_STATUS_INFO_LENGTH_MISMATCH) status = PS_STATUS_BUFFER_TOO_SMALL;
    if (!PS_NT_SUCCESS(status))
    {
        PsFailStatus(status);
        PsFree(image);
        return NULL;
    }
    return image;
}

/* ---- page files -------------------------------------------------------------------------- */

struct ansi_context
{
    LPVOID context;
    PENUM_PAGE_FILE_CALLBACKA callback;
    DWORD error;
};

/* ---- performance figures and memory counters --------------------------------------------- */

struct performance_out
{
    PPERFORMANCE_INFORMATION info;
    const BYTE *basic;
    const BYTE *performance;
    const BYTE *cache;
    DWORD handles;
    DWORD processes;
    DWORD threads;
    BOOL result;
};

void store_performance(void *arg)
{
    performance_out *out = static_cast<performance_out *>(arg);
    PPERFORMANCE_INFORMATION info = out->info;
    SIZE_T paged = ReadUlong(out->performance, PsPerformancePagedPoolPages);
    SIZE_T nonpaged = ReadUlong(out->performance, PsPerformanceNonPagedPoolPages);

    info->cb = sizeof(PERFORMANCE_INFORMATION);
    info->CommitTotal = ReadUlong(out->performance, PsPerformanceCommittedPages);
    info->CommitLimit = ReadUlong(out->performance, PsPerformanceCommitLimit);
    info->CommitPeak = ReadUlong(out->performance, PsPerformancePeakCommitment);
    info->PhysicalTotal = ReadUlong(out->basic, PsBasicPhysicalPages);
    info->PhysicalAvailable = ReadUlong(out->performance, PsPerformanceAvailablePages);
    info->SystemCache = ReadUlongPtr(out->cache, PsFileCacheCurrentSize);
    info->KernelTotal = paged + nonpaged;
    info->KernelPaged = paged;
    info->KernelNonpaged = nonpaged;
    info->PageSize = ReadUlong(out->basic, PsBasicPageSize);
    info->HandleCount = out->handles;
    info->ProcessCount = out->processes;
    info->ThreadCount = out->threads;
    out->result = TRUE;
}

struct counters_out
{
    HANDLE process;
    PPROCESS_MEMORY_COUNTERS counters;
    DWORD size;
    NTSTATUS status;
    BOOL result;
};

void store_counters(void *arg)
{
    counters_out *out = static_cast<counters_out *>(arg);
    PPROCESS_MEMORY_COUNTERS counters = out->counters;
    PS_VM_COUNTERS vm;

    counters->PeakPagefileUsage = 0;
    out->status = QueryProcess(out->process, PsProcessVmCounters, &vm, sizeof(vm));
    if (!PS_NT_SUCCESS(out->status)) return;
    counters->cb = out->size >= sizeof(PROCESS_MEMORY_COUNTERS_EX) ? sizeof(PROCESS_MEMORY_COUNTERS_EX)
                                                                   : sizeof(PROCESS_MEMORY_COUNTERS);
    counters->PageFaultCount = vm.PageFaultCount;
    counters->PeakWorkingSetSize = vm.PeakWorkingSetSize;
    counters->WorkingSetSize = vm.WorkingSetSize;
    counters->QuotaPeakPagedPoolUsage = vm.QuotaPeakPagedPoolUsage;
    counters->QuotaPagedPoolUsage = vm.QuotaPagedPoolUsage;
    counters->QuotaPeakNonPagedPoolUsage = vm.QuotaPeakNonPagedPoolUsage;
    counters->QuotaNonPagedPoolUsage = vm.QuotaNonPagedPoolUsage;
    counters->PagefileUsage = vm.PagefileUsage;
    counters->PeakPagefileUsage = vm.PeakPagefileUsage;
    if (out->size >= sizeof(PROCESS_MEMORY_COUNTERS_EX))
        reinterpret_cast<PPROCESS_MEMORY_COUNTERS_EX>(counters)->PrivateUsage = vm.PrivateUsage;
    out->result = TRUE;
}

BOOL StatusResult(NTSTATUS status)
{
    return PS_NT_SUCCESS(status) ? TRUE : PsFailStatus(status);
}

}

/* ---- processes --------------------------------------------------------------------------- */

BOOL Copy_EnumProcesses(DWORD *ids, DWORD size, LPDWORD returned)
{
    DWORD list_size = process_list_step;
    BYTE *list;
    BOOL result;

    for (;;)
    {
        NTSTATUS status;
        if (!(list = static_cast<BYTE *>(PsAlloc(list_size)))) return FALSE;
        status = QuerySystem(PsSystemProcessInformation, list, list_size, NULL);
        if (PS_NT_SUCCESS(status)) break;
        PsFree(list);
        if (status != PS_STATUS_INFO_LENGTH_MISMATCH || list_size > MAXDWORD - process_list_step)
            return PsFailStatus(status);
        list_size += process_list_step;
    }
    process_ids_out out = { list, list_size, ids, size / static_cast<DWORD>(sizeof(DWORD)), returned };
    result = PsGuarded(store_process_ids, &out);
    PsFree(list);
    return result;
}

/* ---- device drivers ---------------------------------------------------------------------- */

BOOL Copy_EnumDeviceDrivers(LPVOID *bases, DWORD size, LPDWORD needed)
{
    DWORD list_size = module_list_start;
    PS_SYSTEM_MODULE_INFORMATION *info;

    for (;;)
    {
        ULONG returned = 0, count;
        ULONGLONG next;
        NTSTATUS status;

        if (!(info = static_cast<PS_SYSTEM_MODULE_INFORMATION *>(PsAlloc(list_size))))
            return PsFail(ERROR_NO_SYSTEM_RESOURCES);
        info->NumberOfModules = 0;
        status = QuerySystem(PsSystemModuleInformation, info, list_size, &returned);
        if (PS_NT_SUCCESS(status)) break;
        count = info->NumberOfModules;
        PsFree(info);
        if (status != PS_STATUS_INFO_LENGTH_MISMATCH) return PsFailStatus(status);
        /* room for the count and every entry; a list that would not grow is refused, so that
         * the retries end */
        next = offsetof(PS_SYSTEM_MODULE_INFORMATION, Modules) +
               static_cast<ULONGLONG>(count) * sizeof(PS_SYSTEM_MODULE);
        if (next <= list_size || next > MAXDWORD) return PsFailStatus(PS_STATUS_INFO_LENGTH_MISMATCH);
        list_size = static_cast<DWORD>(next);
    }

    DWORD count = info->NumberOfModules, capacity = size / static_cast<DWORD>(sizeof(LPVOID));
    DWORD copied = count < capacity ? count : capacity;
    if (copied > ModulesIn(list_size)) copied = ModulesIn(list_size);
    driver_bases_out out = { info, copied, count, bases, needed, FALSE };
    PsGuarded(store_driver_bases, &out);
    PsFree(info);
    return out.result;
}

BOOL FindDeviceDriver(LPVOID base, void *entry)
{
    DWORD list_size = module_list_start;
    PS_SYSTEM_MODULE_INFORMATION *info;

    for (;;)
    {
        ULONG returned = 0;
        NTSTATUS status;

        if (!(info = static_cast<PS_SYSTEM_MODULE_INFORMATION *>(PsAlloc(list_size))))
            return PsFail(ERROR_NO_SYSTEM_RESOURCES);
        status = QuerySystem(PsSystemModuleInformation, info, list_size, &returned);
        if (PS_NT_SUCCESS(status)) break;
        PsFree(info);
        if (status != PS_STATUS_INFO_LENGTH_MISMATCH) return PsFailStatus(status);
        /* a length that does not grow would be asked for again and again */
        if (returned <= list_size) return PsFailStatus(PS_STATUS_INFO_LENGTH_MISMATCH);
        list_size = returned;
    }

    DWORD count = info->NumberOfModules;
    if (count > ModulesIn(list_size)) count = ModulesIn(list_size);
    for (DWORD i = 0; i < count; i++)
    {
        if (info->Modules[i].ImageBase != base) continue;
        memcpy(entry, &info->Modules[i], sizeof(PS_SYSTEM_MODULE));
        PsFree(info);
        return TRUE;
    }
    PsFree(info);
    return PsFail(ERROR_INVALID_HANDLE);
}

DWORD Copy_GetDeviceDriverBaseNameA(LPVOID base, LPSTR name, DWORD size)
{
    return GetDeviceDriverNameA(base, name, size, TRUE);
}

DWORD Copy_GetDeviceDriverBaseNameW(LPVOID base, LPWSTR name, DWORD size)
{
    return GetDeviceDriverNameW(base, name, size, TRUE);
}

DWORD Copy_GetDeviceDriverFileNameA(LPVOID base, LPSTR name, DWORD size)
{
    return GetDeviceDriverNameA(base, name, size, FALSE);
}

DWORD Copy_GetDeviceDriverFileNameW(LPVOID base, LPWSTR name, DWORD size)
{
    return GetDeviceDriverNameW(base, name, size, FALSE);
}

/* ---- file names -------------------------------------------------------------------------- */

DWORD Copy_GetMappedFileNameW(HANDLE process, LPVOID address, LPWSTR name, DWORD size)
{
    mapped_name mapped;
    SIZE_T returned = 0;
    NTSTATUS status;
    DWORD length;

    if (!size) return PsFail(ERROR_INSUFFICIENT_BUFFER);
    status = NtQueryVirtualMemory(process, address, PsMemoryMappedFilenameInformation, &mapped, sizeof(mapped),
                                  &returned);
    if (!PS_NT_SUCCESS(status)) return PsFailStatus(status);
    length = mapped.name.Length / sizeof(WCHAR);
    if (length + 1 > size)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return CopyTerminated(name, mapped.name.Buffer, size - 1) ? size : 0;
    }
    SetLastError(ERROR_SUCCESS);
    return CopyTerminated(name, mapped.name.Buffer, length) ? length : 0;
}

DWORD Copy_GetMappedFileNameA(HANDLE process, LPVOID address, LPSTR name, DWORD size)
{
    LPWSTR work = static_cast<LPWSTR>(PsAlloc(static_cast<SIZE_T>(size) * sizeof(WCHAR)));
    DWORD n = 0, count = 0;

    if (!work) return 0;
    if (!size)
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    else
    {
        /* a failed query leaves an empty name to convert, not what the buffer held */
        work[0] = 0;
        n = Copy_GetMappedFileNameW(process, address, work, size);
        count = n < size ? n + 1 : n;
    }
    if (count && !PsGuardedToMultiByte(work, static_cast<int>(count), name, static_cast<int>(size))) n = 0;
    PsFree(work);
    return n;
}

DWORD Copy_GetProcessImageFileNameW(HANDLE process, LPWSTR name, DWORD size)
{
    PS_UNICODE_STRING *image = QueryImageName(process, size);
    DWORD length;
    BOOL ok;

    if (!image) return 0;
    length = image->Length / sizeof(WCHAR);
    if (length > size) length = size;
    ok = PsGuardedCopy(name, image->Buffer, length * sizeof(WCHAR));
    if (ok && length < size) ok = PsGuardedCopy(name + length, &nul, sizeof(nul));
    PsFree(image);
    return ok ? length : 0;
}

DWORD Copy_GetProcessImageFileNameA(HANDLE process, LPSTR name, DWORD size)
{
    PS_UNICODE_STRING *image = QueryImageName(process, size);
    int converted = 0;

    if (!image) return 0;
    {
        /* the name is counted, not terminated: terminate it inside the buffer (which has room
         * for the NUL) so that the conversion reads the name and its NUL only */
        DWORD length = image->Length / sizeof(WCHAR);
        const BYTE *start = reinterpret_cast<const BYTE *>(image + 1);
        SIZE_T bytes = static_cast<SIZE_T>(size) * sizeof(WCHAR) + sizeof(PS_UNICODE_STRING);
        const BYTE *end = reinterpret_cast<const BYTE *>(image) + (bytes > MAXDWORD ? MAXDWORD : bytes);
        const BYTE *text = reinterpret_cast<const BYTE *>(image->Buffer);
        if (text >= start && text + length * sizeof(WCHAR) <= end)
        {
            image->Buffer[length] = 0;
            converted = PsGuardedToMultiByte(image->Buffer, static_cast<int>(length + 1), name, static_cast<int>(size));
        }
        else
            SetLastError(ERROR_INVALID_PARAMETER);
    }
    PsFree(image);
    return converted ? static_cast<DWORD>(converted - 1) : 0;
}

/* ---- page files -------------------------------------------------------------------------- */

BOOL Copy_EnumPageFilesW(PENUM_PAGE_FILE_CALLBACKW callback, LPVOID context)
{
    ULONG remaining;
    BYTE *list = QueryGrowingList(PsSystemPageFileInformation, &remaining);
    DWORD offset = 0;

    if (!list) return FALSE;
    while (remaining >= PsPageFileEntryMinimum)
    {
        PS_PAGE_FILE_ENTRY entry;
        ENUM_PAGE_FILE_INFORMATION record;
        DWORD length, colon;
        LPWSTR name;

        memcpy(&entry, list + offset, sizeof(entry));
        record.cb = sizeof(record);
        record.Reserved = 0;
        record.TotalSize = entry.TotalSize;
        record.TotalInUse = entry.TotalInUse;
        record.PeakUsage = entry.PeakUsage;

        /* the counted name, terminated for the callback */
        length = entry.PageFileName.Length / sizeof(WCHAR);
        if (!(name = static_cast<LPWSTR>(PsAlloc((static_cast<SIZE_T>(length) + 1) * sizeof(WCHAR)))))
        {
            PsFree(list);
            return PsFailStatus(PS_STATUS_INSUFFICIENT_RESOURCES);
        }
        if (length) memcpy(name, entry.PageFileName.Buffer, length * sizeof(WCHAR));
        name[length] = 0;
        for (colon = 0; colon < length && name[colon] != ':'; colon++) {}
        /* from the drive letter on; the callback's answer does not end the walk */
        if (colon < length && colon > 0) callback(context, &record, name + colon - 1);
        PsFree(name);

        if (!entry.NextEntryOffset || entry.NextEntryOffset > remaining) break;
        remaining -= entry.NextEntryOffset;
        offset += entry.NextEntryOffset;
    }
    PsFree(list);
    return TRUE;
}

BOOL CallBackConvertToAscii(LPVOID context, PENUM_PAGE_FILE_INFORMATION info, LPCWSTR name)
{
    ansi_context *ansi = static_cast<ansi_context *>(context);
    int bytes = WideCharToMultiByte(CP_ACP, 0, name, -1, NULL, 0, NULL, NULL);
    LPSTR converted;
    BOOL result;

    /* the conversion's own size: a double-byte code page needs more than one byte a character */
    if (!bytes)
    {
        ansi->error = GetLastError();
        return FALSE;
    }
    if (!(converted = static_cast<LPSTR>(PsAlloc(static_cast<SIZE_T>(bytes)))))
    {
        ansi->error = RtlNtStatusToDosError(PS_STATUS_INSUFFICIENT_RESOURCES);
        return FALSE;
    }
    if (!WideCharToMultiByte(CP_ACP, 0, name, -1, converted, bytes, NULL, NULL))
    {
        ansi->error = GetLastError();
        PsFree(converted);
        return FALSE;
    }
    result = ansi->callback(ansi->context, info, converted);
    PsFree(converted);
    return result;
}

BOOL Copy_EnumPageFilesA(PENUM_PAGE_FILE_CALLBACKA callback, LPVOID context)
{
    ansi_context ansi = { context, callback, 0 };
    BOOL result = Copy_EnumPageFilesW(CallBackConvertToAscii, &ansi);

    if (result && ansi.error) return PsFail(ansi.error);
    return result;
}

/* ---- performance figures and memory counters --------------------------------------------- */

BOOL Copy_GetPerformanceInfo(PPERFORMANCE_INFORMATION info, DWORD size)
{
    ULONG_PTR basic[PsBasicInformationSize / sizeof(ULONG_PTR)];
    ULONG_PTR performance[PsPerformanceInformationSize / sizeof(ULONG_PTR)];
    ULONG_PTR cache[PsFileCacheInformationSize / sizeof(ULONG_PTR)];
    NTSTATUS status;
    ULONG remaining;
    BYTE *list;

    if (size < sizeof(PERFORMANCE_INFORMATION)) return PsFailStatus(PS_STATUS_INFO_LENGTH_MISMATCH);
    if (!PS_NT_SUCCESS(status = QuerySystem(PsSystemBasicInformation, basic, sizeof(basic), NULL)) ||
        !PS_NT_SUCCESS(status = QuerySystem(PsSystemPerformanceInformation, performance, sizeof(performance), NULL)) ||
        !PS_NT_SUCCESS(status = QuerySystem(PsSystemFileCacheInformation, cache, sizeof(cache), NULL)))
        return PsFailStatus(status);
    if (!(list = QueryGrowingList(PsSystemProcessInformation, &remaining))) return FALSE;

    performance_out out = { info, reinterpret_cast<const BYTE *>(basic), reinterpret_cast<const BYTE *>(performance),
                            reinterpret_cast<const BYTE *>(cache), 0, 0, 0, FALSE };
    if (remaining >= PsProcessEntryMinimum)
    {
        DWORD offset = 0;
        ULONG next;
        out.processes = 1;
        out.threads = ReadUlong(list, PsProcessEntryThreads);
        out.handles = ReadUlong(list, PsProcessEntryHandles);
        while ((next = ReadUlong(list, offset)) && next <= remaining)
        {
            remaining -= next;
            offset += next;
            if (remaining < PsProcessEntryMinimum) break;
            out.processes++;
            out.threads += ReadUlong(list, offset + PsProcessEntryThreads);
            out.handles += ReadUlong(list, offset + PsProcessEntryHandles);
        }
    }
    PsFree(list);
    PsGuarded(store_performance, &out);
    return out.result;
}

BOOL Copy_GetProcessMemoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD size)
{
    counters_out out = { process, counters, size, PS_STATUS_SUCCESS, FALSE };

    if (size < sizeof(PROCESS_MEMORY_COUNTERS)) return PsFail(ERROR_INSUFFICIENT_BUFFER);
    if (!PsGuarded(store_counters, &out)) return out.result;
    if (!PS_NT_SUCCESS(out.status)) return PsFailStatus(out.status);
    return out.result;
}

/* ---- working sets ------------------------------------------------------------------------ */

BOOL Copy_EmptyWorkingSet(HANDLE process)
{
    PS_QUOTA_LIMITS limits;
    NTSTATUS status = QueryProcess(process, PsProcessQuotaLimits, &limits, sizeof(limits));

    if (!PS_NT_SUCCESS(status)) return PsFailStatus(status);
    /* both limits at all ones: trim the working set */
    limits.MinimumWorkingSetSize = static_cast<SIZE_T>(-1);
    limits.MaximumWorkingSetSize = static_cast<SIZE_T>(-1);
    status = NtSetInformationProcess(process, static_cast<PROCESSINFOCLASS>(PsProcessQuotaLimits), &limits,
                                     sizeof(limits));
    if (status == PS_STATUS_PRIVILEGE_NOT_HELD) return TRUE;
    return StatusResult(status);
}

BOOL Copy_InitializeProcessForWsWatch(HANDLE process)
{
    NTSTATUS status =
        NtSetInformationProcess(process, static_cast<PROCESSINFOCLASS>(PsProcessWorkingSetWatch), NULL, 0);

    if (status == PS_STATUS_PORT_ALREADY_SET || status == PS_STATUS_ACCESS_DENIED) return TRUE;
    return StatusResult(status);
}

BOOL Copy_GetWsChanges(HANDLE process, PPSAPI_WS_WATCH_INFORMATION watch, DWORD size)
{
    return StatusResult(QueryProcess(process, PsProcessWorkingSetWatch, watch, size));
}

BOOL Copy_QueryWorkingSet(HANDLE process, PVOID buffer, DWORD size)
{
    return StatusResult(NtQueryVirtualMemory(process, NULL, PsMemoryWorkingSetInformation, buffer, size, NULL));
}

BOOL Copy_QueryWorkingSetEx(HANDLE process, PVOID buffer, DWORD size)
{
    return StatusResult(NtQueryVirtualMemory(process, NULL, PsMemoryWorkingSetExInformation, buffer, size, NULL));
}
