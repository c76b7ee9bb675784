/*
 * pathcch_compile.h - the body of PathCchCompileTest, included once by a C unit and once by a
 * C++ unit. The including unit defines PATHCCH_TEST_NAME (the function to define) and has
 * included <windows.h>, <wchar.h>, <strsafe.h>, <pathcch.h> and "kelptest.h". Every check is
 * written in this file, so that both runs report it at this file's lines.
 */

/* The two languages spell the null pointer differently in the message of a null check. */
#ifdef __cplusplus
#define PATHCCH_NULL_TEXT "0"
#else
#define PATHCCH_NULL_TEXT "((void *)0)"
#endif

/* The checks take plain variables, so reading them again for the message is harmless. */
#define ok_hr(hr) \
    ok((hr) == S_OK, "Wrong value for '%s', expected: ((HRESULT)0) (0x%x), got: 0x%x\n", "hr", 0, \
       (unsigned int)(hr))
#define ok_wstr(expected, actual) \
    ok(!wcscmp((expected), (actual)), "Wrong string. Expected '%S', got '%S'\n", (expected), (actual))
#define ok_ptr(name, ptr, expected_text, expected) \
    ok((ptr) == (expected), "Wrong value for '%s', expected: " expected_text " (%p), got: %p\n", name, \
       (const void *)(expected), (const void *)(ptr))
#define ok_alloc(ptr) ok((ptr) != NULL, "pszPathOut is NULL\n")
#define ok_false(result, function) ok((result) == FALSE, function " returned TRUE, expected FALSE\n")
#define ok_true(result, function) ok((result) == TRUE, function " returned FALSE, expected TRUE\n")

/* A copy into the output buffer is checked like any call of the API. */
#define copy_out(text) (hr = StringCchCopyW(szOutPath, MAX_PATH, (text)), ok_hr(hr))

