/*
 * schannel_run.cpp - the guarded case loop of the Schannel server certificate test.
 */
#include "kelptest_guard.h"
#include "schannel_run.h"

/* one guarded handshake */
struct GuardedHandshake
{
    HandshakeFunction handshake;
    const SchannelCase *test;
    HandshakeResult result;
};

static void HandshakeBody(void *arg)
{
    GuardedHandshake *run = static_cast<GuardedHandshake *>(arg);

    run->result = run->handshake(*run->test);
}

size_t RunCases(HandshakeFunction handshake, CaseCheck check, uint32_t *code)
{
    *code = 0;
    for (size_t i = 0; i < CaseCount; i++)
    {
        GuardedHandshake run = { handshake, &TestCases[i], { 0, 0, 0 } };
        DWORD exception = 0;

        /* every exception: the package handles its own ones before they reach the guard */
        if (kelptest_guard(HandshakeBody, &run, nullptr, nullptr, &exception))
        {
            *code = exception;
            return i;
        }
        check(TestCases[i], run.result);
    }
    return CaseCount;
}
