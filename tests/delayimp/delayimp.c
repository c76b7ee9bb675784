/*
 * delayimp.c - the delay-load helper seen from a program: every delay-imported function resolves
 * on its first call, and the notification and failure hooks see each step in order. Built three
 * ways: hooks set at run time (DELAYIMP_RUNTIMEHOOK), hooks as initialised variables of the
 * program (DELAYIMP_GLOBALHOOK) and no hooks at all (DELAYIMP_NOHOOK).
 */
#include <ctype.h>
#include <string.h>

#include <windows.h>
#include <mmsystem.h>
#include <shlwapi.h>
#include <sfc.h>
#include <imagehlp.h>

#include "kelp_delayimp.h"
#include "kelptest.h"
#include "kelptest_guard.h"

#if defined(DELAYIMP_RUNTIMEHOOK) + defined(DELAYIMP_GLOBALHOOK) + defined(DELAYIMP_NOHOOK) != 1
#error "build with exactly one of DELAYIMP_RUNTIMEHOOK, DELAYIMP_GLOBALHOOK and DELAYIMP_NOHOOK"
#endif

#ifndef URL_E_INVALID_SYNTAX
#define URL_E_INVALID_SYNTAX ((HRESULT)0x80041001)
#endif

/* winmm exports it, the toolchain's headers do not declare it */
DWORD WINAPI mmGetCurrentTask(void);

/* The import slots of the functions that are called through the slot's current value. */
#ifndef DELAYIMP_NOHOOK
extern void *__imp_SymGetOptions;
#endif
extern void *__imp_MapAndLoad;

typedef DWORD (WINAPI *SymGetOptionsFunc)(void);
typedef BOOL (WINAPI *MapAndLoadFunc)(PCSTR, PCSTR, PLOADED_IMAGE, BOOL, BOOL);

/* The entry of a sequence that ends it; in the no-hook build nothing advances the index, so a
 * case ends on the sequence's first entry. */
#define LAST_DLI 333
#ifdef DELAYIMP_NOHOOK
#define DONE_DLI 0
#else
#define DONE_DLI LAST_DLI
#endif

/* ---- test state ------------------------------------------------------------------------- */

static const DWORD *g_DliHookExpected;  /* the current case's notifications, null between cases */
static SIZE_T g_DliHookIndex;           /* position in it */
static char g_Target[104];              /* "dll!function" of the current case, made on first use */
static const char *g_ExpectedDll;       /* what the current case expects (kept between cases) */
static const char *g_ExpectedName;
static BOOLEAN g_ExceptionIsModule;     /* the exception expected now is the module-not-found one */
static BOOLEAN g_BreakFunctionName;     /* the next import by name is to get its name changed */
static BOOLEAN g_ImportByName = TRUE;   /* what fImportByName must be */

static const DWORD g_winmm_get_cur_task[] = { dliStartProcessing, dliNotePreLoadLibrary, dliNotePreGetProcAddress,
                                              dliNoteEndProcessing, LAST_DLI };
static const DWORD g_winmm_midi_out_close[] = { dliStartProcessing, dliNotePreGetProcAddress, dliNoteEndProcessing,
                                                LAST_DLI };
static const DWORD g_winmm_mide_in_close[] = { dliStartProcessing, dliNotePreGetProcAddress, dliFailGetProc,
                                               dliNoteEndProcessing, LAST_DLI };
static const DWORD g_sfc_file[] = { dliStartProcessing, dliNotePreGetProcAddress, dliNoteEndProcessing, LAST_DLI };
static const DWORD g_version_a[] = { dliStartProcessing, dliNotePreLoadLibrary, dliNotePreGetProcAddress,
                                     dliFailGetProc, dliNoteEndProcessing, LAST_DLI };
static const DWORD g_version_w[] = { dliStartProcessing, dliNotePreGetProcAddress, dliFailGetProc,
                                     dliNoteEndProcessing, LAST_DLI };
static const DWORD g_shlwapi[] = { dliStartProcessing, dliNotePreLoadLibrary, dliNotePreGetProcAddress,
                                   dliNoteEndProcessing, LAST_DLI };
