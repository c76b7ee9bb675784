/*
 * shcore.h - what the sources of the shcore test share: the exports of shcore.dll, looked up by
 * name when the test starts (null when the export is missing), and the test groups that
 * func_shcore runs.
 */
#ifndef SHCORE_TESTS_SHCORE_H
#define SHCORE_TESTS_SHCORE_H

#include <windows.h>
#include <shlwapi.h>

#include "kelptest.h"

/* A check reported at a line of the caller's choosing: a helper's caller, or a table row. */
#define ok_at(line, condition, ...) \
    (kelptest_set_location(__FILE__, line), kelptest_ok((condition), __VA_ARGS__))

/* Every export the test uses, in lookup order. The header's own prototypes give the types;
 * nothing here is imported. */
#define SHCORE_EXPORTS(X)                                                                         \
    X(GetProcessReference) X(SetProcessReference) X(SHUnicodeToAnsi) X(SHAnsiToUnicode)          \
    X(SHAnsiToAnsi) X(SHUnicodeToUnicode) X(SHRegDuplicateHKey) X(SHDeleteKeyA) X(SHGetValueA)   \
    X(SHRegGetValueA) X(SHQueryValueExA) X(SHRegGetPathA) X(SHCopyKeyA) X(SHCreateStreamOnFileA) \
    X(IStream_Size)

#define SHCORE_DECLARE_EXPORT(name) extern decltype(&name) p##name;
SHCORE_EXPORTS(SHCORE_DECLARE_EXPORT)
#undef SHCORE_DECLARE_EXPORT

/* Process reference and bounded string conversions (procref_strconv.cpp). */
void test_process_reference(void);
void test_string_conversions(void);

/* File streams on "test_file" (streams.cpp). */
void test_stream_size(void);

#endif /* SHCORE_TESTS_SHCORE_H */
