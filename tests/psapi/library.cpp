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
// The size leaves room for both builders. The longest 32-bit list, TooLong32 with 10001 entries of
// 0x20 bytes, runs from 0x11000 to 0x5f220, well below the 64-bit block at 0x90000. The addresses
// stay small enough for the 4-byte fields that Build32 writes.
static BYTE Arena[0x100000];

/* Where the builders below put the target's loader data (arena offsets). */
static const ULONG_PTR Peb32 = ArenaBase, Entries32 = ArenaBase + 0x1000, Entry32Size = 0x20;
// A 64-bit entry gets 0x100 bytes because it also carries its name: the record sits at the start
// and the text of its full path at +0x80. The longest path has 32 characters, so 64 bytes, and
// does not reach the next entry.
static const ULONG_PTR Peb64 = ArenaBase + 0x80000, Entries64 = ArenaBase + 0x81000, Entry64Size = 0x100;

// Shared by the builders, which fill it, and by the scripted reader, enumerator and process query,
// which answer from it. ResetWorld zeroes it before each case, so a setup function sets just the
// fields in which its process differs.
static struct
{
    ULONG_PTR wow64_peb;       /* class 26: 0 for a native process */
    // Nonzero makes the class 26 query fail with this status, before wow64_peb is looked at.
    NTSTATUS wow64_status;
    ULONG_PTR peb;             /* class 0 */
    // Nonzero makes the class 0 query fail in the same way.
    NTSTATUS basic_status;
    BOOL refuse_wide_reads;    /* the reader serves 4-byte reads only, as in psapi_tests */
    DWORD native_count;        /* the native enumerator's list, growing by native_growth a call */
    DWORD native_growth;
    // Both the clock of the growing list and a result: TestModuleLists-style checks read it to
    // learn how often the enumerator was tried.
    DWORD native_calls;
    // Counts queries of any class, also those that are refused, so zero proves that the library
    // gave up before it asked about the process.
    DWORD process_queries;
    DWORD wow_count;           /* a 32-bit list of wow_count entries, growing by wow_growth a walk */
    // Zero switches the rebuilding in ScriptedReadMemory off, so that a list laid down by a plain
    // Build32 stays as it is.
    DWORD wow_growth;
    // Walks begun so far; the k-th one, from zero, sees wow_count + k x wow_growth entries.
    DWORD wow_walks;
} World;

// Has to run before the setup of a case and before a script is installed, because it wipes the
// arena, removes the installed native calls and lifts the allocation limit. Whoever adds a switch
// to the native layer should restore its default here too, or it leaks into the next case.
static void ResetWorld(void)
{
    memset(&World, 0, sizeof(World));
    memset(Arena, 0, sizeof(Arena));
    kelp_native_set_nt_calls(NULL);
    kelp_native_fail_local_alloc(-1);
    kelp_native_use_double_byte(0);
}

// Turns a target address into a pointer into the arena. It checks nothing: the builders pass
// addresses they computed themselves, and ScriptedReadMemory tests the range before it comes here.
static void *At(ULONG_PTR address)
{
    return Arena + (address - ArenaBase);
}

// Copies bytes instead of storing through a DWORD pointer, so the address needs no alignment.
static void Put32(ULONG_PTR address, DWORD value)
{
    memcpy(At(address), &value, sizeof(value));
}

// The three base functions use ranges that do not meet, so a handle in a result tells which list
// it came from. These stay below 4 GB, as a 32-bit entry stores them in 4 bytes: even k = 10000
// gives 0x27500000.
static HMODULE Base32(DWORD k)
{
    return reinterpret_cast<HMODULE>(0x400000ull + 0x10000ull * k);
}

// Bases of the loader's 64-bit list, above 4 GB so that a cut to 32 bits would show. For k = 2 the
// result is 0x180200000, the value of the constant Kernel32 below.
static HMODULE Base64(DWORD k)
{
    return reinterpret_cast<HMODULE>(0x180000000ull + 0x100000ull * k);
}

// Bases that only ScriptedEnumNative hands out. Entry 0 plays the executable, which the 64-bit
// part of a WOW64 process's list leaves out.
static HMODULE NativeBase(DWORD k)
{
    return reinterpret_cast<HMODULE>(0x7ff000000000ull + 0x10000ull * k);
}

/* A 32-bit loader list of n entries: environment block, loader data, entries of 0x20 bytes. */
static void Build32(DWORD n)
{
    // The loader data starts 0x100 bytes into the environment block, and head is the target
    // address of its list link. ScriptedReadMemory repeats this sum to notice the start of a walk,
    // so the two must change together.
    const DWORD loader = static_cast<DWORD>(Peb32 + 0x100), head = loader + PsLoaderData32LoadOrderHead;
    Put32(Peb32 + PsPeb32LoaderData, loader);
    // An empty list is a head that points at itself, not a null link.
    Put32(head, n ? static_cast<DWORD>(Entries32) : head);
    for (DWORD k = 0; k < n; k++)
    {
        ULONG_PTR entry = Entries32 + Entry32Size * k;
        // The link is the first field of an entry. The last one points back to the head, which is
        // how a walker finds the end; for n = 3 the chain is head, 0x11000, 0x11020, 0x11040,
        // head.
        Put32(entry, k + 1 < n ? static_cast<DWORD>(entry + Entry32Size) : head);
        Put32(entry + PsLoaderEntry32DllBase, static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(Base32(k))));
    }
    // A nonzero block address is what makes the class 26 query describe a WOW64 process, so
    // calling this function is enough to turn the target into one.
    World.wow64_peb = Peb32;
}

/* The names of the native modules: full path and base name. */
static const char *const FullNames[] = { "C:\\bin\\target.exe", "C:\\Windows\\System32\\ntdll.dll",
                                         "C:\\Windows\\System32\\kernel32.dll", "C:\\Windows\\System32\\user32.dll",
                                         "C:\\Windows\\System32\\msvcrt.dll" };

// Writes a counted string into the target: the text goes to the given target address and the
// record at string describes it. There is no NUL after the text, so a reader has to go by Length.
static void PutName(PS_UNICODE_STRING *string, ULONG_PTR address, const char *text)
{
    size_t length = strlen(text);
    WCHAR *wide = static_cast<WCHAR *>(At(address));
    for (size_t i = 0; i < length; i++) wide[i] = static_cast<unsigned char>(text[i]);
    // Lengths are in bytes: "ntdll.dll" has 9 characters and gets 18.
    string->Length = static_cast<USHORT>(length * sizeof(WCHAR));
    string->MaximumLength = string->Length;
    // A target address, not a pointer of this process. The library has to fetch the text with the
    // memory reader; following the pointer directly would miss the arena.
    string->Buffer = reinterpret_cast<PWSTR>(address);
}

/* A 64-bit loader list of n entries (at most 5) with their names, the first the executable. */
static void Build64(DWORD n)
{
    // Same shape as the 32-bit block, with pointers of 8 bytes. World.wow64_peb stays untouched,
    // so after a reset the target is a native process.
    const ULONG_PTR loader = Peb64 + 0x100, head = loader + PsLoaderDataLoadOrderHead;
    ULONG_PTR value = loader;

    memcpy(At(Peb64 + PsPebLoaderData), &value, sizeof(value));
    // The image base equals the base of entry 0. The cases that pass a NULL module expect that
    // entry, so this value and the first entry have to agree.
    value = reinterpret_cast<ULONG_PTR>(Base64(0));
    memcpy(At(Peb64 + PsPebImageBase), &value, sizeof(value));
    value = n ? Entries64 : head;
    memcpy(At(head), &value, sizeof(value));
    // FullNames has five names and is indexed without a check, which is where the limit of 5 comes
    // from.
    for (DWORD k = 0; k < n; k++)
    {
        ULONG_PTR address = Entries64 + Entry64Size * k;
        PS_LOADER_ENTRY *entry = static_cast<PS_LOADER_ENTRY *>(At(address));
        // The search for the last backslash cannot fail, since each path in the table has one.
        const char *full = FullNames[k], *base = strrchr(full, '\\') + 1;
        // Links lead from entry to entry and from the last one back to the head, as in Build32,
        // but are 8 bytes wide.
        entry->InLoadOrderLinks[0] = reinterpret_cast<PVOID>(k + 1 < n ? address + Entry64Size : head);
        entry->DllBase = Base64(k);
        entry->EntryPoint = reinterpret_cast<BYTE *>(Base64(k)) + 0x1230;
        // A different size for each entry, so a record filled from the wrong entry is noticed:
        // entry 2 has 0x22000 bytes. TestModuleRecords-style checks repeat this formula and the
        // 0x1230 of the entry point.
        entry->SizeOfImage = 0x20000 + 0x1000 * k;
        PutName(&entry->FullDllName, address + 0x80, full);
        // The base name shares the text of the full path. In "C:\\Windows\\System32\\kernel32.dll"
        // it begins after 20 characters, so its address is 40 bytes further on; the call writes
        // the same letters there a second time.
        PutName(&entry->BaseDllName, address + 0x80 + 2 * (base - full), base);
    }
    World.peb = Peb64;
}

// Serves reads from the arena and fails without setting a last error, which is why the cases with
// refused reads expect the error to be Untouched. With a growing list, reading the head rebuilds
// the arena first: walk 0 finds wow_count entries, walk 1 finds wow_growth more. A counting walk
// and the filling walk after it thus see different lists.
BOOL ScriptedReadMemory(HANDLE, LPCVOID address, LPVOID buffer, SIZE_T size)
{
    ULONG_PTR at = reinterpret_cast<ULONG_PTR>(address);
    if (World.refuse_wide_reads && size != sizeof(DWORD)) return FALSE;
    /* a walk of a growing 32-bit list begins with the head's link */
    if (World.wow_growth && at == Peb32 + 0x100 + PsLoaderData32LoadOrderHead)
        Build32(World.wow_count + World.wow_growth * World.wow_walks++);
    // The size is compared with what is left after the address, instead of adding the two, so a
    // huge size cannot wrap around and pass. The address 0x5000000 of Unreadable32 ends here.
    if (at < ArenaBase || at - ArenaBase > sizeof(Arena) || size > sizeof(Arena) - (at - ArenaBase)) return FALSE;
    memcpy(buffer, At(at), size);
    return TRUE;
}

// Fills the slots that fit, but reports the bytes of the whole list and succeeds even when it was
// cut. A caller learns that its buffer was too small only by comparing needed with the size it
// passed.
BOOL ScriptedEnumNative(HANDLE, HMODULE *modules, DWORD size, LPDWORD needed)
{
    // The counter moves after its use, so the first call sees native_count itself: with 2 and a
    // growth of 17 the calls find 2, 19, 36 and so on.
    DWORD n = World.native_count + World.native_growth * World.native_calls++;
    for (DWORD i = 0; i < n && i < size / sizeof(HMODULE); i++) modules[i] = NativeBase(i);
    *needed = n * static_cast<DWORD>(sizeof(HMODULE));
    return TRUE;
}