static const DWORD g_imagehlp[] = { dliStartProcessing, dliNotePreLoadLibrary, dliFailLoadLib, LAST_DLI };

/* ---- case bookkeeping ------------------------------------------------------------------- */

static void StartCase(const DWORD *sequence)
{
    g_DliHookIndex = 0;
    g_Target[0] = 0;
    g_DliHookExpected = sequence;
}

/* The sequence of the case must have run to its end. */
static void CheckDliDone_imp(void)
{
    if (!g_DliHookExpected) return;
    ok(g_DliHookExpected[g_DliHookIndex] == DONE_DLI, "Expected g_DliHookExpected[g_DliHookIndex] to be %u, was: %u for %s\n",
       DONE_DLI, (unsigned)g_DliHookExpected[g_DliHookIndex], g_Target);
    g_Target[0] = 0;
    g_DliHookExpected = NULL;
}

/* Upper case to lower, anything else to upper. */
static char ToggleCase(char c)
{
    return isupper((unsigned char)c) ? (char)tolower((unsigned char)c) : (char)toupper((unsigned char)c);
}

/* ---- the hooks (not in the no-hook build) ----------------------------------------------- */

#ifndef DELAYIMP_NOHOOK

static BOOLEAN g_BypassMost;            /* the end notification is not to expect a module */
static BOOLEAN g_BrokenFunctionName;    /* a function name has been changed (set once) */
static HMODULE g_VersionDll;            /* version.dll as the pre-load hook loaded it */

static const DWORD g_sfc_key[] = { dliStartProcessing, dliNotePreLoadLibrary, dliFailLoadLib, dliNotePreGetProcAddress,
                                   dliNoteEndProcessing, LAST_DLI };
static const DWORD g_scard[] = { dliStartProcessing, dliNoteEndProcessing, LAST_DLI };

/* A hook answers with any function; void (*)(void) converts to every function type. */
#define AS_FARPROC(func) ((FARPROC)(void (*)(void))(func))

/* Stands in for the whole of SymGetOptions. */
static int WINAPI MyFunction(void)
{
    return 123;
}

/* Stands in for SfcIsKeyProtected, with its signature. */
static BOOL WINAPI MySfcIsKeyProtected(HKEY KeyHandle, LPCWSTR SubKeyName, REGSAM KeySam)
{
    (void)KeyHandle;
    (void)SubKeyName;
    (void)KeySam;
    return 12345;
}

static const char *target(const DelayLoadInfo *pdli)
{
    if (g_Target[0] || !pdli) return g_Target;
    if (pdli->dlp.fImportByName)
        _snprintf(g_Target, sizeof(g_Target) - 1, "%s!%s", pdli->szDll, pdli->dlp.szProcName);
    else
        _snprintf(g_Target, sizeof(g_Target) - 1, "%s!#%lu", pdli->szDll, pdli->dlp.dwOrdinal);
    g_Target[sizeof(g_Target) - 1] = 0;
    return g_Target;
}

/* Writes into the program's own import data, which may be read-only. */
static void PatchImage(char *dest, const char *text, SIZE_T length)
{
    DWORD protection = 0;
    BOOL unprotected = FALSE;

    if (IsBadWritePtr(dest, length))
    {
        unprotected = VirtualProtect(dest, length, PAGE_EXECUTE_READWRITE, &protection);
        ok(unprotected, "VirtualProtect failed: %lu\n", GetLastError());
        if (!unprotected) return;
    }
    memcpy(dest, text, length);
    if (unprotected) VirtualProtect(dest, length, protection, &protection);
}

static void CheckDli_imp(unsigned dliNotify, DelayLoadInfo *pdli, BOOL ErrorHandler)
{
    ok(dliNotify == g_DliHookExpected[g_DliHookIndex], "Expected dliNotify to be %u, was: %u for %s\n",
       (unsigned)g_DliHookExpected[g_DliHookIndex], dliNotify, target(pdli));
    if (ErrorHandler)
        ok(dliNotify == dliFailLoadLib || dliNotify == dliFailGetProc,
           "Expected code %u to be processed by the Hook, not the ErrorHandler for %s\n", dliNotify, target(pdli));
    else
        ok(dliNotify < dliFailLoadLib || dliNotify == dliNoteEndProcessing,
           "Expected code %u to be processed by the ErrorHandler, not the Hook for %s\n", dliNotify, target(pdli));
    if (g_DliHookExpected[g_DliHookIndex] != LAST_DLI) g_DliHookIndex++;
}

