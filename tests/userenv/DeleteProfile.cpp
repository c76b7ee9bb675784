/*
 * DeleteProfile.cpp - DeleteProfileW of userenv.dll: a missing SID, a profile whose hive is
 * loaded, and the complete deletion of a profile full of awkward content (400 files, read-only,
 * hidden and system files and folders, junctions, one of which denies listing) that must never
 * follow a junction out of the profile. Makes and removes a disabled local account, its
 * profile (the platform's, or one made by hand), a sentinel folder "<root><user>-Sentinel" with
 * "keep.txt" at the root of the system drive, and the junctions "Link" and "Legacy" to it.
 */
#include <windows.h>
#include <bcrypt.h>
#include <lm.h>
#include <sddl.h>
#include <userenv.h>
#include <wchar.h>

#include "kelptest_guard.h"
#include "kelptest_win.h"
#include "profile_rules.h"
#include "userenv_ordinals.h"

static const WCHAR ProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

/* ---- file-level state -------------------------------------------------------------------- */

static WCHAR szProfiles[MAX_PATH];     /* the profiles folder; empty when it is not known */
static WCHAR szRoot[MAX_PATH];         /* the root of the system drive, "C:\" */
static WCHAR szSentinel[MAX_PATH];     /* the junctions' target; empty unless this run made it */
static WCHAR szSentinelFile[MAX_PATH]; /* "keep.txt" in it */
static BOOL SentinelFileMade;          /* whether this run made szSentinelFile */

static decltype(&CreateProfile) pCreateProfile;
static decltype(&CreateUserProfileW) pCreateUserProfileW; /* only when CreateProfile is missing */

static WCHAR UserName[TEST_USER_NAME_CHARS]; /* the throw-away account */
static BYTE UserSid[68];
static LPWSTR SidString;                     /* from ConvertSidToStringSidW */
static LPWSTR HandMadeEntry;                 /* "<SID>-4242", when profiles are made by hand */
static BOOL HiveLoadedHere;                  /* the user's hive is loaded by this test */

/* The folders the profiles of this run were given, by profile-list entry, for the fallback
 * clean-up: at most the one of the first profile and the two that the deletion test makes. */
static struct
{
    const WCHAR *entry;
    WCHAR folder[MAX_PATH];
} MadeFolders[4];

/* The attribute files: each holds "test" and gets its attributes after it is made. */
static const struct
{
    const WCHAR *name;
    DWORD attributes;
} Files[] = {
    { L"readonly.txt", FILE_ATTRIBUTE_READONLY },
    { L"hidden.txt", FILE_ATTRIBUTE_HIDDEN },
    { L"system.txt", FILE_ATTRIBUTE_SYSTEM },
    { L"all.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM },
};

/* The attribute folders, each with an "inner.txt"; the folder's attributes are set after its
 * inner file exists, so that they cannot stand in the way of making it. */
static const struct
{
    const WCHAR *name;
    DWORD attributes, inner;
} Folders[] = {
    { L"RoDir", FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY },
    { L"HiddenDir", FILE_ATTRIBUTE_HIDDEN, 0 },
    { L"SysDir", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN, 0 },
};

/* ---- helpers ------------------------------------------------------------------------------- */

/* folder\name into path (MAX_PATH); one that does not fit fails as the platform's calls do. */
static BOOL SubPath(WCHAR *path, const WCHAR *folder, const WCHAR *name)
{
    if (JoinPath(path, MAX_PATH, folder, name)) return TRUE;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
}

static BOOL Exists(const WCHAR *path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

static BOOL CreateTestFile(const WCHAR *path)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written;

    if (file == INVALID_HANDLE_VALUE) return FALSE;
    WriteFile(file, "test", 4, &written, NULL);
    CloseHandle(file);
    return TRUE;
}

static BOOL HiveLoaded(const WCHAR *sid)
{
    HKEY key;

    if (RegOpenKeyExW(HKEY_USERS, sid, 0, KEY_QUERY_VALUE, &key)) return FALSE;
    RegCloseKey(key);
    return TRUE;
}

/* Strict: a privilege that the token lacks comes back as success with ERROR_NOT_ALL_ASSIGNED,
 * which counts as a failure here. */
static BOOL EnablePrivilege(const WCHAR *privilege, BOOL enable)
{
    TOKEN_PRIVILEGES privileges = { 1, {} };
    HANDLE token;
    BOOL adjusted = FALSE;

    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return FALSE;
    if (LookupPrivilegeValueW(NULL, privilege, &privileges.Privileges[0].Luid))
    {
        privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
        adjusted = AdjustTokenPrivileges(token, FALSE, &privileges, 0, NULL, NULL) && GetLastError() == ERROR_SUCCESS;
    }
    CloseHandle(token);
    return adjusted;
}

static BOOL ProfileKeyExists(const WCHAR *entry)
{
    WCHAR path[MAX_PATH];
    HKEY key;

    if (!JoinPath(path, MAX_PATH, ProfileListKey, entry)) return FALSE;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key)) return FALSE;
    RegCloseKey(key);
    return TRUE;
}