// The process query of the module tests. It accepts a class only with the exact length of its
// record; another length falls through to the invalid-class status at the end, as an unknown class
// does.
static NTSTATUS QueryProcessModules(HANDLE, ULONG info_class, PVOID info, ULONG length, PULONG)
{
    // Counted before the class is looked at, so that a refused query is seen as well.
    World.process_queries++;
    if (info_class == PsProcessWow64Information && length == sizeof(ULONG_PTR))
    {
        if (World.wow64_status) return World.wow64_status;
        memcpy(info, &World.wow64_peb, sizeof(ULONG_PTR));
        return 0;
    }
    if (info_class == PsProcessBasicInformation && length == sizeof(PS_PROCESS_BASIC_INFORMATION))
    {
        // Zeroed, so the fields that the script does not set have a defined value.
        PS_PROCESS_BASIC_INFORMATION basic = {};
        if (World.basic_status) return World.basic_status;
        // A zero address is still a successful answer. That is the process of NoPeb, where the
        // library itself must notice that there is no block to read.
        basic.PebBaseAddress = reinterpret_cast<PVOID>(World.peb);
        memcpy(info, &basic, sizeof(basic));
        return 0;
    }
    return PS_STATUS(0xC0000003); /* STATUS_INVALID_INFO_CLASS */
}

// Call it after ResetWorld, which removes the installed calls. Only the process query is scripted
// here; the other entries stay null.
static void UseModuleScript(void)
{
    kelp_native_nt_calls calls = {};
    calls.query_process = QueryProcessModules;
    kelp_native_set_nt_calls(&calls);
}

/* A page that cannot be written: a caller's buffer that faults. */
static void *ReadOnlyPage(void)
{
    // Mapped at the first call and kept until the program ends, so the cases share one page.
    static void *page;
    if (!page)
    {
        // Reading the page gives zeros and writing faults, so the library can fail only where it
        // stores its result.
        page = mmap(NULL, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // Failure is turned into NULL, which the tests can check for; the next call then tries the
        // mapping again.
        if (page == MAP_FAILED) page = NULL;
    }
    return page;
}

// A failed call that does not set an error leaves this value, so the tables can tell "not set"
// from "set to zero".
static const DWORD Untouched = 0xdeadbeef;  /* the last error set before each call */
// An odd number, so it cannot be mistaken for the byte count of a list of handles or process ids.
static const DWORD NoNeeded = 0xdead;       /* the needed bytes before each call */

/* ---- module lists ------------------------------------------------------------------------ */

static void NativeProcess(void) { Build64(5); }
// Three 32-bit modules and four native ones. The native list includes the executable, so a
// combined list holds 3 + 4 - 1 = 6 handles.
static void Wow64Process(void) { Build32(3); World.native_count = 4; }
// One entry more than the spare room: each call finds 17 modules more than the call before, so a
// buffer sized from the last answer with 16 extra entries is too short again.
static void GrowingNative(void) { Build32(3); World.native_count = 2; World.native_growth = 17; }
// The largest growth that still works: the probe sees 2 modules, the next call 18, and 18 handles
// make the 144 bytes that the case expects.
static void GrowingBy16(void) { Build32(3); World.native_count = 2; World.native_growth = 16; }
// The longest 32-bit list that the library accepts; its case expects 10000 x 8 = 80000 bytes.
static void Long32(void) { Build32(10000); }
// One entry beyond that limit, refused with ERROR_INVALID_HANDLE. The entries are well formed, so
// the count alone causes the failure.
static void TooLong32(void) { Build32(10001); }
// Still a WOW64 process, since the block exists; its list is a head that points at itself. The
// native list must follow without a gap.
static void Empty32(void) { Build32(0); World.native_count = 4; }
// The class 26 query fails, and the case expects the list of a native process, not an error.
static void NoWowAnswer(void) { Build64(5); World.wow64_status = PS_STATUS(0xC0000003); }
// Class 26 answers and class 0 is denied. The cases expect this error even for the filter that
// asks just for 32-bit modules.
static void NoBasicAnswer(void) { Build64(5); World.basic_status = PS_STATUS_ACCESS_DENIED; }
static void NoPeb(void) { Build64(5); World.peb = 0; }
// A reader that refuses anything but 4 bytes cannot serve the 8-byte links, so a native process
// has no readable list.
static void NarrowReads(void) { Build64(5); World.refuse_wide_reads = TRUE; }
// The block address is nonzero but lies outside the arena, so the process counts as WOW64 and the
// first read of its block fails.
static void Unreadable32(void) { World.wow64_peb = 0x5000000; World.native_count = 4; }

// Which output of EnumProcessModulesEx is put on the read-only page; one at a time, so the source
// of a fault is known.
enum { FaultNone, FaultList, FaultNeeded };

// One call of EnumProcessModulesEx with the world it runs in and the outcome it must have. The
// first three members say how to set the stage, the next three limit or break the caller's side,
// and the rest is checked by TestListCase.
struct list_case
{
    const char *what;
    // Runs after the reset and the installation of the script.
    void (*setup)(void);
    DWORD filter;
    DWORD size;         /* of the caller's buffer */
    int fault;          /* which of the caller's pointers is read-only */
    // A limit of 2 lets two allocations succeed and fails the third, so counting up from 0 reaches
    // each failure path in turn.
    int allocations;    /* allocations that succeed (-1: all) */
    BOOL result;
    DWORD error;        /* Untouched: left as it was */
    DWORD needed;       /* NoNeeded: not written; ~0: not checked */
    const char *list;   /* the filled slots: W k (32-bit), N k (native enumerator), M k (loader); NULL: not checked */
};

// The low two bits of the filter choose the lists and other bits matter only without them: 5 and
// 0xfffffffd act like 1, 6 like 2, 0xffffffff like 3, while 4, 8, 16 and 0x80000000 are refused.
// Zero is the default list. The needed bytes describe the full list whatever the buffer holds: 16
// bytes take two of five handles, yet 40 is reported, and 23 bytes take two whole handles and no
// part of a third.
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
    // The caller's array is not bounded here. It has 16 slots, and the longest spelling in the
    // table names six modules.
    DWORD count = 0;
    while (*list)
    {
        char kind = *list++;
        // The digits are read as a decimal number, so an index may have more than one.
        DWORD k = 0;
        while (*list >= '0' && *list <= '9') k = k * 10 + static_cast<DWORD>(*list++ - '0');
        // W and N have their own bases; any other letter counts as M. An empty spelling gives 0
        // handles, and the caller then requires that no slot was written.
        modules[count++] = kind == 'W' ? Base32(k) : kind == 'N' ? NativeBase(k) : Base64(k);
        while (*list == ' ') list++;
    }
    return count;
}

// Runs one row in a fresh world. The order matters: reset, install the script, run the setup, take
// the block count, limit the allocations, and set the last error just before the call. An earlier
// step done later would undo a later one or count against the limit.
static void TestListCase(const list_case *test)
{
    // A value that none of the base functions gives, so a slot that still holds it was not
    // written.
    static const HMODULE filler = reinterpret_cast<HMODULE>(0x5555555555555555ull);
    HMODULE modules[64], expected[16];
    DWORD needed = NoNeeded, error, i, count;
    // With a fault the call gets the read-only page and the local array is not used. Those rows
    // have no list to compare.
    HMODULE *buffer = test->fault == FaultList ? static_cast<HMODULE *>(ReadOnlyPage()) : modules;
    LPDWORD needed_out = test->fault == FaultNeeded ? static_cast<LPDWORD>(ReadOnlyPage()) : &needed;
    long blocks;
    BOOL ret;

    ResetWorld();
    UseModuleScript();
    test->setup();
    for (i = 0; i < 64; i++) modules[i] = filler;
    // Taken after the setup, so the difference at the end belongs to the tested call alone.
    blocks = kelp_native_local_blocks();
    kelp_native_fail_local_alloc(test->allocations);
    SetLastError(Untouched);
    ret = Copy_EnumProcessModulesEx(GetCurrentProcess(), buffer, test->size, needed_out, test->filter);
    // Saved at once, because the calls that follow, the lifting of the limit among them, might
    // change the last error.
    error = GetLastError();
    // Lifted before the checks, so the limit covers the library call and nothing else.
    kelp_native_fail_local_alloc(-1);

    ok(ret == test->result, "returned %d\n", ret);
    ok(error == test->error, "last error %lu, expected %lu\n", static_cast<unsigned long>(error),
       static_cast<unsigned long>(test->error));
    // After a fault the count may or may not have been stored before the failure, so those rows
    // leave it open.
    if (test->needed != ~0u)
        ok(needed == test->needed, "%lu bytes, expected %lu\n", static_cast<unsigned long>(needed),
           static_cast<unsigned long>(test->needed));
    if (test->list)
    {
        // Rows that fail have an empty spelling, which makes the loop below demand an untouched
        // buffer.
        count = ParseList(test->list, expected);
        for (i = 0; i < count; i++)
            ok(modules[i] == expected[i], "module %lu is %p, expected %p\n", static_cast<unsigned long>(i), modules[i],
               expected[i]);
        while (i < 64 && modules[i] == filler) i++;
        // The loop above stops at the first slot that lost its filler, so this also catches a
        // handle written beyond the caller's size, such as a third one into a buffer of 16 bytes.
        ok(i == 64, "slot %lu after the list holds %p\n", static_cast<unsigned long>(i), i < 64 ? modules[i] : NULL);
    }
    // A bad filter must be refused before the process is touched.
    if (test->error == ERROR_INVALID_PARAMETER)
        ok(!World.process_queries, "%lu queries before the filter was refused\n",
           static_cast<unsigned long>(World.process_queries));
    // Equal counts mean that the call released its work buffers, on its failure paths too.
    ok(kelp_native_local_blocks() == blocks, "%ld work buffers left\n", kelp_native_local_blocks() - blocks);
}

