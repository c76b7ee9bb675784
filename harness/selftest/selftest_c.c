/*
 * selftest_c.c - the harness header compiled as C, with the short forms a C test uses.
 */
#include <string.h>

#include "kelptest.h"

START_TEST(c_unit)
{
    ok(1, "pass\n");
    todo_if(1)
        ok(0, "expected failure\n"); /* @c_unit_todo */
    nocount_if(1)
        ok(1, "uncounted\n");
    ok(!strcmp(kelp_dbgstr_an("c", -1), "\"c\""), "got %s\n", kelp_dbgstr_an("c", -1));
    push_context("in C");
    ok(0, "failure from C\n"); /* @c_unit_fail */
    pop_context();
}
