/*
 * modules.cpp - the module operations of the process status library: the module lists of a
 * process (native, and the 32-bit list of a process under WOW64), the module record and the
 * module names.
 */
#include <string.h>

#include "psapi_private.h"

namespace {

const DWORD attempts = 8;          /* tries to catch a list that changes while it is read */
const DWORD spare_native = 128;    /* bytes of room for native modules loaded in between */
const DWORD spare_32bit = 16;      /* handles of room for 32-bit modules loaded in between */
const DWORD longest_list = 10000;  /* a longer list is a corrupt (looping) one */

/* ---- guarded stores ---------------------------------------------------------------------- */

struct list_out
{
    HMODULE *modules;
    const HMODULE *list;
    DWORD copied;
    DWORD count;
    LPDWORD needed;
    BOOL result;
};

/* Copies what fits, then tells the whole list's size. The call succeeds only when both were
 * written: a needed pointer that faults is a failed call, not a list without its size. */
void store_list(void *arg)
{
    list_out *out = static_cast<list_out *>(arg);
    if (out->copied) memcpy(out->modules, out->list, out->copied * sizeof(HMODULE));
    *out->needed = out->count * sizeof(HMODULE);
    out->result = TRUE;
}

BOOL HandOutList(HMODULE *modules, DWORD size, LPDWORD needed, const HMODULE *list, DWORD count)
{
    DWORD capacity = size / sizeof(HMODULE);
    list_out out = { modules, list, count < capacity ? count : capacity, count, needed, FALSE };
    PsGuarded(store_list, &out);
    return out.result;
}

void store_zero(void *arg)
{
    *static_cast<LPDWORD>(arg) = 0;
}

struct info_out
{
    LPMODULEINFO info;
    const PSAPI_MODULE_ENTRY *entry;
    BOOL result;
};

void store_info(void *arg)
{
    info_out *out = static_cast<info_out *>(arg);
    out->info->lpBaseOfDll = out->entry->DllBase;
    out->info->SizeOfImage = out->entry->SizeOfImage;
    out->info->EntryPoint = out->entry->EntryPoint;
    out->result = TRUE;
}

/* ---- reading the target ------------------------------------------------------------------ */

BOOL Read32(HANDLE process, DWORD address, DWORD *value)
{
    LPCVOID at = reinterpret_cast<LPCVOID>(static_cast<ULONG_PTR>(address));
    return PSAPI_READ_MEMORY(process, at, value, sizeof(*value));
}

BOOL ReadPointer(HANDLE process, ULONG_PTR address, ULONG_PTR *value)
{
    return PSAPI_READ_MEMORY(process, reinterpret_cast<LPCVOID>(address), value, sizeof(*value));
}

/* The environment block and the head of the in-load-order list of a native process. A failed
 * read gives FALSE with the reader's error. */
BOOL GetLoaderList(HANDLE process, ULONG_PTR *peb, ULONG_PTR *head, ULONG_PTR *first)
{
    PS_PROCESS_BASIC_INFORMATION basic;
    ULONG_PTR loader;
    NTSTATUS status;

    status = NtQueryInformationProcess(process, static_cast<PROCESSINFOCLASS>(PsProcessBasicInformation), &basic,
                                       sizeof(basic), NULL);
    if (!PS_NT_SUCCESS(status)) return PsFailStatus(status);
    if (!basic.PebBaseAddress) return PsFailStatus(PS_STATUS_PARTIAL_COPY);
    *peb = reinterpret_cast<ULONG_PTR>(basic.PebBaseAddress);
    if (!ReadPointer(process, *peb + PsPebLoaderData, &loader)) return FALSE;
    *head = loader + PsLoaderDataLoadOrderHead;
    return ReadPointer(process, *head, first);
}

BOOL ReadLoaderEntry(HANDLE process, ULONG_PTR address, PS_LOADER_ENTRY *entry)
{
    return PSAPI_READ_MEMORY(process, reinterpret_cast<LPCVOID>(address), entry, sizeof(*entry));
}

/* The name of a module, base or full, NUL-terminated in the caller's buffer; a name that does
 * not fit is cut to size - 1 characters. Returns the characters copied before the NUL. */
DWORD GetModuleNameW(HANDLE process, HMODULE module, LPWSTR name, DWORD size, BOOL base_name)
{
    PSAPI_MODULE_ENTRY entry;
    DWORD length, copied;
    WCHAR *work;
    BOOL ok;

    if (!FindModule(process, module, &entry)) return 0;
    if (!size) return PsFail(ERROR_INSUFFICIENT_BUFFER);
    length = (base_name ? entry.BaseNameLength : entry.FullNameLength) / sizeof(WCHAR);
    copied = length < size ? length : size - 1;
    work = static_cast<WCHAR *>(PsAlloc((static_cast<SIZE_T>(copied) + 1) * sizeof(WCHAR)));
    if (!work) return 0;
    ok = !copied || PSAPI_READ_MEMORY(process, base_name ? entry.BaseName : entry.FullName, work,
                                      copied * sizeof(WCHAR));
    if (ok)
    {
        work[copied] = 0;
        ok = PsGuardedCopy(name, work, (static_cast<SIZE_T>(copied) + 1) * sizeof(WCHAR));
    }
    PsFree(work);
    return ok ? copied : 0;
}

/* The ANSI form of a name operation: the wide form into a work buffer, then converted. */
DWORD GetModuleNameA(HANDLE process, HMODULE module, LPSTR name, DWORD size, BOOL base_name)
{
    WCHAR *work = static_cast<WCHAR *>(PsAlloc(static_cast<SIZE_T>(size) * sizeof(WCHAR)));
    DWORD n;

    if (!work) return 0;
    if (size)
    {
        /* a failed lookup leaves an empty name to convert, not what the buffer held */
        work[0] = 0;
        n = GetModuleNameW(process, module, work, size, base_name);
        if (!PsGuardedToMultiByte(work, static_cast<int>(n < size ? n + 1 : n), name, static_cast<int>(size))) n = 0;
    }
    else
        n = GetModuleNameW(process, module, work, size, base_name);
    PsFree(work);
    return n;
}

}

