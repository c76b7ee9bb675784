/*
 * CommandLineToArgvW.cpp - the command-line splitter exported by shcore.dll and by its obsolete
 * API-set contract, run against a table of command lines: separators, control characters and
 * the ideographic space around the program name and the arguments, and quote sequences.
 * Both modules are loaded by name at run time.
 */
#include <windows.h>
#include <wchar.h>

#include "kelptest_win.h"

typedef LPWSTR *(WINAPI *CommandLineToArgvW_func)(LPCWSTR cmdline, int *count);

/* One command line, the expected argument count (program name included) and up to three
 * expected arguments after the program name. Each row prints its own source line. */
struct test_case
{
    int line;
    const WCHAR *cmdline;
    int count;
    const WCHAR *args[3];
};






/* The rows stand on consecutive lines from line 31 on: keep the lines above as they are. */
static const struct test_case g_Cases[] = {
    { __LINE__, L"", 1 },
    { __LINE__, L"test.exe", 1 },
    { __LINE__, L"test.exe ", 1 },
    { __LINE__, L"test.exe\t", 1 },
    { __LINE__, L"test.exe\r", 1 },
    { __LINE__, L"test.exe\n", 1 },
    { __LINE__, L"test.exe\v", 1 },
    { __LINE__, L"test.exe\f", 1 },
    { __LINE__, L"test.exe\u3000", 1 },
    { __LINE__, L"\"This is a test.exe\"", 1 },
    { __LINE__, L"\"This is a test.exe\" ", 1 },
    { __LINE__, L"\"This is a test.exe\"\t", 1 },
    { __LINE__, L"\"This is a test.exe\"\r", 2, { L"\r" } },
    { __LINE__, L"\"This is a test.exe\"\n", 2, { L"\n" } },
    { __LINE__, L"\"This is a test.exe\"\v", 2, { L"\v" } },
    { __LINE__, L"\"This is a test.exe\"\f", 2, { L"\f" } },
    { __LINE__, L"\"This is a test.exe\"\u3000", 2, { L"\u3000" } },
    { __LINE__, L"test.exe a", 2, { L"a" } },
    { __LINE__, L"test.exe\ta", 2, { L"a" } },
    { __LINE__, L"test.exe\ra", 2, { L"a" } },
    { __LINE__, L"test.exe\na", 2, { L"a" } },
    { __LINE__, L"test.exe\va", 2, { L"a" } },
    { __LINE__, L"test.exe\fa", 2, { L"a" } },
    { __LINE__, L"test.exe\u3000a", 1 },
    { __LINE__, L"test.exe  a", 2, { L"a" } },
    { __LINE__, L"test.exe \ta", 2, { L"a" } },
    { __LINE__, L"test.exe \ra", 2, { L"\ra" } },
    { __LINE__, L"test.exe \na", 2, { L"\na" } },
    { __LINE__, L"test.exe \va", 2, { L"\va" } },
    { __LINE__, L"test.exe \fa", 2, { L"\fa" } },
    { __LINE__, L"test.exe a ", 2, { L"a" } },
    { __LINE__, L"test.exe a\t", 2, { L"a" } },
    { __LINE__, L"test.exe a\r", 2, { L"a\r" } },
    { __LINE__, L"test.exe a\n", 2, { L"a\n" } },
    { __LINE__, L"test.exe \"a\" ", 2, { L"a" } },
    { __LINE__, L"test.exe \"a\"\t", 2, { L"a" } },
    { __LINE__, L"test.exe \"a\"\r", 2, { L"a\r" } },
    { __LINE__, L"test.exe \u3000a", 2, { L"\u3000a" } },
    { __LINE__, L"test.exe \"a b\"", 2, { L"a b" } },
    { __LINE__, L"test.exe \"a\rb\"", 2, { L"a\rb" } },
    { __LINE__, L"test.exe a b c", 4, { L"a", L"b", L"c" } },
    { __LINE__, L"test.exe a b \"c", 4, { L"a", L"b", L"c" } },
    { __LINE__, L"test.exe \"a b\" \"c d\"", 3, { L"a b", L"c d" } },
    { __LINE__, L"test.exe \"a \" d\"", 3, { L"a ", L"d" } },
    { __LINE__, L"test.exe \"0 1\"\" 2", 3, { L"0 1\"", L"2" } },
    { __LINE__, L"test.exe \"0 1\"\"\" 2", 2, { L"0 1\" 2" } },
};

/* Runs every row against one implementation; name is "shcore" or "contract" in the messages. */
static void test_module(const char *name, CommandLineToArgvW_func pCommandLineToArgvW)
{
    for (const struct test_case &row : g_Cases)
    {
        int count = -1;
        LPWSTR *argv = pCommandLineToArgvW(row.cmdline, &count);

        ok(argv != NULL, "%s, line %d: no result\n", name, row.line);
        if (!argv) continue;
        ok(count == row.count, "%s, line %d: %d arguments, expected %d\n", name, row.line, count, row.count);
        if (count > 1 && row.count > 1)
        {
            for (int i = 1; i <= 3 && i < count && i < row.count; i++)
                ok(argv[i] && !wcscmp(argv[i], row.args[i - 1]), "%s, line %d: argument %d is %ls\n", name,
                   row.line, i, argv[i] ? argv[i] : L"(null)");
        }
        LocalFree(argv);
    }
}

START_TEST(CommandLineToArgvW)
{
    HMODULE shcore = LoadLibraryA("shcore.dll");
    HMODULE contract = LoadLibraryA("api-ms-win-shcore-obsolete-l1-1-0.dll");
    CommandLineToArgvW_func pCommandLineToArgvW;

    if (!shcore)
    {
        skip("shcore.dll is not present\n");
        if (contract) FreeLibrary(contract);
        return;
    }

    pCommandLineToArgvW = kelptest_get_proc<CommandLineToArgvW_func>(shcore, "CommandLineToArgvW");
    ok(pCommandLineToArgvW != NULL, "shcore does not export CommandLineToArgvW\n");
    if (pCommandLineToArgvW) test_module("shcore", pCommandLineToArgvW);

    if (contract)
    {
        pCommandLineToArgvW = kelptest_get_proc<CommandLineToArgvW_func>(contract, "CommandLineToArgvW");
        ok(pCommandLineToArgvW != NULL, "the obsolete contract does not export CommandLineToArgvW\n");
        if (pCommandLineToArgvW) test_module("contract", pCommandLineToArgvW);
        FreeLibrary(contract);
    }
    FreeLibrary(shcore);
}
