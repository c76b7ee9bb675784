/*
 * PathCchCompileTest.cpp - the path canonicalisation functions of the path API set, bound at
 * load time: the platform's header compiled as C++, with the overloads that take a writable
 * output pointer, after the run compiled as C (pathcch_c.c). Both runs share one body,
 * pathcch_compile.h.
 */
#include <windows.h>
#include <wchar.h>
#include <strsafe.h>
#include <pathcch.h>

#include "kelptest.h"

extern "C" void test_C_PathCch(void);

#define PATHCCH_TEST_NAME test_CPP_PathCch
static void test_CPP_PathCch(void);
#include "pathcch_compile.h"

START_TEST(PathCchCompileTest)
{
    test_C_PathCch();
    test_CPP_PathCch();
}
