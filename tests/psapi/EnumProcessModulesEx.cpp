/*
 * EnumProcessModulesEx.cpp - the platform's EnumProcessModulesEx, from psapi.dll and (where
 * present) kernel32.dll: its filters and arguments on this 64-bit process, and its lists of a
 * live 32-bit command interpreter for every filter.
 */
#include <string.h>
#include <windows.h>
#include <psapi.h>

#include "kelptest.h"
#include "kelptest_win.h"

// Sizes passed in and out are byte counts, not module counts. One signature serves both the psapi
// and the kernel32 export, so the same checks can run on either pointer.
typedef BOOL (WINAPI *EnumProcessModulesExFunc)(HANDLE process, HMODULE *modules, DWORD size, LPDWORD needed,
                                                DWORD filter);

/* ---- file-level state ---------------------------------------------------------------------- */

static HMODULE Baseline[256];     /* this process's list from EnumProcessModules */
// Counted in entries, while the API speaks in bytes: 5 modules are 40 needed bytes with 8-byte
// handles. It must be set, together with Baseline, before CheckList or TestFunction runs.
static DWORD BaselineCount;
static EnumProcessModulesExFunc pEnumProcessModulesEx;

/* One poll of a 32-bit process: the lists for the filters 0 to 3, their needed bytes, and
 * whether all four calls gave usable lists. */
struct snapshot
{
    // Indexed by filter first, then by module: lists[2] is the whole 64-bit list. Only the first
    // needed[filter] bytes of a list belong to the current poll; what follows can be left over
    // from an earlier one.
    HMODULE lists[4][256];
    // Bytes as the call reported them, which can be more than the 2048 that one list holds.
    // PollLists marks such a poll unusable, so later code may use these numbers as lengths within
    // the arrays.
    DWORD needed[4];
    DWORD usable;
};
static struct snapshot Snapshots[2];
// The two pointers are exchanged after a usable poll instead of copying the arrays. First is
// meaningful only while TestWow64Target's previous flag is TRUE.
static struct snapshot *First = &Snapshots[0];   /* the previous poll */
static struct snapshot *Second = &Snapshots[1];  /* the current poll */

// The low two bits decide here: 5 is 1 plus 4, and 0xfffffffd has every bit but the one worth 2,
// so both are expected to act like 1.
static const DWORD Only32[] = { 1, 5, 0xfffffffd };             /* select the 32-bit list */
// In each of these the bits worth 1 and 2 are both clear, however many higher bits there are to
// choose from.
static const DWORD Bad[] = { 4, 16, 8, 0x80000000 };            /* no selecting bit */

/* The 32-bit child and the job that ends whatever it started. */
struct child
{
    PROCESS_INFORMATION info;
    // NULL when no job could be made or the process could not be put in it; EndWow64Child then has
    // only the process itself to end.
    HANDLE job;
};

/* ---- this process --------------------------------------------------------------------------- */

static void CheckList(const char *name, EnumProcessModulesExFunc func, DWORD filter, DWORD expected_error, int line)
{
    // Compares one filter's answer with the baseline. The line argument goes only into the
    // messages, to tell the calls apart.
    HMODULE modules[256];
    DWORD needed = 0xdead, error, i;
    BOOL ret;

    // The fill pattern makes an entry that the function did not write show up as a mismatch,
    // instead of leaving stack contents to chance.
    for (i = 0; i < 256; i++) modules[i] = reinterpret_cast<HMODULE>(0x5555555555555555ull);
    SetLastError(0xdeadbeef);
    ret = func(GetCurrentProcess(), modules, sizeof(modules), &needed, filter);
    error = GetLastError();
    ok(ret, "%s filter %#lx (line %d): failed with %lu\n", name, filter, line, error);
    // An expected 0xdeadbeef means that the call must leave the last error alone.
    // ERROR_PARTIAL_COPY is expected beside a successful return, so the two are checked
    // separately.
    ok(error == expected_error, "%s filter %#lx (line %d): last error %lu, expected %lu\n", name, filter, line, error,
       expected_error);
    ok(needed == BaselineCount * sizeof(HMODULE), "%s filter %#lx (line %d): %lu bytes, expected %lu\n", name, filter,
       line, needed, static_cast<DWORD>(BaselineCount * sizeof(HMODULE)));
    // The entries are compared only when the size is right, so that a wrong size is reported once
    // and not again for each module.
    if (needed == BaselineCount * sizeof(HMODULE) && BaselineCount)
        for (i = 0; i < BaselineCount; i++)
            ok(modules[i] == Baseline[i], "%s filter %#lx (line %d): module %lu is %p, expected %p\n", name, filter,
               line, i, modules[i], Baseline[i]);
}

