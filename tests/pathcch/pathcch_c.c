/*
 * pathcch_c.c - the path canonicalisation functions called from C: the platform's header
 * compiled as C, and the run of PathCchCompileTest that uses only the C declarations.
 */
#include <windows.h>
#include <wchar.h>
#include <strsafe.h>
#include <pathcch.h>

#include "kelptest.h"

void test_C_PathCch(void);

#define PATHCCH_TEST_NAME test_C_PathCch
#include "pathcch_compile.h"
