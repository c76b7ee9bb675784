/*
 * shcore.cpp - the shcore test: its entry point and the registry functions of shcore.dll
 * (duplicating keys, deleting trees, reading REG_EXPAND_SZ and REG_SZ values, copying a key)
 * on a test key under HKEY_CURRENT_USER that the test makes and removes itself.
 */
#include <windows.h>
#include <shlwapi.h>
#include <string.h>

#include "kelptest_win.h"
#include "shcore.h"

#define SHCORE_DEFINE_EXPORT(name) decltype(&name) p##name;
SHCORE_EXPORTS(SHCORE_DEFINE_EXPORT)
#undef SHCORE_DEFINE_EXPORT

/* The fixture: three values that refer to two environment variables, and their expansions
 * (filled in when the fixture is made). One backslash is one character. */
static const char test_path1[] = "%LONGSYSTEMVAR%\\subdir1";
static const char test_path2[] = "%FOO%\\subdir1";
static const char foo_value[] = "ImARatherLongButIndeedNeededString";
static char test_exp_path1[MAX_PATH];
static char test_exp_path2[MAX_PATH];
static DWORD exp_len2;

/* What the data buffers hold before a read; some checks demand it is still there after. */
static const char fill_pattern[] = "0123456789";

static const char test_key[] = "Software\\Kelp\\Test";
static const char parent_key[] = "Software\\Kelp";

/* A data buffer: MAX_PATH bytes for the functions and one more that stays 0, so that the
 * buffer can always be printed. */
typedef char data_buffer[MAX_PATH + 1];

static void fill_buffer(data_buffer buffer)
{
    memset(buffer, 0, sizeof(data_buffer));
    memcpy(buffer, fill_pattern, sizeof(fill_pattern));
}

/* Removes a key's subkey (or, with no subkey, its contents) with the tree below it. The
 * fixture goes even when SHDeleteKeyA is missing (which has been reported already). */
static DWORD delete_tree(HKEY key, const char *subkey)
{
    if (pSHDeleteKeyA) return pSHDeleteKeyA(key, subkey);
    return static_cast<DWORD>(RegDeleteTreeA(key, subkey));
}

/* Sets the environment, makes the test key with its three values and fills the expansions;
 * gives the open key, or null when it could not be made. */
static HKEY create_test_entries(void)
{
    static const struct { const char *name; DWORD type; const char *data; DWORD size; } values[] = {
        { "Test1", REG_EXPAND_SZ, test_path1, sizeof(test_path1) },
        { "Test2", REG_SZ, test_path1, sizeof(test_path1) },
        { "Test3", REG_EXPAND_SZ, test_path2, sizeof(test_path2) },
    };
    HKEY key = NULL;
    DWORD ret;

    SetEnvironmentVariableA("LONGSYSTEMVAR", "bar");
    SetEnvironmentVariableA("FOO", foo_value);
    ExpandEnvironmentStringsA(test_path1, test_exp_path1, sizeof(test_exp_path1));
    ExpandEnvironmentStringsA(test_path2, test_exp_path2, sizeof(test_exp_path2));
    exp_len2 = static_cast<DWORD>(strlen(test_exp_path2) + 1);

    ret = RegCreateKeyA(HKEY_CURRENT_USER, test_key, &key);
    ok(!ret, "Unexpected retval %lu.\n", ret);
    if (ret) return NULL;

    for (const auto &value : values)
    {
        ret = RegSetValueExA(key, value.name, 0, value.type, reinterpret_cast<const BYTE *>(value.data), value.size);
        ok(!ret, "RegSetValueExA failed\n");
    }
    return key;
}

/* Closes the fixture's key and removes the whole test tree; gives the open or delete result.
 * A tree that the fixture made and that does not go is a failed check. */
static DWORD delete_key(HKEY key)
{
    HKEY parent = NULL;
    DWORD ret;

    if (key) RegCloseKey(key);
    ret = RegOpenKeyExA(HKEY_CURRENT_USER, parent_key, 0, KEY_ALL_ACCESS, &parent);
    if (!ret)
    {
        ret = delete_tree(parent, "Test");
        RegCloseKey(parent);
    }
    if (key) ok(!ret, "Failed to remove the test key, ret %lu.\n", ret);
    return ret;
}

/* Whether the key exists; a key that cannot be opened for another reason counts as there. */
static bool key_exists(const char *path)
{
    HKEY key = NULL;
    LONG ret = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key);

    if (!ret) RegCloseKey(key);
    return ret != ERROR_FILE_NOT_FOUND;
}

/* A tree that a failing SHDeleteKeyA (or an earlier run) left behind goes all the same, so that
 * the run leaves nothing in the registry; the failure itself has been reported where it came. */