static void TestFunction(const char *name, EnumProcessModulesExFunc func)
{
    HMODULE modules[256];
    DWORD needed, error, i;
    BOOL ret;

    // Filters with the bit worth 2, and 0, must all give this process's full list. Those that also
    // have the bit worth 1 (3, 7, 0xffffffff) ask for a 32-bit list too, which a 64-bit process
    // lacks, hence the partial copy. The bit worth 4 changes nothing: 6 is checked like 2, and 7
    // like 3.
    CheckList(name, func, 0, 0xdeadbeef, 64);
    CheckList(name, func, 2, 0xdeadbeef, 65);
    CheckList(name, func, 3, ERROR_PARTIAL_COPY, 66);
    CheckList(name, func, 6, 0xdeadbeef, 69);
    CheckList(name, func, 7, ERROR_PARTIAL_COPY, 70);
    CheckList(name, func, 0xffffffff, ERROR_PARTIAL_COPY, 71);

    /* a 64-bit process has no 32-bit list: empty, and a partial copy */
    for (i = 0; i < sizeof(Only32) / sizeof(Only32[0]); i++)
    {
        needed = 0xdead;
        SetLastError(0xdeadbeef);
        ret = func(GetCurrentProcess(), modules, sizeof(modules), &needed, Only32[i]);
        error = GetLastError();
        ok(ret, "filter %#lx: failed with %lu\n", Only32[i], error);
        ok(needed == 0, "Wrong value for '%s', expected: 0 (%d), got: %d\n", "Needed", 0, static_cast<int>(needed));
        ok(error == ERROR_PARTIAL_COPY, "Wrong value for '%s', expected: 299 (%d), got: %d\n", "GetLastError()",
           static_cast<int>(ERROR_PARTIAL_COPY), static_cast<int>(error));
    }

    /* no selecting bit: refused before anything is written */
    for (i = 0; i < sizeof(Bad) / sizeof(Bad[0]); i++)
    {
        needed = 0xdead;
        SetLastError(0xdeadbeef);
        ret = func(GetCurrentProcess(), modules, sizeof(modules), &needed, Bad[i]);
        error = GetLastError();
        ok(!ret, "a filter of %#lx is accepted\n", Bad[i]);
        ok(error == ERROR_INVALID_PARAMETER, "Wrong value for '%s', expected: 87 (%d), got: %d\n", "GetLastError()",
           static_cast<int>(ERROR_INVALID_PARAMETER), static_cast<int>(error));
        ok(needed == 0xdead, "Wrong value for '%s', expected: 0xdead (%d), got: %d\n", "Needed", 0xdead,
           static_cast<int>(needed));
    }

    /* the needed bytes tell the whole list, whatever the buffer holds */
    needed = 0;
    SetLastError(0xdeadbeef);
    ret = func(GetCurrentProcess(), NULL, 0, &needed, 0);
    ok(ret, "failed with %lu\n", GetLastError());
    ok(needed == BaselineCount * sizeof(HMODULE),
       "Wrong value for '%s', expected: BaselineCount * sizeof(HMODULE) (%d), got: %d\n", "Needed",
       static_cast<int>(BaselineCount * sizeof(HMODULE)), static_cast<int>(needed));

    // Room for one handle only: the call must still succeed and report the bytes of the whole
    // list, which is how a caller learns what size to allocate.
    needed = 0;
    ret = func(GetCurrentProcess(), modules, sizeof(HMODULE), &needed, 0);
    ok(ret, "failed with %lu\n", GetLastError());
    ok(needed == BaselineCount * sizeof(HMODULE),
       "Wrong value for '%s', expected: BaselineCount * sizeof(HMODULE) (%d), got: %d\n", "Needed",
       static_cast<int>(BaselineCount * sizeof(HMODULE)), static_cast<int>(needed));

    /* the current-process pseudo handle spelt out */
    needed = 0;
    ret = func(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)), modules, sizeof(modules), &needed, 0);
    ok(ret, "failed with %lu\n", GetLastError());
    ok(needed == BaselineCount * sizeof(HMODULE),
       "Wrong value for '%s', expected: BaselineCount * sizeof(HMODULE) (%d), got: %d\n", "Needed",
       static_cast<int>(BaselineCount * sizeof(HMODULE)), static_cast<int>(needed));

    SetLastError(0xdeadbeef);
    ret = func(GetCurrentProcess(), modules, sizeof(modules), NULL, 0);
    error = GetLastError();
    ok(!ret, "a missing size is accepted\n");
    ok(error == ERROR_NOACCESS, "Wrong value for '%s', expected: 998 (%d), got: %d\n", "GetLastError()",
       static_cast<int>(ERROR_NOACCESS), static_cast<int>(error));

    SetLastError(0xdeadbeef);
    ret = func(NULL, modules, sizeof(modules), &needed, 0);
    error = GetLastError();
    ok(!ret, "a null handle is accepted\n");
    ok(error == ERROR_INVALID_HANDLE, "Wrong value for '%s', expected: 6 (%d), got: %d\n", "GetLastError()",
       static_cast<int>(ERROR_INVALID_HANDLE), static_cast<int>(error));
}

