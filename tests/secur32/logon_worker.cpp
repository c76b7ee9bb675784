/*
 * logon_worker.cpp - the round sequence of the LSA logon context test.
 */
#include "logon_worker.h"

static const char PackageText[] = "MICROSOFT_AUTHENTICATION_PACKAGE_V1_0";
const LogonString LogonPackageName = { sizeof(PackageText) - 1, sizeof(PackageText), PackageText };

std::atomic<int32_t> Round;
int32_t FailedStatus;
const char *FailedStep;

/* Keeps the first failure only: a clean-up call that fails after it does not hide it. */
static bool Succeeded(int32_t status, const char *step)
{
    if (!status) return true;
    if (!FailedStep)
    {
        FailedStatus = status;
        FailedStep = step;
    }
    return false;
}

/* A handle is held only once its connect succeeded; what a failed call wrote is dropped. */
static bool Connect(const LogonCalls &calls, void **held)
{
    void *handle = nullptr;

    if (!Succeeded(calls.connect(&handle), "LsaConnectUntrusted")) return false;
    *held = handle;
    return true;
}

static bool Lookup(const LogonCalls &calls, void *handle)
{
    uint32_t package_id = 0;

    return Succeeded(calls.lookup(handle, &LogonPackageName, &package_id), "LsaLookupAuthenticationPackage");
}

/* The handle is let go before the call: a failed deregistration is not tried again. */
static bool Deregister(const LogonCalls &calls, void **held)
{
    void *handle = *held;

    *held = nullptr;
    return Succeeded(calls.deregister(handle), "LsaDeregisterLogonProcess");
}

uint32_t LogonRounds(const LogonCalls &calls)
{
    void *first = nullptr, *second = nullptr;
    bool failed = false;

    Round = 0;
    FailedStatus = 0;
    FailedStep = nullptr;

    while (!failed && Round.load() < RoundLimit)
    {
        failed = !Connect(calls, &first) || !Connect(calls, &second) || !Lookup(calls, first) ||
                 !Lookup(calls, second) || !Deregister(calls, &first) || !Deregister(calls, &second);
        if (!failed) Round++;
    }
    if (!failed) failed = !Connect(calls, &first) || !Lookup(calls, first);

    /* the last connection, or what a failure left held */
    if (first && !Deregister(calls, &first)) failed = true;
    if (second && !Deregister(calls, &second)) failed = true;
    return failed ? 1 : 0;
}