START_TEST(ModuleLists)
{
    // Without the page the fault rows would pass a null pointer and test something else, so its
    // absence is reported first.
    ok(ReadOnlyPage() != NULL, "no read-only page\n");
    for (const list_case &test : ListCases)
    {
        push_context("%s, filter %#lx", test.what, static_cast<unsigned long>(test.filter));
        TestListCase(&test);
        pop_context();
    }

    /* the retries of a growing native list: the probe and 8 attempts */
    ResetWorld();
    // This setup is called by hand because the table has no column for the number of calls.
    UseModuleScript();
    GrowingNative();
    HMODULE modules[16];
    DWORD needed = NoNeeded;
    // The result is not looked at; a row of the table has already checked that this world fails
    // with a partial copy.
    Copy_EnumProcessModulesEx(GetCurrentProcess(), modules, sizeof(modules), &needed, 0);
    // The calls see 2, 19, 36 and so on up to 2 + 8 x 17 = 138 modules. A change to the number of
    // attempts or to the order of probe and retry shows up here.
    ok(World.native_calls == 9, "%lu calls of the native enumerator\n", static_cast<unsigned long>(World.native_calls));

    /* a 32-bit list that grows between the counting and the filling walk: 16 entries more fit,
     * 17 more fail every one of the 8 attempts (two walks each) */
    static const struct
    {
        // Entries added from one walk to the next.
        DWORD growth;
        BOOL result;
        DWORD error;
        DWORD needed;
        // Walks counted by the reader. One good attempt takes 2, a counting and a filling one; 8
        // failed attempts take 16.
        DWORD walks;
    } growing32[] = {
        { 16, TRUE, Untouched, (3 + 16) * sizeof(HMODULE), 2 },
        { 17, FALSE, ERROR_PARTIAL_COPY, NoNeeded, 16 },
    };
    // With 16 the counting walk finds 3 entries and the filling walk 19, which just fits 3 + 16
    // slots and gives 152 bytes. With 17 the filling walk meets 20 and the attempt is lost.
    for (const auto &test : growing32)
    {
        long blocks;
        BOOL ret;

        push_context("32-bit list growing by %lu", static_cast<unsigned long>(test.growth));
        ResetWorld();
        UseModuleScript();
        // The block address and the pointer to the loader data must exist before the first walk;
        // the reader rebuilds the list only once the head is read. The growth is set afterwards so
        // that the call starts with walk 0.
        Build32(3);
        World.wow_count = 3;
        World.wow_growth = test.growth;
        needed = NoNeeded;
        blocks = kelp_native_local_blocks();
        SetLastError(Untouched);
        ret = Copy_EnumProcessModulesEx(GetCurrentProcess(), modules, sizeof(modules), &needed, LIST_MODULES_32BIT);
        ok(ret == test.result, "returned %d\n", ret);
        ok(GetLastError() == test.error, "last error %lu, expected %lu\n", static_cast<unsigned long>(GetLastError()),
           static_cast<unsigned long>(test.error));
        // The local array has 16 slots, so the 19 handles of the good case are cut while the byte
        // count still covers all of them.
        ok(needed == test.needed, "%lu bytes, expected %lu\n", static_cast<unsigned long>(needed),
           static_cast<unsigned long>(test.needed));
        ok(World.wow_walks == test.walks, "%lu walks\n", static_cast<unsigned long>(World.wow_walks));
        ok(kelp_native_local_blocks() == blocks, "%ld work buffers left\n", kelp_native_local_blocks() - blocks);
        pop_context();
    }
    // Leaves no scripted call and no arena contents behind for the test that runs next.
    ResetWorld();
}

/* ---- module record and names ------------------------------------------------------------- */

typedef DWORD (*NameFuncW)(HANDLE, HMODULE, LPWSTR, DWORD);
// The wide and the ANSI functions differ in the type of the buffer, so a row needs a column for
// each and fills one of them.
typedef DWORD (*NameFuncA)(HANDLE, HMODULE, LPSTR, DWORD);

// One call of a name function. Exactly one of wide and ansi is set in a row, and TestNameCase
// picks the call, the buffer and the comparison by that.
struct name_case
{
    const char *what;
    NameFuncW wide;
    NameFuncA ansi;
    void (*setup)(void);
    // NULL asks for the executable, the first module of the list.
    HMODULE module;
    // In characters, with the NUL included.
    DWORD size;
    BOOL read_only;     /* the caller's buffer faults */
    int allocations;    /* allocations that succeed (-1: all) */
    const char *text;   /* what the buffer holds (its length is the result); NULL: 0 and nothing written.
                         * A failed ANSI call leaves an empty name. */
    DWORD error;
};

// Kernel32 is Base64(2), the third module of Build64. Stranger is the base of none of them, so
// looking it up has to walk the whole list and fail.
static const HMODULE Kernel32 = reinterpret_cast<HMODULE>(0x180200000ull), Stranger = reinterpret_cast<HMODULE>(0x12340000ull);

// "kernel32.dll" has 12 characters, so 13 fits exactly, 12 gives "kernel32.dl" with its NUL, and 1
// gives an empty name. A cut name is a success with the last error left alone, while size 0 is an
// error. After an unknown module the ANSI functions leave an empty name, but without room or
// memory the buffer keeps its contents.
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
    { "ANSI base name, unknown module", NULL, Copy_GetModuleBaseNameA, NativeProcess, Stranger, 64, FALSE, -1, "", ERROR_INVALID_HANDLE },
    { "ANSI base name, no room", NULL, Copy_GetModuleBaseNameA, NativeProcess, Kernel32, 0, FALSE, -1, NULL, ERROR_INSUFFICIENT_BUFFER },
    { "ANSI base name, read-only buffer", NULL, Copy_GetModuleBaseNameA, NativeProcess, Kernel32, 64, TRUE, -1, NULL, ERROR_NOACCESS },
    { "ANSI base name, no memory", NULL, Copy_GetModuleBaseNameA, NativeProcess, Kernel32, 64, FALSE, 0, NULL, ERROR_NOT_ENOUGH_MEMORY },
    { "file name", Copy_GetModuleFileNameExW, NULL, NativeProcess, Kernel32, 64, FALSE, -1, "C:\\Windows\\System32\\kernel32.dll", Untouched },
    { "file name, cut", Copy_GetModuleFileNameExW, NULL, NativeProcess, Kernel32, 8, FALSE, -1, "C:\\Wind", Untouched },
    { "ANSI file name, the executable", NULL, Copy_GetModuleFileNameExA, NativeProcess, NULL, 64, FALSE, -1, "C:\\bin\\target.exe", Untouched },
    { "ANSI file name, unknown module", NULL, Copy_GetModuleFileNameExA, NativeProcess, Stranger, 64, FALSE, -1, "", ERROR_INVALID_HANDLE },
};

// Fills both local buffers with 'x' although the call gets one of them, so a failure can be
// checked on either without asking which form ran.
static void TestNameCase(const name_case *test)
{
    char ansi[64];
    WCHAR wide[64];
    // Zero both for a missing text and for an empty one. The two differ in what the buffer must
    // hold: untouched for NULL, a NUL for "".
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
    // Read before the limit is lifted and before any check, so nothing can replace the error of
    // the call.
    error = GetLastError();
    kelp_native_fail_local_alloc(-1);

    ok(ret == length, "returned %lu, expected %lu\n", static_cast<unsigned long>(ret), static_cast<unsigned long>(length));
    ok(error == test->error, "last error %lu, expected %lu\n", static_cast<unsigned long>(error),
       static_cast<unsigned long>(test->error));
    if (test->text)
    {
        if (test->wide)
        {
            // Compares up to and including the NUL: the text is read at index length too, so a
            // match ends with i at length + 1. A name with the right letters and no terminator
            // fails.
            DWORD i = 0;
            while (i <= length && wide[i] == static_cast<unsigned char>(test->text[i])) i++;
            ok(i == length + 1, "name %s\n", kelp_dbgstr_wn(wide, static_cast<int>(length + 1)));
        }
        else
            ok(!memcmp(ansi, test->text, length + 1), "name %s\n", kelp_dbgstr_an(ansi, static_cast<int>(length + 1)));
    }
    else if (!test->read_only)
        ok(ansi[0] == 'x' && wide[0] == 'x', "the buffer was written\n");
    // Also covers the rows where the copy into the caller's buffer faults, with the work buffer
    // still allocated.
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
        // Selects the expected fields by the formulas of Build64; rows that fail have 0 here,
        // which is not used.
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
    // The size of the record is a minimum: one byte less is refused, and 100 bytes are accepted
    // and filled as usual. A missing environment block gives ERROR_PARTIAL_COPY, while a failed
    // read leaves the error as the reader left it.
    for (const auto &test : cases)
    {
        push_context("%s", test.what);
        ResetWorld();
        UseModuleScript();
        // After the script, since the reset inside ResetWorld would wipe what the setup builds.
        test.setup();
        // A pattern that is no valid field value, so a member which a successful call forgot to
        // fill fails the comparison.
        memset(&info, 0xcc, sizeof(info));
        SetLastError(Untouched);
        ret = Copy_GetModuleInformation(GetCurrentProcess(), test.module,
                                        test.read_only ? static_cast<LPMODULEINFO>(ReadOnlyPage()) : &info, test.size);
        error = GetLastError();
        ok(ret == test.result, "returned %d\n", ret);
        ok(error == test.error, "last error %lu, expected %lu\n", static_cast<unsigned long>(error),
           static_cast<unsigned long>(test.error));
        // For index 2 the record must hold base 0x180200000, size 0x22000 and entry point
        // 0x180201230.
        if (ret)
        {
            ok(info.lpBaseOfDll == Base64(test.index), "base %p\n", info.lpBaseOfDll);
            ok(info.SizeOfImage == 0x20000 + 0x1000 * test.index, "size %#lx\n", static_cast<unsigned long>(info.SizeOfImage));
            ok(info.EntryPoint == reinterpret_cast<BYTE *>(Base64(test.index)) + 0x1230, "entry %p\n", info.EntryPoint);
        }
        pop_context();
    }

    // The name cases use the same scripted process and module handles as the records above.
    for (const name_case &test : NameCases)
    {
        push_context("%s, size %lu", test.what, static_cast<unsigned long>(test.size));
        TestNameCase(&test);
        pop_context();
    }
    ResetWorld();
}

/* ---- system queries: the scripted system ------------------------------------------------- */

static const NTSTATUS Mismatch = PS_STATUS_INFO_LENGTH_MISMATCH;

// The counterpart of World for the system-wide queries: the scripted functions below answer from
// it and record in it what they were asked. ResetSystem gives it its defaults, and a test changes
// single members after that.
static struct
{
    DWORD drivers;              /* system modules; the first is the kernel */
    // SystemPageFiles reads this too; there any nonzero value is a refusal that reports 0 bytes.
    int refuse;                 /* 1: always a mismatch, asking for the whole list; 2: for no more */
    DWORD module_queries;
    DWORD processes;            /* process entries, `spacing` bytes apart */
    // Far larger than an entry, which makes a short list need a big buffer.
    DWORD spacing;
    DWORD process_queries;
    BOOL page_files;            /* the page-file list below, else none */
    DWORD page_file_need;       /* bytes the page-file list asks for at least */
    // Used for one refusal and then cleared.
    DWORD page_file_hint;       /* the length the next refusal reports, if not 0 (else what it needs) */
    DWORD page_file_queries;
    // QueryMemory returns it as well, so it stands for any failure to look at the process.
    NTSTATUS process_status;    /* of the process queries and sets */
    // Besides the sets, this is the answer to the query of class PsProcessWorkingSetWatch and to
    // memory queries other than the mapped name.
    NTSTATUS set_status;
    // The class of the last set. A test can put an impossible value here first, to see whether a
    // set took place at all.
    DWORD set_class;
    PS_QUOTA_LIMITS limits;     /* what the last set of class 1 was given */
    ULONG memory_class;
    // Makes the query of the memory counters alone fail; process_status would stop each process
    // query.
    BOOL vm_failure;
} System;

