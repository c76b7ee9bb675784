/*
 * DeriveAppContainerSid.cpp - DeriveAppContainerSidFromAppContainerName of userenv.dll, looked
 * up at run time: the fixed SID of each name of the table (the same for names that differ only
 * in letter case), and the refusal of names that are empty, missing or longer than 64
 * characters, and of a missing result pointer, without touching the result. Makes nothing.
 */
#include <windows.h>
#include <sddl.h>
#include <userenv.h>
#include <wchar.h>

#include "appcontainer_names.h"
#include "kelptest_win.h"

/* The function under test; older systems lack it. */
static decltype(&DeriveAppContainerSidFromAppContainerName) pDerive;

/* What a result is preset to: a refusal must leave it, a success must replace it. */
static PSID const Marker = reinterpret_cast<PSID>(static_cast<ULONG_PTR>(0x55));

static BOOL Written(PSID sid)
{
    return sid != Marker && sid != NULL;
}

/* A SID that a call gave although a refusal was expected is freed all the same. */
static void FreeUnexpected(HRESULT hr, PSID sid)
{
    if (SUCCEEDED(hr) && Written(sid)) FreeSid(sid);
}

static void CheckSid(const WCHAR *name, const WCHAR *expected)
{
    PSID sid = Marker;
    LPWSTR text = NULL;
    HRESULT hr = pDerive(name, &sid);

    ok(hr == S_OK, "%ls: hr %#lx\n", name, hr);
    if (hr != S_OK)
    {
        FreeUnexpected(hr, sid);
        return;
    }
    ok(Written(sid), "%ls: the result was not written\n", name);
    if (!Written(sid)) return;

    ok(IsValidSid(sid), "%ls: the SID is not valid\n", name);
    ok(GetLengthSid(sid) == 40, "%ls: SID length %lu\n", name, GetLengthSid(sid));
    ok(*GetSidSubAuthorityCount(sid) == 8, "%ls: %u sub-authorities\n", name, *GetSidSubAuthorityCount(sid));
    BOOL converted = ConvertSidToStringSidW(sid, &text);
    ok(converted, "%ls: ConvertSidToStringSid failed with %lu\n", name, GetLastError());
    if (converted)
    {
        /* a success that gave no string is a mismatch, not a crash */
        ok(text && !wcscmp(text, expected), "%ls: got %ls, expected %ls\n", name, text ? text : L"(none)", expected);
        LocalFree(text);
    }
    FreeSid(sid);
}

START_TEST(DeriveAppContainerSid)
{
    WCHAR letters[100];
    PSID sid, second;
    HRESULT hr;

    HMODULE userenv = LoadLibraryW(L"userenv.dll");
    pDerive = kelptest_get_proc<decltype(pDerive)>(userenv, "DeriveAppContainerSidFromAppContainerName");
    if (!pDerive)
    {
        /* Vantrel exports it from the API level that has K32EnumProcessModules on */
        BOOL required = is_vantrel() && GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "K32EnumProcessModules");
        ok(!required, "DeriveAppContainerSidFromAppContainerName is not exported\n");
        skip("DeriveAppContainerSidFromAppContainerName is not exported\n");
        if (userenv) FreeLibrary(userenv);
        return;
    }

    const AppContainerName *rows = AppContainerNames();
    for (DWORD row = 0; row < APPCONTAINER_NAME_ROWS; row++) CheckSid(rows[row].name, rows[row].sid);

    /* 99 letters, cut with NULs; every cut's letter is put back */
    for (DWORD i = 0; i < 99; i++) letters[i] = 'a';
    letters[99] = 0;

    letters[APPCONTAINER_NAME_MAX] = 0;
    sid = Marker;
    hr = pDerive(letters, &sid);
    ok(hr == S_OK, "64 characters: hr %#lx\n", hr);
    if (hr == S_OK)
    {
        ok(Written(sid), "64 characters: the result was not written\n");
        letters[APPCONTAINER_NAME_MAX] = 'a';
        letters[APPCONTAINER_NAME_MAX + 1] = 0;
        second = Marker;
        hr = pDerive(letters, &second);
        ok(hr == E_INVALIDARG, "65 characters: hr %#lx\n", hr);
        ok(second == Marker, "65 characters: the result was written\n");
        FreeUnexpected(hr, second);
        letters[APPCONTAINER_NAME_MAX + 1] = 'a';
        if (Written(sid)) FreeSid(sid);
    }
    else
        FreeUnexpected(hr, sid);
    letters[APPCONTAINER_NAME_MAX] = 'a';

    sid = Marker;
    hr = pDerive(letters, &sid);
    ok(hr == E_INVALIDARG, "99 characters: hr %#lx\n", hr);
    FreeUnexpected(hr, sid);

    sid = Marker;
    hr = pDerive(L"", &sid);
    ok(hr == E_INVALIDARG, "empty name: hr %#lx\n", hr);
    ok(sid == Marker, "empty name: the result was written\n");
    FreeUnexpected(hr, sid);

    sid = Marker;
    hr = pDerive(NULL, &sid);
    ok(hr == E_INVALIDARG, "NULL name: hr %#lx\n", hr);
    ok(sid == Marker, "NULL name: the result was written\n");
    FreeUnexpected(hr, sid);

    hr = pDerive(L"test", NULL);
    ok(hr == E_INVALIDARG, "NULL result: hr %#lx\n", hr);

    FreeLibrary(userenv);
}