static void remove_leftover_tree(void)
{
    if (key_exists(test_key)) RegDeleteTreeA(HKEY_CURRENT_USER, test_key);
}

/* RegCreateKeyA makes "Software\Kelp" too when it is missing. The run takes it away again
 * when it was not there before and nothing has been put into it since. */
static void remove_parent_key(void)
{
    HKEY parent = NULL;
    DWORD subkeys = 1, values = 1;
    LONG ret;

    if (RegOpenKeyExA(HKEY_CURRENT_USER, parent_key, 0, KEY_QUERY_VALUE, &parent)) return;
    ret = RegQueryInfoKeyA(parent, NULL, NULL, NULL, &subkeys, NULL, NULL, &values, NULL, NULL, NULL, NULL);
    RegCloseKey(parent);
    if (ret || subkeys || values) return;

    ret = RegDeleteKeyA(HKEY_CURRENT_USER, parent_key);
    ok(!ret, "Failed to remove the key Software\\Kelp, ret %ld.\n", ret);
}

/* The duplicate of a key handle is a handle of its own. */
static void test_SHRegDuplicateHKey(void)
{
    HKEY key = NULL, duplicate;
    LONG ret;

    if (!pSHRegDuplicateHKey) return;

    ret = RegCreateKeyA(HKEY_CURRENT_USER, test_key, &key);
    ok(!ret, "Failed to create test key, ret %ld.\n", ret);
    if (ret) return;

    duplicate = pSHRegDuplicateHKey(key);
    ok(duplicate != NULL && duplicate != key, "Unexpected duplicate key.\n");
    if (duplicate && duplicate != key) RegCloseKey(duplicate);
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_CURRENT_USER, test_key);
}

/* RegDeleteKeyA refuses a key with a subkey; SHDeleteKeyA removes the key with it. */
static void test_SHDeleteKey(void)
{
    HKEY key = NULL, subkey = NULL;
    LONG ret;
    DWORD retval;

    if (!pSHDeleteKeyA) return;

    ret = RegCreateKeyA(HKEY_CURRENT_USER, test_key, &key);
    ok(!ret, "Failed to create test key, %ld.\n", ret);
    if (ret) return;

    ret = RegCreateKeyA(key, "delete_key", &subkey);
    ok(!ret, "Failed to create test key, %ld.\n", ret);
    if (!ret)
    {
        RegCloseKey(subkey);
        ret = RegDeleteKeyA(HKEY_CURRENT_USER, test_key);
        ok(ret == ERROR_ACCESS_DENIED, "Unexpected return value %ld.\n", ret);
    }

    retval = pSHDeleteKeyA(HKEY_CURRENT_USER, test_key);
    ok(!retval, "Unexpected retval %lu.\n", retval);
    retval = static_cast<DWORD>(RegCloseKey(key));
    ok(!retval, "Unexpected retval %lu.\n", retval);
}

/* SHGetValueA expands REG_EXPAND_SZ data and reports it as REG_SZ. */
static void test_SHGetValue(void)
{
    static const struct { int line; const char *value; const char *expect; } rows[] = {
        { __LINE__, "Test1", test_exp_path1 },
        { __LINE__, "Test2", test_path1 },
    };
    data_buffer buffer;
    HKEY fixture;

    if (!pSHGetValueA) return;

    fixture = create_test_entries();
    for (const auto &row : rows)
    {
        DWORD type = static_cast<DWORD>(-1), size = MAX_PATH, ret;

        fill_buffer(buffer);
        ret = pSHGetValueA(HKEY_CURRENT_USER, test_key, row.value, &type, buffer, &size);
        ok_at(row.line, !ret, "Failed to get value, ret %lu.\n", ret);
        ok_at(row.line, !strcmp(buffer, row.expect), "Unexpected value %s.\n", buffer);
        ok_at(row.line, type == REG_SZ, "Unexpected type %ld.\n", type);
    }
    delete_key(fixture);
}

/* SHRegGetValueA filters by type after expansion: REG_EXPAND_SZ data is read as REG_SZ. The
 * buffer is left as the previous call left it; only the size is reset. */