/* A profile by hand: the folder and its profile-list entry. On a registry error nothing of it
 * is left, and the last error is the registry's. */
static BOOL CreateManualProfile(const WCHAR *entry, const WCHAR *folder)
{
    WCHAR path[MAX_PATH];
    DWORD disposition = 0;
    HKEY key;
    LONG status;

    if (!CreateDirectoryW(folder, NULL)) return FALSE;
    if (!JoinPath(path, MAX_PATH, ProfileListKey, entry))
        status = ERROR_FILENAME_EXCED_RANGE;
    else
        status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, NULL, &key,
                                 &disposition);
    if (!status)
    {
        status = RegSetValueExW(key, L"ProfileImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE *>(folder),
                                static_cast<DWORD>((wcslen(folder) + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
        if (status && disposition == REG_CREATED_NEW_KEY) RegDeleteKeyW(HKEY_LOCAL_MACHINE, path);
    }
    if (!status) return TRUE;
    RemoveDirectoryW(folder);
    SetLastError(static_cast<DWORD>(status));
    return FALSE;
}

static BOOL CreateTestProfile(PSID sid, const WCHAR *sid_string, const WCHAR *user)
{
    WCHAR path[MAX_PATH];

    if (!pCreateProfile) return pCreateUserProfileW(sid, user);
    HRESULT hr = pCreateProfile(sid_string, user, path, MAX_PATH);
    if (SUCCEEDED(hr)) return TRUE;
    SetLastError(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr));
    return FALSE;
}

static LONG ReadImagePath(void *context, BYTE *data, DWORD *bytes, DWORD *type)
{
    return RegQueryValueExW(*static_cast<HKEY *>(context), L"ProfileImagePath", NULL, type, data, bytes);
}

static DWORD ExpandImagePath(void *, const WCHAR *value, WCHAR *out, DWORD room)
{
    return ExpandEnvironmentStringsW(value, out, room);
}

static BOOL GetProfilePath(const WCHAR *entry, WCHAR *path)
{
    WCHAR key_path[MAX_PATH];
    HKEY key;
    BOOL read;

    path[0] = 0;
    if (!JoinPath(key_path, MAX_PATH, ProfileListKey, entry)) return FALSE;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, KEY_QUERY_VALUE, &key)) return FALSE;
    read = ReadProfilePath(ReadImagePath, ExpandImagePath, &key, path);
    RegCloseKey(key);
    return read;
}

/* Remembers a profile folder of this run for the fallback clean-up of its entry. */
static void NoteFolder(const WCHAR *entry, const WCHAR *folder)
{
    for (auto &made : MadeFolders)
    {
        if (made.entry && !wcscmp(made.entry, entry) && !_wcsicmp(made.folder, folder)) return;
        if (made.entry) continue;
        made.entry = entry;
        lstrcpynW(made.folder, folder, MAX_PATH);
        return;
    }
}

