/*
 * kelptest_guard.h - guarded blocks: run code under a structured-exception guard.
 *
 * kelptest_guard runs body(arg) with a frame-based exception handler attached to the guard's own
 * stack frame (through the unwind data, never a vectored handler, so exceptions that platform code
 * raises and handles itself never reach it). For an exception raised inside the body, the filter
 * sees the exception's record and context and gives one of three verdicts:
 *   EXCEPTION_EXECUTE_HANDLER     unwind back to the guard, which returns 1 and stores the code;
 *   EXCEPTION_CONTINUE_EXECUTION  resume where the exception was raised (for a continuable
 *                                 exception whose record or context the filter repaired);
 *   EXCEPTION_CONTINUE_SEARCH     pass the exception on to the handlers further out.
 * A null filter handles every exception. The guard returns 0 when the body returned normally.
 *
 * Unwinding back to the guard skips destructors and any other clean-up of the frames in between:
 * a body must not hold objects with destructors, locks or allocations that only it would release.
 */
#ifndef KELPTEST_GUARD_H
#define KELPTEST_GUARD_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef LONG (*kelptest_guard_filter)(EXCEPTION_POINTERS *pointers, void *context);

int kelptest_guard(void (*body)(void *arg), void *arg, kelptest_guard_filter filter, void *context, DWORD *code);

#ifdef __cplusplus
}
#endif

#endif /* KELPTEST_GUARD_H */