static void test_SHRegGetValue(void)
{
    static const struct { int line; const char *value; SRRF flags; DWORD result; const char *expect; } rows[] = {
        { __LINE__, "Test1", SRRF_RT_REG_EXPAND_SZ, ERROR_INVALID_PARAMETER, NULL },
        { __LINE__, "Test1", SRRF_RT_REG_SZ, ERROR_SUCCESS, test_exp_path1 },
        { __LINE__, "Test1", SRRF_RT_REG_DWORD, ERROR_UNSUPPORTED_TYPE, NULL },
        { __LINE__, "Test2", SRRF_RT_REG_EXPAND_SZ, ERROR_INVALID_PARAMETER, NULL },
        { __LINE__, "Test2", SRRF_RT_REG_SZ, ERROR_SUCCESS, test_path1 },
        { __LINE__, "Test2", SRRF_RT_REG_QWORD, ERROR_UNSUPPORTED_TYPE, NULL },
    };
    data_buffer buffer = { 0 };
    HKEY fixture;

    if (!pSHRegGetValueA) return;

    fixture = create_test_entries();
    for (const auto &row : rows)
    {
        DWORD type = static_cast<DWORD>(-1), size = MAX_PATH, ret;

        ret = static_cast<DWORD>(pSHRegGetValueA(HKEY_CURRENT_USER, test_key, row.value, row.flags, &type, buffer, &size));
        ok_at(row.line, ret == row.result, "Unexpected retval %lu.\n", ret);
        if (row.expect)
        {
            ok_at(row.line, !strcmp(buffer, row.expect), "data = %s, expected %s\n", buffer, row.expect);
            ok_at(row.line, type == REG_SZ, "Unexpected type %ld.\n", type);
        }
    }
    delete_key(fixture);
}

/* The size that a query reports for a REG_EXPAND_SZ value: that of the stored or of the
 * expanded text, whichever is larger. */
static DWORD reported_size(const char *expanded, size_t stored)
{
    size_t size = strlen(expanded) + 1;
    return static_cast<DWORD>(size > stored ? size : stored);
}

/* SHQueryValueExA sizes REG_EXPAND_SZ data for the larger of the stored and the expanded text;
 * a buffer too small for the expansion gives ERROR_MORE_DATA. The rows run on the open test
 * key, in order. */
static void query_values(HKEY key)
{
    /* The data pointer of a row (null, or the filled buffer) and what it checks in it after. */
    enum data_check { DATA_NULL, DATA_UNCHANGED, DATA_EMPTY, DATA_EMPTY_OR_FIRST_PART };
    /* size_in 0: no size pointer. The size check follows from the value: the exact stored
     * size for "Test1", at least the expanded size for "Test3". */
    struct query_row { int line; const char *value; bool type; data_check data; DWORD size_in; DWORD result; };
    const query_row rows[] = {
        { __LINE__, "Test1", false, DATA_NULL, 0, ERROR_SUCCESS },
        { __LINE__, "Test1", true, DATA_NULL, 0, ERROR_SUCCESS },
        { __LINE__, "Test1", false, DATA_NULL, 6, ERROR_SUCCESS },
        { __LINE__, "Test3", false, DATA_NULL, 6, ERROR_SUCCESS },
        { __LINE__, "Test1", true, DATA_UNCHANGED, 6, ERROR_MORE_DATA },
        { __LINE__, "Test3", true, DATA_UNCHANGED, 6, ERROR_MORE_DATA },
        { __LINE__, "Test3", true, DATA_EMPTY, 32, ERROR_MORE_DATA },
        { __LINE__, "Test3", true, DATA_EMPTY_OR_FIRST_PART, exp_len2 - 4, ERROR_MORE_DATA },
        { __LINE__, "Test3", true, DATA_NULL, 6, ERROR_SUCCESS },
    };
    const DWORD size1 = reported_size(test_exp_path1, sizeof(test_path1));
    const DWORD size2 = reported_size(test_exp_path2, sizeof(test_path2));
    data_buffer buffer;

    for (const query_row &row : rows)
    {
        DWORD type = static_cast<DWORD>(-1), size = row.size_in, result;

        fill_buffer(buffer);
        result = pSHQueryValueExA(key, row.value, NULL, row.type ? &type : NULL,
                                  row.data != DATA_NULL ? buffer : NULL, row.size_in ? &size : NULL);
        if (row.result == ERROR_SUCCESS)
            ok_at(row.line, !result, "Failed to query value, ret %lu.\n", result);
        else
            ok_at(row.line, result == row.result, "Unexpected retval %ld.\n", result);

        if (row.data == DATA_UNCHANGED)
            ok_at(row.line, !strcmp(buffer, fill_pattern), "Comparing (%s) with (%s) failed\n", buffer, fill_pattern);
        else if (row.data == DATA_EMPTY)
            ok_at(row.line, !buffer[0], "Unexpanded string %s.\n", buffer);
        else if (row.data == DATA_EMPTY_OR_FIRST_PART)
            ok_at(row.line, !buffer[0] || !strcmp(buffer, foo_value),
                  "Expected empty or first part of the string \"%s\", got \"%s\"\n", foo_value, buffer);

        if (row.size_in && !strcmp(row.value, "Test1"))
            ok_at(row.line, size == size1, "Buffer sizes %lu and %lu are not equal\n", size, size1);
        else if (row.size_in)
            ok_at(row.line, size >= size2, "Buffer size %lu should be >= %lu.\n", size, size2);
        if (row.type) ok_at(row.line, type == REG_SZ, "Unexpected type %ld.\n", type);
    }
}