static BOOL CheckRecordSize(const DelayLoadInfo *pdli)
{
    if (!pdli)
    {
        ok(0, "Expected a valid pointer with a struct that is big enough: %p, %lu\n", NULL, 0ul);
        return FALSE;
    }
    ok(pdli->cb > 35, "Expected a valid pointer with a struct that is big enough: %p, %lu\n", pdli, pdli->cb);
    return pdli->cb > 35;
}

/* The record fields that every notification and failure must carry. */
static void CheckRecordPointers(DelayLoadInfo *pdli)
{
    ok(pdli->ppfn != NULL, "Expected ppfn to be valid, was NULL for %s\n", target(pdli));
    ok(pdli->szDll != NULL, "Expected szDll to be valid, was NULL for %s\n", target(pdli));
}

static void CheckRecordProc(DelayLoadInfo *pdli)
{
    if (pdli->dlp.fImportByName)
        ok(pdli->dlp.szProcName != NULL, "Expected szProcName to be valid, was NULL for %s\n", target(pdli));
    else
        ok(pdli->dlp.dwOrdinal != 0, "Expected dwOrdinal to be valid, was NULL for %s\n", target(pdli));
}

static FARPROC WINAPI DliHook(unsigned dliNotify, DelayLoadInfo *pdli)
{
    if (!CheckRecordSize(pdli)) return NULL;
    if (g_DliHookExpected) CheckDli_imp(dliNotify, pdli, FALSE);

    if (g_BreakFunctionName && pdli->dlp.fImportByName)
    {
        char first = ToggleCase(pdli->dlp.szProcName[0]);
        g_BreakFunctionName = FALSE;
        g_BrokenFunctionName = TRUE;
        PatchImage((char *)pdli->dlp.szProcName, &first, 1);
    }

    if (g_ExpectedDll && g_ExpectedName && !g_BrokenFunctionName)
    {
        ok(pdli->szDll && !strcmp(pdli->szDll, g_ExpectedDll), "Expected szDll to be '%s', but was: '%s'\n",
           g_ExpectedDll, pdli->szDll);
        ok(pdli->dlp.fImportByName, "Expected import by name (%s!%s)\n", g_ExpectedDll, g_ExpectedName);
        if (pdli->dlp.fImportByName)
            ok(pdli->dlp.szProcName && !strcmp(pdli->dlp.szProcName, g_ExpectedName),
               "Expected szProcName to be '%s', but was: '%s'\n", g_ExpectedName, pdli->dlp.szProcName);
    }

    /* the answers that steer the cases */
    if (dliNotify == dliStartProcessing && pdli->szDll)
    {
        if (!_stricmp(pdli->szDll, "sfc_os.dll"))
            PatchImage((char *)pdli->szDll, "l_m", 3);
        else if (!_stricmp(pdli->szDll, "imagehlp.dll"))
            PatchImage((char *)pdli->szDll, "xxxxx", 5);
        else if (!_stricmp(pdli->szDll, "dbghelp.dll"))
            return AS_FARPROC(MyFunction);
    }
    else if (dliNotify == dliNotePreLoadLibrary && pdli->szDll && !_stricmp(pdli->szDll, "version.dll"))
    {
        g_VersionDll = LoadLibraryA("version.dll");
        return (FARPROC)(ULONG_PTR)1; /* a module handle that is none */
    }
    else if (dliNotify == dliNotePreGetProcAddress && pdli->dlp.fImportByName && pdli->dlp.szProcName &&
             !strcmp(pdli->dlp.szProcName, "SfcIsKeyProtected"))
        return AS_FARPROC(MySfcIsKeyProtected);

    CheckRecordPointers(pdli);
    ok(pdli->dwLastError == ERROR_SUCCESS, "Expected dwLastError to be ERROR_SUCCESS, was: %lu for %s\n",
       pdli->dwLastError, target(pdli));
    ok(!pdli->dlp.fImportByName == !g_ImportByName, "Expected pdli->dlp.fImportByName to equal g_ImportByname\n");
    CheckRecordProc(pdli);

    switch (dliNotify)
    {
    case dliStartProcessing:
    case dliNotePreLoadLibrary:
    case dliNotePreGetProcAddress:
        if (dliNotify == dliNotePreGetProcAddress)
            ok(pdli->hmodCur != NULL, "Expected hmodCur to be valid, was NULL for %s\n", target(pdli));
        else
            ok(pdli->hmodCur == NULL, "Expected hmodCur to be NULL, was: %p for %s\n", pdli->hmodCur, target(pdli));
        ok(pdli->pfnCur == NULL, "Expected pfnCur to be NULL, was: %p for %s\n", (void *)pdli->pfnCur, target(pdli));
        break;
    case dliNoteEndProcessing:
        if (!g_BypassMost) ok(pdli->hmodCur != NULL, "Expected hmodCur to be valid, was NULL for %s\n", target(pdli));
        ok(pdli->pfnCur != NULL, "Expected pfnCur to be a valid pointer, was NULL for %s\n", target(pdli));
        if (g_ExpectedDll && g_ExpectedName && !g_BrokenFunctionName)
        {
            FARPROC p = GetProcAddress(GetModuleHandleA(g_ExpectedDll), g_ExpectedName);
            ok(p != NULL, "This should not happen, the function i need is unavail! (%s!%s)\n", g_ExpectedDll,
               g_ExpectedName);
            ok(pdli->pfnCur == p, "Expected pfnCur to be %p, was %p for %s\n", (void *)p, (void *)pdli->pfnCur,
               target(pdli));
            ok(pdli->ppfn && *pdli->ppfn == p, "Expected ppfn to be valid and to result in %p, was: %p(%p) for %s\n",
               (void *)p, (void *)pdli->ppfn, pdli->ppfn ? (void *)*pdli->ppfn : NULL, target(pdli));
        }
        break;
    }
    return NULL;
}