// The k-th driver; an index at or beyond System.drivers gives an address that belongs to no
// driver, as the "not a driver" rows need.
static LPVOID DriverBase(DWORD k)
{
    return reinterpret_cast<LPVOID>(0xfffff80000000000ull + 0x100000ull * k);
}

// Writes the path without a bound; the longest needs 38 bytes with its NUL. Driver 0 is the
// kernel, the others live in a deeper directory, so their file names start at different offsets.
static void DriverPath(DWORD k, char *path)
{
    if (!k)
        strcpy(path, "\\SystemRoot\\system32\\ntoskrnl.exe");
    else
    {
        strcpy(path, "\\SystemRoot\\system32\\drivers\\drv0.sys");
        // Index 32 is the digit after "drv". One character is replaced, so k has to stay within 1
        // to 9.
        path[32] = static_cast<char>('0' + k);
    }
}

// Plays the usual protocol of a growing buffer: a short one is refused with the needed length, a
// sufficient one is filled. The refuse switch breaks it in two ways, to show that the library
// stops asking.
static NTSTATUS SystemModules(BYTE *info, ULONG length, PULONG returned)
{
    ULONG need = static_cast<ULONG>(offsetof(PS_SYSTEM_MODULE_INFORMATION, Modules) + System.drivers * sizeof(PS_SYSTEM_MODULE));
    PS_SYSTEM_MODULE_INFORMATION *list = reinterpret_cast<PS_SYSTEM_MODULE_INFORMATION *>(info);

    System.module_queries++;
    // With refuse set, even a buffer of the right size is refused.
    if (length < need || System.refuse)
    {
        // The number of drivers is given in a refusal too, if the buffer can hold it.
        if (length >= sizeof(ULONG)) list->NumberOfModules = System.drivers;
        // In mode 2 the reported length is the one just passed, so retrying with it would gain
        // nothing; in mode 1 it is the true need, which allows one larger attempt.
        if (returned) *returned = System.refuse == 2 ? length : need;
        return Mismatch;
    }
    list->NumberOfModules = System.drivers;
    for (DWORD k = 0; k < System.drivers; k++)
    {
        PS_SYSTEM_MODULE *module = &list->Modules[k];
        memset(module, 0, sizeof(*module));
        module->ImageBase = DriverBase(k);
        DriverPath(k, module->FullPathName);
        // The offset counts from the start of the path to the character after its last backslash:
        // 21 for the kernel, 29 for the other drivers.
        module->OffsetToFileName = static_cast<USHORT>(strrchr(module->FullPathName, '\\') + 1 - module->FullPathName);
    }
    if (returned) *returned = need;
    return 0;
}

// Lays out entries at a fixed distance and chains them by the offset in their first field. The
// needed length is set before the size is tested, so a refusal reports it too.
static NTSTATUS SystemProcesses(BYTE *info, ULONG length, PULONG returned)
{
    // The last entry counts with its minimum size instead of the full spacing: three processes
    // need 2 x 20000 bytes plus that minimum. No process at all needs 0 bytes, so any buffer is
    // then accepted.
    ULONG need = System.processes ? (System.processes - 1) * System.spacing + PsProcessEntryMinimum : 0;

    System.process_queries++;
    if (returned) *returned = need;
    if (length < need) return Mismatch;
    // Clears the gaps between the entries as well, so nothing in them looks like data.
    memset(info, 0, need);
    for (DWORD k = 0; k < System.processes; k++)
    {
        BYTE *entry = info + k * System.spacing;
        // An offset of zero ends the chain.
        ULONG next = k + 1 < System.processes ? System.spacing : 0, value;
        // The ids are 4, 8 and 12 for three processes.
        ULONG_PTR id = 4 * (k + 1);
        memcpy(entry, &next, sizeof(next));
        // Threads 1, 2, 3 and handles 10, 20, 30: the sums 6 and 60 show that each entry was
        // counted once.
        value = k + 1;
        memcpy(entry + PsProcessEntryThreads, &value, sizeof(value));
        memcpy(entry + PsProcessEntryId, &id, sizeof(id));
        value = 10 * (k + 1);
        memcpy(entry + PsProcessEntryHandles, &value, sizeof(value));
    }
    return 0;
}

/* Page files as the system spells them; the last name is counted, with more after it. */
static const struct
{
    const char *name;
    // Less than the text has in the last row: 15 characters end after "swap.sys", so a reader that
    // ignores the count would pick up the rest.
    USHORT length;      /* characters that the counted string holds */
} PageFiles[] = {
    { "\\??\\C:\\pagefile.sys", 19 },
    { "nocolon", 7 },
    { ":first", 6 },
    { "\\??\\D:\\swap.sysGARBAGE", 15 },
};

// Works in steps of 0x80 bytes, each with an entry and its text behind it. The members
// page_file_need and page_file_hint bend what it demands and what it reports, to drive the buffer
// growth in the library.
static NTSTATUS SystemPageFiles(BYTE *info, ULONG length, PULONG returned)
{
    const DWORD count = System.page_files ? sizeof(PageFiles) / sizeof(PageFiles[0]) : 0;
    // Four files give 512 bytes, less than the library's first buffer, so without page_file_need
    // one query is enough.
    DWORD need = count * 0x80;

    System.page_file_queries++;
    // Comes before the other rules, so a refused list ignores need and hint.
    if (System.refuse)
    {
        /* refused without saying how much is needed */
        if (returned) *returned = 0;
        return Mismatch;
    }
    // Raises the demand without adding entries, and leaves a system with no page file alone.
    if (need < System.page_file_need && count) need = System.page_file_need;
    // On success the report is the length of the data, not the raised demand.
    if (returned) *returned = count ? count * 0x80 : 0;
    if (length < need)
    {
        if (returned) *returned = System.page_file_hint ? System.page_file_hint : need;
        // A later refusal then reports the real need again.
        System.page_file_hint = 0;
        return Mismatch;
    }
    for (DWORD k = 0; k < count; k++)
    {
        PS_PAGE_FILE_ENTRY entry = {};
        // The text starts right after the entry, inside the same step.
        WCHAR *name = reinterpret_cast<WCHAR *>(info + k * 0x80 + sizeof(entry));
        entry.NextEntryOffset = k + 1 < count ? 0x80 : 0;
        // The figures depend on k, so they show which entry a record came from: the last file, k =
        // 3, has 400, 40 and 80.
        entry.TotalSize = 100 * (k + 1);
        entry.TotalInUse = 10 * (k + 1);
        entry.PeakUsage = 20 * (k + 1);
        // Copies the text past its counted length, without a NUL.
        for (DWORD i = 0; PageFiles[k].name[i]; i++) name[i] = static_cast<unsigned char>(PageFiles[k].name[i]);
        entry.PageFileName.Length = static_cast<USHORT>(PageFiles[k].length * sizeof(WCHAR));
        entry.PageFileName.MaximumLength = entry.PageFileName.Length;
        // Points into the caller's buffer, so it is valid as long as that buffer stays where it
        // is.
        entry.PageFileName.Buffer = name;
        memcpy(info + k * 0x80, &entry, sizeof(entry));
    }
    return 0;
}

// The record is treated as bytes with the offsets from psapi_nt.h; the copy works at any of them.
static void PutUlong(void *info, SIZE_T offset, ULONG value)
{
    memcpy(static_cast<BYTE *>(info) + offset, &value, sizeof(value));
}

// Hands the list classes to their own functions and answers the fixed-size classes here. A record
// of the wrong length breaks out of the switch and gets the same status as an unknown class.
static NTSTATUS QuerySystem(ULONG info_class, PVOID info, ULONG length, PULONG returned)
{
    BYTE *data = static_cast<BYTE *>(info);
    switch (info_class)
    {
    case PsSystemModuleInformation: return SystemModules(data, length, returned);
    case PsSystemProcessInformation: return SystemProcesses(data, length, returned);
    case PsSystemPageFileInformation: return SystemPageFiles(data, length, returned);
    case PsSystemBasicInformation:
        if (length != PsBasicInformationSize) break;
        // Zeroed first, so a figure read from a wrong offset is most likely 0 and not one of the
        // values below.
        memset(info, 0, length);
        PutUlong(info, PsBasicPageSize, 4096);
        PutUlong(info, PsBasicPhysicalPages, 1000);
        return 0;
    case PsSystemPerformanceInformation:
        if (length != PsPerformanceInformationSize) break;
        memset(info, 0, length);
        // No two figures are the same, so a pair that was swapped is found. Paged 30 and nonpaged
        // 20 add up to the kernel total of 50.
        PutUlong(info, PsPerformanceAvailablePages, 400);
        PutUlong(info, PsPerformanceCommittedPages, 500);
        PutUlong(info, PsPerformanceCommitLimit, 1500);
        PutUlong(info, PsPerformancePeakCommitment, 600);
        PutUlong(info, PsPerformancePagedPoolPages, 30);
        PutUlong(info, PsPerformanceNonPagedPoolPages, 20);
        return 0;
    case PsSystemFileCacheInformation:
    {
        // Needs 33 bits, so a cache size that passed through a 32-bit variable would come back
        // changed.
        ULONG_PTR cache = 0x123456789ull;
        if (length != PsFileCacheInformationSize) break;
        memset(info, 0, length);
        memcpy(data + PsFileCacheCurrentSize, &cache, sizeof(cache));
        return 0;
    }
    }
    return PS_STATUS(0xC0000003);
}

// 38 characters without the NUL. TestFileNames derives its sizes from these two arrays, so a name
// can change as long as it fits the 64-character buffers there.
static const char ImageName[] = "\\Device\\HarddiskVolume1\\bin\\target.exe";
// 31 characters without the NUL.
static const char MappedName[] = "\\Device\\HarddiskVolume1\\lib.dll";

/* A counted string at the start of info, its text right after it. */
static void PutCounted(void *info, const char *text)
{
    // The string record points at text in the same block and has no terminator. The caller must
    // have checked that the block holds the record and two bytes per character.
    PS_UNICODE_STRING *string = static_cast<PS_UNICODE_STRING *>(info);
    WCHAR *wide = reinterpret_cast<WCHAR *>(string + 1);
    size_t length = strlen(text);
    for (size_t i = 0; i < length; i++) wide[i] = static_cast<unsigned char>(text[i]);
    string->Length = static_cast<USHORT>(length * sizeof(WCHAR));
    string->MaximumLength = string->Length;
    string->Buffer = wide;
}