/* ---- a 32-bit process ----------------------------------------------------------------------- */

/* The job kills the interpreter and its ping when it is closed, so that nothing outlives the
 * test even when the child is not ended one by one. */
static HANDLE CreateKillJob(void)
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    HANDLE job = CreateJobObjectW(NULL, NULL);

    // Every failure in here ends as NULL, which the caller accepts: the child then runs without a
    // job.
    if (!job) return NULL;
    memset(&limits, 0, sizeof(limits));
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)))
    {
        CloseHandle(job);
        return NULL;
    }
    return job;
}

static void EndWow64Child(struct child *child)
{
    // The interpreter is ended first and given up to 5 s to go. Closing the job handle, the only
    // one there is, then kills whatever else is still in the job, such as the ping. The final
    // clearing leaves no closed handle value behind in the structure.
    TerminateProcess(child->info.hProcess, 0);
    WaitForSingleObject(child->info.hProcess, 5000);
    CloseHandle(child->info.hThread);
    CloseHandle(child->info.hProcess);
    if (child->job) CloseHandle(child->job);
    memset(child, 0, sizeof(*child));
}

/* Starts the 32-bit command interpreter, which prints "ready" and then waits about 30 s. */
static BOOL StartWow64Child(struct child *child)
{
    // The leading quote closes the one opened before the directory. There is no space before the
    // ampersand, and the ping's output goes to nul, so the first five bytes in the pipe are
    // exactly "ready".
    static const char arguments[] = "\" /c echo ready& ping -n 30 127.0.0.1 > nul";
    SECURITY_ATTRIBUTES inherit = { sizeof(inherit), NULL, TRUE };
    char directory[MAX_PATH], command[MAX_PATH + 64], ready[5];
    STARTUPINFOA startup;
    HANDLE read_end, write_end;
    DWORD got = 0, start;
    UINT length;

    memset(child, 0, sizeof(*child));
    length = GetSystemWow64DirectoryA(directory, MAX_PATH);
    if (!length || length >= MAX_PATH)
    {
        skip("no 32-bit programs here\n");
        return FALSE;
    }
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
    {
        skip("no pipe (%lu)\n", GetLastError());
        return FALSE;
    }
    // The security attributes made both ends inheritable, but the child needs only the write end.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    /* the directory and the program name quoted as one */
    strcpy(command, "\"");
    // The longest result fits: 1 quote, at most 259 characters of directory, 8 for the program
    // name, 43 of arguments and the terminator make 312, and the buffer has 324.
    strcat(command, directory);
    strcat(command, "\\cmd.exe");
    strcat(command, arguments);
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;

    /* started suspended so that it is in the job before it can start anything itself */
    child->job = CreateKillJob();
    // The suspended start depends on the job, because the thread is resumed only in the branch
    // that has one. Handle inheritance must be on for the child to get the pipe.
    if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, child->job ? CREATE_SUSPENDED : 0, NULL, NULL, &startup,
                        &child->info))
    {
        skip("the 32-bit process did not start (%lu)\n", GetLastError());
        CloseHandle(read_end);
        CloseHandle(write_end);
        if (child->job) CloseHandle(child->job);
        child->job = NULL;
        return FALSE;
    }
    // With our copy of the write end closed, the pipe breaks once the child's side is gone. The
    // peek below then fails and ends the wait early.
    CloseHandle(write_end);
    if (child->job)
    {
        if (!AssignProcessToJobObject(child->job, child->info.hProcess))
        {
            trace("the 32-bit process is in no job (%lu)\n", GetLastError());
            CloseHandle(child->job);
            child->job = NULL;
        }
        // Also reached when the assignment failed and the job was dropped; without it the child
        // would stay suspended and never signal.
        ResumeThread(child->info.hThread);
    }

    /* the signal, within 30 s */
    start = GetTickCount();
    // The unsigned subtraction gives the right elapsed time even if the tick count wraps to zero
    // during the wait.
    while (got < sizeof(ready) && GetTickCount() - start < 30000)
    {
        DWORD available = 0, read = 0;
        // Peeking first keeps ReadFile from blocking on an empty pipe, which would defeat the time
        // limit.
        if (!PeekNamedPipe(read_end, NULL, 0, NULL, &available, NULL)) break;
        if (available)
        {
            // The signal may come in pieces: after 3 bytes, at most 2 more are read, so the 5-byte
            // buffer cannot overflow.
            DWORD missing = sizeof(ready) - got;
            if (!ReadFile(read_end, ready + got, available < missing ? available : missing, &read, NULL)) break;
            got += read;
        }
        if (!read) Sleep(50);
    }
    CloseHandle(read_end);

    if (got == sizeof(ready) && !memcmp(ready, "ready", sizeof(ready))) return TRUE;
    skip("the 32-bit process did not signal in time\n");
    // The child is ended here, so a caller has something to clean up only after TRUE.
    EndWow64Child(child);
    return FALSE;
}

