/*
 * FeatureStaging.cpp - the feature-staging queries of shcore.dll over a grid of feature
 * identifiers and change times (every feature in its default state), and the recording
 * functions with odd arguments. Vantrel exports them; elsewhere they may be missing.
 */
#include <windows.h>

#include "kelptest_win.h"

/* The toolchain has no header for the feature-staging functions. */
typedef UINT32(WINAPI *GetFeatureVariant_func)(UINT32 feature, int change_time, UINT32 *payload,
                                               BOOL *has_notification);
typedef int(WINAPI *GetFeatureEnabledState_func)(UINT32 feature, int change_time);
typedef void(WINAPI *RecordFeatureUsage_func)(UINT32 feature, UINT32 kind, UINT32 addend, const char *origin);
typedef void(WINAPI *RecordFeatureError_func)(UINT32 feature, const void *error);
typedef void(WINAPI *UnsubscribeFeatureStateChangeNotification_func)(void *subscription);

static const UINT32 g_Features[] = { 0, 1, 12345678, 46283745, 2147483647, 4294967295u };

/* read, module reload, session, reboot */
static const UINT32 g_ChangeTimes[] = { 0, 1, 2, 3 };

/* Whether this platform must have the functions: Vantrel with the process status functions in
 * kernel32 has them all. */
static bool expect_exports(void)
{
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    return is_vantrel() && kernel32 && GetProcAddress(kernel32, "K32EnumProcessModules") != NULL;
}

START_TEST(FeatureStaging)
{
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (!shcore)
    {
        DWORD error = GetLastError();
        ok(!expect_exports(), "shcore.dll did not load: %lu\n", error);
        skip("shcore.dll is not available\n");
        return;
    }

    auto pGetFeatureEnabledState = kelptest_get_proc<GetFeatureEnabledState_func>(shcore, "GetFeatureEnabledState");
    auto pGetFeatureVariant = kelptest_get_proc<GetFeatureVariant_func>(shcore, "GetFeatureVariant");
    auto pRecordFeatureUsage = kelptest_get_proc<RecordFeatureUsage_func>(shcore, "RecordFeatureUsage");
    auto pRecordFeatureError = kelptest_get_proc<RecordFeatureError_func>(shcore, "RecordFeatureError");
    auto pUnsubscribeFeatureStateChangeNotification = kelptest_get_proc<UnsubscribeFeatureStateChangeNotification_func>(
        shcore, "UnsubscribeFeatureStateChangeNotification");
    if (!pGetFeatureVariant || !pRecordFeatureUsage || !pRecordFeatureError ||
        !pUnsubscribeFeatureStateChangeNotification)
    {
        ok(!expect_exports(), "the feature staging functions are not exported\n");
        skip("the feature staging functions are not exported\n");
        FreeLibrary(shcore);
        return;
    }

    for (UINT32 feature : g_Features)
    {
        for (UINT32 time : g_ChangeTimes)
        {
            UINT32 payload = 0x55555555;
            BOOL has_notification = 0x55;
            UINT32 state = pGetFeatureVariant(feature, time, &payload, &has_notification);
            ok(state == 0, "feature %u, time %u: state %u\n", feature, time, state);
            ok(payload == 0, "feature %u, time %u: payload %#x\n", feature, time, payload);
            ok(has_notification == FALSE, "feature %u, time %u: notification %#x\n", feature, time,
               (unsigned int)has_notification);
            if (pGetFeatureEnabledState)
            {
                int enabled = pGetFeatureEnabledState(feature, time);
                ok(enabled == 0, "feature %u, time %u: enabled state %u\n", feature, time, (unsigned int)enabled);
            }
        }
    }

    /* The recording functions report nothing: it is enough that they return. The error record
     * is a zeroed 128-byte block. */
    static const ULONG_PTR zeroed_error[128 / sizeof(ULONG_PTR)] = {};
    pRecordFeatureUsage(12345678, 1, 1, "probe");
    pRecordFeatureUsage(12345678, 0, 0, NULL);
    pRecordFeatureUsage(0, 99, 0xffffffff, "");
    pRecordFeatureError(12345678, zeroed_error);
    pUnsubscribeFeatureStateChangeNotification(NULL);

    FreeLibrary(shcore);
}
