/*
 * native_logon.cpp - the round sequence of the LSA logon context test against counting fakes of
 * the three LSA calls: a full pass, call by call, and a failure of each call in the first and the
 * last round, of the final connection and lookup, and of the last deregistration.
 */
#include <string.h>
#include <vector>

#include "kelptest.h"
#include "logon_worker.h"

/* ---- the fake authority: handle k is &Handles[k], in connection order --------------------- */

enum CallKind { NoCall, ConnectCall, LookupCall, DeregisterCall };

struct FakeHandle
{
    bool connected;   /* its connect succeeded */
    int deregistered; /* deregistration calls it received */
};

/* One call as the fake saw it: its kind and the handle it got (-1: none of ours). */
struct LoggedCall
{
    CallKind kind;
    int handle;
};

static FakeHandle Handles[1100];
static std::vector<LoggedCall> Calls;          /* every call, in order */
static int Connects, Lookups, Deregistrations; /* calls of each kind so far */
static int BadCalls;                           /* calls on a handle that is not connected, or with a wrong name */
static CallKind FaultKind;                     /* the call that fails: the FaultIndex-th of its kind */
static int FaultIndex;
static int32_t FaultStatus;

/* what a failed connect leaves in its output: never a handle of ours */
static void *const Junk = reinterpret_cast<void *>(static_cast<uintptr_t>(0xbadc0de0u));

static void ResetFakes(CallKind kind, int index, int32_t status)
{
    memset(Handles, 0, sizeof(Handles));
    Calls.clear();
    Connects = Lookups = Deregistrations = BadCalls = 0;
    FaultKind = kind;
    FaultIndex = index;
    FaultStatus = status;
}

static bool Faults(CallKind kind, int index)
{
    return FaultKind == kind && FaultIndex == index;
}

/* the number of a handle of ours, or -1 */
static int Number(void *handle)
{
    for (FakeHandle &fake : Handles)
        if (&fake == handle) return static_cast<int>(&fake - Handles);
    return -1;
}

/* a connected handle of ours, or null */
static FakeHandle *Live(void *handle)
{
    for (FakeHandle &fake : Handles)
        if (&fake == handle) return fake.connected && !fake.deregistered ? &fake : nullptr;
    return nullptr;
}

static int32_t FakeConnect(void **handle)
{
    int index = Connects++;

    Calls.push_back({ ConnectCall, index });
    if (Faults(ConnectCall, index))
    {
        *handle = Junk;
        return FaultStatus;
    }
    Handles[index].connected = true;
    *handle = &Handles[index];
    return 0;
}

static int32_t FakeLookup(void *handle, const LogonString *package, uint32_t *package_id)
{
    static const char name[] = "MICROSOFT_AUTHENTICATION_PACKAGE_V1_0";
    int index = Lookups++;

    Calls.push_back({ LookupCall, Number(handle) });
    if (!Live(handle) || package->Length != 37 || package->MaximumLength != 38 || memcmp(package->Buffer, name, 38))
        BadCalls++;
    *package_id = 0x1234;
    return Faults(LookupCall, index) ? FaultStatus : 0;
}

static int32_t FakeDeregister(void *handle)
{
    FakeHandle *fake = Live(handle);
    int index = Deregistrations++;

    Calls.push_back({ DeregisterCall, Number(handle) });
    if (fake)
        fake->deregistered++;
    else
        BadCalls++;
    return Faults(DeregisterCall, index) ? FaultStatus : 0;
}

static const LogonCalls Fakes = { FakeConnect, FakeLookup, FakeDeregister };

/* ---- the cases ---------------------------------------------------------------------------- */