/* One poll into the current snapshot: usable when all four calls succeed with lists that fit. */
static DWORD PollLists(EnumProcessModulesExFunc func, HANDLE process, DWORD *error)
{
    DWORD filter, usable = 1;

    // A failure does not stop the loop; the remaining filters are still asked, and error keeps the
    // code of the last call that failed.
    for (filter = 0; filter < 4; filter++)
    {
        Second->needed[filter] = 0;
        if (!func(process, Second->lists[filter], sizeof(Second->lists[filter]), &Second->needed[filter], filter))
        {
            *error = GetLastError();
            usable = 0;
        }
        else if (Second->needed[filter] > sizeof(Second->lists[filter]) || Second->needed[filter] % sizeof(HMODULE))
            usable = 0;
    }
    return Second->usable = usable;
}

/* Two usable polls in a row with the same sizes and the same 32-bit and 64-bit lists. */
static BOOL SameLists(void)
{
    // Comparing the sizes first matters: once they are equal, Second's byte counts are valid
    // lengths for First's lists too.
    return !memcmp(First->needed, Second->needed, sizeof(First->needed)) &&
           !memcmp(First->lists[1], Second->lists[1], Second->needed[1]) &&
           !memcmp(First->lists[2], Second->lists[2], Second->needed[2]);
}

static void CheckSettledLists(const char *name)
{
    // Second is the poll that matched, since the pointers are not exchanged when the lists settle.
    const struct snapshot *lists = Second;
    DWORD bytes32 = lists->needed[1], bytes64 = lists->needed[2], bytes = lists->needed[0], all = lists->needed[3], i;

    ok(bytes32 >= 4 * sizeof(HMODULE), "%s: %lu 32-bit modules\n", name, static_cast<DWORD>(bytes32 / sizeof(HMODULE)));
    ok(bytes64 > 0, "%s: no 64-bit modules\n", name);
    // Handles are 8 bytes wide here even for 32-bit modules, but their addresses must lie below 4
    // GB.
    for (i = 0; i < bytes32 / sizeof(HMODULE); i++)
        ok(reinterpret_cast<ULONG_PTR>(lists->lists[1][i]) <= 0xffffffff, "%s: 32-bit module %lu is %p\n", name, i,
           lists->lists[1][i]);

    // The default list is the 32-bit executable followed by the 64-bit modules: 5 of those make 40
    // bytes, so 48 are expected, and the comparison starts one entry in.
    ok(bytes == bytes64 + sizeof(HMODULE), "%s: the default list has %lu bytes, the 64-bit one %lu\n", name, bytes,
       bytes64);
    if (bytes == bytes64 + sizeof(HMODULE))
    {
        ok(lists->lists[0][0] == lists->lists[1][0], "%s: the default list starts with %p, not the executable %p\n",
           name, lists->lists[0][0], lists->lists[1][0]);
        ok(!memcmp(lists->lists[0] + 1, lists->lists[2], bytes64),
           "%s: the 64-bit list is not the default one without the executable\n", name);
    }

    ok(all == bytes32 + bytes64, "%s: both lists have %lu bytes, expected %lu\n", name, all, bytes32 + bytes64);
    if (all == bytes32 + bytes64)
    {
        ok(!memcmp(lists->lists[3], lists->lists[1], bytes32), "%s: both lists do not start with the 32-bit one\n",
           name);
        // The offset is in entries: with 80 bytes of 32-bit modules, the 64-bit part starts at
        // entry 10.
        ok(!memcmp(lists->lists[3] + bytes32 / sizeof(HMODULE), lists->lists[2], bytes64),
           "%s: both lists do not end with the 64-bit one\n", name);
    }
}

