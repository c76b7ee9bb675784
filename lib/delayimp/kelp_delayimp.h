/*
 * kelp_delayimp.h - the delay-load helper: the descriptor that the delay-import glue hands it,
 * the record that its hooks and exceptions carry, and the two hook variables.
 *
 * The glue's thunks enter __delayLoadHelper2 on the first call of a delay-imported function; it
 * loads the function's DLL once, finds the function, writes its address into the import slot and
 * returns it, reporting every step to the notification hook and every failure to the failure
 * hook. The resolution logic lives in kelp_delayload_resolve, which reaches the platform only
 * through a DelayLoadPlatform table, so that it can be driven by stand-ins natively.
 */
#ifndef KELP_DELAYIMP_H
#define KELP_DELAYIMP_H

#include <stddef.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One per delay-imported DLL; every address is relative to the image base. */
typedef struct DelayLoadDescriptor
{
    DWORD grAttrs;
    DWORD rvaDLLName;
    DWORD rvaHmod;      /* the module-handle slot */
    DWORD rvaIAT;       /* import address table: one 8-byte slot a function */
    DWORD rvaINT;       /* import name table, parallel to it */
    DWORD rvaBoundIAT;
    DWORD rvaUnloadIAT;
    DWORD dwTimeStamp;
} DelayLoadDescriptor;

/* Import name table entry: top bit set, the ordinal in the low 16 bits; otherwise the low 32
 * bits are the address of a 2-byte hint followed by the function's name. */
#define KELP_DELAYLOAD_BY_ORDINAL (1ull << 63)

typedef struct DelayLoadTarget
{
    BOOL fImportByName;
    union
    {
        LPCSTR szProcName;
        DWORD dwOrdinal;
    };
} DelayLoadTarget;

/* The record handed to the hooks and carried by the exceptions. Its layout is fixed: hooks
 * built against other definitions of it read it at these offsets. */
typedef struct DelayLoadInfo
{
    DWORD cb;
    const DelayLoadDescriptor *pidd;
    FARPROC *ppfn;
    LPCSTR szDll;
    DelayLoadTarget dlp;
    HMODULE hmodCur;
    FARPROC pfnCur;
    DWORD dwLastError;
} DelayLoadInfo;

#ifdef __cplusplus
#define KELP_DELAYLOAD_ASSERT static_assert
#else
#define KELP_DELAYLOAD_ASSERT _Static_assert
#endif
KELP_DELAYLOAD_ASSERT(sizeof(DelayLoadDescriptor) == 32, "descriptor size");
KELP_DELAYLOAD_ASSERT(sizeof(DelayLoadInfo) == 72, "record size");
KELP_DELAYLOAD_ASSERT(offsetof(DelayLoadInfo, pidd) == 8, "pidd offset");
KELP_DELAYLOAD_ASSERT(offsetof(DelayLoadInfo, ppfn) == 16, "ppfn offset");
KELP_DELAYLOAD_ASSERT(offsetof(DelayLoadInfo, szDll) == 24, "szDll offset");
KELP_DELAYLOAD_ASSERT(offsetof(DelayLoadInfo, dlp.fImportByName) == 32, "fImportByName offset");
KELP_DELAYLOAD_ASSERT(offsetof(DelayLoadInfo, dlp.szProcName) == 40, "szProcName offset");
KELP_DELAYLOAD_ASSERT(offsetof(DelayLoadInfo, dlp.dwOrdinal) == 40, "dwOrdinal offset");
KELP_DELAYLOAD_ASSERT(offsetof(DelayLoadInfo, hmodCur) == 48, "hmodCur offset");
KELP_DELAYLOAD_ASSERT(offsetof(DelayLoadInfo, pfnCur) == 56, "pfnCur offset");
KELP_DELAYLOAD_ASSERT(offsetof(DelayLoadInfo, dwLastError) == 64, "dwLastError offset");
#undef KELP_DELAYLOAD_ASSERT

/* Notification codes: the first three and the last go to the notification hook, the two
 * failures to the failure hook. */
enum
{
    dliStartProcessing = 0,
    dliNotePreLoadLibrary = 1,
    dliNotePreGetProcAddress = 2,
    dliFailLoadLib = 3,
    dliFailGetProc = 4,
    dliNoteEndProcessing = 5,
};

/* Raised continuable with one parameter, the address of the DelayLoadInfo: severity error,
 * facility 0x6D, and the system error code of the failure. */
#define KELP_DELAYLOAD_EXCEPTION(error) ((DWORD)(0xC0000000u | (0x6Du << 16) | (error)))
#define KELP_DELAYLOAD_MOD_NOT_FOUND KELP_DELAYLOAD_EXCEPTION(ERROR_MOD_NOT_FOUND) /* 0xC06D007E */
#define KELP_DELAYLOAD_PROC_NOT_FOUND KELP_DELAYLOAD_EXCEPTION(ERROR_PROC_NOT_FOUND) /* 0xC06D007F */

/* A hook answers with a module handle or a function address, or 0 for none. */
typedef FARPROC (WINAPI *DelayLoadHook)(unsigned dliNotify, DelayLoadInfo *pdli);

/* Null unless the program sets them at run time or defines them itself, initialised: the
 * library's own null definitions are linked only when the program has none. */
extern DelayLoadHook __pfnDliNotifyHook2;
extern DelayLoadHook __pfnDliFailureHook2;

/* What the helper needs of the platform. */
typedef struct DelayLoadPlatform
{
    const BYTE *image_base;
    HMODULE (WINAPI *load_library)(LPCSTR name);
    FARPROC (WINAPI *get_proc_address)(HMODULE module, LPCSTR name);
    DWORD (WINAPI *get_last_error)(void);
    void (WINAPI *raise_exception)(DWORD code, DWORD flags, DWORD count, const ULONG_PTR *arguments);
} DelayLoadPlatform;

/* Resolves the function whose import slot is ppfn and returns the address the call proceeds
 * to. */
FARPROC kelp_delayload_resolve(const DelayLoadPlatform *platform, const DelayLoadDescriptor *pidd, FARPROC *ppfn);

/* The entry point of the glue's tail-merge routines. */
FARPROC WINAPI __delayLoadHelper2(const DelayLoadDescriptor *pidd, FARPROC *ppfn);

#ifdef __cplusplus
}
#endif

#endif /* KELP_DELAYIMP_H */
