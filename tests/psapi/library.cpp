/*
 * library.cpp - the process status library (lib/psapi) against scripted native calls, on the
 * native build: the module lists of native and WOW64 processes with every filter, the module
 * record and names, and the system queries. The target process is a scripted memory image
 * (the arena below); faults come from a read-only page, allocation failures from the native
 * layer's allocator.
 */
#include <string.h>
#include <sys/mman.h>
#include <windows.h>
#include <psapi.h>

#include "kelp_native_nt.h"
#include "kelptest.h"
#include "psapi_copy.h"
#include "psapi_nt.h"

/* ---- the scripted world -------------------------------------------------------------------- */

/* The target's memory: addresses ArenaBase to ArenaBase + sizeof(Arena). */
static const ULONG_PTR ArenaBase = 0x10000;
static BYTE Arena[0x100000];

/* Where the builders below put the target's loader data (arena offsets). */
static const ULONG_PTR Peb32 = ArenaBase, Entries32 = ArenaBase + 0x1000, Entry32Size = 0x20;
static const ULONG_PTR Peb64 = ArenaBase + 0x80000, Entries64 = ArenaBase + 0x81000, Entry64Size = 0x100;

static struct
{
    ULONG_PTR wow64_peb;       /* class 26: 0 for a native process */
    NTSTATUS wow64_status;
    ULONG_PTR peb;             /* class 0 */
    NTSTATUS basic_status;
    BOOL refuse_wide_reads;    /* the reader serves 4-byte reads only, as in psapi_tests */
    DWORD native_count;        /* the native enumerator's list, growing by native_growth a call */
    DWORD native_growth;
    DWORD native_calls;
} World;

static void ResetWorld(void)
{
    memset(&World, 0, sizeof(World));
    memset(Arena, 0, sizeof(Arena));
    kelp_native_set_nt_calls(NULL);
    kelp_native_fail_local_alloc(-1);
}

static void *At(ULONG_PTR address)
{
    return Arena + (address - ArenaBase);
}

static void Put32(ULONG_PTR address, DWORD value)
{
    memcpy(At(address), &value, sizeof(value));
}

static HMODULE Base32(DWORD k)
{
    return reinterpret_cast<HMODULE>(0x400000ull + 0x10000ull * k);
}

static HMODULE Base64(DWORD k)
{
    return reinterpret_cast<HMODULE>(0x180000000ull + 0x100000ull * k);
}

static HMODULE NativeBase(DWORD k)
{
    return reinterpret_cast<HMODULE>(0x7ff000000000ull + 0x10000ull * k);
}

/* A 32-bit loader list of n entries: environment block, loader data, entries of 0x20 bytes. */
static void Build32(DWORD n)
{
    const DWORD loader = static_cast<DWORD>(Peb32 + 0x100), head = loader + PsLoaderData32LoadOrderHead;
    Put32(Peb32 + PsPeb32LoaderData, loader);
    Put32(head, n ? static_cast<DWORD>(Entries32) : head);
    for (DWORD k = 0; k < n; k++)
    {
        ULONG_PTR entry = Entries32 + Entry32Size * k;
        Put32(entry, k + 1 < n ? static_cast<DWORD>(entry + Entry32Size) : head);
        Put32(entry + PsLoaderEntry32DllBase, static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(Base32(k))));
    }
    World.wow64_peb = Peb32;
}

/* The names of the native modules: full path and base name. */
static const char *const FullNames[] = { "C:\\bin\\target.exe", "C:\\Windows\\System32\\ntdll.dll",
                                         "C:\\Windows\\System32\\kernel32.dll", "C:\\Windows\\System32\\user32.dll",
                                         "C:\\Windows\\System32\\msvcrt.dll" };

static void PutName(PS_UNICODE_STRING *string, ULONG_PTR address, const char *text)
{
    size_t length = strlen(text);
    WCHAR *wide = static_cast<WCHAR *>(At(address));
    for (size_t i = 0; i < length; i++) wide[i] = static_cast<unsigned char>(text[i]);
    string->Length = static_cast<USHORT>(length * sizeof(WCHAR));
    string->MaximumLength = string->Length;
    string->Buffer = reinterpret_cast<PWSTR>(address);
}

