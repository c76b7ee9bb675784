/*
 * ListGrowth.cpp - the WOW64 module enumeration of the process status library against a
 * scripted world: a native module enumerator whose list changes from call to call, and the
 * loader data of an imaginary 32-bit process whose module list changes from walk to walk.
 * The library's memory reader and native enumerator are the two scripted functions below.
 */
#include <string.h>
#include <windows.h>

#include "kelptest.h"
#include "psapi_copy.h"

/* ---- script state: the k-th call (walk) sees entry k of its table, the last entry after it - */

static DWORD NativeCounts[24]; /* modules the native enumerator reports at its k-th call */
static DWORD WowCounts[24];    /* entries of the 32-bit list during its k-th walk */
static DWORD NativeStep;       /* calls of the native enumerator so far */
static DWORD WowPasses;        /* walks begun so far */
static DWORD WowStep;          /* the current walk */

static const DWORD Native[] = { 2, 30 };
static const DWORD Wow[] = { 3, 40 };
static const DWORD Always[] = { 1, 101, 201, 301, 401, 501, 601, 701, 801, 901, 1001, 1101 };
static const DWORD Grow[] = { 1, 101, 201, 301, 401, 501, 601, 701, 801, 901,
                              1001, 1101, 1201, 1301, 1401, 1501, 1601, 1701, 1801 };

/* The imaginary process: environment block at 0x1000, loader data at 0x2000, entries of 0x40
 * bytes from 0x3000, entry k loaded at 0x400000 + 0x10000 x k. */
static const DWORD LoaderField = 0x100c, LoaderData = 0x2000, ListHead = 0x200c;
static const DWORD FirstEntry = 0x3000, EntrySize = 0x40, DllBaseField = 0x18;

static void FillCounts(DWORD *counts, const DWORD *values, DWORD count)
{
    for (DWORD i = 0; i < 24; i++) counts[i] = values[i < count ? i : count - 1];
}

static void ResetScript(const DWORD *native, DWORD native_count, const DWORD *wow, DWORD wow_count)
{
    FillCounts(NativeCounts, native, native_count);
    FillCounts(WowCounts, wow, wow_count);
    NativeStep = WowStep = WowPasses = 0;
}

static DWORD Step(const DWORD *counts, DWORD step)
{
    return counts[step < 23 ? step : 23];
}

BOOL ScriptedEnumNative(HANDLE, HMODULE *modules, DWORD size, LPDWORD needed)
{
    DWORD n = Step(NativeCounts, NativeStep);

    for (DWORD i = 0; i < n && i < size / sizeof(HMODULE); i++)
        modules[i] = reinterpret_cast<HMODULE>(0x7ff000000000ull + 0x10000ull * i);
    *needed = n * static_cast<DWORD>(sizeof(HMODULE));
    NativeStep++;
    return TRUE;
}

BOOL ScriptedReadMemory(HANDLE, LPCVOID address, LPVOID buffer, SIZE_T size)
{
    ULONG_PTR at = reinterpret_cast<ULONG_PTR>(address);
    DWORD value, n, k;

    if (size != sizeof(DWORD)) return FALSE;
    if (at == ListHead)
    {
        /* reading the head's link begins a walk */
        WowStep = WowPasses++;
        value = Step(WowCounts, WowStep) ? FirstEntry : ListHead;
    }
    else if (at == LoaderField)
        value = LoaderData;
    else
    {
        n = Step(WowCounts, WowStep);
        if (at < FirstEntry) return FALSE;
        k = static_cast<DWORD>((at - FirstEntry) / EntrySize);
        if (k >= n) return FALSE;
        if (at == FirstEntry + EntrySize * k)
            value = k + 1 < n ? FirstEntry + EntrySize * (k + 1) : ListHead;
        else if (at == FirstEntry + EntrySize * k + DllBaseField)
            value = 0x400000 + 0x10000 * k;
        else
            return FALSE;
    }
    memcpy(buffer, &value, sizeof(value));
    return TRUE;
}