static void test_SHQueryValueEx(void)
{
    HKEY fixture, key = NULL;
    DWORD ret;

    if (!pSHQueryValueExA) return;

    fixture = create_test_entries();
    ret = static_cast<DWORD>(RegOpenKeyExA(HKEY_CURRENT_USER, test_key, 0, KEY_QUERY_VALUE, &key));
    ok(!ret, "Failed to open a key, ret %lu.\n", ret);
    if (!ret)
    {
        query_values(key);
        RegCloseKey(key);
    }
    delete_key(fixture);
}

/* SHRegGetPathA expands the path it reads. */
static void test_SHRegGetPath(void)
{
    data_buffer buffer;
    HKEY fixture;
    DWORD ret;

    if (!pSHRegGetPathA) return;

    fixture = create_test_entries();
    fill_buffer(buffer);
    ret = pSHRegGetPathA(HKEY_CURRENT_USER, test_key, "Test1", buffer, 0);
    ok(!ret, "Failed to get path, ret %lu.\n", ret);
    ok(!strcmp(buffer, test_exp_path1), "Unexpected path %s.\n", buffer);
    delete_key(fixture);
}

/* SHCopyKeyA copies a whole tree: the explorer key of the machine into the test key. */
static void test_SHCopyKey(void)
{
    static const char destination_key[] = "Software\\Kelp\\Test\\CopyDestination";
    HKEY fixture, destination = NULL, source = NULL, copied = NULL;
    LONG ret;
    DWORD retval;

    if (!pSHCopyKeyA) return;

    fixture = create_test_entries();
    if (!RegOpenKeyA(HKEY_CURRENT_USER, destination_key, &destination))
    {
        delete_tree(destination, NULL);
        RegCloseKey(destination);
    }
    destination = NULL;

    ret = RegCreateKeyA(HKEY_CURRENT_USER, destination_key, &destination);
    ok(!ret, "Failed to create a test key, ret %ld.\n", ret);
    if (ret)
    {
        destination = NULL;
        goto done;
    }
    ret = RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\explorer", &source);
    ok(!ret, "Failed to open a test key, ret %ld.\n", ret);
    if (ret)
    {
        source = NULL;
        goto done;
    }

    retval = pSHCopyKeyA(source, NULL, destination, 0);
    ok(!retval, "Copy failed, ret %lu.\n", retval);
    RegCloseKey(source);
    source = NULL;
    RegCloseKey(destination);
    destination = NULL;

    ret = RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Kelp\\Test\\CopyDestination\\Shell Folders", &copied);
    ok(!ret, "Failed to open a test key, ret %ld.\n", ret);
    if (ret)
    {
        copied = NULL;
        goto done;
    }
    if (pSHQueryValueExA)
    {
        retval = pSHQueryValueExA(copied, "Common AppData", NULL, NULL, NULL, NULL);
        ok(!retval, "SHQueryValueExA failed\n");
    }

done:
    if (copied) RegCloseKey(copied);
    if (source) RegCloseKey(source);
    if (destination) RegCloseKey(destination);
    delete_key(fixture);
}

/* Looks every export up; a missing one is a failed check, and the checks that need it are
 * left out. */
static void load_exports(HMODULE shcore)
{
#define SHCORE_LOOKUP_EXPORT(name)                                                  \
    p##name = kelptest_get_proc<decltype(&name)>(shcore, #name);                    \
    ok(p##name != NULL, "shcore.dll does not export %s; its checks are left out.\n", #name);
    SHCORE_EXPORTS(SHCORE_LOOKUP_EXPORT)
#undef SHCORE_LOOKUP_EXPORT
}

START_TEST(shcore)
{
    HMODULE shcore = LoadLibraryA("shcore.dll");
    bool had_parent_key;

    if (!shcore)
    {
        win_skip("Shcore.dll is not available.\n");
        return;
    }
    load_exports(shcore);

    test_process_reference();
    test_string_conversions();

    had_parent_key = key_exists(parent_key);
    test_SHRegDuplicateHKey();
    test_SHDeleteKey();
    test_SHGetValue();
    test_SHRegGetValue();
    test_SHQueryValueEx();
    test_SHRegGetPath();
    test_SHCopyKey();
    remove_leftover_tree();
    if (!had_parent_key) remove_parent_key();

    test_stream_size();

    FreeLibrary(shcore);
}
