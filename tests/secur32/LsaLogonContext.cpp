/*
 * LsaLogonContext.cpp - the local security authority under load: a worker thread opens, uses and
 * closes untrusted logon-process connections, two at a time for 500 rounds, then once more; the
 * test waits for it with a time-out and reports where it stopped. It leaves nothing behind: every
 * connection it made is deregistered by the worker.
 */
#include <windows.h>
#include <ntsecapi.h>

#include "kelptest.h"
#include "logon_worker.h"

static_assert(sizeof(LogonString) == sizeof(LSA_STRING) && offsetof(LogonString, Buffer) == offsetof(LSA_STRING, Buffer),
              "LogonString is laid out as LSA_STRING");

static int32_t PlatformConnect(void **handle)
{
    HANDLE lsa = NULL;
    NTSTATUS status = LsaConnectUntrusted(&lsa);

    *handle = lsa;
    return status;
}

static int32_t PlatformLookup(void *handle, const LogonString *package, uint32_t *package_id)
{
    LSA_STRING name = { package->Length, package->MaximumLength, const_cast<PCHAR>(package->Buffer) };
    ULONG id = 0;
    NTSTATUS status = LsaLookupAuthenticationPackage(handle, &name, &id);

    *package_id = id;
    return status;
}

static int32_t PlatformDeregister(void *handle)
{
    return LsaDeregisterLogonProcess(handle);
}

static const LogonCalls PlatformCalls = { PlatformConnect, PlatformLookup, PlatformDeregister };

/* The worker thread; gives 1 when a call failed. */
static DWORD WINAPI Worker(void *)
{
    return LogonRounds(PlatformCalls);
}

START_TEST(LsaLogonContext)
{
    HANDLE thread;
    DWORD wait;

    thread = CreateThread(NULL, 0, Worker, NULL, 0, NULL);
    ok(thread != NULL, "CreateThread failed (%lu)\n", GetLastError());
    if (!thread) return;

    /* three minutes: a full pass takes seconds where the authority keeps answering */
    wait = WaitForSingleObject(thread, 180000);
    ok(wait == WAIT_OBJECT_0, "The LSA stopped answering in round %ld of %d\n", static_cast<long>(Round.load()),
       RoundLimit);

    /* after a time-out the worker still runs (it ends with the process): only Round is read then */
    if (wait == WAIT_OBJECT_0)
        ok(!FailedStep, "%s failed in round %ld with 0x%08lx\n", FailedStep ? FailedStep : "nothing",
           static_cast<long>(Round.load()), static_cast<unsigned long>(FailedStatus));

    CloseHandle(thread);
}
