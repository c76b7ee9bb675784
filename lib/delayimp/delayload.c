/*
 * delayload.c - resolution of one delay-imported function: notifications, the module load, the
 * procedure lookup, the failure hook and the exceptions, with the platform behind a table.
 *
 * The hook variables are read again before every hook call, so that a hook may replace or clear
 * them. Both slots are written with plain stores and never cleared; nothing is unloaded.
 */
#include "kelp_delayimp.h"

/* Calls the hook that the variable holds now; 0 when there is none. */
static FARPROC call_hook(DelayLoadHook *variable, unsigned code, DelayLoadInfo *info)
{
    DelayLoadHook hook = *(DelayLoadHook volatile *)variable;
    return hook ? hook(code, info) : NULL;
}

static void raise_failure(const DelayLoadPlatform *platform, DWORD code, DelayLoadInfo *info)
{
    ULONG_PTR argument = (ULONG_PTR)info;
    platform->raise_exception(code, 0, 1, &argument);
}

FARPROC kelp_delayload_resolve(const DelayLoadPlatform *platform, const DelayLoadDescriptor *pidd, FARPROC *ppfn)
{
    const BYTE *base = platform->image_base;
    FARPROC *iat = (FARPROC *)(base + pidd->rvaIAT);
    const ULONGLONG *names = (const ULONGLONG *)(base + pidd->rvaINT);
    HMODULE *module_slot = (HMODULE *)(base + pidd->rvaHmod);
    size_t index = (size_t)(ppfn - iat);
    ULONGLONG entry = names[index];
    DelayLoadInfo info = { 0 };
    FARPROC answer;

    info.cb = sizeof(info);
    info.pidd = pidd;
    info.ppfn = &iat[index];
    info.szDll = (LPCSTR)(base + pidd->rvaDLLName);
    info.dlp.fImportByName = !(entry & KELP_DELAYLOAD_BY_ORDINAL);
    if (info.dlp.fImportByName)
        info.dlp.szProcName = (LPCSTR)(base + (DWORD)entry + 2); /* past the hint */
    else
        info.dlp.dwOrdinal = (DWORD)(entry & 0xffff);

    /* a start hook that answers settles the call: no DLL is loaded */
    answer = call_hook(&__pfnDliNotifyHook2, dliStartProcessing, &info);
    if (answer)
    {
        info.pfnCur = answer;
        *ppfn = answer;
        call_hook(&__pfnDliNotifyHook2, dliNoteEndProcessing, &info);
        return answer;
    }

    info.hmodCur = *module_slot;
    if (!info.hmodCur)
    {
        HMODULE module = (HMODULE)call_hook(&__pfnDliNotifyHook2, dliNotePreLoadLibrary, &info);
        if (!module) module = platform->load_library(info.szDll);
        if (!module)
        {
            info.dwLastError = platform->get_last_error();
            module = (HMODULE)call_hook(&__pfnDliFailureHook2, dliFailLoadLib, &info);
        }
        if (!module)
        {
            /* a handler that continues may have put an address into the record; the slots stay
             * as they are, so the next call comes here again */
            raise_failure(platform, KELP_DELAYLOAD_MOD_NOT_FOUND, &info);
            return info.pfnCur;
        }
        *module_slot = module;
        info.hmodCur = module;
    }

    info.dwLastError = 0;
    info.pfnCur = call_hook(&__pfnDliNotifyHook2, dliNotePreGetProcAddress, &info);
    if (!info.pfnCur)
    {
        LPCSTR name = info.dlp.fImportByName ? info.dlp.szProcName : (LPCSTR)(ULONG_PTR)info.dlp.dwOrdinal;
        info.pfnCur = platform->get_proc_address(info.hmodCur, name);
        if (!info.pfnCur)
        {
            info.dwLastError = platform->get_last_error();
            info.pfnCur = call_hook(&__pfnDliFailureHook2, dliFailGetProc, &info);
            /* a handler that continues may have filled pfnCur in; whatever it holds is stored */
            if (!info.pfnCur) raise_failure(platform, KELP_DELAYLOAD_PROC_NOT_FOUND, &info);
        }
    }

    *ppfn = info.pfnCur;
    info.dwLastError = 0;
    call_hook(&__pfnDliNotifyHook2, dliNoteEndProcessing, &info);
    return info.pfnCur;
}