static BOOL MakeProfile(PSID sid, const WCHAR *entry, const WCHAR *folder, BOOL by_hand, WCHAR *path)
{
    BOOL made;

    if (by_hand)
        made = SubPath(path, szProfiles, folder) && CreateManualProfile(entry, path);
    else
        made = CreateTestProfile(sid, entry, folder) && GetProfilePath(entry, path);
    if (made) NoteFolder(entry, path);
    return made;
}

/* Makes path a junction to szSentinel; nothing is left when that fails. */
static BOOL CreateJunction(const WCHAR *path)
{
    BYTE buffer[MOUNT_POINT_BUFFER_BYTES];
    DWORD length = BuildMountPoint(szSentinel, buffer, sizeof(buffer)), returned, error;
    HANDLE folder;
    BOOL set;

    if (!length)
    {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    if (!CreateDirectoryW(path, NULL)) return FALSE;
    folder = CreateFileW(path, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    set = folder != INVALID_HANDLE_VALUE && DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer, length, NULL, 0, &returned, NULL);
    error = GetLastError();
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    if (!set) RemoveDirectoryW(path);
    SetLastError(error);
    return set;
}

struct DeleteCall
{
    const WCHAR *sid, *path;
    DWORD error;
    BOOL result;
};

static void CallDeleteProfileBody(void *arg)
{
    DeleteCall *call = static_cast<DeleteCall *>(arg);

    SetLastError(0xdeadbeef);
    call->result = DeleteProfileW(call->sid, call->path, NULL);
    call->error = GetLastError();
}

static BOOL CallDeleteProfile(const WCHAR *sid, const WCHAR *path, DWORD *error)
{
    DeleteCall call = { sid, path, 0xdeadbeef, FALSE };
    DWORD code = 0;

    *error = 0xdeadbeef;
    if (kelptest_guard(CallDeleteProfileBody, &call, NULL, NULL, &code))
    {
        ok(FALSE, "DeleteProfileW raised 0x%08lx\n", code);
        return FALSE;
    }
    *error = call.error;
    return call.result;
}

static void CleanupProfileBody(void *arg)
{
    DeleteProfileW(static_cast<const WCHAR *>(arg), NULL, NULL);
}

static void CleanupProfile(const WCHAR *sid)
{
    if (HiveLoaded(sid))
    {
        trace("The hive of %S is loaded, its profile is left behind\n", sid);
        return;
    }
    if (ProfileKeyExists(sid)) kelptest_guard(CleanupProfileBody, const_cast<WCHAR *>(sid), NULL, NULL, NULL);
}

/* The arguments of a check are evaluated in no fixed order: the call is made before it. */
static void SetTestAttributes(const WCHAR *path, DWORD attributes)
{
    BOOL set = SetFileAttributesW(path, attributes);
    ok(set, "Cannot set the attributes of %S: %lu\n", path, GetLastError());
}

static void CreateAttributeEntries(const WCHAR *folder)
{
    WCHAR path[MAX_PATH], inner[MAX_PATH];
    BOOL made;

    for (const auto &file : Files)
    {
        made = SubPath(path, folder, file.name) && CreateTestFile(path);
        ok(made, "Cannot create %S: %lu\n", path, GetLastError());
        if (made) SetTestAttributes(path, file.attributes);
    }
    for (const auto &dir : Folders)
    {
        made = SubPath(path, folder, dir.name) && CreateDirectoryW(path, NULL);
        ok(made, "Cannot create %S: %lu\n", path, GetLastError());
        if (!made) continue;
        made = SubPath(inner, path, L"inner.txt") && CreateTestFile(inner);
        ok(made, "Cannot create %S: %lu\n", inner, GetLastError());
        if (made && dir.inner) SetTestAttributes(inner, dir.inner);
        SetTestAttributes(path, dir.attributes);
    }
}

/* Clears the attributes of a link itself: opened as the reparse point, never through it. */
static void ClearLinkAttributes(const WCHAR *path)
{
    FILE_BASIC_INFO info = {};
    HANDLE link = CreateFileW(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);

    if (link == INVALID_HANDLE_VALUE) return;
    info.FileAttributes = FILE_ATTRIBUTE_NORMAL; /* the times stay as they are */
    SetFileInformationByHandle(link, FileBasicInfo, &info, sizeof(info));
    CloseHandle(link);
}

static BOOL RemoveEntry(const WCHAR *path, DWORD listed);

/* Removes everything in a plain folder; keeps the error of the first removal that failed. */
static BOOL EmptyFolder(const WCHAR *folder)
{
    WCHAR pattern[MAX_PATH], path[MAX_PATH];
    WIN32_FIND_DATAW data;
    DWORD error = ERROR_SUCCESS;
    HANDLE find;

    if (!SubPath(pattern, folder, L"*")) return FALSE;
    find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return FALSE;
    do
    {
        if (!wcscmp(data.cFileName, L".") || !wcscmp(data.cFileName, L"..")) continue;
        BOOL removed = SubPath(path, folder, data.cFileName) && RemoveEntry(path, data.dwFileAttributes);
        if (!removed && error == ERROR_SUCCESS) error = GetLastError();
    } while (FindNextFileW(find, &data));
    FindClose(find);
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

/* Removes one entry of a leftover profile, listed with the given attributes: a link (junction)
 * as itself, never entered, whatever either account of its attributes says; a plain folder
 * bottom-up. Attributes are cleared before a removal. */
static BOOL RemoveEntry(const WCHAR *path, DWORD listed)
{
    switch (ChooseLeftoverStep(listed, GetFileAttributesW(path)))
    {
    case LEFTOVER_REMOVE_LINK:
        ClearLinkAttributes(path);
        return RemoveDirectoryW(path);
    case LEFTOVER_DELETE_LINK:
        ClearLinkAttributes(path);
        return DeleteFileW(path);
    case LEFTOVER_DELETE_FILE:
        SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        return DeleteFileW(path);
    case LEFTOVER_EMPTY_FOLDER:
        break;
    }
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    BOOL emptied = EmptyFolder(path);
    DWORD error = GetLastError();
    BOOL removed = RemoveDirectoryW(path);
    if (emptied) return removed;
    SetLastError(error);
    return FALSE;
}

/* Removes a leftover profile folder and everything below it; the folder itself may be a link
 * too, and is then removed as one. */
static BOOL RemoveTree(const WCHAR *folder)
{
    DWORD attributes = GetFileAttributesW(folder);

    return RemoveEntry(folder, attributes);
}

/* After an entry's last CleanupProfile: what the function under test left of its profiles is
 * removed here, as far as the fallback guard allows; never while the entry's hive is loaded. */
static void RemoveLeftovers(const WCHAR *entry)
{
    WCHAR path[MAX_PATH];

    if (HiveLoaded(entry))
    {
        todo_if(is_vantrel()) ok(FALSE, "The hive of %S is still loaded, its profile is left behind\n", entry);
        return;
    }
    if (GetProfilePath(entry, path)) NoteFolder(entry, path);
    for (const auto &made : MadeFolders)
    {
        if (!made.entry || wcscmp(made.entry, entry) || !Exists(made.folder)) continue;
        if (!FallbackMayRemove(made.folder, szProfiles, UserName))
        {
            ok(FALSE, "Profile %S is left behind: it is not a folder of the test user's in %S\n", made.folder, szProfiles);
            continue;
        }
        BOOL removed = RemoveTree(made.folder);
        ok(removed, "Cannot remove the leftover profile %S: %lu\n", made.folder, GetLastError());
        if (removed) trace("Removed the leftover profile %S\n", made.folder);
    }
    if (ProfileKeyExists(entry) && JoinPath(path, MAX_PATH, ProfileListKey, entry))
    {
        LONG status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, path);
        ok(!status, "Cannot remove the leftover profile list entry %S: %ld\n", entry, status);
    }
}

/* Denies FILE_LIST_DIRECTORY on the junction itself to everyone, all else allowed. */
static BOOL DenyListing(const WCHAR *path)
{
    PSECURITY_DESCRIPTOR descriptor = NULL;
    BOOL denied = FALSE;
    DWORD error;
    HANDLE link;

    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;0x1;;;WD)(A;;FA;;;WD)", SDDL_REVISION_1, &descriptor,
                                                              NULL) ||
        !descriptor)
        return FALSE;
    link = CreateFileW(path, WRITE_DAC | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (link != INVALID_HANDLE_VALUE)
    {
        denied = SetKernelObjectSecurity(link, DACL_SECURITY_INFORMATION, descriptor);
        error = GetLastError();
        CloseHandle(link);
        SetLastError(error);
    }
    error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    return denied;
}