static void TestWow64Target(const char *name, EnumProcessModulesExFunc func)
{
    struct child child;
    // Starting with previous FALSE keeps snapshots left by an earlier run of this function from
    // being compared with the new child's.
    BOOL wow64 = FALSE, previous = FALSE, settled = FALSE;
    DWORD error = 0, start, usable = 0;

    if (!StartWow64Child(&child)) return;
    if (!IsWow64Process(child.info.hProcess, &wow64) || !wow64)
    {
        skip("the process is not a 32-bit one\n");
        EndWow64Child(&child);
        return;
    }

    /* the child loads its modules while we look: judge the lists once two polls agree */
    start = GetTickCount();
    for (;;)
    {
        usable = PollLists(func, child.info.hProcess, &error);
        if (!usable)
            previous = FALSE;
        else if (previous && SameLists())
        {
            settled = TRUE;
            break;
        }
        else
        {
            struct snapshot *swap = First;
            First = Second;
            Second = swap;
            previous = TRUE;
        }
        // Tested after a poll, so there is at least one. The limit of 20 s is below the roughly 30
        // s that the child stays alive.
        if (GetTickCount() - start >= 20000) break;
        Sleep(100);
    }

    ok(usable, "%s: a list of the 32-bit process was not given (last error %lu)\n", name, error);
    // An unusable last poll has already failed the check above, so it is not reported a second
    // time as unsettled.
    ok(settled || !usable, "%s: the lists of the process did not settle\n", name);
    if (settled) CheckSettledLists(name);

    EndWow64Child(&child);
}

START_TEST(EnumProcessModulesEx)
{
    HMODULE psapi = LoadLibraryW(L"psapi.dll");
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    EnumProcessModulesExFunc pK32EnumProcessModulesEx;
    BOOL expected;
    DWORD needed = 0;

    // A missing export is a failure only where this holds; elsewhere the test is just skipped.
    expected = is_vantrel() && kelptest_get_proc<FARPROC>(kernel32, "K32EnumProcessModules");
    pEnumProcessModulesEx = kelptest_get_proc<EnumProcessModulesExFunc>(psapi, "EnumProcessModulesEx");
    pK32EnumProcessModulesEx = kelptest_get_proc<EnumProcessModulesExFunc>(kernel32, "K32EnumProcessModulesEx");
    if (!pEnumProcessModulesEx)
    {
        ok(!expected, "EnumProcessModulesEx is not exported\n");
        skip("EnumProcessModulesEx is not exported\n");
        if (psapi) FreeLibrary(psapi);
        return;
    }

    // The baseline is taken after psapi.dll is loaded, so that the library is in it; a module
    // loaded between here and the checks would make the lists differ.
    ok(EnumProcessModules(GetCurrentProcess(), Baseline, sizeof(Baseline), &needed), "EnumProcessModules failed\n");
    BaselineCount = needed / sizeof(HMODULE);
    // More than 256 modules would mean that Baseline holds only part of the list, so nothing is
    // compared with it then.
    ok(BaselineCount >= 3 && BaselineCount <= 256, "%lu modules\n", BaselineCount);
    if (BaselineCount >= 3 && BaselineCount <= 256)
    {
        TestFunction("psapi", pEnumProcessModulesEx);
        if (pK32EnumProcessModulesEx)
        {
            TestFunction("kernel32", pK32EnumProcessModulesEx);
            TestWow64Target("psapi", pEnumProcessModulesEx);
            TestWow64Target("kernel32", pK32EnumProcessModulesEx);
        }
        else
        {
            ok(!expected, "K32EnumProcessModulesEx is not exported\n");
            skip("K32EnumProcessModulesEx is not exported\n");
            TestWow64Target("psapi", pEnumProcessModulesEx);
        }
    }
    // Released last, because the function pointer taken from the library is used until here. The
    // kernel32 handle came without a reference and is not released.
    FreeLibrary(psapi);
}