BOOL Copy_EnumProcessModulesEx(HANDLE process, HMODULE *modules, DWORD size, LPDWORD needed, DWORD filter)
{
    PS_PROCESS_BASIC_INFORMATION basic;
    ULONG_PTR peb32 = 0;
    NTSTATUS status;
    DWORD selected = filter & LIST_MODULES_ALL;
    BOOL result;

    if (filter && !selected) return PsFail(ERROR_INVALID_PARAMETER);

    status = NtQueryInformationProcess(process, static_cast<PROCESSINFOCLASS>(PsProcessWow64Information), &peb32,
                                       sizeof(peb32), NULL);
    if (PS_NT_SUCCESS(status) && peb32) return EnumWow64Modules(process, peb32, modules, size, needed, filter);

    if (selected == LIST_MODULES_32BIT)
    {
        /* a native process has no 32-bit modules: an empty list, partly copied */
        status = NtQueryInformationProcess(process, static_cast<PROCESSINFOCLASS>(PsProcessBasicInformation), &basic,
                                           sizeof(basic), NULL);
        if (!PS_NT_SUCCESS(status)) return PsFailStatus(status);
        if (!PsGuarded(store_zero, needed)) return FALSE;
        SetLastError(ERROR_PARTIAL_COPY);
        return TRUE;
    }

    result = Copy_EnumProcessModules(process, modules, size, needed);
    if (result && selected == LIST_MODULES_ALL) SetLastError(ERROR_PARTIAL_COPY);
    return result;
}

BOOL EnumWow64Modules(HANDLE process, ULONG_PTR peb32, HMODULE *modules, DWORD size, LPDWORD needed, DWORD filter)
{
    DWORD selected = filter & LIST_MODULES_ALL;
    HMODULE *native = NULL, *list32 = NULL, *list;
    DWORD native_count = 0, count32 = 0, count, skip, attempt;
    BOOL result = FALSE;

    if (selected != LIST_MODULES_32BIT)
    {
        DWORD native_needed, taken;
        if (!PSAPI_ENUM_NATIVE(process, NULL, 0, &native_needed)) goto done;
        for (attempt = 0;; attempt++)
        {
            if (attempt == attempts)
            {
                SetLastError(ERROR_PARTIAL_COPY);
                goto done;
            }
            if (native_needed > MAXDWORD - spare_native)
            {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                goto done;
            }
            taken = native_needed + spare_native;
            if (!(native = static_cast<HMODULE *>(PsAlloc(taken))))
            {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                goto done;
            }
            if (!PSAPI_ENUM_NATIVE(process, native, taken, &native_needed)) goto done;
            if (taken >= native_needed) break;
            PsFree(native);
            native = NULL;
        }
        native_count = native_needed / sizeof(HMODULE);
    }

    if (selected & LIST_MODULES_32BIT)
    {
        for (attempt = 0;; attempt++)
        {
            DWORD counted, slots;
            if (attempt == attempts)
            {
                SetLastError(ERROR_PARTIAL_COPY);
                goto done;
            }
            if (!ReadModuleList32(process, peb32, NULL, 0, &counted)) goto done;
            slots = counted + spare_32bit;
            if (!(list32 = static_cast<HMODULE *>(PsAlloc(static_cast<SIZE_T>(slots) * sizeof(HMODULE)))))
            {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                goto done;
            }
            if (ReadModuleList32(process, peb32, list32, slots, &count32)) break;
            PsFree(list32);
            list32 = NULL;
            /* the list grew past the room left for it: count it again */
            if (GetLastError() != ERROR_PARTIAL_COPY) goto done;
        }
    }

    /* the first native module is the 64-bit executable of the WOW64 layer, no module of the
     * 32-bit program's */
    skip = (selected && native_count) ? 1 : 0;
    switch (selected)
    {
    case LIST_MODULES_DEFAULT:
        list = native;
        count = native_count;
        break;
    case LIST_MODULES_32BIT:
        list = list32;
        count = count32;
        break;
    case LIST_MODULES_64BIT:
        list = native + skip;
        count = native_count - skip;
        break;
    default:
    {
        HMODULE *both = static_cast<HMODULE *>(
            PsAlloc((static_cast<SIZE_T>(native_count) + count32 + 1) * sizeof(HMODULE)));
        if (!both)
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            goto done;
        }
        if (count32) memcpy(both, list32, count32 * sizeof(HMODULE));
        if (native_count > skip) memcpy(both + count32, native + skip, (native_count - skip) * sizeof(HMODULE));
        PsFree(list32);
        list32 = list = both;
        count = count32 + native_count - skip;
        break;
    }
    }
    result = HandOutList(modules, size, needed, list, count);

