/*
 * LegacyProfileJunctions.cpp - the compatibility junctions in the default user profile, in
 * ProgramData and at the old profiles root: hidden system directory junctions to their modern
 * folders that refuse listing, and a file made and deleted through "Application Data". Makes
 * and removes "junction-test-<pid>.txt" in the default profile's AppData\Roaming.
 */
#include <windows.h>
#include <userenv.h>
#include <wchar.h>

#include "kelptest_guard.h"
#include "kelptest_win.h"
#include "profile_rules.h"

/* The junctions below the default profile ('P') and ProgramData ('D'), with their targets below
 * the same root (empty: the root itself); some targets are compared on Vantrel only. */
static const struct
{
    char root;
    const WCHAR *junction;
    const WCHAR *target;
    BOOL vantrel_only;
} Junctions[] = {
    { 'P', L"Application Data", L"AppData\\Roaming", FALSE },
    { 'P', L"Cookies", L"AppData\\Local\\Microsoft\\Windows\\INetCookies", TRUE },
    { 'P', L"Local Settings", L"AppData\\Local", FALSE },
    { 'P', L"My Documents", L"Documents", FALSE },
    { 'P', L"NetHood", L"AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts", FALSE },
    { 'P', L"PrintHood", L"AppData\\Roaming\\Microsoft\\Windows\\Printer Shortcuts", FALSE },
    { 'P', L"Recent", L"AppData\\Roaming\\Microsoft\\Windows\\Recent", FALSE },
    { 'P', L"SendTo", L"AppData\\Roaming\\Microsoft\\Windows\\SendTo", FALSE },
    { 'P', L"Start Menu", L"AppData\\Roaming\\Microsoft\\Windows\\Start Menu", FALSE },
    { 'P', L"AppData\\Local\\Application Data", L"AppData\\Local", FALSE },
    { 'P', L"AppData\\Local\\History", L"AppData\\Local\\Microsoft\\Windows\\History", FALSE },
    { 'P', L"AppData\\Local\\Temporary Internet Files", L"AppData\\Local\\Microsoft\\Windows\\INetCache", TRUE },
    { 'D', L"Application Data", L"", FALSE },
    { 'D', L"Start Menu", L"Microsoft\\Windows\\Start Menu", FALSE },
    { 'D', L"Templates", L"Microsoft\\Windows\\Templates", FALSE },
};

/* A junction's target without its "\??\" prefix, into target (MAX_PATH). A reparse point that
 * is no usable junction fails with ERROR_INVALID_REPARSE_DATA. */
static BOOL GetJunctionTarget(const WCHAR *path, WCHAR *target)
{
    BYTE buffer[REPARSE_QUERY_BYTES];
    DWORD returned = 0, error;
    HANDLE link;
    BOOL queried;

    target[0] = 0;
    link = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (link == INVALID_HANDLE_VALUE) return FALSE;
    queried = DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, NULL, 0, buffer, sizeof(buffer), &returned, NULL);
    error = GetLastError();
    CloseHandle(link);
    if (!queried)
    {
        SetLastError(error);
        return FALSE;
    }
    if (ParseMountPoint(buffer, sizeof(buffer), returned, target)) return TRUE;
    SetLastError(ERROR_INVALID_REPARSE_DATA);
    return FALSE;
}

/* ExpandEnvironmentStringsW into a MAX_PATH buffer; a result that does not fit is a failure. */
static BOOL ExpandPath(const WCHAR *text, WCHAR *path)
{
    DWORD needed = ExpandEnvironmentStringsW(text, path, MAX_PATH);
    path[MAX_PATH - 1] = 0; /* ends within the buffer, whatever was written */
    return needed && needed <= MAX_PATH;
}

static void TestJunction(const WCHAR *root, const WCHAR *junction, const WCHAR *target_below, BOOL compare)
{
    WCHAR link[MAX_PATH], expected[MAX_PATH], target[MAX_PATH], pattern[MAX_PATH];
    WIN32_FIND_DATAW data;
    DWORD attributes, error;
    HANDLE find;

    if (!JoinPath(link, MAX_PATH, root, junction) || !JunctionTargetPath(expected, MAX_PATH, root, target_below))
    {
        skip("%S: path too long\n", root);
        return;
    }
    attributes = GetFileAttributesW(link);
    ok(attributes != INVALID_FILE_ATTRIBUTES, "%S: %S: error %lu\n", L"Default", link, GetLastError());
    if (attributes != INVALID_FILE_ATTRIBUTES)
    {
        ok(attributes & FILE_ATTRIBUTE_REPARSE_POINT, "%S: %S: attributes %#lx\n", L"Default", link, attributes);
        ok((attributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN)) == (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN),
           "%S: %S: attributes %#lx\n", L"Default", link, attributes);
        ok(attributes & FILE_ATTRIBUTE_DIRECTORY, "%S: %S: attributes %#lx\n", L"Default", link, attributes);
    }

    if (compare)
    {
        BOOL got = GetJunctionTarget(link, target);
        ok(got, "%S: %S: no junction, error %lu\n", L"Default", link, GetLastError());
        if (got) ok(!_wcsicmp(target, expected), "%S: %S: target %S, expected %S\n", L"Default", link, target, expected);
    }

    if (JoinPath(pattern, MAX_PATH, link, L"*"))
    {
        SetLastError(0xdeadbeef);
        find = FindFirstFileW(pattern, &data);
        error = GetLastError();
        ok(find == INVALID_HANDLE_VALUE, "%S: %S: listing succeeded\n", L"Default", link);
        ok(error == ERROR_ACCESS_DENIED, "%S: %S: error %lu\n", L"Default", link, error);
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
    }
}