// The process query of the system tests. A set process_status comes first and hides everything
// below it.
static NTSTATUS QueryProcess(HANDLE, ULONG info_class, PVOID info, ULONG length, PULONG)
{
    if (System.process_status) return System.process_status;
    switch (info_class)
    {
    case PsProcessImageFileName:
        // The one class here that takes any sufficient length: the record plus 38 x 2 = 76 bytes
        // of text.
        if (length < sizeof(PS_UNICODE_STRING) + strlen(ImageName) * sizeof(WCHAR)) return Mismatch;
        PutCounted(info, ImageName);
        return 0;
    case PsProcessVmCounters:
    {
        PS_VM_COUNTERS vm;
        // Views the counters as a row of numbers, so the loop can give field i the value i + 1. A
        // test then sees from a value which field it was copied from.
        SIZE_T *fields = reinterpret_cast<SIZE_T *>(&vm);
        if (length != sizeof(vm)) break;
        // After the length test, so that only a well-formed request is denied.
        if (System.vm_failure) return PS_STATUS_ACCESS_DENIED;
        for (SIZE_T i = 0; i < sizeof(vm) / sizeof(SIZE_T); i++) fields[i] = i + 1;
        memcpy(info, &vm, sizeof(vm));
        return 0;
    }
    case PsProcessQuotaLimits:
        if (length != sizeof(PS_QUOTA_LIMITS)) break;
        // Fills each byte with 0x11, so a limit that is read here and written back unchanged can
        // be recognised in System.limits.
        memset(info, 0x11, length);
        return 0;
    // Reports a status and writes nothing, as the test of the working-set changes looks at the
    // result alone.
    case PsProcessWorkingSetWatch:
        return System.set_status;
    }
    return PS_STATUS(0xC0000003);
}

// Records the request even if it then fails with set_status, so the tests can check what a refused
// call was asked to do.
static NTSTATUS SetProcess(HANDLE, ULONG info_class, PVOID info, ULONG length)
{
    System.set_class = info_class;
    // Kept only for the quota class at its exact length; other sets leave the last limits in
    // place.
    if (info_class == PsProcessQuotaLimits && length == sizeof(PS_QUOTA_LIMITS)) memcpy(&System.limits, info, length);
    return System.set_status;
}

// Ignores the address. The mapped name is served only at a length of exactly 536 bytes; another
// length or class writes nothing and returns set_status.
static NTSTATUS QueryMemory(HANDLE, PVOID, ULONG info_class, PVOID info, SIZE_T length, PSIZE_T)
{
    // Noted before any failure, so the class is known for denied queries too.
    System.memory_class = info_class;
    if (System.process_status) return System.process_status;
    if (info_class == PsMemoryMappedFilenameInformation && length == 536)
    {
        PutCounted(info, MappedName);
        return 0;
    }
    return System.set_status;
}

static void ResetSystem(void)
{
    kelp_native_nt_calls calls = {};
    // Has to come before the installation at the end, because it removes the installed calls. It
    // also clears World, the arena and the allocation limit.
    ResetWorld();
    memset(&System, 0, sizeof(System));
    // Two more than the first buffer for drivers can hold, so the default needs the second query.
    System.drivers = 6;
    System.processes = 3;
    // Three processes at this distance need more than 40000 bytes, beyond the library's first
    // buffer for them.
    System.spacing = 20000;
    System.page_files = TRUE;
    // All four hooks are set, so one test can use system, process and memory queries together.
    calls.query_system = QuerySystem;
    calls.query_process = QueryProcess;
    calls.set_process = SetProcess;
    calls.query_memory = QueryMemory;
    kelp_native_set_nt_calls(&calls);
}

/* The last error and the work buffers after a call. */
static void CheckError(DWORD expected, long blocks)
{
    // The tests call ok between the library call and this line, so it relies on ok leaving the
    // last error alone.
    DWORD error = GetLastError();
    ok(error == expected, "last error %lu, expected %lu\n", static_cast<unsigned long>(error),
       static_cast<unsigned long>(expected));
    // The expected number has to be taken before the tested call.
    ok(kelp_native_local_blocks() == blocks, "%ld work buffers left\n", kelp_native_local_blocks() - blocks);
}

/* ---- system queries: the tests ----------------------------------------------------------- */

static void TestDeviceDrivers(void)
{
    // The first buffer holds four drivers, so four need one query and five need two. With refuse 1
    // the larger buffer is refused as well and the call gives up with ERROR_BAD_LENGTH. A limit of
    // one allocation fails between the two queries, hence a count of 1.
    static const struct
    {
        const char *what;
        DWORD drivers;
        int refuse;
        DWORD slots;        /* of the caller's buffer */
        BOOL read_only;
        int allocations;
        BOOL result;
        DWORD error;
        DWORD queries;
    } cases[] = {
        { "four drivers, the first size", 4, 0, 16, FALSE, -1, TRUE, Untouched, 1 },
        { "five drivers", 5, 0, 16, FALSE, -1, TRUE, Untouched, 2 },
        { "six drivers", 6, 0, 16, FALSE, -1, TRUE, Untouched, 2 },
        { "six drivers, two slots", 6, 0, 2, FALSE, -1, TRUE, Untouched, 2 },
        { "a list that is always refused", 5, 1, 16, FALSE, -1, FALSE, ERROR_BAD_LENGTH, 2 },
        { "no memory", 6, 0, 16, FALSE, 0, FALSE, ERROR_NO_SYSTEM_RESOURCES, 0 },
        { "no memory for the second size", 6, 0, 16, FALSE, 1, FALSE, ERROR_NO_SYSTEM_RESOURCES, 1 },
        { "read-only buffer", 6, 0, 16, TRUE, -1, FALSE, ERROR_NOACCESS, 2 },
    };
    for (const auto &test : cases)
    {
        LPVOID bases[16];
        DWORD needed = NoNeeded, i;
        long blocks;
        BOOL ret;

        push_context("drivers: %s", test.what);
        ResetSystem();
        // Set after ResetSystem, which would put the defaults back.
        System.drivers = test.drivers;
        System.refuse = test.refuse;
        // Zeroed, so a slot beyond the copied ones must still be NULL.
        memset(bases, 0, sizeof(bases));
        blocks = kelp_native_local_blocks();
        kelp_native_fail_local_alloc(test.allocations);
        SetLastError(Untouched);
        ret = Copy_EnumDeviceDrivers(test.read_only ? static_cast<LPVOID *>(ReadOnlyPage()) : bases,
                                     test.slots * sizeof(LPVOID), &needed);
        kelp_native_fail_local_alloc(-1);
        ok(ret == test.result, "returned %d\n", ret);
        CheckError(test.error, blocks);
        ok(System.module_queries == test.queries, "%lu queries\n", static_cast<unsigned long>(System.module_queries));
        if (ret)
        {
            // The length of the whole list, even if it was cut: six drivers and two slots give 48
            // bytes and two bases.
            ok(needed == test.drivers * sizeof(LPVOID), "%lu bytes\n", static_cast<unsigned long>(needed));
            for (i = 0; i < 16; i++)
                ok(bases[i] == (i < test.drivers && i < test.slots ? DriverBase(i) : NULL), "driver %lu at %p\n",
                   static_cast<unsigned long>(i), bases[i]);
        }
        pop_context();
    }
}

static void TestDriverNames(void)
{
    // Local types for the two forms; as in the name cases above, a row sets one of them.
    typedef DWORD (*NameA)(LPVOID, LPSTR, DWORD);
    typedef DWORD (*NameW)(LPVOID, LPWSTR, DWORD);
    // These functions copy what fits and add a NUL only if there is room. "ntoskrnl.exe" has 12
    // characters: size 13 gets the NUL, size 12 succeeds without it and size 4 returns "ntos".
    // This differs from the module names, where the NUL takes the last place of a short buffer.
    static const struct
    {
        const char *what;
        NameA ansi;
        NameW wide;
        LPVOID base;
        DWORD size;
        int refuse;
        int allocations;
        const char *text;   /* the name copied (its length is the result); NULL: 0 */
        BOOL nul;           /* a NUL follows it */
        DWORD error;
    } cases[] = {
        { "base name", Copy_GetDeviceDriverBaseNameA, NULL, DriverBase(0), 255, 0, -1, "ntoskrnl.exe", TRUE, Untouched },
        { "base name, room for the NUL", Copy_GetDeviceDriverBaseNameA, NULL, DriverBase(0), 13, 0, -1, "ntoskrnl.exe", TRUE, Untouched },
        { "base name, no room for the NUL", Copy_GetDeviceDriverBaseNameA, NULL, DriverBase(0), 12, 0, -1, "ntoskrnl.exe", FALSE, Untouched },
        { "base name, cut", Copy_GetDeviceDriverBaseNameA, NULL, DriverBase(0), 4, 0, -1, "ntos", FALSE, Untouched },
        { "base name of a driver", Copy_GetDeviceDriverBaseNameA, NULL, DriverBase(3), 255, 0, -1, "drv3.sys", TRUE, Untouched },
        { "file name", Copy_GetDeviceDriverFileNameA, NULL, DriverBase(5), 255, 0, -1, "\\SystemRoot\\system32\\drivers\\drv5.sys", TRUE, Untouched },
        { "wide base name", NULL, Copy_GetDeviceDriverBaseNameW, DriverBase(0), 255, 0, -1, "ntoskrnl.exe", TRUE, Untouched },
        { "wide base name, no room for the NUL", NULL, Copy_GetDeviceDriverBaseNameW, DriverBase(0), 12, 0, -1, "ntoskrnl.exe", FALSE, Untouched },
        { "wide file name", NULL, Copy_GetDeviceDriverFileNameW, DriverBase(0), 255, 0, -1, "\\SystemRoot\\system32\\ntoskrnl.exe", TRUE, Untouched },
        { "no driver", Copy_GetDeviceDriverBaseNameA, NULL, NULL, 255, 0, -1, NULL, FALSE, ERROR_INVALID_HANDLE },
        { "not a driver", Copy_GetDeviceDriverFileNameA, NULL, DriverBase(6), 255, 0, -1, NULL, FALSE, ERROR_INVALID_HANDLE },
        { "wide, not a driver", NULL, Copy_GetDeviceDriverFileNameW, DriverBase(9), 255, 0, -1, NULL, FALSE, ERROR_INVALID_HANDLE },
        { "a length that does not grow", Copy_GetDeviceDriverBaseNameA, NULL, DriverBase(0), 255, 2, -1, NULL, FALSE, ERROR_BAD_LENGTH },
        { "no memory", Copy_GetDeviceDriverBaseNameA, NULL, DriverBase(0), 255, 0, 0, NULL, FALSE, ERROR_NO_SYSTEM_RESOURCES },
        { "wide, no memory for the list", NULL, Copy_GetDeviceDriverBaseNameW, DriverBase(0), 255, 0, 1, NULL, FALSE, ERROR_NO_SYSTEM_RESOURCES },
    };
    for (const auto &test : cases)
    {
        char ansi[256];
        WCHAR wide[256];
        // Zero for a failure, which makes the checks below look at the first character.
        DWORD ret, length = test.text ? static_cast<DWORD>(strlen(test.text)) : 0, i;
        long blocks;

        push_context("drivers: %s, size %lu", test.what, static_cast<unsigned long>(test.size));
        ResetSystem();
        System.refuse = test.refuse;
        memset(ansi, 'x', sizeof(ansi));
        for (WCHAR &c : wide) c = 'x';
        blocks = kelp_native_local_blocks();
        // In the wide form a limit of 1 passes the first allocation and fails on the list, so both
        // steps are covered.
        kelp_native_fail_local_alloc(test.allocations);
        SetLastError(Untouched);
        ret = test.ansi ? test.ansi(test.base, ansi, test.size) : test.wide(test.base, wide, test.size);
        kelp_native_fail_local_alloc(-1);
        ok(ret == length, "returned %lu, expected %lu\n", static_cast<unsigned long>(ret), static_cast<unsigned long>(length));
        CheckError(test.error, blocks);
        if (test.ansi)
        {
            // With no expected text one 'x' is compared, which means the buffer was not touched.
            ok(!memcmp(ansi, test.text ? test.text : "x", test.text ? length : 1), "name %s\n",
               kelp_dbgstr_an(ansi, static_cast<int>(length)));
            // Either the NUL or the filler directly after the name. For a failed call this is the
            // first character again.
            ok(ansi[length] == (test.nul ? 0 : 'x'), "after the name %#x\n", ansi[length]);
        }
        else
        {
            // A failed row has length 0, so the loop ends before the missing text is read.
            for (i = 0; i < length && wide[i] == static_cast<unsigned char>(test.text[i]); i++) {}
            ok(i == length, "name %s\n", kelp_dbgstr_wn(wide, static_cast<int>(length)));
            ok(wide[length] == (test.nul ? 0 : 'x'), "after the name %#x\n", wide[length]);
        }
        pop_context();
    }
}