/* A 64-bit loader list of n entries (at most 5) with their names, the first the executable. */
static void Build64(DWORD n)
{
    const ULONG_PTR loader = Peb64 + 0x100, head = loader + PsLoaderDataLoadOrderHead;
    ULONG_PTR value = loader;

    memcpy(At(Peb64 + PsPebLoaderData), &value, sizeof(value));
    value = reinterpret_cast<ULONG_PTR>(Base64(0));
    memcpy(At(Peb64 + PsPebImageBase), &value, sizeof(value));
    value = n ? Entries64 : head;
    memcpy(At(head), &value, sizeof(value));
    for (DWORD k = 0; k < n; k++)
    {
        ULONG_PTR address = Entries64 + Entry64Size * k;
        PS_LOADER_ENTRY *entry = static_cast<PS_LOADER_ENTRY *>(At(address));
        const char *full = FullNames[k], *base = strrchr(full, '\\') + 1;
        entry->InLoadOrderLinks[0] = reinterpret_cast<PVOID>(k + 1 < n ? address + Entry64Size : head);
        entry->DllBase = Base64(k);
        entry->EntryPoint = reinterpret_cast<BYTE *>(Base64(k)) + 0x1230;
        entry->SizeOfImage = 0x20000 + 0x1000 * k;
        PutName(&entry->FullDllName, address + 0x80, full);
        PutName(&entry->BaseDllName, address + 0x80 + 2 * (base - full), base);
    }
    World.peb = Peb64;
}

BOOL ScriptedReadMemory(HANDLE, LPCVOID address, LPVOID buffer, SIZE_T size)
{
    ULONG_PTR at = reinterpret_cast<ULONG_PTR>(address);
    if (World.refuse_wide_reads && size != sizeof(DWORD)) return FALSE;
    if (at < ArenaBase || at - ArenaBase > sizeof(Arena) || size > sizeof(Arena) - (at - ArenaBase)) return FALSE;
    memcpy(buffer, At(at), size);
    return TRUE;
}

BOOL ScriptedEnumNative(HANDLE, HMODULE *modules, DWORD size, LPDWORD needed)
{
    DWORD n = World.native_count + World.native_growth * World.native_calls++;
    for (DWORD i = 0; i < n && i < size / sizeof(HMODULE); i++) modules[i] = NativeBase(i);
    *needed = n * static_cast<DWORD>(sizeof(HMODULE));
    return TRUE;
}

static NTSTATUS QueryProcessModules(HANDLE, ULONG info_class, PVOID info, ULONG length, PULONG)
{
    if (info_class == PsProcessWow64Information && length == sizeof(ULONG_PTR))
    {
        if (World.wow64_status) return World.wow64_status;
        memcpy(info, &World.wow64_peb, sizeof(ULONG_PTR));
        return 0;
    }
    if (info_class == PsProcessBasicInformation && length == sizeof(PS_PROCESS_BASIC_INFORMATION))
    {
        PS_PROCESS_BASIC_INFORMATION basic = {};
        if (World.basic_status) return World.basic_status;
        basic.PebBaseAddress = reinterpret_cast<PVOID>(World.peb);
        memcpy(info, &basic, sizeof(basic));
        return 0;
    }
    return PS_STATUS(0xC0000003); /* STATUS_INVALID_INFO_CLASS */
}

static void UseModuleScript(void)
{
    kelp_native_nt_calls calls = {};
    calls.query_process = QueryProcessModules;
    kelp_native_set_nt_calls(&calls);
}

/* A page that cannot be written: a caller's buffer that faults. */
static void *ReadOnlyPage(void)
{
    static void *page;
    if (!page)
    {
        page = mmap(NULL, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) page = NULL;
    }
    return page;
}

static const DWORD Untouched = 0xdeadbeef;  /* the last error set before each call */
static const DWORD NoNeeded = 0xdead;       /* the needed bytes before each call */

/* ---- module lists ------------------------------------------------------------------------ */

static void NativeProcess(void) { Build64(5); }
static void Wow64Process(void) { Build32(3); World.native_count = 4; }
static void GrowingNative(void) { Build32(3); World.native_count = 2; World.native_growth = 17; }
static void GrowingBy16(void) { Build32(3); World.native_count = 2; World.native_growth = 16; }
static void Long32(void) { Build32(10000); }
static void TooLong32(void) { Build32(10001); }
static void Empty32(void) { Build32(0); World.native_count = 4; }
static void NoWowAnswer(void) { Build64(5); World.wow64_status = PS_STATUS(0xC0000003); }
static void NoBasicAnswer(void) { Build64(5); World.basic_status = PS_STATUS_ACCESS_DENIED; }
static void NoPeb(void) { Build64(5); World.peb = 0; }
static void NarrowReads(void) { Build64(5); World.refuse_wide_reads = TRUE; }
static void Unreadable32(void) { World.wow64_peb = 0x5000000; World.native_count = 4; }