static FARPROC WINAPI DliFailHook(unsigned dliNotify, DelayLoadInfo *pdli)
{
    if (!CheckRecordSize(pdli)) return NULL;
    if (g_DliHookExpected) CheckDli_imp(dliNotify, pdli, TRUE);

    /* the answers: the real sfc_os.dll for the renamed one, and the real version.dll export for
     * the fake module handle */
    if (dliNotify == dliFailLoadLib && pdli->szDll && !_stricmp(pdli->szDll, "l_m_os.dll"))
        return (FARPROC)LoadLibraryA("sfc_os.dll");
    if (dliNotify == dliFailGetProc && pdli->dlp.fImportByName && pdli->hmodCur == (HMODULE)(ULONG_PTR)1)
        return GetProcAddress(g_VersionDll, pdli->dlp.szProcName);

    CheckRecordPointers(pdli);
    CheckRecordProc(pdli);
    if (dliNotify == dliFailLoadLib)
    {
        ok(pdli->hmodCur == NULL, "Expected hmodCur to be NULL, was: %p for %s\n", pdli->hmodCur, target(pdli));
        ok(pdli->pfnCur == NULL, "Expected pfnCur to be NULL, was: %p for %s\n", (void *)pdli->pfnCur, target(pdli));
        ok(pdli->dwLastError == ERROR_MOD_NOT_FOUND, "Expected dwLastError to be ERROR_MOD_NOT_FOUND, was: %lu for %s\n",
           pdli->dwLastError, target(pdli));
    }
    else if (dliNotify == dliFailGetProc)
    {
        ok(pdli->hmodCur != NULL, "Expected hmodCur to be valid, was NULL for %s\n", target(pdli));
        ok(pdli->pfnCur == NULL, "Expected pfnCur to be NULL, was: %p for %s\n", (void *)pdli->pfnCur, target(pdli));
        ok(pdli->dwLastError == ERROR_PROC_NOT_FOUND, "Expected dwLastError to be ERROR_PROC_NOT_FOUND, was: %lu for %s\n",
           pdli->dwLastError, target(pdli));
    }
    return NULL;
}

