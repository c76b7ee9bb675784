/*
 * procref_strconv.cpp - the process reference of shcore.dll (which SHGetInstanceExplorer of
 * shell32.dll hands out too) and its four bounded string copies and conversions, which count
 * what they write with the terminator and must never write at or past the given length.
 */
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <string.h>

#include "kelptest_win.h"
#include "shcore.h"

/* ---- the test object ----------------------------------------------------------------------- */

/* A minimal IUnknown: a table of functions and a reference count. It lives on the stack of
 * the test and is never freed. */
struct testunk;

struct testunk_vtbl
{
    HRESULT (STDMETHODCALLTYPE *QueryInterface)(testunk *unk, REFIID iid, void **out);
    ULONG (STDMETHODCALLTYPE *AddRef)(testunk *unk);
    ULONG (STDMETHODCALLTYPE *Release)(testunk *unk);
};

struct testunk
{
    const testunk_vtbl *lpVtbl;
    LONG refcount;
};

static ULONG STDMETHODCALLTYPE unk_AddRef(testunk *unk)
{
    return static_cast<ULONG>(InterlockedIncrement(&unk->refcount));
}

static ULONG STDMETHODCALLTYPE unk_Release(testunk *unk)
{
    return static_cast<ULONG>(InterlockedDecrement(&unk->refcount));
}

