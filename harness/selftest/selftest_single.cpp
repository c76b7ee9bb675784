/*
 * selftest_single.cpp - a program with a single test, which runs it when started without
 * arguments.
 */
#include "kelptest.h"

START_TEST(single)
{
    ok(1, "pass\n");
}
