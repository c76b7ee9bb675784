/*
 * kelptest_win.h - helpers that tests on the platform share: looking exports up by name and
 * recognising Vantrel at run time.
 */
#ifndef KELPTEST_WIN_H
#define KELPTEST_WIN_H

#include <windows.h>

#include "kelptest.h"

/* Vantrel marks the last four bytes of the shared user-data page that the kernel maps into
 * every process. */
static inline int is_vantrel(void)
{
    return *(const volatile DWORD *)(ULONG_PTR)0x7ffe0ffc == 0x08eac705;
}

#ifdef __cplusplus
/* GetProcAddress with the export's own type; null when the module or the export is missing. */
template <typename F>
static inline F kelptest_get_proc(HMODULE module, const char *name)
{
    return module ? reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, name))) : nullptr;
}
#endif

#endif /* KELPTEST_WIN_H */