#ifdef DELAYIMP_GLOBALHOOK
/* The program's own definitions: the helper library's null ones are not linked. */
DelayLoadHook __pfnDliNotifyHook2 = DliHook;
DelayLoadHook __pfnDliFailureHook2 = DliFailHook;
#endif

#endif /* DELAYIMP_NOHOOK */

/* ---- the exception filter and the guarded calls ----------------------------------------- */

/* Checks the delay-load exception and repairs the record so that the call can go on. */
static LONG ExceptionFilter(EXCEPTION_POINTERS *ExceptionInfo, DWORD ExceptionCode)
{
    DWORD expected = g_ExceptionIsModule ? KELP_DELAYLOAD_MOD_NOT_FOUND : KELP_DELAYLOAD_PROC_NOT_FOUND;
    EXCEPTION_RECORD *record;
    DelayLoadInfo *pdli;

    ok(ExceptionCode == expected, "Expected code to be 0x%lx, was: 0x%lx\n", expected, ExceptionCode);
    ok(ExceptionInfo != NULL, "Expected to get exception info\n");
    ok(ExceptionInfo && ExceptionInfo->ExceptionRecord, "Expected to get a valid record info\n");
    if (ExceptionCode != expected)
    {
        skip("Skipping other checks, this was not the exception we expected!\n");
        return EXCEPTION_EXECUTE_HANDLER;
    }
    if (!ExceptionInfo || !ExceptionInfo->ExceptionRecord) return EXCEPTION_EXECUTE_HANDLER;

    record = ExceptionInfo->ExceptionRecord;
    ok(record->ExceptionCode == expected, "Expected ExceptionCode to be 0x%lx, was 0x%lx\n", expected,
       record->ExceptionCode);
    ok(record->ExceptionFlags == 0, "Expected ExceptionFlags to be 0, was: 0x%lx\n", record->ExceptionFlags);
    ok(record->NumberParameters == 1, "Expected 1 parameter, got %lu\n", record->NumberParameters);
    if (record->NumberParameters != 1) return EXCEPTION_EXECUTE_HANDLER;

    pdli = (DelayLoadInfo *)record->ExceptionInformation[0];
    ok(pdli && pdli->cb > 35, "Expected a valid pointer with a struct that is big enough: %p, %lu\n", pdli,
       pdli ? pdli->cb : 0ul);
    if (!pdli || pdli->cb <= 35) return EXCEPTION_EXECUTE_HANDLER;
    if (g_ExpectedDll)
        ok(pdli->szDll && !strcmp(pdli->szDll, g_ExpectedDll), "Expected szDll to be '%s', but was: '%s'\n",
           g_ExpectedDll, pdli->szDll);
    if (!g_ExpectedName) return EXCEPTION_EXECUTE_HANDLER;
    ok(pdli->dlp.fImportByName, "Expected import by name\n");
    if (!pdli->dlp.fImportByName) return EXCEPTION_EXECUTE_HANDLER;
    ok(pdli->dlp.szProcName && !strcmp(pdli->dlp.szProcName, g_ExpectedName),
       "Expected szProcName to be '%s', but was: '%s'\n", g_ExpectedName, pdli->dlp.szProcName);

    if (g_ExceptionIsModule)
        pdli->pfnCur = GetProcAddress(LoadLibraryA("imagehlp.dll"), g_ExpectedName);
    else if (g_ExpectedName[0])
    {
        char name[100];
        _snprintf(name, sizeof(name) - 1, "%c%s", ToggleCase(g_ExpectedName[0]), g_ExpectedName + 1);
        name[sizeof(name) - 1] = 0;
        pdli->pfnCur = GetProcAddress(GetModuleHandleA(g_ExpectedDll), name);
    }
    return pdli->pfnCur ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_EXECUTE_HANDLER;
}

static LONG GuardFilter(EXCEPTION_POINTERS *pointers, void *context)
{
    (void)context;
    return ExceptionFilter(pointers, pointers && pointers->ExceptionRecord ? pointers->ExceptionRecord->ExceptionCode : 0);
}

