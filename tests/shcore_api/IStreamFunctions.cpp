/*
 * IStreamFunctions.cpp - the stream helpers of shcore.dll on memory streams: copying a number of
 * bytes from one stream to another, and writing and reading a counted 16-bit string, including
 * the empty string and a read at the end of the stream. shcore is loaded by name.
 */
#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>
#include <string.h>

#include "kelptest_win.h"

/* "hey" as IStream_WriteStr stores it: a 16-bit count, then the units, no terminator */
static const BYTE s_abExpected[] = { 0x03, 0x00, 'h', 0x00, 'e', 0x00, 'y', 0x00 };

/* The string pointer starts at this value, so that a check can tell whether it was written. */
#define UNWRITTEN_STRING ((LPWSTR)(ULONG_PTR)1)

static decltype(&IStream_Copy) pIStream_Copy;
static decltype(&IStream_ReadStr) pIStream_ReadStr;
static decltype(&IStream_WriteStr) pIStream_WriteStr;

#define ok_hr(expr, hr) \
    ok((hr) == S_OK, "Wrong value for '%s', expected: ((HRESULT)0) (0x%x), got: 0x%x\n", expr, 0, (unsigned int)(hr))
#define ok_hr_fail(expr, hr) \
    ok((hr) == E_FAIL, "Wrong value for '%s', expected: ((HRESULT)0x80004005) (0x%x), got: 0x%x\n", expr, \
       (unsigned int)E_FAIL, (unsigned int)(hr))

/* The current position of a stream; all ones when the stream cannot tell it. */
static ULONG Position(IStream *stream)
{
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER position;
    position.QuadPart = ~0ull;
    stream->Seek(zero, STREAM_SEEK_CUR, &position);
    return position.LowPart;
}

static void rewind_stream(IStream *stream)
{
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, NULL);
}

/* Reads up to 16 bytes from the start of the stream into a zeroed buffer; gives the count. */
static ULONG read_from_start(IStream *stream, BYTE (&buffer)[16])
{
    ULONG count = 0;
    memset(buffer, 0, sizeof(buffer));
    rewind_stream(stream);
    stream->Read(buffer, sizeof(buffer), &count);
    return count;
}

/* Whether IStream_ReadStr wrote the string pointer. */
static bool is_written(LPCWSTR string)
{
    return string != NULL && string != UNWRITTEN_STRING;
}

/* A string of IStream_ReadStr is the caller's only when the call succeeded and wrote it. */
static void free_read_string(HRESULT hr, LPWSTR string)
{
    if (SUCCEEDED(hr) && is_written(string)) CoTaskMemFree(string);
}

/* The byte copy between two streams, from the source's current position. */
static void test_copy(IStream *pSrc, IStream *pDst)
{
    BYTE buffer[16];
    HRESULT hr;

    pSrc->Write("abcdefgh", 8, NULL);
    rewind_stream(pSrc);

    hr = pIStream_Copy(pSrc, pDst, 5);
    ok_hr("hr", hr);
    ULONG position = Position(pSrc);
    ok(position == 5, "Wrong value for '%s', expected: 5 (0x%x), got: 0x%x\n", "Position(pSrc)", 5,
       (unsigned int)position);
    position = Position(pDst);
    ok(position == 5, "Wrong value for '%s', expected: 5 (0x%x), got: 0x%x\n", "Position(pDst)", 5,
       (unsigned int)position);

    ULONG count = read_from_start(pDst, buffer);
    ok(count == 5 && !memcmp(buffer, "abcde", 5), "copied %lu bytes '%.5s'\n", count, (const char *)buffer);

    /* only 3 bytes are left */
    hr = pIStream_Copy(pSrc, pDst, 10);
    ok_hr_fail("hr", hr);
}

/* A counted string written, read back, and read again at the end of the stream. */
static void test_string(IStream *pDst)
{
    BYTE buffer[16];
    LPWSTR string;
    HRESULT hr;

    hr = pIStream_WriteStr(pDst, L"hey");
    ok_hr("hr", hr);
    ULONG position = Position(pDst);
    ok(position == sizeof(s_abExpected), "Wrong value for '%s', expected: sizeof(s_abExpected) (0x%x), got: 0x%x\n",
       "Position(pDst)", (unsigned int)sizeof(s_abExpected), (unsigned int)position);
    ULONG count = read_from_start(pDst, buffer);
    ok(count == sizeof(s_abExpected) && !memcmp(buffer, s_abExpected, sizeof(s_abExpected)), "written %lu bytes\n",
       count);

    rewind_stream(pDst);
    string = UNWRITTEN_STRING;
    hr = pIStream_ReadStr(pDst, &string);
    ok_hr("hr", hr);
    ok(is_written(string) && !lstrcmpW(string, L"hey"), "read '%S'\n", is_written(string) ? string : L"?");
    free_read_string(hr, string);

    string = UNWRITTEN_STRING;
    hr = pIStream_ReadStr(pDst, &string);
    ok_hr_fail("hr", hr);
    ok(string == NULL, "at the end: %p\n", (void *)string);
    free_read_string(hr, string);
}

/* A count of 0 reads as an allocated empty string. */
static void test_empty_string(IStream *pDst)
{
    static const WORD zero_count = 0;
    LPWSTR string = UNWRITTEN_STRING;
    HRESULT hr;

    pDst->Write(&zero_count, sizeof(zero_count), NULL);
    rewind_stream(pDst);
    hr = pIStream_ReadStr(pDst, &string);
    ok_hr("hr", hr);
    ok(is_written(string) && !string[0], "zero count: not an empty string\n");
    free_read_string(hr, string);
}

/* Releases a stream and makes a new empty one in its place; false when that fails. */
static bool renew_stream(IStream **pDst)
{
    (*pDst)->Release();
    *pDst = NULL;
    HRESULT hr = CreateStreamOnHGlobal(NULL, TRUE, pDst);
    ok_hr("CreateStreamOnHGlobal(((void *)0), 1, &pDst)", hr);
    return SUCCEEDED(hr) && *pDst;
}

START_TEST(IStreamFunctions)
{
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (!shcore)
    {
        skip("No shcore.dll\n");
        return;
    }

    pIStream_Copy = kelptest_get_proc<decltype(&IStream_Copy)>(shcore, "IStream_Copy");
    pIStream_ReadStr = kelptest_get_proc<decltype(&IStream_ReadStr)>(shcore, "IStream_ReadStr");
    pIStream_WriteStr = kelptest_get_proc<decltype(&IStream_WriteStr)>(shcore, "IStream_WriteStr");
    if (!pIStream_Copy || !pIStream_ReadStr || !pIStream_WriteStr)
    {
        skip("No stream functions in shcore\n");
        FreeLibrary(shcore);
        return;
    }

    IStream *pSrc = NULL, *pDst = NULL;
    HRESULT hr = CreateStreamOnHGlobal(NULL, TRUE, &pSrc);
    ok_hr("CreateStreamOnHGlobal(((void *)0), 1, &pSrc)", hr);
    hr = CreateStreamOnHGlobal(NULL, TRUE, &pDst);
    ok_hr("CreateStreamOnHGlobal(((void *)0), 1, &pDst)", hr);

    /* without its streams the test cannot go on */
    if (pSrc && pDst)
    {
        test_copy(pSrc, pDst);
        if (renew_stream(&pDst))
        {
            test_string(pDst);
            if (renew_stream(&pDst)) test_empty_string(pDst);
        }
    }

    if (pDst) pDst->Release();
    if (pSrc) pSrc->Release();
    FreeLibrary(shcore);
}
