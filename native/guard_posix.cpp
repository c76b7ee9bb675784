/*
 * guard_posix.cpp - guarded blocks for the native build.
 *
 * A fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE) or a RaiseException inside a guarded body is shown
 * to the filters of the active guards, innermost first, as an exception record with the code of
 * the platform's exception. Handling it jumps back to the guard. Continuing execution is honoured
 * for raised exceptions that are continuable; a fault cannot be repaired here, so continuing one
 * counts as a search. With no guard willing, the fault goes to the handler that the signal had
 * before the guards' (the harness's report of a crash), and the process ends as the platform's
 * would.
 */
#include <setjmp.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include "kelptest_guard.h"
#include "native_layer.h"

namespace {

struct guard_state
{
    sigjmp_buf env;
    kelptest_guard_filter filter;
    void *context;
    DWORD code;
    guard_state *outer;
};

thread_local guard_state *innermost;

const int fault_signals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE };
struct sigaction before_guards[sizeof(fault_signals) / sizeof(fault_signals[0])];

/* Offers the exception to the guards; returns only when a filter continued execution. */
bool dispatch(EXCEPTION_RECORD *record, bool can_continue)
{
    CONTEXT context = { nullptr };
    EXCEPTION_POINTERS pointers = { record, &context };

    for (guard_state *guard = innermost; guard; guard = guard->outer)
    {
        LONG verdict = guard->filter ? guard->filter(&pointers, guard->context) : EXCEPTION_EXECUTE_HANDLER;
        if (verdict == EXCEPTION_EXECUTE_HANDLER)
        {
            guard->code = record->ExceptionCode;
            innermost = guard->outer;
            siglongjmp(guard->env, 1);
        }
        if (verdict == EXCEPTION_CONTINUE_EXECUTION && can_continue) return true;
    }
    return false;
}

/* A fault that no guard took: the handler from before the guards has it, then the default. */
void pass_on(int signal, siginfo_t *info, void *context)
{
    for (size_t i = 0; i < sizeof(fault_signals) / sizeof(fault_signals[0]); i++)
    {
        const struct sigaction &before = before_guards[i];
        if (fault_signals[i] != signal) continue;
        if (before.sa_flags & SA_SIGINFO)
            before.sa_sigaction(signal, info, context);
        else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN)
            before.sa_handler(signal);
    }
    /* the default action ends the process when the fault repeats */
    ::signal(signal, SIG_DFL);
}

void on_fault(int signal, siginfo_t *info, void *context)
{
    EXCEPTION_RECORD record;
    memset(&record, 0, sizeof(record));
    record.ExceptionCode = kelp_native_signal_status(signal);
    record.ExceptionAddress = info->si_addr;
    record.NumberParameters = 2;
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
    dispatch(&record, false);
    pass_on(signal, info, context);
}

void install_handlers()
{
    static bool installed;
    struct sigaction action;

    if (installed) return;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = on_fault;
    /* on the thread's alternate stack, as the handler from before the guards: a runaway
     * recursion leaves no room on its own */
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof(fault_signals) / sizeof(fault_signals[0]); i++)
        sigaction(fault_signals[i], &action, &before_guards[i]);
    installed = true;
}

}

extern "C" int kelptest_guard(void (*body)(void *arg), void *arg, kelptest_guard_filter filter, void *context, DWORD *code)
{
    guard_state guard;

    install_handlers();
    guard.filter = filter;
    guard.context = context;
    guard.code = 0;
    guard.outer = innermost;
    if (sigsetjmp(guard.env, 1))
    {
        if (code) *code = guard.code;
        return 1;
    }
    innermost = &guard;
    body(arg);
    innermost = guard.outer;
    return 0;
}

extern "C" void RaiseException(DWORD code, DWORD flags, DWORD count, const ULONG_PTR *arguments)
{
    EXCEPTION_RECORD record;
    memset(&record, 0, sizeof(record));
    record.ExceptionCode = code;
    record.ExceptionFlags = flags & EXCEPTION_NONCONTINUABLE;
    record.ExceptionAddress = __builtin_return_address(0);
    if (count > EXCEPTION_MAXIMUM_PARAMETERS) count = EXCEPTION_MAXIMUM_PARAMETERS;
    record.NumberParameters = count;
    if (arguments) memcpy(record.ExceptionInformation, arguments, count * sizeof(ULONG_PTR));
    if (dispatch(&record, !(flags & EXCEPTION_NONCONTINUABLE))) return;
    abort(); /* unhandled */
}