static void CallMidiOutClose(void *result)
{
    *(DWORD *)result = midiOutClose((HMIDIOUT)(LONG_PTR)-1);
}

static void CallMixerClose(void *result)
{
    *(DWORD *)result = mixerClose((HMIXER)(LONG_PTR)-1);
}

struct MapAndLoadCall
{
    MapAndLoadFunc func;
    LOADED_IMAGE image;
    BOOL ret;
};

static void CallMapAndLoad(void *arg)
{
    struct MapAndLoadCall *call = arg;
    call->ret = call->func("some_not_existing_file.aabbcc", NULL, &call->image, FALSE, TRUE);
}

/* A guarded call whose handler takes the exception code as the result. */
static DWORD GuardedCall(void (*body)(void *), void *result)
{
    DWORD code = 0;
    if (kelptest_guard(body, result, GuardFilter, NULL, &code)) *(DWORD *)result = code;
    return *(DWORD *)result;
}

/* A slot whose value has bits 16 to 31 clear holds no thunk address of ours. */
static BOOL SlotLooksBroken(const void *value)
{
    return !(((ULONG_PTR)value >> 16) & 0xffff);
}

/* ---- the test --------------------------------------------------------------------------- */

static void test_delayimp(void)
{
    const IMAGE_DOS_HEADER *dos;
    const IMAGE_NT_HEADERS *nt;
    struct MapAndLoadCall map_call;
    PARSEDURLA parsed;
    DWORD err, ret_id;
    HRESULT tmp;
    BOOL ret;

#ifdef DELAYIMP_RUNTIMEHOOK
    ok(__pfnDliNotifyHook2 == NULL, "Expected __pfnDliNotifyHook2 to be NULL, but was: %p\n", (void *)__pfnDliNotifyHook2);
    ok(__pfnDliFailureHook2 == NULL, "Expected __pfnDliFailureHook2 to be NULL, but was: %p\n",
       (void *)__pfnDliFailureHook2);
    __pfnDliNotifyHook2 = DliHook;
    __pfnDliFailureHook2 = DliFailHook;
#endif
#ifdef DELAYIMP_GLOBALHOOK
    ok(__pfnDliNotifyHook2 == DliHook, "Expected __pfnDliNotifyHook2 to be DliHook(%p), but was: %p\n", (void *)DliHook,
       (void *)__pfnDliNotifyHook2);
    ok(__pfnDliFailureHook2 == DliFailHook, "Expected __pfnDliFailureHook2 to be DliFailHook(%p), but was: %p\n",
       (void *)DliFailHook, (void *)__pfnDliFailureHook2);
#endif

    dos = (const IMAGE_DOS_HEADER *)GetModuleHandleA(NULL);
    ok(dos->e_magic == IMAGE_DOS_SIGNATURE, "Expected a DOS header\n");
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    nt = (const IMAGE_NT_HEADERS *)((const BYTE *)dos + dos->e_lfanew);
    if (nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].Size)
        trace("Binary compiled without support for unloading\n");
    else
        skip("No IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT found, some advanced features might not work!\n");

    /* 1: the first function of winmm.dll loads it */
    g_ExpectedDll = "winmm.dll";
    g_ExpectedName = "mmGetCurrentTask";
    StartCase(g_winmm_get_cur_task);
    ret_id = mmGetCurrentTask();
    ok(ret_id == GetCurrentThreadId(), "Expected ret to be current thread id (0x%lx), was 0x%lx\n",
       GetCurrentThreadId(), ret_id);
    CheckDliDone_imp();

    /* 2: the next one finds the module known */
    g_ExpectedName = "midiOutClose";
    StartCase(g_winmm_midi_out_close);
    err = 0;
    GuardedCall(CallMidiOutClose, &err);
    ok(err == MMSYSERR_INVALHANDLE, "Expected err to be MMSYSERR_INVALHANDLE, was 0x%lx\n", err);
    CheckDliDone_imp();

    /* 3: the start notification renames the import; the filter resolves the real name */
    g_ExpectedName = "MixerClose";
    g_BreakFunctionName = TRUE;
    StartCase(g_winmm_mide_in_close);
    err = 0;
    GuardedCall(CallMixerClose, &err);
    ok(err == MMSYSERR_INVALHANDLE, "Expected err to be MMSYSERR_INVALHANDLE, was 0x%lx\n", err);
    CheckDliDone_imp();