enum { FaultNone, FaultList, FaultNeeded };

struct list_case
{
    const char *what;
    void (*setup)(void);
    DWORD filter;
    DWORD size;         /* of the caller's buffer */
    int fault;          /* which of the caller's pointers is read-only */
    int allocations;    /* allocations that succeed (-1: all) */
    BOOL result;
    DWORD error;        /* Untouched: left as it was */
    DWORD needed;       /* NoNeeded: not written; ~0: not checked */
    const char *list;   /* the filled slots: W k (32-bit), N k (native enumerator), M k (loader); NULL: not checked */
};

static const list_case ListCases[] = {
    /* a native process: the loader list; the 32-bit list is empty */
    { "native", NativeProcess, 0, 256, FaultNone, -1, TRUE, Untouched, 40, "M0 M1 M2 M3 M4" },
    { "native", NativeProcess, 2, 256, FaultNone, -1, TRUE, Untouched, 40, "M0 M1 M2 M3 M4" },
    { "native", NativeProcess, 6, 256, FaultNone, -1, TRUE, Untouched, 40, "M0 M1 M2 M3 M4" },
    { "native", NativeProcess, 3, 256, FaultNone, -1, TRUE, ERROR_PARTIAL_COPY, 40, "M0 M1 M2 M3 M4" },
    { "native", NativeProcess, 7, 256, FaultNone, -1, TRUE, ERROR_PARTIAL_COPY, 40, "M0 M1 M2 M3 M4" },
    { "native", NativeProcess, 0xffffffff, 256, FaultNone, -1, TRUE, ERROR_PARTIAL_COPY, 40, "M0 M1 M2 M3 M4" },
    { "native", NativeProcess, 1, 256, FaultNone, -1, TRUE, ERROR_PARTIAL_COPY, 0, "" },
    { "native", NativeProcess, 5, 256, FaultNone, -1, TRUE, ERROR_PARTIAL_COPY, 0, "" },
    { "native", NativeProcess, 0xfffffffd, 256, FaultNone, -1, TRUE, ERROR_PARTIAL_COPY, 0, "" },
    { "native", NativeProcess, 4, 256, FaultNone, -1, FALSE, ERROR_INVALID_PARAMETER, NoNeeded, "" },
    { "native", NativeProcess, 8, 256, FaultNone, -1, FALSE, ERROR_INVALID_PARAMETER, NoNeeded, "" },
    { "native", NativeProcess, 16, 256, FaultNone, -1, FALSE, ERROR_INVALID_PARAMETER, NoNeeded, "" },
    { "native", NativeProcess, 0x80000000, 256, FaultNone, -1, FALSE, ERROR_INVALID_PARAMETER, NoNeeded, "" },
    { "native, short buffer", NativeProcess, 0, 16, FaultNone, -1, TRUE, Untouched, 40, "M0 M1" },
    { "native, no class 26", NoWowAnswer, 0, 256, FaultNone, -1, TRUE, Untouched, 40, "M0 M1 M2 M3 M4" },
    { "native, no class 0", NoBasicAnswer, 1, 256, FaultNone, -1, FALSE, ERROR_ACCESS_DENIED, NoNeeded, "" },
    { "native, no class 0", NoBasicAnswer, 0, 256, FaultNone, -1, FALSE, ERROR_ACCESS_DENIED, NoNeeded, "" },
    { "native, no environment block", NoPeb, 0, 256, FaultNone, -1, FALSE, ERROR_PARTIAL_COPY, NoNeeded, "" },
    { "native, 4-byte reads only", NarrowReads, 0, 256, FaultNone, -1, FALSE, Untouched, NoNeeded, "" },
    { "native, read-only buffer", NativeProcess, 0, 256, FaultList, -1, FALSE, ERROR_NOACCESS, ~0u, NULL },
    { "native, read-only needed", NativeProcess, 0, 256, FaultNeeded, -1, FALSE, ERROR_NOACCESS, ~0u, NULL },
    { "native, no memory", NativeProcess, 0, 256, FaultNone, 0, FALSE, ERROR_NOT_ENOUGH_MEMORY, NoNeeded, "" },

    /* a WOW64 process: the 32-bit list first, the native list without its executable */
    { "wow64", Wow64Process, 0, 256, FaultNone, -1, TRUE, Untouched, 32, "N0 N1 N2 N3" },
    { "wow64", Wow64Process, 1, 256, FaultNone, -1, TRUE, Untouched, 24, "W0 W1 W2" },
    { "wow64", Wow64Process, 2, 256, FaultNone, -1, TRUE, Untouched, 24, "N1 N2 N3" },
    { "wow64", Wow64Process, 3, 256, FaultNone, -1, TRUE, Untouched, 48, "W0 W1 W2 N1 N2 N3" },
    { "wow64", Wow64Process, 5, 256, FaultNone, -1, TRUE, Untouched, 24, "W0 W1 W2" },
    { "wow64", Wow64Process, 6, 256, FaultNone, -1, TRUE, Untouched, 24, "N1 N2 N3" },
    { "wow64", Wow64Process, 7, 256, FaultNone, -1, TRUE, Untouched, 48, "W0 W1 W2 N1 N2 N3" },
    { "wow64", Wow64Process, 0xfffffffd, 256, FaultNone, -1, TRUE, Untouched, 24, "W0 W1 W2" },
    { "wow64", Wow64Process, 0xffffffff, 256, FaultNone, -1, TRUE, Untouched, 48, "W0 W1 W2 N1 N2 N3" },
    { "wow64", Wow64Process, 4, 256, FaultNone, -1, FALSE, ERROR_INVALID_PARAMETER, NoNeeded, "" },
    { "wow64", Wow64Process, 8, 256, FaultNone, -1, FALSE, ERROR_INVALID_PARAMETER, NoNeeded, "" },
    { "wow64", Wow64Process, 16, 256, FaultNone, -1, FALSE, ERROR_INVALID_PARAMETER, NoNeeded, "" },
    { "wow64", Wow64Process, 0x80000000, 256, FaultNone, -1, FALSE, ERROR_INVALID_PARAMETER, NoNeeded, "" },
    { "wow64, short buffer", Wow64Process, 3, 23, FaultNone, -1, TRUE, Untouched, 48, "W0 W1" },
    { "wow64, no room", Wow64Process, 3, 0, FaultNone, -1, TRUE, Untouched, 48, "" },
    { "wow64, empty 32-bit list", Empty32, 3, 256, FaultNone, -1, TRUE, Untouched, 24, "N1 N2 N3" },
    { "wow64, native list grows by 16", GrowingBy16, 0, 256, FaultNone, -1, TRUE, Untouched, 144, NULL },
    { "wow64, native list grows by 17", GrowingNative, 0, 256, FaultNone, -1, FALSE, ERROR_PARTIAL_COPY, NoNeeded, "" },
    { "wow64, 10000 32-bit modules", Long32, 1, 0, FaultNone, -1, TRUE, Untouched, 80000, "" },
    { "wow64, 10001 32-bit modules", TooLong32, 1, 0, FaultNone, -1, FALSE, ERROR_INVALID_HANDLE, NoNeeded, "" },
    { "wow64, unreadable 32-bit list", Unreadable32, 3, 256, FaultNone, -1, FALSE, Untouched, NoNeeded, "" },
    { "wow64, read-only buffer", Wow64Process, 3, 256, FaultList, -1, FALSE, ERROR_NOACCESS, ~0u, NULL },
    { "wow64, read-only needed", Wow64Process, 3, 256, FaultNeeded, -1, FALSE, ERROR_NOACCESS, ~0u, NULL },
    { "wow64, no memory for the native list", Wow64Process, 3, 256, FaultNone, 0, FALSE, ERROR_NOT_ENOUGH_MEMORY, NoNeeded, "" },
    { "wow64, no memory for the 32-bit list", Wow64Process, 3, 256, FaultNone, 1, FALSE, ERROR_NOT_ENOUGH_MEMORY, NoNeeded, "" },
    { "wow64, no memory for both lists", Wow64Process, 3, 256, FaultNone, 2, FALSE, ERROR_NOT_ENOUGH_MEMORY, NoNeeded, "" },
    { "wow64, memory for the three buffers", Wow64Process, 3, 256, FaultNone, 3, TRUE, Untouched, 48, "W0 W1 W2 N1 N2 N3" },
};