/* The default profile is the template of every new profile: a file this test made there must
 * not stay. Only called for a file of this run. */
static void DeleteLeftover(const WCHAR *path)
{
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
    BOOL deleted = DeleteFileW(path);
    ok(deleted, "Cannot delete %S: %lu\n", path, GetLastError());
}

/* The steps through the junction, after the probe; the file's handle stays here so that the
 * caller can close it when a step raises. */
struct ThroughJunction
{
    const WCHAR *via, *real;
    HANDLE file;
    BOOL made; /* whether the file may exist by this run's doing */
};

static void ThroughJunctionSteps(void *arg)
{
    ThroughJunction *test = static_cast<ThroughJunction *>(arg);
    DWORD written = 0, error;
    BOOL wrote, found, deleted;

    /* a create that raises may have made the file all the same */
    test->made = TRUE;
    test->file = CreateFileW(test->via, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    test->made = test->file != INVALID_HANDLE_VALUE;
    ok(test->made, "Create through the junction: error %lu\n", GetLastError());
    if (!test->made) return;
    wrote = WriteFile(test->file, "x", 1, &written, NULL);
    error = GetLastError();
    ok(wrote && written == 1, "WriteFile: error %lu\n", error);
    CloseHandle(test->file);
    test->file = INVALID_HANDLE_VALUE;
    /* a check's arguments are evaluated in no fixed order: each call is made before its check */
    found = GetFileAttributesW(test->real) != INVALID_FILE_ATTRIBUTES;
    ok(found, "The file is not in AppData\\Roaming: error %lu\n", GetLastError());
    ok(GetFileAttributesW(test->via) != INVALID_FILE_ATTRIBUTES, "Not found through the junction\n");
    deleted = DeleteFileW(test->via);
    ok(deleted, "Delete through the junction: error %lu\n", GetLastError());
    ok(GetFileAttributesW(test->real) == INVALID_FILE_ATTRIBUTES, "The file is still in AppData\\Roaming\n");
}

static void TestThroughJunction(const WCHAR *via, const WCHAR *real)
{
    ThroughJunction test = { via, real, INVALID_HANDLE_VALUE, FALSE };
    HANDLE file;
    DWORD code = 0;
    BOOL deleted;

    /* CREATE_NEW: a file of that name that is not this run's is never touched */
    file = CreateFileW(real, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
    {
        skip("Not allowed to write to the profile, error %lu\n", GetLastError());
        return;
    }
    CloseHandle(file);
    deleted = DeleteFileW(real);
    ok(deleted, "Cannot delete %S: %lu\n", real, GetLastError());
    if (!deleted)
    {
        DeleteLeftover(real);
        return;
    }

    /* an exception in a step must not leave the file behind (the steps open no blocks) */
    if (kelptest_guard(ThroughJunctionSteps, &test, NULL, NULL, &code))
    {
        ok(FALSE, "The steps through the junction raised 0x%08lx\n", code);
        if (test.file != INVALID_HANDLE_VALUE) CloseHandle(test.file);
    }
    /* the file was made here, at real or (when the junction is none) at via alone */
    if (!test.made) return;
    DeleteLeftover(real);
    DeleteLeftover(via);
}

START_TEST(LegacyProfileJunctions)
{
    /* the folders the platform gives are empty, not stack contents, should a success leave them
     * unwritten, and they end within their buffers */
    WCHAR profile[MAX_PATH] = L"", program_data[MAX_PATH] = L"", volume[MAX_PATH], file_system[MAX_PATH + 1];
    WCHAR name[JUNCTION_TEST_NAME_CHARS], via[MAX_PATH], real[MAX_PATH];
    WCHAR profiles[MAX_PATH] = L"", old_root[MAX_PATH] = L"", target[MAX_PATH];
    DWORD size = MAX_PATH;

    if (!GetDefaultUserProfileDirectoryW(profile, &size))
    {
        skip("No default profile: error %lu\n", GetLastError());
        return;
    }
    profile[MAX_PATH - 1] = 0;
    if (!ExpandPath(L"%SystemDrive%\\ProgramData", program_data))
    {
        skip("No ProgramData: error %lu\n", GetLastError());
        return;
    }
    if (!GetVolumePathNameW(profile, volume, MAX_PATH)) lstrcpynW(volume, profile, MAX_PATH);
    if (!GetVolumeInformationW(volume, NULL, 0, NULL, NULL, NULL, file_system, MAX_PATH + 1) || _wcsicmp(file_system, L"NTFS"))
    {
        skip("%S is not NTFS\n", volume);
        return;
    }

    for (const auto &row : Junctions)
        TestJunction(row.root == 'P' ? profile : program_data, row.junction, row.target, !row.vantrel_only || is_vantrel());

    FormatJunctionTestName(GetCurrentProcessId(), name);
    if (!ThroughJunctionPaths(profile, name, via, real))
        skip("%S: path too long\n", profile);
    else
        TestThroughJunction(via, real);

    size = MAX_PATH;
    if (!GetProfilesDirectoryW(profiles, &size) || !ExpandPath(L"%SystemDrive%\\Documents and Settings", old_root)) return;
    profiles[MAX_PATH - 1] = 0;
    BOOL got = GetJunctionTarget(old_root, target);
    ok(got, "%S: no junction, error %lu\n", old_root, GetLastError());
    if (got) ok(!_wcsicmp(target, profiles), "%S: target %S, expected %S\n", old_root, target, profiles);
}
