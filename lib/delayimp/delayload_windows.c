/*
 * delayload_windows.c - __delayLoadHelper2, the routine that the delay-import glue's tail-merge
 * code calls on the first call of a delay-imported function.
 *
 * The tail merge saves and restores only the four integer argument registers around this call.
 * Floating-point arguments in xmm0-xmm3 do not survive it, whatever this code does: the system
 * calls made on the way (LoadLibraryA, GetProcAddress, the hooks) are free to change them. So
 * only functions without floating-point arguments may be delay-imported through that glue; the
 * suite's are all such.
 */
#include "kelp_delayimp.h"

/* The linker's symbol at the start of our own image. */
extern IMAGE_DOS_HEADER __ImageBase;

FARPROC WINAPI __delayLoadHelper2(const DelayLoadDescriptor *pidd, FARPROC *ppfn)
{
    const DelayLoadPlatform platform = {
        (const BYTE *)&__ImageBase, LoadLibraryA, GetProcAddress, GetLastError, RaiseException,
    };
    return kelp_delayload_resolve(&platform, pidd, ppfn);
}