static HRESULT STDMETHODCALLTYPE unk_QI(testunk *unk, REFIID iid, void **out)
{
    if (IsEqualIID(iid, __uuidof(IUnknown)))
    {
        *out = unk;
        unk_AddRef(unk);
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

static const testunk_vtbl testunkvtbl = { unk_QI, unk_AddRef, unk_Release };

static IUnknown *as_unknown(testunk *unk)
{
    return reinterpret_cast<IUnknown *>(unk);
}

/* ---- process reference --------------------------------------------------------------------- */

/* SetProcessReference keeps no reference of its own; GetProcessReference and
 * SHGetInstanceExplorer hand out the object with one added. */
void test_process_reference(void)
{
    typedef decltype(&SHGetInstanceExplorer) SHGetInstanceExplorer_func;
    testunk first = { &testunkvtbl, 1 }, second = { &testunkvtbl, 1 };
    SHGetInstanceExplorer_func pSHGetInstanceExplorer;
    HMODULE shell32;
    IUnknown *unk;
    LONG handed_out = 0; /* references to the second object that the test holds */
    HRESULT hr;

    if (!pGetProcessReference || !pSetProcessReference) return;

    unk = reinterpret_cast<IUnknown *>(static_cast<ULONG_PTR>(0xdeadbeef));
    hr = pGetProcessReference(&unk);
    ok(hr == E_FAIL, "Unexpected hr %#lx.\n", hr);
    ok(!unk, "Unexpected pointer.\n");

    pSetProcessReference(as_unknown(&first));
    ok(first.refcount == 1, "Unexpected refcount %lu.\n", static_cast<ULONG>(first.refcount));
    pSetProcessReference(as_unknown(&second));
    ok(first.refcount == 1, "Unexpected refcount %lu.\n", static_cast<ULONG>(first.refcount));
    ok(second.refcount == 1, "Unexpected refcount %lu.\n", static_cast<ULONG>(second.refcount));

    unk = NULL;
    hr = pGetProcessReference(&unk);
    ok(hr == S_OK, "Failed to get reference, hr %#lx.\n", hr);
    ok(unk == as_unknown(&second), "Unexpected pointer.\n");
    ok(second.refcount == 2, "Unexpected refcount %lu.\n", static_cast<ULONG>(second.refcount));
    if (SUCCEEDED(hr) && unk == as_unknown(&second)) handed_out++;

    shell32 = LoadLibraryA("shell32.dll");
    ok(shell32 != NULL, "Failed to load shell32.dll, error %lu.\n", GetLastError());
    pSHGetInstanceExplorer = kelptest_get_proc<SHGetInstanceExplorer_func>(shell32, "SHGetInstanceExplorer");
    if (shell32) ok(pSHGetInstanceExplorer != NULL, "shell32.dll does not export SHGetInstanceExplorer.\n");
    if (pSHGetInstanceExplorer)
    {
        unk = NULL;
        hr = pSHGetInstanceExplorer(&unk);
        ok(hr == S_OK, "Failed to get reference, hr %#lx.\n", hr);
        ok(unk == as_unknown(&second), "Unexpected pointer.\n");
        ok(second.refcount == 3, "Unexpected refcount %lu.\n", static_cast<ULONG>(second.refcount));
        if (SUCCEEDED(hr) && unk == as_unknown(&second)) handed_out++;
    }

    /* The objects go with this frame: nothing may point at them afterwards. */
    pSetProcessReference(NULL);
    while (handed_out--) unk_Release(&second);
    if (shell32) FreeLibrary(shell32);
}

/* ---- bounded string conversions ------------------------------------------------------------ */

/* One call, whose checks report at the row's line: source (null for a null source) into the
 * shared buffer or a null destination, with the buffer filled first (fill_count units of fill;
 * no fill: as the last row left it). Afterwards the buffer starts with expect and its
 * terminator, and the unit at index kept, when there is one, still holds what the fill put
 * there. */
template <typename S, typename D>
struct conversion_row
{
    int line;
    const S *source;
    bool null_buffer;
    const D *fill;
    int fill_count;
    int length;
    int result;
    const D *expect;
    int kept;
};

template <typename S, typename D>
static bool buffer_matches(const D *buffer, const conversion_row<S, D> &row)
{
    for (int i = 0; row.expect; i++)
    {
        if (buffer[i] != row.expect[i]) return false;
        if (!row.expect[i]) break;
    }
    return row.kept < 0 || buffer[row.kept] == row.fill[row.kept];
}

/* Runs one function's rows in order on one buffer, which is larger than every length. */
template <typename S, typename D, size_t N>
static void test_conversion(int (WINAPI *convert)(const S *, D *, int),
                            const conversion_row<S, D> (&rows)[N])
{
    D buffer[32] = { 0 };

    if (!convert) return;

    for (const conversion_row<S, D> &row : rows)
    {
        D *destination = row.null_buffer ? NULL : buffer;
        int ret;

        if (row.fill) memcpy(buffer, row.fill, row.fill_count * sizeof(D));
        ret = convert(row.source, destination, row.length);
        ok_at(row.line, ret == row.result, "Unexpected return value %d.\n", ret);
        if (destination) ok_at(row.line, buffer_matches(buffer, row), "Unexpected buffer contents.\n");
    }
}

void test_string_conversions(void)
{
    /* fills: byte or unit 0 set to 1; units 1 and 2; the 8-bit letters a to m; the 16-bit
     * letters without 'j' */
    static const WCHAR one_w[] = { 1 }, one_two_w[] = { 1, 2 };
    static const char one_a[] = "\1";
    static const char letters_a[] = "abcdefghijklm";
    static const WCHAR letters_w[] = L"abcdefghiklm";
    static const int letters_a_count = sizeof(letters_a), letters_w_count = sizeof(letters_w) / sizeof(WCHAR);

    static const conversion_row<WCHAR, char> unicode_to_ansi[] = {
        { __LINE__, NULL, true, NULL, 0, 0, 0, NULL, -1 },
        { __LINE__, NULL, false, "abc", 4, 2, 1, "", 1 },
        { __LINE__, NULL, false, one_a, 1, 0, 0, NULL, 0 },
        { __LINE__, L"", false, "test", 5, 1, 1, "", -1 },
        { __LINE__, L"test", false, one_a, 1, 0, 0, NULL, 0 },
        { __LINE__, L"test", false, one_a, 1, 1, 1, "", -1 },
        { __LINE__, L"test", false, NULL, 0, 16, 5, "test", -1 },
        { __LINE__, L"test", false, NULL, 0, 2, 2, "t", -1 },
    };
    static const conversion_row<char, WCHAR> ansi_to_unicode[] = {
        { __LINE__, NULL, true, NULL, 0, 0, 0, NULL, -1 },
        { __LINE__, NULL, false, one_two_w, 2, 2, 1, L"", 1 },
        { __LINE__, NULL, false, one_w, 1, 0, 0, NULL, 0 },
        { __LINE__, "", false, one_w, 1, 1, 1, L"", -1 },
        { __LINE__, "test", false, one_w, 1, 0, 0, NULL, 0 },
        { __LINE__, "test", false, one_w, 1, 1, 1, L"", -1 },
        { __LINE__, "test", false, NULL, 0, 16, 5, L"test", -1 },
        { __LINE__, "test", false, NULL, 0, 2, 2, L"t", -1 },
    };
    /* The plain copies give 0 when they cut; they never touch the unit at the length. */
    static const conversion_row<char, char> ansi_to_ansi[] = {
        { __LINE__, NULL, true, NULL, 0, 0, 0, NULL, -1 },
        { __LINE__, "test", false, letters_a, letters_a_count, 3, 0, "te", 3 },
        { __LINE__, "", false, letters_a, letters_a_count, 3, 1, "", 3 },
        { __LINE__, "test", false, letters_a, letters_a_count, 4, 0, "tes", 4 },
        { __LINE__, "test", false, letters_a, letters_a_count, 5, 5, "test", 5 },
        { __LINE__, "test", false, letters_a, letters_a_count, 6, 5, "test", 5 },
    };
    static const conversion_row<WCHAR, WCHAR> unicode_to_unicode[] = {
        { __LINE__, NULL, true, NULL, 0, 0, 0, NULL, -1 },
        { __LINE__, L"test", false, letters_w, letters_w_count, 3, 0, L"te", 3 },
        { __LINE__, L"", false, letters_w, letters_w_count, 3, 1, L"", 3 },
        { __LINE__, L"test", false, letters_w, letters_w_count, 4, 0, L"tes", 4 },
        { __LINE__, L"test", false, letters_w, letters_w_count, 5, 5, L"test", 5 },
        { __LINE__, L"test", false, letters_w, letters_w_count, 6, 5, L"test", 5 },
    };

    test_conversion(pSHUnicodeToAnsi, unicode_to_ansi);
    test_conversion(pSHAnsiToUnicode, ansi_to_unicode);
    test_conversion(pSHAnsiToAnsi, ansi_to_ansi);
    test_conversion(pSHUnicodeToUnicode, unicode_to_unicode);
}