START_TEST(ListGrowth)
{
    HMODULE modules[128];
    DWORD needed = 0, i;
    BOOL ret;

    /* both lists: the 32-bit one, then the native one without its executable */
    ResetScript(Native, 2, Wow, 2);
    memset(modules, 0, sizeof(modules));
    SetLastError(0xdeadbeef);
    ret = EnumWow64Modules(GetCurrentProcess(), 0x1000, modules, sizeof(modules), &needed, LIST_MODULES_ALL);
    ok(ret, "failed with %lu\n", static_cast<unsigned long>(GetLastError()));
    ok(needed == 552, "%lu bytes, expected %lu\n", static_cast<unsigned long>(needed), 552ul);
    if (needed == 552)
    {
        for (i = 0; i < 40; i++)
            ok(modules[i] == reinterpret_cast<HMODULE>(0x400000ull + 0x10000ull * i), "32-bit module %lu is %p\n",
               static_cast<unsigned long>(i), modules[i]);
        for (i = 0; i < 29; i++)
            ok(modules[40 + i] == reinterpret_cast<HMODULE>(0x7ff000010000ull + 0x10000ull * i),
               "native module %lu is %p\n", static_cast<unsigned long>(i + 1), modules[40 + i]);
        for (i = 69; i < 128; i++)
            ok(!modules[i], "module %lu after the list is %p\n", static_cast<unsigned long>(i), modules[i]);
    }

    /* the default list: the native one whole */
    ResetScript(Native, 2, Wow, 1);
    memset(modules, 0, sizeof(modules));
    ret = EnumWow64Modules(GetCurrentProcess(), 0x1000, modules, sizeof(modules), &needed, LIST_MODULES_DEFAULT);
    ok(ret, "default: failed with %lu\n", static_cast<unsigned long>(GetLastError()));
    ok(needed == 240, "default: %lu bytes\n", static_cast<unsigned long>(needed));
    if (ret && needed == 240)
        for (i = 0; i < 30; i++)
            ok(modules[i] == reinterpret_cast<HMODULE>(0x7ff000000000ull + 0x10000ull * i),
               "default: module %lu is %p\n", static_cast<unsigned long>(i), modules[i]);

    /* the 64-bit list: the native one without its executable */
    ResetScript(Native, 2, Wow, 1);
    memset(modules, 0, sizeof(modules));
    ret = EnumWow64Modules(GetCurrentProcess(), 0x1000, modules, sizeof(modules), &needed, LIST_MODULES_64BIT);
    ok(ret, "64-bit: failed with %lu\n", static_cast<unsigned long>(GetLastError()));
    ok(needed == 232, "64-bit: %lu bytes\n", static_cast<unsigned long>(needed));
    if (ret && needed == 232)
        for (i = 0; i < 29; i++)
            ok(modules[i] == reinterpret_cast<HMODULE>(0x7ff000010000ull + 0x10000ull * i),
               "64-bit: module %lu is %p\n", static_cast<unsigned long>(i), modules[i]);

    /* a native list that outgrows every buffer: 8 attempts, then a partial copy */
    ResetScript(Always, 12, Wow, 1);
    SetLastError(0xdeadbeef);
    ret = EnumWow64Modules(GetCurrentProcess(), 0x1000, modules, sizeof(modules), &needed, LIST_MODULES_DEFAULT);
    ok(!ret, "a list that grows with every read was given\n");
    ok(GetLastError() == ERROR_PARTIAL_COPY, "last error %lu\n", static_cast<unsigned long>(GetLastError()));

    /* a 32-bit list that grows by more than its spare room between counting and filling */
    ResetScript(Native, 1, Grow, 19);
    SetLastError(0xdeadbeef);
    ret = EnumWow64Modules(GetCurrentProcess(), 0x1000, modules, sizeof(modules), &needed, LIST_MODULES_32BIT);
    ok(!ret, "a 32-bit list that grows with every read was given\n");
    ok(GetLastError() == ERROR_PARTIAL_COPY, "last error %lu\n", static_cast<unsigned long>(GetLastError()));
}