static BOOL IsNtfsVolume(const WCHAR *path)
{
    WCHAR volume[MAX_PATH], file_system[MAX_PATH + 1];

    return GetVolumePathNameW(path, volume, MAX_PATH) &&
           GetVolumeInformationW(volume, NULL, 0, NULL, NULL, NULL, file_system, MAX_PATH + 1) &&
           !_wcsicmp(file_system, L"NTFS");
}

/* The profile's content: a folder with a file, 400 files in one folder, the attribute entries. */
static void FillProfile(const WCHAR *path)
{
    WCHAR folder[MAX_PATH], file[MAX_PATH];
    BOOL made;

    made = SubPath(folder, path, L"Sub") && CreateDirectoryW(folder, NULL);
    ok(made, "Cannot create %S: %lu\n", folder, GetLastError());
    if (made)
    {
        made = SubPath(file, folder, L"file.txt") && CreateTestFile(file);
        ok(made, "Cannot create %S: %lu\n", file, GetLastError());
    }
    made = SubPath(folder, path, L"Many") && CreateDirectoryW(folder, NULL);
    ok(made, "Cannot create %S: %lu\n", folder, GetLastError());
    if (made)
    {
        for (DWORD number = 0; made && number < 400; number++)
            made = FormatManyFileName(path, number, file) && CreateTestFile(file);
        ok(made, "Cannot create %S: %lu\n", file, GetLastError());
    }
    CreateAttributeEntries(path);
}