#ifdef DELAYIMP_NOHOOK
    ok(g_BreakFunctionName, "Expected the function name to not be changed\n");
#else
    ok(!g_BreakFunctionName, "Expected the function name to be changed\n");

    /* 4: the renamed DLL fails to load, the failure hook loads the real one, and the
     * pre-get-procedure notification answers with a replacement */
    StartCase(g_sfc_key);
    ret = SfcIsKeyProtected(NULL, NULL, 0);
    ok(ret == 12345, "Expected ret to be 12345, was %u\n", ret);
    CheckDliDone_imp();
#endif

    /* 5 */
    StartCase(g_sfc_file);
    ret = SfcGetNextProtectedFile(NULL, NULL);
    ok(ret == FALSE, "Expected ret to be FALSE, was %u\n", ret);
    CheckDliDone_imp();

    /* 6: the pre-load notification answers with a fake module; the lookup in it fails and the
     * failure hook answers from the real version.dll */
    StartCase(g_version_a);
    ret = GetFileVersionInfoA(NULL, 0, 0, NULL);
    ok(ret == FALSE, "Expected ret to be FALSE, was %u\n", ret);
    CheckDliDone_imp();

    /* 7: the fake module is cached */
    StartCase(g_version_w);
    ret = GetFileVersionInfoW(NULL, 0, 0, NULL);
    ok(ret == FALSE, "Expected ret to be FALSE, was %u\n", ret);
    CheckDliDone_imp();

#ifndef DELAYIMP_NOHOOK
    /* 8: the start notification answers; dbghelp.dll is never loaded */
    if (SlotLooksBroken(__imp_SymGetOptions))
        skip("SymGetOptions until ISSUE-3170 is fixed\n");
    else
    {
        DWORD opt;
        StartCase(g_scard);
        g_BypassMost = TRUE;
        opt = ((SymGetOptionsFunc)__imp_SymGetOptions)();
        g_BypassMost = FALSE;
        ok(opt == 123, "Expected opt to be 123, was %lu\n", opt);
        CheckDliDone_imp();
    }
#endif

    /* 9: import by ordinal */
    g_ImportByName = FALSE;
    memset(&parsed, 0, sizeof(parsed));
    parsed.cbSize = sizeof(parsed);
    StartCase(g_shlwapi);
    tmp = ParseURLA("", &parsed);
    ok(tmp == URL_E_INVALID_SYNTAX, "Expected tmp to be URL_E_INVALID_SYNTAX, was %lx\n", tmp);
    CheckDliDone_imp();

    /* 10: the renamed DLL fails to load and nothing answers; the filter loads the real one and
     * the helper returns its function without writing the slot */
    g_ImportByName = TRUE;
    if (SlotLooksBroken(__imp_MapAndLoad))
    {
        skip("MapAndLoad until ISSUE-3170 is fixed\n");
        return;
    }
    memset(&map_call, 0, sizeof(map_call));
    map_call.func = (MapAndLoadFunc)__imp_MapAndLoad;
    map_call.ret = 123;
    g_ExpectedDll = "xxxxxhlp.dll";
    g_ExpectedName = "MapAndLoad";
    StartCase(g_imagehlp);
    g_ExceptionIsModule = TRUE;
    kelptest_guard(CallMapAndLoad, &map_call, GuardFilter, NULL, NULL);
    g_ExceptionIsModule = FALSE;
    ok(map_call.ret == FALSE, "Expected ret to be FALSE, was %u\n", map_call.ret);
    CheckDliDone_imp();
}

#if defined(DELAYIMP_RUNTIMEHOOK)
START_TEST(delayimp_runtimehook)
{
    test_delayimp();
}
#elif defined(DELAYIMP_GLOBALHOOK)
START_TEST(delayimp_globalhook)
{
    test_delayimp();
}
#else
START_TEST(delayimp_nohook)
{
    test_delayimp();
}
#endif
