/*
 * nstc_guard.h - a phase of the namespace tree control test run under a guard, so that a fault
 * inside the control ends the phase instead of the process (which would leave the test's
 * folders in the current directory). Portable: no platform header.
 */
#ifndef EXPLORERFRAME_NSTC_GUARD_H
#define EXPLORERFRAME_NSTC_GUARD_H

#include <stdint.h>

/* Runs body(arg) under a guard. Gives true, with the exception's code in *code, when the body
 * raised one; the calling thread's todo, no-count and context stacks are then as they were
 * before the body, whose own blocks never closed. Gives false, *code 0, when it returned. */
bool nstc_run_guarded(void (*body)(void *arg), void *arg, uint32_t *code);

#endif /* EXPLORERFRAME_NSTC_GUARD_H */