/* The junctions: "Link" to the sentinel, and "Legacy" to it that denies listing. */
static void CreateJunctions(const WCHAR *path)
{
    WCHAR link[MAX_PATH], legacy[MAX_PATH];
    BOOL made = SubPath(link, path, L"Link") && CreateJunction(link);
    DWORD error = GetLastError();
    HANDLE handle;

    if (IsNtfsVolume(path))
    {
        ok(made, "Cannot create the junction %S: %lu\n", link, error);
        if (!made) return;
    }
    else if (!made)
    {
        skip("No junctions on this file system, no reparse point test\n");
        return;
    }
    made = SubPath(legacy, path, L"Legacy") && CreateJunction(legacy);
    ok(made, "Cannot create the junction %S: %lu\n", legacy, GetLastError());
    if (!made) return;
    made = DenyListing(legacy);
    ok(made, "Cannot deny listing %S: %lu\n", legacy, GetLastError());
    handle = CreateFileW(legacy, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    ok(handle == INVALID_HANDLE_VALUE, "Listing %S is not denied\n", legacy);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

/* The complete deletion of a profile, by SID alone and with its path, and of one that is gone. */
static void TestDeleteProfile(PSID sid, const WCHAR *entry, const WCHAR *folder, BOOL by_hand)
{
    WCHAR path[MAX_PATH], file[MAX_PATH];
    DWORD error;
    BOOL deleted, made;

    if (!MakeProfile(sid, entry, folder, by_hand, path))
    {
        ok(FALSE, "Cannot create the profile of %S: %lu\n", entry, GetLastError());
        return;
    }
    ok(Exists(path), "Profile %S does not exist\n", path);
    FillProfile(path);
    CreateJunctions(path);

    deleted = CallDeleteProfile(entry, NULL, &error);
    ok(deleted, "DeleteProfileW(%S, NULL) failed: %lu\n", entry, error);
    ok(!Exists(path), "Profile %S still exists\n", path);
    ok(!ProfileKeyExists(entry), "Profile list entry %S still exists\n", entry);
    ok(Exists(szSentinel), "Junction target %S was deleted\n", szSentinel);
    if (SentinelFileMade) ok(Exists(szSentinelFile), "File %S behind the junction was deleted\n", szSentinelFile);

    if (!MakeProfile(sid, entry, folder, by_hand, path))
    {
        ok(FALSE, "Cannot create the profile of %S: %lu\n", entry, GetLastError());
        return;
    }
    made = SubPath(file, path, L"file.txt") && CreateTestFile(file);
    ok(made, "Cannot create %S: %lu\n", file, GetLastError());
    CreateAttributeEntries(path);

    deleted = CallDeleteProfile(entry, path, &error);
    ok(deleted, "DeleteProfileW(%S, %S) failed: %lu\n", entry, path, error);
    ok(!Exists(path), "Profile %S still exists\n", path);
    ok(!ProfileKeyExists(entry), "Profile list entry %S still exists\n", entry);

    deleted = CallDeleteProfile(entry, NULL, &error);
    ok(!deleted, "DeleteProfileW of a deleted profile succeeded\n");
    ok(error == ERROR_FILE_NOT_FOUND, "Wrong error %lu\n", error);
}

static void DisableHivePrivileges(void)
{
    EnablePrivilege(L"SeBackupPrivilege", FALSE);
    EnablePrivilege(L"SeRestorePrivilege", FALSE);
}

/* A profile whose hive is loaded (by the platform, or here) is refused and left whole. */
static void TestLoadedProfile(const WCHAR *path, BOOL loaded)
{
    WCHAR hive[MAX_PATH], marker[MAX_PATH];
    DWORD error;
    BOOL deleted, made;

    if (!loaded)
    {
        BOOL enabled = EnablePrivilege(L"SeRestorePrivilege", TRUE) && EnablePrivilege(L"SeBackupPrivilege", TRUE);
        ok(enabled, "Cannot enable the privileges to load a hive\n");
        LONG status = SubPath(hive, path, L"NTUSER.DAT") ? RegLoadKeyW(HKEY_USERS, SidString, hive) : ERROR_FILENAME_EXCED_RANGE;
        ok(!status, "RegLoadKeyW(%S) failed: %ld\n", hive, status);
        if (status)
        {
            DisableHivePrivileges();
            return;
        }
        HiveLoadedHere = TRUE;
    }

    made = SubPath(marker, path, L"0marker.txt") && CreateTestFile(marker);
    ok(made, "Cannot create %S: %lu\n", marker, GetLastError());
    deleted = CallDeleteProfile(SidString, NULL, &error);
    ok(!deleted, "DeleteProfileW of a loaded profile succeeded\n");
    ok(error == ERROR_INVALID_PARAMETER || error == ERROR_SHARING_VIOLATION, "Wrong error %lu\n", error);
    ok(Exists(path), "Profile %S was deleted\n", path);
    if (made) ok(Exists(marker), "File %S of a loaded profile was deleted\n", marker);
    ok(ProfileKeyExists(SidString), "Profile list entry %S was deleted\n", SidString);
    if (made) DeleteFileW(marker);

    if (HiveLoadedHere)
    {
        LONG status = RegUnLoadKeyW(HKEY_USERS, SidString);
        ok(!status, "RegUnLoadKeyW(%S) failed: %ld\n", SidString, status);
        if (!status) HiveLoadedHere = FALSE;
        DisableHivePrivileges();
    }
}

/* Steps from the user's SID to the complete deletion; the caller cleans up whatever they made,
 * also when they end in an exception. */
static void DeletionSteps(void *)
{
    WCHAR domain[MAX_PATH], windows[MAX_PATH], path[MAX_PATH];
    DWORD sid_size = sizeof(UserSid), domain_size = MAX_PATH, size, length;
    SID_NAME_USE use;
    BOOL got, loaded;

    got = LookupAccountNameW(NULL, UserName, UserSid, &sid_size, domain, &domain_size, &use) &&
          ConvertSidToStringSidW(UserSid, &SidString) && SidString;
    if (!got)
    {
        ok(FALSE, "Cannot get the SID of the test user: %lu\n", GetLastError());
        return;
    }

    length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length >= 3 && length < MAX_PATH) lstrcpynW(szRoot, windows, 4);
    got = szRoot[0] && FormatSentinel(szRoot, UserName, szSentinel) && CreateDirectoryW(szSentinel, NULL);
    if (!got)
    {
        ok(FALSE, "Cannot create %S: %lu\n", szSentinel, GetLastError());
        szSentinel[0] = 0;
        return;
    }
    SentinelFileMade = SubPath(szSentinelFile, szSentinel, L"keep.txt") && CreateTestFile(szSentinelFile);
    ok(SentinelFileMade, "Cannot create %S: %lu\n", szSentinelFile, GetLastError());

    size = MAX_PATH;
    got = GetProfilesDirectoryW(szProfiles, &size);
    ok(got, "GetProfilesDirectoryW failed: %lu\n", GetLastError());
    if (!got) szProfiles[0] = 0;
    szProfiles[MAX_PATH - 1] = 0; /* the fallback guard reads it */

    got = CreateTestProfile(UserSid, SidString, UserName);
    ok(got, "Cannot create the profile: %lu\n", GetLastError());
    ok(ProfileKeyExists(SidString), "No profile list entry for %S\n", SidString);

    loaded = HiveLoaded(SidString);
    todo_if(is_vantrel()) ok(!loaded, "The hive of %S is still loaded\n", SidString);

    if (!GetProfilePath(SidString, path))
        ok(FALSE, "No profile path for %S\n", SidString);
    else
    {
        NoteFolder(SidString, path);
        TestLoadedProfile(path, loaded);
    }

    if (!HiveLoaded(SidString))
    {
        CleanupProfile(SidString);
        TestDeleteProfile(UserSid, SidString, UserName, FALSE);
        return;
    }
    skip("The hive of the new profile is loaded, using profiles made by hand\n");
    /* without the profiles folder a profile made by hand would land at the current drive's root */
    if (!szProfiles[0])
    {
        skip("The profiles folder is not known, no profile made by hand\n");
        return;
    }
    WCHAR folder[HAND_MADE_FOLDER_CHARS];
    DWORD room = HandMadeEntryChars(SidString);
    LPWSTR entry = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, room * sizeof(WCHAR)));
    if (!entry || !FormatHandMadeEntry(SidString, entry, room) || !FormatHandMadeFolder(UserName, folder))
    {
        ok(FALSE, "Cannot name the profile made by hand\n");
        LocalFree(entry);
        return;
    }
    /* from here on the clean-up removes what is left of it, however these steps end */
    HandMadeEntry = entry;
    TestDeleteProfile(NULL, HandMadeEntry, folder, TRUE);
}

