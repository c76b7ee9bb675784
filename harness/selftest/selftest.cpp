/*
 * selftest.cpp - the harness tested with itself: outcomes, counters, blocks, contexts, child
 * processes and threads. checks/selftest.py runs these tests and compares their whole output
 * and exit status with what the harness must print; a line marked with an @name comment is
 * referred to by that name there.
 */
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#ifndef _WIN32
#include <pthread.h>
#include <unistd.h>
#endif

#include "kelptest.h"
#include "kelptest_guard.h"

/* ---- threads and child processes (the only platform-specific part) ------------------------- */

#ifdef _WIN32
typedef HANDLE thread_handle;

static thread_handle start_thread(void (*proc)(void))
{
    return CreateThread(NULL, 0, (LPTHREAD_START_ROUTINE)(void *)proc, NULL, 0, NULL);
}

static void join_thread(thread_handle thread)
{
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

/* Starts this program again with the arguments "child_exit <how>"; gives the process handle.
 * The child writes to our standard handles (as a forked one does natively), so that its own
 * lines are part of our output: a pipe reaches it only through inheritance. */
static void *start_child(const char *how)
{
    char **argv, cmdline[MAX_PATH + 64];
    STARTUPINFOA si = { sizeof(si) };
    PROCESS_INFORMATION pi;

    kelptest_get_mainargs(&argv);
    wsprintfA(cmdline, "\"%s\" child_exit %s", argv[0], how);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    if (!CreateProcessA(NULL, cmdline, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) return NULL;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

static void close_child(void *process) { CloseHandle(process); }
#else
typedef pthread_t thread_handle;

static void *thread_trampoline(void *proc)
{
    reinterpret_cast<void (*)(void)>(proc)();
    return nullptr;
}

static thread_handle start_thread(void (*proc)(void))
{
    pthread_t thread;
    pthread_create(&thread, nullptr, thread_trampoline, reinterpret_cast<void *>(proc));
    return thread;
}

static void join_thread(thread_handle thread) { pthread_join(thread, nullptr); }

static void *start_child(const char *how)
{
    char **argv;
    kelptest_get_mainargs(&argv);
    pid_t pid = fork();
    if (!pid)
    {
        execl(argv[0], argv[0], "child_exit", how, static_cast<char *>(nullptr));
        _exit(127);
    }
    return reinterpret_cast<void *>(static_cast<intptr_t>(pid));
}

static void close_child(void *) {}
#endif

/* ---- summary line and exit status ---------------------------------------------------------- */

START_TEST(empty)
{
}

START_TEST(one_failure)
{
    ok(1 + 1 == 3, "expected %d, got %d\n", 3, 1 + 1); /* @one_failure */
}

START_TEST(many_failures)
{
    int i;
    for (i = 0; i < 300; i++)
        ok(0, "failure %d\n", i); /* @many_failures */
}

/* Selected by name reduction: nstc.c, dir/nstc.c, dir\sub\nstc. */
START_TEST(nstc)
{
}

/* The registry is sorted in byte order and ends with the null entry. */
START_TEST(Registry)
{
    const struct kelptest_testentry *test;
    int count = 0;

    ok(!strcmp(kelptest_testlist->name, "Registry"), "first test is %s\n", kelptest_testlist->name);
    for (test = kelptest_testlist; test->name; test++, count++)
    {
        ok(test->func != NULL, "test %s has no function\n", test->name);
        if (test != kelptest_testlist)
            ok(strcmp(test[-1].name, test->name) < 0, "%s listed before %s\n", test[-1].name, test->name);
    }
    ok(test->func == NULL, "end entry has a function\n");
    ok(count == 26, "%d tests registered\n", count);
}

/* ---- outcomes ------------------------------------------------------------------------------ */

START_TEST(passes)
{
    ok(1, "never printed\n"); /* @passes_first */
    push_context("outer");
    push_context("inner %d", 2);
    ok(2 > 1, "never printed either\n"); /* @passes_context */
    ok(0, "in two contexts\n"); /* @passes_fail */
    pop_context();
    pop_context();
}

START_TEST(todo)
{
    todo_if(0)
    {
        ok(0, "false block, failing\n"); /* @todo_a */
        ok(1, "false block, passing\n");
    }
    todo_if(1)
    {
        ok(0, "true block, failing\n"); /* @todo_c */
        ok(1, "true block, passing\n"); /* @todo_d */
        todo_if(0)
        {
            ok(0, "false block inside a true one\n"); /* @todo_e */
        }
    }
    ok(0, "after the blocks\n"); /* @todo_f */
}

START_TEST(platforms)
{
    todo_vantrel
        ok(0, "todo on vantrel\n"); /* @platforms_vantrel */
    todo_kelp
        ok(0, "todo on kelp\n"); /* @platforms_kelp */
    ok(0 || broken(1), "broken accepted on windows only\n"); /* @platforms_broken */
    win_skip("no such export\n"); /* @platforms_win_skip */
    todo_kelp
        win_skip("no such class\n"); /* @platforms_win_skip_todo */
}

START_TEST(nocount)
{
    nocount_if(1)
    {
        ok(1, "pass, neither counted nor reported\n");
        ok(0, "failure under flag 1\n"); /* @nocount_1 */
    }
    nocount_if(2)
    {
        ok(0, "failure under flag 2\n"); /* @nocount_2 */
        ok(1, "pass under flag 2\n"); /* @nocount_2_pass */
        nocount_if(1)
        {
            ok(0, "failure under flags 2 and 1\n"); /* @nocount_21 */
            ok(1, "pass under flags 2 and 1\n");
        }
        todo_if(1)
        {
            ok(1, "unexpected pass under flag 2\n"); /* @nocount_2_todo */
        }
    }
    ok(1, "counted again\n"); /* @nocount_after */
}

START_TEST(contexts)
{
    char long_context[201];
    int i;

    for (i = 1; i <= 9; i++) push_context("c%d", i);
    ok(0, "nine pushed\n"); /* @contexts_nine */
    pop_context();
    ok(0, "ninth popped\n"); /* @contexts_ninth_popped */
    pop_context();
    ok(0, "eighth popped\n"); /* @contexts_eighth_popped */
    for (i = 1; i <= 7; i++) pop_context();
    pop_context(); /* one more than pushed: stays at 0 */

    memset(long_context, 'x', 200);
    long_context[200] = 0;
    push_context("%s", long_context);
    ok(0, "long context\n"); /* @contexts_long */
    pop_context();
    ok(0, "no context\n"); /* @contexts_none */
}

START_TEST(skip_trace)
{
    push_context("ctx");
    skip("not here: %s\n", "reason"); /* @skip_trace_skip */
    trace("tracing %d\n", 7); /* @skip_trace_trace */
    pop_context();
    kelptest_print_lock();
    kelptest_printf("locked print %d\n", 1);
    kelptest_print_unlock();
}

/* ---- child processes ----------------------------------------------------------------------- */

/* The child: "child_exit <how>" ends with the exit code how, or with a fault for "fault". */
START_TEST(child_exit)
{
    char **argv;
    int argc = kelptest_get_mainargs(&argv);

    if (argc < 3) return;
    if (!strcmp(argv[2], "fault"))
    {
        volatile int *volatile target = NULL;
        *target = 1;
    }
    exit(atoi(argv[2]));
}

START_TEST(child)
{
    static const char *const hows[] = { "0", "3", "fault" };
    unsigned i;

    for (i = 0; i < sizeof(hows) / sizeof(hows[0]); i++)
    {
        void *process = start_child(hows[i]);
        ok(process != NULL, "child %s not started\n", hows[i]);
        if (!process) continue;
        wait_child_process(process);
        close_child(process);
    }
    /* a handle that cannot be waited for counts as one failure */
    wait_child_process(NULL);
}

/* ---- crashes ------------------------------------------------------------------------------- */

/* Each of these ends its process with an exception that nothing handles (natively a fatal
 * signal): the harness reports it at the dying thread's last location, with the summary so far,
 * and the process still ends of it. */

static void write_fault(void)
{
    volatile int *volatile target = NULL;
    *target = 1;
}

static void guarded_write_fault(void *)
{
    write_fault();
}

START_TEST(crash_fault)
{
    DWORD code = 0;

    ok(1, "passes\n");
    /* a guarded block still handles its fault before anything else sees it */
    ok(kelptest_guard(guarded_write_fault, NULL, NULL, NULL, &code) == 1 && code == STATUS_ACCESS_VIOLATION,
       "guarded fault not handled: 0x%08lx\n", (unsigned long)code);
    ok(0, "before the fault\n"); /* @crash_fault_failed */
    /* the print lock is the dying thread's own: the report takes it again */
    kelptest_print_lock();
    ok(1, "the last location\n"); /* @crash_fault_last */
    write_fault();
}

/* A location longer than the buffer that the report is put together in. */
START_TEST(crash_location)
{
    static char path[320];
    memcpy(path, "dir/", 4);
    memset(path + 4, 'x', 300);
    memcpy(path + 304, ".c", 3);
    kelptest_set_location(path, 12345);
    write_fault();
}

/* An address that no module holds, reached from a second thread. */
static void jump_nowhere(void)
{
    void (*volatile nowhere)(void) = reinterpret_cast<void (*)(void)>(static_cast<ULONG_PTR>(0x100));
    ok(1, "in the second thread\n"); /* @crash_thread_last */
    nowhere();
}

START_TEST(crash_thread)
{
    ok(1, "in the main thread\n");
    /* held by another thread, the print lock is waited for a bounded time */
    kelptest_print_lock();
    join_thread(start_thread(jump_nowhere));
}

/* A message whose argument faults while it is written: the report's prefix is out already. */
START_TEST(crash_message)
{
    const char *volatile unreadable = reinterpret_cast<const char *>(static_cast<ULONG_PTR>(1));
    ok(0, "%s\n", unreadable); /* @crash_message */
}

START_TEST(crash_abort)
{
    ok(1, "the last location\n"); /* @crash_abort_last */
    abort();
}

/* What an export that is only a placeholder does. */
START_TEST(crash_raise)
{
    ok(1, "the last location\n"); /* @crash_raise_last */
    RaiseException(0xe0000101, EXCEPTION_NONCONTINUABLE, 0, NULL);
}

/* A runaway recursion: each level hands its frame to the next, so no level can be folded into a
 * loop. The crash is then handled on a stack that is used up. */
static volatile int overflow_limit = -1;

static int overflow(volatile char *outer, int depth)
{
    volatile char frame[512];
    frame[0] = outer ? outer[0] : 0;
    if (depth == overflow_limit) return frame[0];
    return overflow(frame, depth + 1) + frame[1];
}

static void guarded_nothing(void *)
{
}

START_TEST(crash_overflow)
{
    /* the guarded blocks' own handlers, which see the fault first, must not need the stack either */
    ok(kelptest_guard(guarded_nothing, NULL, NULL, NULL, NULL) == 0, "guarded block\n"); /* @crash_overflow_last */
    overflow(NULL, 0);
}

static void overflow_in_thread(void)
{
    ok(1, "in the second thread\n"); /* @crash_overflow_thread_last */
    overflow(NULL, 0);
}

START_TEST(crash_overflow_thread)
{
    join_thread(start_thread(overflow_in_thread));
}

/* ---- threads ------------------------------------------------------------------------------- */

/* The first check of a new thread creates its record; the last error must survive that. */
static void last_error_thread(void)
{
    SetLastError(0xdead);
    ok(GetLastError() == 0xdead, "last error %lu\n", (unsigned long)GetLastError());
}

START_TEST(last_error)
{
    join_thread(start_thread(last_error_thread));
    SetLastError(1234);
    ok(GetLastError() == 1234, "last error %lu\n", (unsigned long)GetLastError());
    /* printing a report leaves it alone too */
    todo_if(1)
        ok(0, "printed\n"); /* @last_error_printed */
    ok(GetLastError() == 1234, "last error %lu after a report\n", (unsigned long)GetLastError());
}

enum { STRESS_THREADS = 8, STRESS_CHECKS = 20000 };

static void stress_thread(void)
{
    int i;
    for (i = 0; i < STRESS_CHECKS; i++) ok(1, "pass\n");
}

START_TEST(stress)
{
    thread_handle threads[STRESS_THREADS];
    int i;

    for (i = 0; i < STRESS_THREADS; i++) threads[i] = start_thread(stress_thread);
    for (i = 0; i < STRESS_THREADS; i++) join_thread(threads[i]);
    ok(kelptest_get_successes() == STRESS_THREADS * STRESS_CHECKS, "%d successes\n", kelptest_get_successes());
}