done:
    PsFree(native);
    PsFree(list32);
    return result;
}

BOOL ReadModuleList32(HANDLE process, ULONG_PTR peb32, HMODULE *modules, DWORD capacity, DWORD *count)
{
    DWORD loader, head, link, n = 0;

    *count = 0;
    if (!Read32(process, static_cast<DWORD>(peb32 + PsPeb32LoaderData), &loader)) return FALSE;
    head = loader + PsLoaderData32LoadOrderHead;
    if (!Read32(process, head, &link)) return FALSE;
    while (link != head)
    {
        DWORD base, next;
        if (n == longest_list) return PsFail(ERROR_INVALID_HANDLE);
        if (!Read32(process, link + PsLoaderEntry32DllBase, &base) || !Read32(process, link, &next)) return FALSE;
        if (modules)
        {
            if (n >= capacity) return PsFail(ERROR_PARTIAL_COPY);
            modules[n] = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(base));
        }
        n++;
        link = next;
    }
    *count = n;
    return TRUE;
}

BOOL Copy_EnumProcessModules(HANDLE process, HMODULE *modules, DWORD size, LPDWORD needed)
{
    ULONG_PTR peb, head, link;
    DWORD capacity = size / sizeof(HMODULE), count = 0;
    HMODULE *work = NULL;
    BOOL result = FALSE;

    /* no list is longer than longest_list: a larger buffer needs no larger work buffer */
    if (capacity > longest_list) capacity = longest_list;
    if (!GetLoaderList(process, &peb, &head, &link)) return FALSE;
    if (capacity && !(work = static_cast<HMODULE *>(PsAlloc(static_cast<SIZE_T>(capacity) * sizeof(HMODULE)))))
        return FALSE;
    while (link != head)
    {
        PS_LOADER_ENTRY entry;
        if (count == longest_list)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            goto done;
        }
        if (!ReadLoaderEntry(process, link, &entry)) goto done;
        if (count < capacity) work[count] = static_cast<HMODULE>(entry.DllBase);
        count++;
        link = reinterpret_cast<ULONG_PTR>(entry.InLoadOrderLinks[0]);
    }
    result = HandOutList(modules, size, needed, work, count);

done:
    PsFree(work);
    return result;
}

BOOL FindModule(HANDLE process, HMODULE module, PSAPI_MODULE_ENTRY *found)
{
    ULONG_PTR peb, head, link, base = reinterpret_cast<ULONG_PTR>(module);
    DWORD walked = 0;

    if (!GetLoaderList(process, &peb, &head, &link)) return FALSE;
    /* no module: the executable */
    if (!base && !ReadPointer(process, peb + PsPebImageBase, &base)) return FALSE;
    for (; link != head && walked < longest_list; walked++)
    {
        PS_LOADER_ENTRY entry;
        if (!ReadLoaderEntry(process, link, &entry)) return FALSE;
        if (reinterpret_cast<ULONG_PTR>(entry.DllBase) == base)
        {
            found->DllBase = entry.DllBase;
            found->EntryPoint = entry.EntryPoint;
            found->SizeOfImage = entry.SizeOfImage;
            found->FullNameLength = entry.FullDllName.Length;
            found->FullName = entry.FullDllName.Buffer;
            found->BaseNameLength = entry.BaseDllName.Length;
            found->BaseName = entry.BaseDllName.Buffer;
            return TRUE;
        }
        link = reinterpret_cast<ULONG_PTR>(entry.InLoadOrderLinks[0]);
    }
    return PsFail(ERROR_INVALID_HANDLE);
}

BOOL Copy_GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO info, DWORD size)
{
    PSAPI_MODULE_ENTRY entry;
    info_out out = { info, &entry, FALSE };

    if (size < sizeof(MODULEINFO)) return PsFail(ERROR_INSUFFICIENT_BUFFER);
    if (!FindModule(process, module, &entry)) return FALSE;
    PsGuarded(store_info, &out);
    return out.result;
}

DWORD Copy_GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR name, DWORD size)
{
    return GetModuleNameW(process, module, name, size, TRUE);
}

DWORD Copy_GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR name, DWORD size)
{
    return GetModuleNameA(process, module, name, size, TRUE);
}

DWORD Copy_GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR name, DWORD size)
{
    return GetModuleNameW(process, module, name, size, FALSE);
}

DWORD Copy_GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR name, DWORD size)
{
    return GetModuleNameA(process, module, name, size, FALSE);
}