/* The profiles' part of the clean-up: a hive this test loaded, then the profile made by hand,
 * then the user's own; what DeleteProfileW leaves of them goes by hand where the guard allows. */
static void CleanupSteps(void *)
{
    if (HiveLoadedHere)
    {
        EnablePrivilege(L"SeRestorePrivilege", TRUE);
        EnablePrivilege(L"SeBackupPrivilege", TRUE);
        RegUnLoadKeyW(HKEY_USERS, SidString);
        DisableHivePrivileges();
    }
    if (HandMadeEntry)
    {
        CleanupProfile(HandMadeEntry);
        RemoveLeftovers(HandMadeEntry);
    }
    if (SidString)
    {
        CleanupProfile(SidString);
        RemoveLeftovers(SidString);
    }
}

/* Makes the throw-away account with a password from the system's random number generator; the
 * password is never shown and does not outlive the call. Gives NetUserAdd's status and in *made
 * whether the account exists; without random bytes there is a failed check and no account. */
static NET_API_STATUS CreateTestUser(BOOL *made)
{
    BYTE random[PASSWORD_RANDOM_BYTES];
    WCHAR password[PASSWORD_CHARS];
    USER_INFO_1 info = {};
    NET_API_STATUS status;

    *made = FALSE;
    NTSTATUS generated = BCryptGenRandom(NULL, random, sizeof(random), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    ok(BCRYPT_SUCCESS(generated), "BCryptGenRandom failed: 0x%08lx\n", generated);
    if (!BCRYPT_SUCCESS(generated)) return NERR_Success;
    FormatPassword(random, password);
    SecureZeroMemory(random, sizeof(random));

    info.usri1_name = UserName;
    info.usri1_password = password;
    info.usri1_password_age = 0;
    info.usri1_priv = USER_PRIV_USER;
    info.usri1_flags = UF_SCRIPT | UF_ACCOUNTDISABLE | UF_DONT_EXPIRE_PASSWD;
    status = NetUserAdd(NULL, 1, reinterpret_cast<BYTE *>(&info), NULL);
    SecureZeroMemory(password, sizeof(password));
    *made = status == NERR_Success;
    return status;
}

/* Runs steps under a guard; an exception in them is a failed check with its code. The unwind
 * skips the ends of the blocks that they had open, so the thread's todo, no-count and context
 * levels are put back. */
static void RunGuarded(void (*steps)(void *), const char *what)
{
    struct kelptest_thread_data *thread = kelptest_get_thread_data();
    unsigned int todo = thread->todo_bits, nocount = thread->nocount_bits, contexts = thread->context_depth;
    DWORD code = 0;

    if (!kelptest_guard(steps, NULL, NULL, NULL, &code)) return;
    thread->todo_bits = todo;
    thread->nocount_bits = nocount;
    thread->context_depth = contexts;
    ok(FALSE, "%s raised 0x%08lx\n", what, code);
}

START_TEST(DeleteProfile)
{
    NET_API_STATUS status;
    DWORD error;
    BOOL ret, made;

    SetLastError(0xdeadbeef);
    ret = DeleteProfileW(NULL, NULL, NULL);
    error = GetLastError();
    ok(!ret, "DeleteProfileW(NULL) succeeded\n");
    ok(error == ERROR_INVALID_PARAMETER, "Wrong last error. Expected 87, got 0x%lx\n", error);

    HMODULE userenv = GetModuleHandleW(L"userenv.dll");
    pCreateProfile = kelptest_get_proc<decltype(pCreateProfile)>(userenv, "CreateProfile");
    if (!pCreateProfile)
        pCreateUserProfileW =
            kelptest_get_proc<decltype(pCreateUserProfileW)>(userenv, MAKEINTRESOURCEA(CREATE_USER_PROFILE_W_ORDINAL));
    if (!pCreateProfile && !pCreateUserProfileW)
    {
        skip("No function to create a profile\n");
        return;
    }

    FormatTestUserName(GetTickCount(), GetCurrentProcessId(), UserName);
    status = CreateTestUser(&made);
    if (!made)
    {
        if (status != NERR_Success) skip("NetUserAdd(%S) failed: %lu (not an administrator?)\n", UserName, status);
        return;
    }

    /* An exception outside DeleteProfileW ends the steps, not the test, and one in the clean-up of
     * the profiles does not keep the sentinel and the account from going. */
    RunGuarded(DeletionSteps, "The deletion steps");
    RunGuarded(CleanupSteps, "The clean-up of the profiles");

    if (szSentinel[0])
    {
        if (SentinelFileMade) DeleteFileW(szSentinelFile);
        /* one that a deletion went into is gone already, and has been reported */
        if (Exists(szSentinel))
        {
            ret = RemoveDirectoryW(szSentinel);
            ok(ret, "Cannot remove %S: %lu\n", szSentinel, GetLastError());
        }
    }
    LocalFree(HandMadeEntry);
    LocalFree(SidString);
    status = NetUserDel(NULL, UserName);
    ok(status == NERR_Success, "NetUserDel(%S) failed: %lu\n", UserName, status);
}