/* The handles that a list spelling names ("W0 N1 M2"); returns their number. */
static DWORD ParseList(const char *list, HMODULE *modules)
{
    DWORD count = 0;
    while (*list)
    {
        char kind = *list++;
        DWORD k = 0;
        while (*list >= '0' && *list <= '9') k = k * 10 + static_cast<DWORD>(*list++ - '0');
        modules[count++] = kind == 'W' ? Base32(k) : kind == 'N' ? NativeBase(k) : Base64(k);
        while (*list == ' ') list++;
    }
    return count;
}

static void TestListCase(const list_case *test)
{
    static const HMODULE filler = reinterpret_cast<HMODULE>(0x5555555555555555ull);
    HMODULE modules[64], expected[16];
    DWORD needed = NoNeeded, error, i, count;
    HMODULE *buffer = test->fault == FaultList ? static_cast<HMODULE *>(ReadOnlyPage()) : modules;
    LPDWORD needed_out = test->fault == FaultNeeded ? static_cast<LPDWORD>(ReadOnlyPage()) : &needed;
    long blocks;
    BOOL ret;

    ResetWorld();
    UseModuleScript();
    test->setup();
    for (i = 0; i < 64; i++) modules[i] = filler;
    blocks = kelp_native_local_blocks();
    kelp_native_fail_local_alloc(test->allocations);
    SetLastError(Untouched);
    ret = Copy_EnumProcessModulesEx(GetCurrentProcess(), buffer, test->size, needed_out, test->filter);
    error = GetLastError();
    kelp_native_fail_local_alloc(-1);

    ok(ret == test->result, "returned %d\n", ret);
    ok(error == test->error, "last error %lu, expected %lu\n", static_cast<unsigned long>(error),
       static_cast<unsigned long>(test->error));
    if (test->needed != ~0u)
        ok(needed == test->needed, "%lu bytes, expected %lu\n", static_cast<unsigned long>(needed),
           static_cast<unsigned long>(test->needed));
    if (test->list)
    {
        count = ParseList(test->list, expected);
        for (i = 0; i < count; i++)
            ok(modules[i] == expected[i], "module %lu is %p, expected %p\n", static_cast<unsigned long>(i), modules[i],
               expected[i]);
        while (i < 64 && modules[i] == filler) i++;
        ok(i == 64, "slot %lu after the list holds %p\n", static_cast<unsigned long>(i), i < 64 ? modules[i] : NULL);
    }
    ok(kelp_native_local_blocks() == blocks, "%ld work buffers left\n", kelp_native_local_blocks() - blocks);
}