static void TestProcesses(void)
{
    // The returned bytes are those written, unlike the drivers and modules, where they cover the
    // full list: two slots give 8 although three ids exist. No slot at all is a success with 0
    // bytes.
    static const struct
    {
        const char *what;
        DWORD slots;
        BOOL read_only;
        int allocations;
        BOOL result;
        DWORD error;
        DWORD returned;     /* bytes written */
    } cases[] = {
        { "all", 8, FALSE, -1, TRUE, Untouched, 12 },
        { "two slots", 2, FALSE, -1, TRUE, Untouched, 8 },
        { "no slot", 0, FALSE, -1, TRUE, Untouched, 0 },
        { "no memory", 8, FALSE, 0, FALSE, ERROR_NOT_ENOUGH_MEMORY, NoNeeded },
        { "no memory for the second size", 8, FALSE, 1, FALSE, ERROR_NOT_ENOUGH_MEMORY, NoNeeded },
        { "read-only buffer", 8, TRUE, -1, FALSE, ERROR_NOACCESS, NoNeeded },
    };
    for (const auto &test : cases)
    {
        DWORD ids[8], returned = NoNeeded, i;
        long blocks;
        BOOL ret;

        push_context("processes: %s", test.what);
        ResetSystem();
        memset(ids, 0, sizeof(ids));
        // Taken in a world with no limit set; the limit follows, so it starts counting with the
        // call itself.
        blocks = kelp_native_local_blocks();
        kelp_native_fail_local_alloc(test.allocations);
        SetLastError(Untouched);
        ret = Copy_EnumProcesses(test.read_only ? static_cast<DWORD *>(ReadOnlyPage()) : ids, test.slots * sizeof(DWORD),
                                 &returned);
        kelp_native_fail_local_alloc(-1);
        ok(ret == test.result, "returned %d\n", ret);
        CheckError(test.error, blocks);
        // On failure the value must still be NoNeeded, so a call that stored a count before it
        // failed is found.
        ok(returned == test.returned, "%lu bytes\n", static_cast<unsigned long>(returned));
        if (ret)
        {
            /* the list of 40000 bytes and more needs a second, larger buffer */
            ok(System.process_queries == 2, "%lu queries\n", static_cast<unsigned long>(System.process_queries));
            // The ids are 4, 8 and 12 in list order, and the slots after them keep their zeros.
            for (i = 0; i < 8; i++)
                ok(ids[i] == (i < returned / sizeof(DWORD) ? 4 * (i + 1) : 0), "process %lu is %lu\n",
                   static_cast<unsigned long>(i), static_cast<unsigned long>(ids[i]));
        }
        pop_context();
    }
}

/* ---- page files ---- */

static struct
{
    // Counts beyond the four places of the arrays, so surplus calls are seen though their data is
    // not stored.
    DWORD calls;
    // Room for 31 characters and a NUL. The tests clear the log before use, and that provides the
    // terminator of a name that fills its row.
    char names[4][32];
    ENUM_PAGE_FILE_INFORMATION records[4];
    // What the callbacks return. Clearing the log resets it to FALSE, so it has to be set after
    // that.
    BOOL answer;
} PageFileLog;

// Records one page file. The context must be the log itself, which shows that the library hands
// the caller's pointer through unchanged.
static BOOL LogPageFileW(LPVOID context, PENUM_PAGE_FILE_INFORMATION info, LPCWSTR name)
{
    ok(context == &PageFileLog, "context %p\n", context);
    if (PageFileLog.calls < 4)
    {
        // Narrows the name one character at a time, which is enough for the plain letters of
        // PageFiles, and stops at the NUL or after 31 characters.
        for (DWORD i = 0; i < 31 && (PageFileLog.names[PageFileLog.calls][i] = static_cast<char>(name[i])); i++) {}
        PageFileLog.records[PageFileLog.calls] = *info;
    }
    PageFileLog.calls++;
    return PageFileLog.answer;
}

// The ANSI twin; its names are compared as bytes, so it can also take the double-byte name of the
// last test.
static BOOL LogPageFileA(LPVOID context, PENUM_PAGE_FILE_INFORMATION info, LPCSTR name)
{
    ok(context == &PageFileLog, "context %p\n", context);
    if (PageFileLog.calls < 4)
    {
        // Leaves the last byte alone, which is zero from the clearing of the log.
        strncpy(PageFileLog.names[PageFileLog.calls], name, 31);
        PageFileLog.records[PageFileLog.calls] = *info;
    }
    PageFileLog.calls++;
    return PageFileLog.answer;
}

static void TestPageFiles(void)
{
    // A need of 5000 or 9000 bytes exceeds the first buffer and leads to a second query. The row
    // whose callback returns FALSE has the same result and the same two calls as the others. For
    // ANSI a limit of 2 lets the list be read and then fails in the conversion of a name, after
    // one query.
    static const struct
    {
        const char *what;
        BOOL ansi;
        BOOL page_files;
        DWORD need;
        BOOL answer;
        int allocations;
        BOOL result;
        DWORD error;
        DWORD queries;
    } cases[] = {
        { "wide", FALSE, TRUE, 0, TRUE, -1, TRUE, Untouched, 1 },
        { "wide, callback says stop", FALSE, TRUE, 0, FALSE, -1, TRUE, Untouched, 1 },
        { "wide, a larger list", FALSE, TRUE, 5000, TRUE, -1, TRUE, Untouched, 2 },
        { "ANSI", TRUE, TRUE, 0, TRUE, -1, TRUE, Untouched, 1 },
        { "ANSI, a larger list", TRUE, TRUE, 9000, TRUE, -1, TRUE, Untouched, 2 },
        { "no page files", FALSE, FALSE, 0, TRUE, -1, TRUE, Untouched, 1 },
        { "no memory", FALSE, TRUE, 0, TRUE, 0, FALSE, ERROR_NO_SYSTEM_RESOURCES, 0 },
        { "ANSI, no memory", TRUE, TRUE, 0, TRUE, 0, FALSE, ERROR_NO_SYSTEM_RESOURCES, 0 },
        { "ANSI, no memory for a name", TRUE, TRUE, 0, TRUE, 2, FALSE, ERROR_NO_SYSTEM_RESOURCES, 1 },
    };
    for (const auto &test : cases)
    {
        long blocks;
        BOOL ret;

        push_context("page files: %s", test.what);
        ResetSystem();
        System.page_files = test.page_files;
        System.page_file_need = test.need;
        memset(&PageFileLog, 0, sizeof(PageFileLog));
        // Follows the clearing of the log, which would erase it.
        PageFileLog.answer = test.answer;
        blocks = kelp_native_local_blocks();
        kelp_native_fail_local_alloc(test.allocations);
        SetLastError(Untouched);
        ret = test.ansi ? Copy_EnumPageFilesA(LogPageFileA, &PageFileLog) : Copy_EnumPageFilesW(LogPageFileW, &PageFileLog);
        kelp_native_fail_local_alloc(-1);
        ok(ret == test.result, "returned %d\n", ret);
        CheckError(test.error, blocks);
        ok(System.page_file_queries == test.queries, "%lu queries\n", static_cast<unsigned long>(System.page_file_queries));
        if (ret && test.page_files)
        {
            /* names without a drive are left out; a name ends where its count says */
            ok(PageFileLog.calls == 2, "%lu calls\n", static_cast<unsigned long>(PageFileLog.calls));
            ok(!strcmp(PageFileLog.names[0], "C:\\pagefile.sys"), "first %s\n", PageFileLog.names[0]);
            ok(!strcmp(PageFileLog.names[1], "D:\\swap.sys"), "second %s\n", PageFileLog.names[1]);
            ok(PageFileLog.records[0].cb == 32 && !PageFileLog.records[0].Reserved &&
                   PageFileLog.records[0].TotalSize == 100 && PageFileLog.records[0].TotalInUse == 10 &&
                   PageFileLog.records[0].PeakUsage == 20,
               "first record %lu %lu %lu %lu\n", static_cast<unsigned long>(PageFileLog.records[0].cb),
               static_cast<unsigned long>(PageFileLog.records[0].TotalSize),
               static_cast<unsigned long>(PageFileLog.records[0].TotalInUse),
               static_cast<unsigned long>(PageFileLog.records[0].PeakUsage));
            // The second call describes the fourth entry, as the two without a drive are skipped:
            // 100 x 4 = 400 and 20 x 4 = 80.
            ok(PageFileLog.records[1].TotalSize == 400 && PageFileLog.records[1].PeakUsage == 80, "second record %lu %lu\n",
               static_cast<unsigned long>(PageFileLog.records[1].TotalSize),
               static_cast<unsigned long>(PageFileLog.records[1].PeakUsage));
        }
        else if (ret)
            ok(!PageFileLog.calls, "%lu calls\n", static_cast<unsigned long>(PageFileLog.calls));
        pop_context();
    }

    /* a refusal that asks for no more ends at once */
    ResetSystem();
    // SystemPageFiles then reports 0 bytes, so there is no larger size to try and one query must
    // be the end.
    System.refuse = 1;
    SetLastError(Untouched);
    ok(!Copy_EnumPageFilesW(LogPageFileW, &PageFileLog), "a refused list was enumerated\n");
    CheckError(ERROR_BAD_LENGTH, kelp_native_local_blocks());
    ok(System.page_file_queries == 1, "%lu queries\n", static_cast<unsigned long>(System.page_file_queries));

    /* a refusal that reports less than the size it was given: the next size adds the two */
    ResetSystem();
    // The first buffer is refused with a report of 3000, which as a size would be a step back.
    // Adding it to the size already tried passes 6000, so the second query succeeds.
    System.page_file_need = 6000;
    System.page_file_hint = 3000;
    memset(&PageFileLog, 0, sizeof(PageFileLog));
    ok(Copy_EnumPageFilesW(LogPageFileW, &PageFileLog), "failed with %lu\n", static_cast<unsigned long>(GetLastError()));
    ok(System.page_file_queries == 2 && PageFileLog.calls == 2, "%lu queries, %lu calls\n",
       static_cast<unsigned long>(System.page_file_queries), static_cast<unsigned long>(PageFileLog.calls));

    /* in a double-byte code page the ANSI name needs more bytes than it has characters */
    struct
    {
        // The context that CallBackConvertToAscii expects: the caller's context, its ANSI callback
        // and a place for a conversion error. It is passed as a bare pointer, so the order and
        // types of these members have to match what that function reads.
        LPVOID context;
        PENUM_PAGE_FILE_CALLBACKA callback;
        DWORD error;
    } ansi = { &PageFileLog, LogPageFileA, 0 };
    ENUM_PAGE_FILE_INFORMATION record = { 32, 0, 100, 10, 20 };
    // Each of the three wide characters becomes two bytes, so 10 characters turn into 13 bytes. A
    // buffer sized by the character count would be too short.
    static const char converted[] = "C:\\\x81\xda\x81\xfc\x81\xb8.sys";
    long blocks;
    BOOL ret;

    ResetSystem();
    memset(&PageFileLog, 0, sizeof(PageFileLog));
    PageFileLog.answer = TRUE;
    // Must follow ResetSystem, which switches the double-byte code page off again through
    // ResetWorld.
    kelp_native_use_double_byte(1);
    blocks = kelp_native_local_blocks();
    SetLastError(Untouched);
    ret = CallBackConvertToAscii(&ansi, &record, u"C:\\\u30da\u30fc\u30b8.sys");
    // Switched back before the checks, so their output is not affected.
    kelp_native_use_double_byte(0);
    ok(ret, "returned %d\n", ret);
    ok(!ansi.error, "conversion error %lu\n", static_cast<unsigned long>(ansi.error));
    CheckError(Untouched, blocks);
    ok(PageFileLog.calls == 1 && !strcmp(PageFileLog.names[0], converted), "%lu calls, name %s\n",
       static_cast<unsigned long>(PageFileLog.calls), kelp_dbgstr_a(PageFileLog.names[0]));
}

