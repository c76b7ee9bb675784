/*
 * LoadUserProfile.cpp - LoadUserProfileW and UnloadUserProfile on the profile of the user that
 * runs the test: a record without a user name is refused, and the same profile loads twice at
 * once and unloads in reverse order. Enables the backup and restore privileges while it runs.
 */
#include <windows.h>
#include <sddl.h>
#include <userenv.h>

#include "kelptest_win.h"

static_assert(sizeof(PROFILEINFOW) == 56, "PROFILEINFOW is 56 bytes on 64-bit Windows");

/* The user name the loads are given; the record wants it writable. */
static WCHAR TestUserName[] = L"toto";

/* Lenient: success is the adjustment's own result, so a privilege that the token lacks (success
 * with ERROR_NOT_ALL_ASSIGNED) passes. Keeps the adjustment's last error. */
static BOOL EnablePrivilege(const WCHAR *privilege, BOOL enable)
{
    TOKEN_PRIVILEGES privileges;
    HANDLE token;
    DWORD error;
    BOOL adjusted;

    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return FALSE;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    adjusted = LookupPrivilegeValueW(NULL, privilege, &privileges.Privileges[0].Luid) &&
               AdjustTokenPrivileges(token, FALSE, &privileges, 0, NULL, NULL);
    error = GetLastError();
    CloseHandle(token);
    SetLastError(error);
    return adjusted;
}

/* A copy of the token's user SID from LocalAlloc (the caller frees it), or none. */
static PSID GetUserSid(HANDLE token)
{
    HLOCAL block = LocalAlloc(LPTR, 256), grown;
    DWORD size = 256, error;
    PSID copy = NULL;

    if (!block) return NULL;
    if (!GetTokenInformation(token, TokenUser, block, size, &size))
    {
        /* the old block stays ours until the larger one exists */
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || !(grown = LocalReAlloc(block, size, LMEM_MOVEABLE)))
        {
            error = GetLastError();
            LocalFree(block);
            SetLastError(error);
            return NULL;
        }
        block = grown;
        if (!GetTokenInformation(token, TokenUser, block, size, &size))
        {
            error = GetLastError();
            LocalFree(block);
            SetLastError(error);
            return NULL;
        }
    }
    /* a success that wrote no SID leaves the zeroed block's null pointer */
    PSID user = static_cast<TOKEN_USER *>(block)->User.Sid;
    if (!user)
    {
        LocalFree(block);
        SetLastError(ERROR_INVALID_SID);
        return NULL;
    }
    DWORD length = GetLengthSid(user);
    copy = LocalAlloc(LPTR, length);
    if (copy && !CopySid(length, copy, user))
    {
        error = GetLastError();
        LocalFree(copy);
        copy = NULL;
        SetLastError(error);
    }
    LocalFree(block);
    return copy;
}

START_TEST(LoadUserProfile)
{
    PROFILEINFOW ProfileInfo[2] = {};
    HANDLE token = NULL;
    LPWSTR text = NULL;
    BOOL ret;

    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, TRUE, &token))
    {
        if (GetLastError() != ERROR_NO_TOKEN) token = NULL;
        else
        {
            trace("OpenThreadToken failed with error %lu, falling back to OpenProcessToken\n", GetLastError());
            if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, &token)) token = NULL;
        }
    }
    if (!token)
    {
        skip("Open[Thread|Process]Token failed with error %lu\n", GetLastError());
        return;
    }

    PSID sid = GetUserSid(token);
    ok(sid != NULL, "GetUserSid failed with error %lu\n", GetLastError());
    if (sid)
    {
        ret = ConvertSidToStringSidW(sid, &text);
        ok(ret, "ConvertSidToStringSidW failed with error %lu\n", GetLastError());
        if (ret && text)
        {
            trace("User SID is '%ls'\n", text);
            LocalFree(text);
        }
        LocalFree(sid);
    }
    else
        trace("No SID available!\n");

    ProfileInfo[0].dwSize = sizeof(ProfileInfo[0]);
    ProfileInfo[0].dwFlags = PI_NOUI;
    ret = LoadUserProfileW(token, &ProfileInfo[0]);
    ok(!ret, "LoadUserProfile succeeded with error %lu, expected failing\n", GetLastError());
    ok(ProfileInfo[0].hProfile == NULL, "ProfileInfo[0].hProfile != NULL, expected NULL\n");
    if (ret)
    {
        trace("LoadUserProfileW(ProfileInfo[0]) unexpectedly succeeded, unload the user profile just in case...\n");
        UnloadUserProfile(token, ProfileInfo[0].hProfile);
    }

    /* a check's arguments are evaluated in no fixed order: each call is made before its check */
    ret = EnablePrivilege(L"SeRestorePrivilege", TRUE);
    ok(ret, "EnablePrivilege(SE_RESTORE_NAME) failed with error %lu\n", GetLastError());
    ret = EnablePrivilege(L"SeBackupPrivilege", TRUE);
    ok(ret, "EnablePrivilege(SE_BACKUP_NAME) failed with error %lu\n", GetLastError());

    for (int i = 0; i < 2; i++)
    {
        ProfileInfo[i].dwSize = sizeof(ProfileInfo[i]);
        ProfileInfo[i].dwFlags = PI_NOUI;
        ProfileInfo[i].lpUserName = TestUserName;
        ret = LoadUserProfileW(token, &ProfileInfo[i]);
        ok(ret, "LoadUserProfileW(ProfileInfo[%d]) failed with error %lu\n", i, GetLastError());
        ok(ProfileInfo[i].hProfile != NULL, "ProfileInfo[%d].hProfile == NULL\n", i);
        trace("ProfileInfo[%d].hProfile = 0x%p\n", i, ProfileInfo[i].hProfile);
    }

    for (int i = 1; i >= 0; i--)
    {
        trace("UnloadUserProfile(ProfileInfo[%d].hProfile)\n", i);
        ret = UnloadUserProfile(token, ProfileInfo[i].hProfile);
        ok(ret, "UnloadUserProfile(ProfileInfo[%d].hProfile) failed with error %lu\n", i, GetLastError());
    }

    EnablePrivilege(L"SeBackupPrivilege", FALSE);
    EnablePrivilege(L"SeRestorePrivilege", FALSE);
    CloseHandle(token);
}