START_TEST(ModuleLists)
{
    ok(ReadOnlyPage() != NULL, "no read-only page\n");
    for (const list_case &test : ListCases)
    {
        push_context("%s, filter %#lx", test.what, static_cast<unsigned long>(test.filter));
        TestListCase(&test);
        pop_context();
    }

    /* the retries of a growing native list: the probe and 8 attempts */
    ResetWorld();
    UseModuleScript();
    GrowingNative();
    HMODULE modules[16];
    DWORD needed = NoNeeded;
    Copy_EnumProcessModulesEx(GetCurrentProcess(), modules, sizeof(modules), &needed, 0);
    ok(World.native_calls == 9, "%lu calls of the native enumerator\n", static_cast<unsigned long>(World.native_calls));
    ResetWorld();
}

/* ---- module record and names ------------------------------------------------------------- */

typedef DWORD (*NameFuncW)(HANDLE, HMODULE, LPWSTR, DWORD);
typedef DWORD (*NameFuncA)(HANDLE, HMODULE, LPSTR, DWORD);

struct name_case
{
    const char *what;
    NameFuncW wide;
    NameFuncA ansi;
    void (*setup)(void);
    HMODULE module;
    DWORD size;
    BOOL read_only;     /* the caller's buffer faults */
    int allocations;    /* allocations that succeed (-1: all) */
    const char *text;   /* what the buffer holds (its length is the result); NULL: 0 and nothing written */
    DWORD error;
};

