/*
 * delayload_notify_hook.c - the notification hook variable for programs that do not define
 * their own. It sits alone in its archive member, so the linker takes it only when nothing else
 * defines the symbol: a program's initialised definition wins without a clash.
 */
#include "kelp_delayimp.h"

DelayLoadHook __pfnDliNotifyHook2 = NULL;
