/*
 * delayload_failure_hook.c - the failure hook variable for programs that do not define their
 * own (alone in its archive member, like the notification hook's).
 */
#include "kelp_delayimp.h"

DelayLoadHook __pfnDliFailureHook2 = NULL;