static const HMODULE Kernel32 = reinterpret_cast<HMODULE>(0x180200000ull), Stranger = reinterpret_cast<HMODULE>(0x12340000ull);

static const name_case NameCases[] = {
    { "base name", Copy_GetModuleBaseNameW, NULL, NativeProcess, Kernel32, 64, FALSE, -1, "kernel32.dll", Untouched },
    { "base name, exact fit", Copy_GetModuleBaseNameW, NULL, NativeProcess, Kernel32, 13, FALSE, -1, "kernel32.dll", Untouched },
    { "base name, cut", Copy_GetModuleBaseNameW, NULL, NativeProcess, Kernel32, 12, FALSE, -1, "kernel32.dl", Untouched },
    { "base name, room for the NUL", Copy_GetModuleBaseNameW, NULL, NativeProcess, Kernel32, 1, FALSE, -1, "", Untouched },
    { "base name, no room", Copy_GetModuleBaseNameW, NULL, NativeProcess, Kernel32, 0, FALSE, -1, NULL, ERROR_INSUFFICIENT_BUFFER },
    { "base name, the executable", Copy_GetModuleBaseNameW, NULL, NativeProcess, NULL, 64, FALSE, -1, "target.exe", Untouched },
    { "base name, unknown module", Copy_GetModuleBaseNameW, NULL, NativeProcess, Stranger, 64, FALSE, -1, NULL, ERROR_INVALID_HANDLE },
    { "base name, 4-byte reads only", Copy_GetModuleBaseNameW, NULL, NarrowReads, Kernel32, 64, FALSE, -1, NULL, Untouched },
    { "base name, read-only buffer", Copy_GetModuleBaseNameW, NULL, NativeProcess, Kernel32, 64, TRUE, -1, NULL, ERROR_NOACCESS },
    { "base name, no memory", Copy_GetModuleBaseNameW, NULL, NativeProcess, Kernel32, 64, FALSE, 0, NULL, ERROR_NOT_ENOUGH_MEMORY },
    { "ANSI base name", NULL, Copy_GetModuleBaseNameA, NativeProcess, Kernel32, 64, FALSE, -1, "kernel32.dll", Untouched },
    { "ANSI base name, cut", NULL, Copy_GetModuleBaseNameA, NativeProcess, Kernel32, 12, FALSE, -1, "kernel32.dl", Untouched },
    { "ANSI base name, no room", NULL, Copy_GetModuleBaseNameA, NativeProcess, Kernel32, 0, FALSE, -1, NULL, ERROR_INSUFFICIENT_BUFFER },
    { "ANSI base name, read-only buffer", NULL, Copy_GetModuleBaseNameA, NativeProcess, Kernel32, 64, TRUE, -1, NULL, ERROR_NOACCESS },
    { "ANSI base name, no memory", NULL, Copy_GetModuleBaseNameA, NativeProcess, Kernel32, 64, FALSE, 0, NULL, ERROR_NOT_ENOUGH_MEMORY },
    { "file name", Copy_GetModuleFileNameExW, NULL, NativeProcess, Kernel32, 64, FALSE, -1, "C:\\Windows\\System32\\kernel32.dll", Untouched },
    { "file name, cut", Copy_GetModuleFileNameExW, NULL, NativeProcess, Kernel32, 8, FALSE, -1, "C:\\Wind", Untouched },
    { "ANSI file name, the executable", NULL, Copy_GetModuleFileNameExA, NativeProcess, NULL, 64, FALSE, -1, "C:\\bin\\target.exe", Untouched },
    { "ANSI file name, unknown module", NULL, Copy_GetModuleFileNameExA, NativeProcess, Stranger, 64, FALSE, -1, NULL, ERROR_INVALID_HANDLE },
};