/* ---- file names ---- */

static void TestFileNames(void)
{
    typedef DWORD (*MappedA)(HANDLE, LPVOID, LPSTR, DWORD);
    typedef DWORD (*MappedW)(HANDLE, LPVOID, LPWSTR, DWORD);
    typedef DWORD (*ImageA)(HANDLE, LPSTR, DWORD);
    typedef DWORD (*ImageW)(HANDLE, LPWSTR, DWORD);
    // Lengths without the NUL: 31 for the mapped name and 38 for the image name.
    const DWORD mapped = sizeof(MappedName) - 1, image = sizeof(ImageName) - 1;
    // The functions treat a short buffer differently. One short of the NUL, the mapped name still
    // returns its full 31 while the buffer holds 30 characters and a NUL, with
    // ERROR_INSUFFICIENT_BUFFER set. The wide image name fits in exactly 38 without a NUL, but its
    // ANSI form needs 39, and both return 0 when they fail. Success sets the last error to zero
    // for mapped names and leaves it alone for image names.
    const struct
    {
        const char *what;
        MappedA mapped_ansi;
        MappedW mapped_wide;
        ImageA image_ansi;
        ImageW image_wide;
        DWORD size;
        NTSTATUS status;
        DWORD result;
        // Differs from the result for a cut mapped name, so it has its own column.
        DWORD copied;       /* characters of the name in the buffer */
        BOOL nul;           /* a NUL after them */
        DWORD error;
    } cases[] = {
        { "mapped", NULL, Copy_GetMappedFileNameW, NULL, NULL, 64, 0, mapped, mapped, TRUE, ERROR_SUCCESS },
        { "mapped, exact fit", NULL, Copy_GetMappedFileNameW, NULL, NULL, mapped + 1, 0, mapped, mapped, TRUE, ERROR_SUCCESS },
        { "mapped, one short", NULL, Copy_GetMappedFileNameW, NULL, NULL, mapped, 0, mapped, mapped - 1, TRUE, ERROR_INSUFFICIENT_BUFFER },
        { "mapped, no room", NULL, Copy_GetMappedFileNameW, NULL, NULL, 0, 0, 0, 0, FALSE, ERROR_INSUFFICIENT_BUFFER },
        { "mapped, no mapping", NULL, Copy_GetMappedFileNameW, NULL, NULL, 64, PS_STATUS_ACCESS_DENIED, 0, 0, FALSE, ERROR_ACCESS_DENIED },
        { "ANSI mapped", Copy_GetMappedFileNameA, NULL, NULL, NULL, 64, 0, mapped, mapped, TRUE, ERROR_SUCCESS },
        { "ANSI mapped, one short", Copy_GetMappedFileNameA, NULL, NULL, NULL, mapped, 0, mapped, mapped - 1, TRUE, ERROR_INSUFFICIENT_BUFFER },
        { "ANSI mapped, no room", Copy_GetMappedFileNameA, NULL, NULL, NULL, 0, 0, 0, 0, FALSE, ERROR_INSUFFICIENT_BUFFER },
        { "ANSI mapped, no mapping", Copy_GetMappedFileNameA, NULL, NULL, NULL, 64, PS_STATUS_ACCESS_DENIED, 0, 0, TRUE, ERROR_ACCESS_DENIED },
        { "image", NULL, NULL, NULL, Copy_GetProcessImageFileNameW, 64, 0, image, image, TRUE, Untouched },
        { "image, exact fit", NULL, NULL, NULL, Copy_GetProcessImageFileNameW, image, 0, image, image, FALSE, Untouched },
        { "image, one short", NULL, NULL, NULL, Copy_GetProcessImageFileNameW, image - 1, 0, 0, 0, FALSE, ERROR_INSUFFICIENT_BUFFER },
        { "ANSI image", NULL, NULL, Copy_GetProcessImageFileNameA, NULL, 64, 0, image, image, TRUE, Untouched },
        { "ANSI image, room for the NUL", NULL, NULL, Copy_GetProcessImageFileNameA, NULL, image + 1, 0, image, image, TRUE, Untouched },
        { "ANSI image, no room for the NUL", NULL, NULL, Copy_GetProcessImageFileNameA, NULL, image, 0, 0, 0, FALSE, ERROR_INSUFFICIENT_BUFFER },
        { "ANSI image, denied", NULL, NULL, Copy_GetProcessImageFileNameA, NULL, 64, PS_STATUS_ACCESS_DENIED, 0, 0, FALSE, ERROR_ACCESS_DENIED },
    };
    for (const auto &test : cases)
    {
        // The function that is set tells which of the two device paths the script will answer
        // with.
        const char *name = test.image_ansi || test.image_wide ? ImageName : MappedName;
        char ansi[64];
        WCHAR wide[64];
        DWORD ret, i;
        long blocks;
        BOOL wide_form = test.mapped_wide || test.image_wide;

        push_context("%s, size %lu", test.what, static_cast<unsigned long>(test.size));
        ResetSystem();
        // Fails both the memory and the process query, so one column serves both families.
        System.process_status = test.status;
        memset(ansi, 'x', sizeof(ansi));
        for (WCHAR &c : wide) c = 'x';
        blocks = kelp_native_local_blocks();
        SetLastError(Untouched);
        // The address can be any, since QueryMemory does not look at it; the arena is just at
        // hand.
        if (test.mapped_ansi) ret = test.mapped_ansi(GetCurrentProcess(), Arena, ansi, test.size);
        else if (test.mapped_wide) ret = test.mapped_wide(GetCurrentProcess(), Arena, wide, test.size);
        else if (test.image_ansi) ret = test.image_ansi(GetCurrentProcess(), ansi, test.size);
        else ret = test.image_wide(GetCurrentProcess(), wide, test.size);
        ok(ret == test.result, "returned %lu, expected %lu\n", static_cast<unsigned long>(ret),
           static_cast<unsigned long>(test.result));
        CheckError(test.error, blocks);
        if (wide_form)
        {
            for (i = 0; i < test.copied && wide[i] == static_cast<unsigned char>(name[i]); i++) {}
            ok(i == test.copied, "name %s\n", kelp_dbgstr_wn(wide, static_cast<int>(test.copied)));
            // With nothing copied this is the first character: still the filler if the call left
            // the buffer alone.
            ok(wide[test.copied] == (test.nul ? 0 : 'x'), "after the name %#x\n", wide[test.copied]);
        }
        else
        {
            ok(!memcmp(ansi, name, test.copied), "name %s\n", kelp_dbgstr_an(ansi, static_cast<int>(test.copied)));
            // A failed query makes the ANSI mapped form store an empty name, so its row expects a
            // NUL here although nothing was copied.
            ok(ansi[test.copied] == (test.nul ? 0 : 'x'), "after the name %#x\n", ansi[test.copied]);
        }
        pop_context();
    }
}

/* ---- performance figures, memory counters, working sets ---- */