void PATHCCH_TEST_NAME(void)
{
    WCHAR szDotDotPath[] = L"C:\\Vantrel\\System32\\dllcache\\..\\..\\..\\gantrix.ini";
    WCHAR szCanonPath[] = L"C:\\gantrix.ini";
    WCHAR szSysDir[] = L"C:\\Vantrel\\System32";
    WCHAR szSysDirSlash[] = L"C:\\Vantrel\\System32\\";
    WCHAR szRelPart[] = L"\\dllcache\\..\\..\\..\\gantrix.ini";
    WCHAR szUNCPath[] = L"\\\\?\\UNC\\Vantrel_Server\\Root\\gantrix.ini";
    WCHAR szOutPath[MAX_PATH];
    PWSTR pszPathOut = NULL;
    PWSTR pszEnd = NULL;
    size_t cchRemaining = 0;
    PCWSTR pcsz;
#ifdef __cplusplus
    PWSTR psz;
#endif
    HRESULT hr;
    BOOL ret;

    hr = PathAllocCanonicalize(szDotDotPath, 0, &pszPathOut);
    ok_hr(hr);
    ok_alloc(pszPathOut);
    if (pszPathOut)
    {
        ok_wstr(szCanonPath, pszPathOut);
        LocalFree(pszPathOut);
    }

    szOutPath[0] = 0;
    hr = PathCchCanonicalize(szOutPath, MAX_PATH, szDotDotPath);
    ok_hr(hr);
    ok_wstr(szCanonPath, szOutPath);

    szOutPath[0] = 0;
    hr = PathCchCanonicalizeEx(szOutPath, MAX_PATH, szDotDotPath, 0);
    ok_hr(hr);
    ok_wstr(szCanonPath, szOutPath);

    pszPathOut = NULL;
    hr = PathAllocCombine(szSysDirSlash, szRelPart, 0, &pszPathOut);
    ok_hr(hr);
    ok_alloc(pszPathOut);
    if (pszPathOut)
    {
        ok_wstr(szCanonPath, pszPathOut);
        LocalFree(pszPathOut);
    }

    szOutPath[0] = 0;
    hr = PathCchCombine(szOutPath, MAX_PATH, szSysDirSlash, szRelPart);
    ok_hr(hr);
    ok_wstr(szCanonPath, szOutPath);

    szOutPath[0] = 0;
    hr = PathCchCombineEx(szOutPath, MAX_PATH, szSysDirSlash, szRelPart, 0);
    ok_hr(hr);
    ok_wstr(szCanonPath, szOutPath);

    copy_out(szSysDir);
    hr = PathCchAddBackslash(szOutPath, MAX_PATH);
    ok_hr(hr);
    ok_wstr(szSysDirSlash, szOutPath);

    copy_out(szSysDir);
    hr = PathCchAddBackslashEx(szOutPath, MAX_PATH, NULL, NULL);
    ok_hr(hr);
    ok_wstr(szSysDirSlash, szOutPath);

    copy_out(L"C:\\gantrix");
    hr = PathCchAddExtension(szOutPath, MAX_PATH, L"ini");
    ok_hr(hr);
    ok_wstr(szCanonPath, szOutPath);

    copy_out(szSysDirSlash);
    hr = PathCchAppend(szOutPath, MAX_PATH, szRelPart);
    ok_hr(hr);
    ok_wstr(szCanonPath, szOutPath);

    copy_out(szSysDirSlash);
    hr = PathCchAppendEx(szOutPath, MAX_PATH, szRelPart, 0);
    ok_hr(hr);
    ok_wstr(szCanonPath, szOutPath);

#ifdef __cplusplus
    /* the overload for a writable path hands back a writable pointer */
    psz = NULL;
    hr = PathCchFindExtension(szCanonPath, 15, &psz);
    ok_hr(hr);
    ok_ptr("psz", psz, "&szCanonPath[10]", &szCanonPath[10]);
#endif

    pcsz = NULL;
    hr = PathCchFindExtension(szCanonPath, 15, &pcsz);
    ok_hr(hr);
    ok_ptr("pcsz", pcsz, "&szCanonPath[10]", &szCanonPath[10]);

    ret = PathCchIsRoot(szCanonPath);
    ok_false(ret, "PathCchIsRoot");
    ret = PathCchIsRoot(L"C:\\");
    ok_true(ret, "PathCchIsRoot");

    copy_out(szSysDirSlash);
    hr = PathCchRemoveBackslash(szOutPath, MAX_PATH);
    ok_hr(hr);
    ok_wstr(szSysDir, szOutPath);

    /* the end pointer and the remaining count are not part of what is compared */
    copy_out(szSysDirSlash);
    hr = PathCchRemoveBackslashEx(szOutPath, MAX_PATH, &pszEnd, &cchRemaining);
    ok_hr(hr);
    ok_wstr(szSysDir, szOutPath);

    copy_out(szCanonPath);
    hr = PathCchRemoveExtension(szOutPath, MAX_PATH);
    ok_hr(hr);
    ok_wstr(L"C:\\gantrix", szOutPath);

    copy_out(szCanonPath);
    hr = PathCchRemoveFileSpec(szOutPath, MAX_PATH);
    ok_hr(hr);
    ok_wstr(L"C:\\", szOutPath);

    copy_out(szCanonPath);
    hr = PathCchRenameExtension(szOutPath, MAX_PATH, L"txt");
    ok_hr(hr);
    ok_wstr(L"C:\\gantrix.txt", szOutPath);

#ifdef __cplusplus
    psz = NULL;
    hr = PathCchSkipRoot(szCanonPath, &psz);
    ok_hr(hr);
    ok_ptr("psz", psz, "&szCanonPath[3]", &szCanonPath[3]);
#endif

    pcsz = NULL;
    hr = PathCchSkipRoot(szCanonPath, &pcsz);
    ok_hr(hr);
    ok_ptr("pcsz", pcsz, "&szCanonPath[3]", &szCanonPath[3]);

    copy_out(L"\\\\?\\");
    hr = StringCchCatW(szOutPath, MAX_PATH, szCanonPath);
    ok_hr(hr);
    hr = PathCchStripPrefix(szOutPath, MAX_PATH);
    ok_hr(hr);
    ok_wstr(szCanonPath, szOutPath);

    copy_out(szDotDotPath);
    hr = PathCchStripToRoot(szOutPath, MAX_PATH);
    ok_hr(hr);
    ok_wstr(L"C:\\", szOutPath);

#ifdef __cplusplus
    psz = NULL;
    ret = PathIsUNCEx(szCanonPath, &psz);
    ok_false(ret, "PathIsUNCEx");
    ok_ptr("psz", psz, PATHCCH_NULL_TEXT, NULL);

    psz = NULL;
    ret = PathIsUNCEx(szUNCPath, &psz);
    ok_true(ret, "PathIsUNCEx");
    ok_ptr("psz", psz, "&szUNCPath[8]", &szUNCPath[8]);
#endif

    pcsz = NULL;
    ret = PathIsUNCEx(szCanonPath, &pcsz);
    ok_false(ret, "PathIsUNCEx");
    ok_ptr("pcsz", pcsz, PATHCCH_NULL_TEXT, NULL);

    pcsz = NULL;
    ret = PathIsUNCEx(szUNCPath, &pcsz);
    ok_true(ret, "PathIsUNCEx");
    ok_ptr("pcsz", pcsz, "&szUNCPath[8]", &szUNCPath[8]);
}