static void TestNameCase(const name_case *test)
{
    char ansi[64];
    WCHAR wide[64];
    DWORD ret, error, length = test->text ? static_cast<DWORD>(strlen(test->text)) : 0;
    long blocks;

    ResetWorld();
    UseModuleScript();
    test->setup();
    memset(ansi, 'x', sizeof(ansi));
    for (WCHAR &c : wide) c = 'x';
    blocks = kelp_native_local_blocks();
    kelp_native_fail_local_alloc(test->allocations);
    SetLastError(Untouched);
    if (test->wide)
        ret = test->wide(GetCurrentProcess(), test->module, test->read_only ? static_cast<LPWSTR>(ReadOnlyPage()) : wide,
                         test->size);
    else
        ret = test->ansi(GetCurrentProcess(), test->module, test->read_only ? static_cast<LPSTR>(ReadOnlyPage()) : ansi,
                         test->size);
    error = GetLastError();
    kelp_native_fail_local_alloc(-1);

    ok(ret == length, "returned %lu, expected %lu\n", static_cast<unsigned long>(ret), static_cast<unsigned long>(length));
    ok(error == test->error, "last error %lu, expected %lu\n", static_cast<unsigned long>(error),
       static_cast<unsigned long>(test->error));
    if (test->text)
    {
        if (test->wide)
        {
            DWORD i = 0;
            while (i <= length && wide[i] == static_cast<unsigned char>(test->text[i])) i++;
            ok(i == length + 1, "name %s\n", kelp_dbgstr_wn(wide, static_cast<int>(length + 1)));
        }
        else
            ok(!memcmp(ansi, test->text, length + 1), "name %s\n", kelp_dbgstr_an(ansi, static_cast<int>(length + 1)));
    }
    else if (!test->read_only)
        ok(ansi[0] == 'x' && wide[0] == 'x', "the buffer was written\n");
    ok(kelp_native_local_blocks() == blocks, "%ld work buffers left\n", kelp_native_local_blocks() - blocks);
}

START_TEST(ModuleRecords)
{
    MODULEINFO info;
    DWORD error;
    BOOL ret;

    /* the record: its size first, then the module's fields */
    static const struct
    {
        const char *what;
        void (*setup)(void);
        HMODULE module;
        DWORD size;
        BOOL read_only;
        BOOL result;
        DWORD error;
        DWORD index;    /* of the module whose fields the record holds */
    } cases[] = {
        { "short record", NativeProcess, Kernel32, sizeof(MODULEINFO) - 1, FALSE, FALSE, ERROR_INSUFFICIENT_BUFFER, 0 },
        { "record", NativeProcess, Kernel32, sizeof(MODULEINFO), FALSE, TRUE, Untouched, 2 },
        { "larger record", NativeProcess, Kernel32, 100, FALSE, TRUE, Untouched, 2 },
        { "the executable", NativeProcess, NULL, sizeof(MODULEINFO), FALSE, TRUE, Untouched, 0 },
        { "unknown module", NativeProcess, Stranger, sizeof(MODULEINFO), FALSE, FALSE, ERROR_INVALID_HANDLE, 0 },
        { "4-byte reads only", NarrowReads, Kernel32, sizeof(MODULEINFO), FALSE, FALSE, Untouched, 0 },
        { "no environment block", NoPeb, Kernel32, sizeof(MODULEINFO), FALSE, FALSE, ERROR_PARTIAL_COPY, 0 },
        { "read-only record", NativeProcess, Kernel32, sizeof(MODULEINFO), TRUE, FALSE, ERROR_NOACCESS, 0 },
    };
    for (const auto &test : cases)
    {
        push_context("%s", test.what);
        ResetWorld();
        UseModuleScript();
        test.setup();
        memset(&info, 0xcc, sizeof(info));
        SetLastError(Untouched);
        ret = Copy_GetModuleInformation(GetCurrentProcess(), test.module,
                                        test.read_only ? static_cast<LPMODULEINFO>(ReadOnlyPage()) : &info, test.size);
        error = GetLastError();
        ok(ret == test.result, "returned %d\n", ret);
        ok(error == test.error, "last error %lu, expected %lu\n", static_cast<unsigned long>(error),
           static_cast<unsigned long>(test.error));
        if (ret)
        {
            ok(info.lpBaseOfDll == Base64(test.index), "base %p\n", info.lpBaseOfDll);
            ok(info.SizeOfImage == 0x20000 + 0x1000 * test.index, "size %#lx\n", static_cast<unsigned long>(info.SizeOfImage));
            ok(info.EntryPoint == reinterpret_cast<BYTE *>(Base64(test.index)) + 0x1230, "entry %p\n", info.EntryPoint);
        }
        pop_context();
    }

    for (const name_case &test : NameCases)
    {
        push_context("%s, size %lu", test.what, static_cast<unsigned long>(test.size));
        TestNameCase(&test);
        pop_context();
    }
    ResetWorld();
}