static void TestPerformance(void)
{
    PERFORMANCE_INFORMATION info;
    long blocks;
    BOOL ret;

    ResetSystem();
    blocks = kelp_native_local_blocks();
    SetLastError(Untouched);
    // One byte less than the record is refused with a bad length before anything is filled.
    ret = Copy_GetPerformanceInfo(&info, sizeof(info) - 1);
    ok(!ret, "a short record was filled\n");
    CheckError(ERROR_BAD_LENGTH, blocks);

    // Filled with a pattern, so a member that was left out cannot pass as zero.
    memset(&info, 0xcc, sizeof(info));
    SetLastError(Untouched);
    ret = Copy_GetPerformanceInfo(&info, sizeof(info));
    ok(ret, "failed with %lu\n", static_cast<unsigned long>(GetLastError()));
    CheckError(Untouched, blocks);
    ok(info.cb == 104, "cb %lu\n", static_cast<unsigned long>(info.cb));
    ok(info.CommitTotal == 500 && info.CommitLimit == 1500 && info.CommitPeak == 600, "commit %lu %lu %lu\n",
       static_cast<unsigned long>(info.CommitTotal), static_cast<unsigned long>(info.CommitLimit),
       static_cast<unsigned long>(info.CommitPeak));
    ok(info.PhysicalTotal == 1000 && info.PhysicalAvailable == 400, "physical %lu %lu\n",
       static_cast<unsigned long>(info.PhysicalTotal), static_cast<unsigned long>(info.PhysicalAvailable));
    ok(info.SystemCache == 0x123456789ull, "cache %s\n", kelp_dbgstr_longlong(info.SystemCache));
    // The total is not supplied by the script; the library has to add 30 and 20.
    ok(info.KernelTotal == 50 && info.KernelPaged == 30 && info.KernelNonpaged == 20, "kernel %lu %lu %lu\n",
       static_cast<unsigned long>(info.KernelTotal), static_cast<unsigned long>(info.KernelPaged),
       static_cast<unsigned long>(info.KernelNonpaged));
    ok(info.PageSize == 4096, "page size %lu\n", static_cast<unsigned long>(info.PageSize));
    /* three processes with 1, 2 and 3 threads and 10, 20 and 30 handles */
    ok(info.ProcessCount == 3 && info.ThreadCount == 6 && info.HandleCount == 60, "counts %lu %lu %lu\n",
       static_cast<unsigned long>(info.ProcessCount), static_cast<unsigned long>(info.ThreadCount),
       static_cast<unsigned long>(info.HandleCount));
    // The list needs more than 40000 bytes, so the first buffer is refused and a second one is
    // used.
    ok(System.process_queries == 2, "%lu queries of the process list\n", static_cast<unsigned long>(System.process_queries));

    /* a process list shorter than one entry counts nothing */
    ResetSystem();
    // The needed length becomes 0 and the first query succeeds without writing an entry. The
    // counts must not be taken from whatever the buffer holds.
    System.processes = 0;
    ret = Copy_GetPerformanceInfo(&info, sizeof(info));
    ok(ret && !info.ProcessCount && !info.ThreadCount && !info.HandleCount, "counts %lu %lu %lu\n",
       static_cast<unsigned long>(info.ProcessCount), static_cast<unsigned long>(info.ThreadCount),
       static_cast<unsigned long>(info.HandleCount));

    ResetSystem();
    // Fails the first allocation; blocks from the start of the test is still valid, as the calls
    // in between released theirs.
    kelp_native_fail_local_alloc(0);
    SetLastError(Untouched);
    ret = Copy_GetPerformanceInfo(&info, sizeof(info));
    kelp_native_fail_local_alloc(-1);
    ok(!ret, "filled without memory\n");
    CheckError(ERROR_NO_SYSTEM_RESOURCES, blocks);

    // The last error still holds ERROR_NO_SYSTEM_RESOURCES from the call before, so the expected
    // ERROR_NOACCESS shows that this call set it.
    ret = Copy_GetPerformanceInfo(static_cast<PPERFORMANCE_INFORMATION>(ReadOnlyPage()), sizeof(info));
    ok(!ret, "a read-only record was filled\n");
    CheckError(ERROR_NOACCESS, blocks);
}

static void TestMemoryCounters(void)
{
    // The plain record has 72 bytes and the one with the private usage 80. A size between them is
    // accepted and handled as the shorter one, so 79 gives cb 72, while 71 is refused and cb keeps
    // its filler.
    static const struct
    {
        DWORD size;
        BOOL vm_failure;
        BOOL result;
        DWORD error;
        DWORD cb;
    } cases[] = {
        { 71, FALSE, FALSE, ERROR_INSUFFICIENT_BUFFER, 0xcccccccc },
        { 72, FALSE, TRUE, Untouched, 72 },
        { 79, FALSE, TRUE, Untouched, 72 },
        { 80, FALSE, TRUE, Untouched, 80 },
        { 80, TRUE, FALSE, ERROR_ACCESS_DENIED, 0xcccccccc },
    };
    for (const auto &test : cases)
    {
        PROCESS_MEMORY_COUNTERS_EX counters;
        // What PrivateUsage holds after the fill below if the call does not write it.
        const SIZE_T filler = 0xccccccccccccccccull;
        BOOL ret;

        push_context("counters of %lu bytes%s", static_cast<unsigned long>(test.size), test.vm_failure ? ", denied" : "");
        ResetSystem();
        System.vm_failure = test.vm_failure;
        memset(&counters, 0xcc, sizeof(counters));
        SetLastError(Untouched);
        ret = Copy_GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PPROCESS_MEMORY_COUNTERS>(&counters),
                                        test.size);
        ok(ret == test.result, "returned %d\n", ret);
        CheckError(test.error, kelp_native_local_blocks());
        // Written on success alone: a denied query leaves the filler even though the size was
        // good.
        ok(counters.cb == test.cb, "cb %#lx\n", static_cast<unsigned long>(counters.cb));
        /* the record's fields follow the system's counters 3 to 11 (fields 1 and 2 are virtual sizes) */
        if (ret)
            ok(counters.PageFaultCount == 3 && counters.PeakWorkingSetSize == 4 && counters.WorkingSetSize == 5 &&
                   counters.QuotaPeakPagedPoolUsage == 6 && counters.QuotaPagedPoolUsage == 7 &&
                   counters.QuotaPeakNonPagedPoolUsage == 8 && counters.QuotaNonPagedPoolUsage == 9 &&
                   counters.PagefileUsage == 10 && counters.PeakPagefileUsage == 11,
               "counters %lu %lu ... %lu\n", static_cast<unsigned long>(counters.PageFaultCount),
               static_cast<unsigned long>(counters.PeakWorkingSetSize), static_cast<unsigned long>(counters.PeakPagefileUsage));
        // The twelfth counter, copied only into the longer record. For 72 and 79 bytes the member
        // lies outside the size the caller gave and must stay as it was.
        ok(counters.PrivateUsage == (ret && test.size >= 80 ? 12 : filler), "private usage %s\n",
           kelp_dbgstr_longlong(counters.PrivateUsage));
        // The denied call clears the counters before it asks the system, so this member is 0 while
        // cb still has the filler.
        if (test.vm_failure) ok(!counters.PeakPagefileUsage, "peak page-file usage %s\n", kelp_dbgstr_longlong(counters.PeakPagefileUsage));
        pop_context();
    }
    SetLastError(Untouched);
    ok(!Copy_GetProcessMemoryInfo(GetCurrentProcess(), static_cast<PPROCESS_MEMORY_COUNTERS>(ReadOnlyPage()), 80),
       "read-only counters were filled\n");
    CheckError(ERROR_NOACCESS, kelp_native_local_blocks());
}

static void TestWorkingSets(void)
{
    // Some failures count as success: emptying without the privilege, and a watch that is already
    // set or denied. The same denied status makes the emptying fail. An error from reading the
    // limits is passed on.
    static const struct
    {
        const char *what;
        int operation;      /* 0 empty, 1 watch, 2 changes, 3 query, 4 query ex */
        NTSTATUS process_status;
        NTSTATUS set_status;
        BOOL result;
        DWORD error;
    } cases[] = {
        { "empty", 0, 0, 0, TRUE, Untouched },
        { "empty without the privilege", 0, 0, PS_STATUS_PRIVILEGE_NOT_HELD, TRUE, Untouched },
        { "empty, denied", 0, 0, PS_STATUS_ACCESS_DENIED, FALSE, ERROR_ACCESS_DENIED },
        { "empty, no limits", 0, PS_STATUS(0xC0000008), 0, FALSE, ERROR_INVALID_HANDLE },
        { "watch", 1, 0, 0, TRUE, Untouched },
        { "watch, already watched", 1, 0, PS_STATUS_PORT_ALREADY_SET, TRUE, Untouched },
        { "watch, denied", 1, 0, PS_STATUS_ACCESS_DENIED, TRUE, Untouched },
        { "watch, bad handle", 1, 0, PS_STATUS(0xC0000008), FALSE, ERROR_INVALID_HANDLE },
        { "changes", 2, 0, 0, TRUE, Untouched },
        { "changes, short buffer", 2, 0, PS_STATUS_BUFFER_TOO_SMALL, FALSE, ERROR_INSUFFICIENT_BUFFER },
        { "query", 3, 0, 0, TRUE, Untouched },
        { "query, denied", 3, 0, PS_STATUS_ACCESS_DENIED, FALSE, ERROR_ACCESS_DENIED },
        { "query ex", 4, 0, 0, TRUE, Untouched },
    };
    for (const auto &test : cases)
    {
        PSAPI_WS_WATCH_INFORMATION watch[4];
        ULONG_PTR buffer[16];
        // Set for the compiler's and reader's sake: the switch has no default, and an unknown
        // operation would then fail its row.
        BOOL ret = FALSE;

        push_context("working set: %s", test.what);
        ResetSystem();
        System.process_status = test.process_status;
        System.set_status = test.set_status;
        // No class has this value, so it still stands here if the library made no set call.
        System.set_class = ~0u;
        SetLastError(Untouched);
        switch (test.operation)
        {
        case 0: ret = Copy_EmptyWorkingSet(GetCurrentProcess()); break;
        case 1: ret = Copy_InitializeProcessForWsWatch(GetCurrentProcess()); break;
        case 2: ret = Copy_GetWsChanges(GetCurrentProcess(), watch, sizeof(watch)); break;
        case 3: ret = Copy_QueryWorkingSet(GetCurrentProcess(), buffer, sizeof(buffer)); break;
        case 4: ret = Copy_QueryWorkingSetEx(GetCurrentProcess(), buffer, sizeof(buffer)); break;
        }
        ok(ret == test.result, "returned %d\n", ret);
        CheckError(test.error, kelp_native_local_blocks());
        // Emptying is done in two steps: the quota limits are queried, then written back with both
        // working-set limits at all ones. The 0x11 pattern in the paged-pool limit proves that the
        // rest came from the query and not from a zeroed record.
        if (test.operation == 0)
        {
            /* both limits at all ones, the others as queried; no set after a failed query */
            ok(System.set_class == (test.process_status ? ~0u : static_cast<DWORD>(PsProcessQuotaLimits)), "set class %#lx\n",
               static_cast<unsigned long>(System.set_class));
            // Also true for the row whose set is denied, because SetProcess stores the limits
            // before it returns its status.
            if (!test.process_status)
                ok(System.limits.MinimumWorkingSetSize == ~static_cast<SIZE_T>(0) &&
                       System.limits.MaximumWorkingSetSize == ~static_cast<SIZE_T>(0) &&
                       System.limits.PagedPoolLimit == 0x1111111111111111ull,
                   "limits %s %s\n", kelp_dbgstr_longlong(System.limits.MinimumWorkingSetSize),
                   kelp_dbgstr_longlong(System.limits.MaximumWorkingSetSize));
        }
        if (test.operation == 1)
            ok(System.set_class == static_cast<DWORD>(PsProcessWorkingSetWatch), "set class %#lx\n", static_cast<unsigned long>(System.set_class));
        // The two query functions differ in the memory class they ask for, 1 and 4, and the script
        // records it whether or not the query succeeds.
        if (test.operation >= 3)
            ok(System.memory_class == (test.operation == 3 ? 1u : 4u), "memory class %lu\n",
               static_cast<unsigned long>(System.memory_class));
        pop_context();
    }
}

START_TEST(SystemQueries)
{
    // Checked before the tests, since several of them pass this page as an output buffer and
    // expect a fault.
    ok(ReadOnlyPage() != NULL, "no read-only page\n");
    TestDeviceDrivers();
    TestDriverNames();
    TestProcesses();
    TestPageFiles();
    TestFileNames();
    TestPerformance();
    TestMemoryCounters();
    TestWorkingSets();
    // Removes the hooks that the last ResetSystem installed, so a later test does not run against
    // them.
    ResetWorld();
}