START_TEST(LogonWorker)
{
    static const char Connect[] = "LsaConnectUntrusted", Lookup[] = "LsaLookupAuthenticationPackage",
                      Deregister[] = "LsaDeregisterLogonProcess";
    /* a round r makes connections 2r and 2r+1, their lookups 2r and 2r+1, deregistrations 2r and 2r+1 */
    static const struct
    {
        const char *what;
        CallKind kind;
        int index;           /* the failing call among those of its kind */
        const char *step;    /* null: all succeed */
        int32_t round;
        int connects, lookups, deregistrations;
    } cases[] = {
        { "all succeed", NoCall, 0, nullptr, 500, 1001, 1001, 1001 },
        { "first connect of round 0", ConnectCall, 0, Connect, 0, 1, 0, 0 },
        { "second connect of round 0", ConnectCall, 1, Connect, 0, 2, 0, 1 },
        { "first lookup of round 0", LookupCall, 0, Lookup, 0, 2, 1, 2 },
        { "second lookup of round 0", LookupCall, 1, Lookup, 0, 2, 2, 2 },
        { "first deregistration of round 0", DeregisterCall, 0, Deregister, 0, 2, 2, 2 },
        { "second deregistration of round 0", DeregisterCall, 1, Deregister, 0, 2, 2, 2 },
        { "first connect of round 499", ConnectCall, 998, Connect, 499, 999, 998, 998 },
        { "second connect of round 499", ConnectCall, 999, Connect, 499, 1000, 998, 999 },
        { "first lookup of round 499", LookupCall, 998, Lookup, 499, 1000, 999, 1000 },
        { "second lookup of round 499", LookupCall, 999, Lookup, 499, 1000, 1000, 1000 },
        { "first deregistration of round 499", DeregisterCall, 998, Deregister, 499, 1000, 1000, 1000 },
        { "second deregistration of round 499", DeregisterCall, 999, Deregister, 499, 1000, 1000, 1000 },
        { "final connect", ConnectCall, 1000, Connect, 500, 1001, 1000, 1000 },
        { "final lookup", LookupCall, 1000, Lookup, 500, 1001, 1001, 1001 },
        { "deregistration of the last connection", DeregisterCall, 1000, Deregister, 500, 1001, 1001, 1001 },
    };

    for (const auto &c : cases)
    {
        int32_t status = static_cast<int32_t>(0xc0000100u + static_cast<uint32_t>(&c - cases));
        uint32_t result;
        int once = 0;

        push_context("%s", c.what);
        ResetFakes(c.kind, c.index, status);
        result = LogonRounds(Fakes);

        ok(result == (c.step ? 1u : 0u), "result %u\n", result);
        if (c.step)
            ok(FailedStep && !strcmp(FailedStep, c.step), "failed step %s, expected %s\n",
               FailedStep ? FailedStep : "(none)", c.step);
        else
            ok(!FailedStep, "failed step %s\n", FailedStep ? FailedStep : "(none)");
        if (c.step)
            ok(FailedStatus == status, "status 0x%08x, expected 0x%08x\n", static_cast<unsigned>(FailedStatus),
               static_cast<unsigned>(status));
        ok(Round.load() == c.round, "round %d, expected %d\n", Round.load(), c.round);
        ok(Connects == c.connects && Lookups == c.lookups && Deregistrations == c.deregistrations,
           "%d connections, %d lookups, %d deregistrations, expected %d, %d, %d\n", Connects, Lookups,
           Deregistrations, c.connects, c.lookups, c.deregistrations);

        /* every handle that was connected is deregistered once; nothing else is ever used */
        for (int i = 0; i < Connects; i++)
            if (Handles[i].connected && Handles[i].deregistered == 1) once++;
        ok(once == (c.kind == ConnectCall ? Connects - 1 : Connects), "%d of %d connections deregistered once\n",
           once, Connects);
        ok(!BadCalls, "%d calls on a handle that is not connected, or with a wrong package name\n", BadCalls);
        pop_context();
    }

    /* a full pass, call by call: each round connects the first handle, then the second, looks the
     * package up on each in that order and deregisters them in that order; then the last
     * connection, its lookup, and its deregistration in the clean-up */
    std::vector<LoggedCall> expected;
    size_t differs;

    for (int round = 0; round < 500; round++)
        for (CallKind kind : { ConnectCall, LookupCall, DeregisterCall })
        {
            expected.push_back({ kind, 2 * round });
            expected.push_back({ kind, 2 * round + 1 });
        }
    expected.insert(expected.end(), { { ConnectCall, 1000 }, { LookupCall, 1000 }, { DeregisterCall, 1000 } });

    ResetFakes(NoCall, 0, 0);
    LogonRounds(Fakes);
    for (differs = 0; differs < Calls.size() && differs < expected.size(); differs++)
        if (Calls[differs].kind != expected[differs].kind || Calls[differs].handle != expected[differs].handle) break;
    ok(Calls.size() == expected.size() && differs == expected.size(),
       "%zu calls, expected %zu; call %zu is of kind %d on handle %d, expected kind %d on handle %d\n", Calls.size(),
       expected.size(), differs, differs < Calls.size() ? Calls[differs].kind : NoCall,
       differs < Calls.size() ? Calls[differs].handle : -1, differs < expected.size() ? expected[differs].kind : NoCall,
       differs < expected.size() ? expected[differs].handle : -1);
}
