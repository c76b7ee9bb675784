/*
 * nstc_guard.cpp - a guarded phase of the namespace tree control test (see nstc_guard.h).
 */
#include "kelptest.h"
#include "kelptest_guard.h"
#include "nstc_guard.h"

bool nstc_run_guarded(void (*body)(void *arg), void *arg, uint32_t *code)
{
    struct kelptest_thread_data *thread = kelptest_get_thread_data();
    const unsigned int todo = thread->todo_bits, nocount = thread->nocount_bits, contexts = thread->context_depth;
    const int pending = thread->block_pending;
    DWORD raised = 0;

    *code = 0;
    /* every exception: the platform handles its own ones before they reach the guard */
    if (!kelptest_guard(body, arg, nullptr, nullptr, &raised)) return false;
    thread->todo_bits = todo;
    thread->nocount_bits = nocount;
    thread->context_depth = contexts;
    thread->block_pending = pending;
    *code = raised;
    return true;
}
