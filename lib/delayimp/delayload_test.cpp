/*
 * delayload_test.cpp - the delay-load helper's resolution logic, natively: a fabricated image
 * (descriptor, DLL name, import name and address tables, module slot) and stand-ins for the
 * module load, the procedure lookup and the raise, with hooks that record what they are shown.
 */
#include <stdio.h>
#include <string.h>

#include "kelp_delayimp.h"
#include "kelptest.h"

/* ---- the fabricated image and the scripted platform ------------------------------------- */

/* Entry points that stand for thunks, real functions and hook answers. */
static INT_PTR thunk_a(void) { return 1; }
static INT_PTR thunk_b(void) { return 2; }
static INT_PTR thunk_ordinal(void) { return 3; }
static INT_PTR real_function(void) { return 4; }
static INT_PTR hook_function(void) { return 5; }
static INT_PTR repaired_function(void) { return 6; }

#define THUNK_A ((FARPROC)thunk_a)
#define REAL ((FARPROC)real_function)
#define HOOKED ((FARPROC)hook_function)
#define REPAIRED ((FARPROC)repaired_function)
#define MODULE ((HMODULE)0x10000)
#define OTHER_MODULE ((HMODULE)0x20000)
#define FAKE_MODULE ((HMODULE)1)
#define AS_ANSWER(module) ((FARPROC)(module))

enum { FUNC_A, FUNC_B, FUNC_ORDINAL, FUNCTIONS };
static const DWORD ORDINAL = 7;

struct fake_image
{
    DelayLoadDescriptor descriptor;
    char dll_name[16];
    char name_a[2 + 8];     /* hint, then the name */
    char name_b[2 + 8];
    ULONGLONG names[FUNCTIONS + 1];
    FARPROC iat[FUNCTIONS + 1];
    HMODULE module;
};

static fake_image image;

static void reset_image(HMODULE known_module)
{
    memset(&image, 0, sizeof(image));
    image.descriptor.grAttrs = 1;
    image.descriptor.rvaDLLName = offsetof(fake_image, dll_name);
    image.descriptor.rvaHmod = offsetof(fake_image, module);
    image.descriptor.rvaIAT = offsetof(fake_image, iat);
    image.descriptor.rvaINT = offsetof(fake_image, names);
    strcpy(image.dll_name, "fake.dll");
    memcpy(image.name_a, "\x01\x00" "FuncA", 8);
    memcpy(image.name_b, "\x02\x00" "FuncB", 8);
    image.names[FUNC_A] = offsetof(fake_image, name_a);
    image.names[FUNC_B] = offsetof(fake_image, name_b);
    image.names[FUNC_ORDINAL] = KELP_DELAYLOAD_BY_ORDINAL | ORDINAL;
    image.iat[FUNC_A] = THUNK_A;
    image.iat[FUNC_B] = (FARPROC)thunk_b;
    image.iat[FUNC_ORDINAL] = (FARPROC)thunk_ordinal;
    image.module = known_module;
}

/* What the platform and the hooks answer. */
struct script
{
    FARPROC answers[6];     /* by notification code */
    HMODULE load_result;    /* 0: the load fails with ERROR_MOD_NOT_FOUND */
    FARPROC proc_result;    /* for MODULE and OTHER_MODULE; other modules fail */
    FARPROC repair;         /* put into pfnCur by the handler that continues a raise */
};

/* What they saw. */
struct observed
{
    unsigned codes[16];
    DelayLoadInfo records[16];
    int count;
    int loads, lookups, raises;
    char loaded[32];
    HMODULE lookup_module;
    LPCSTR lookup_name;
    DWORD raised_code, raised_flags, raised_count;
    DelayLoadInfo raised_record;
};

static script current;
static observed seen;
static DWORD last_error;

static HMODULE fake_load_library(LPCSTR name)
{
    seen.loads++;
    strncpy(seen.loaded, name, sizeof(seen.loaded) - 1);
    if (!current.load_result) last_error = ERROR_MOD_NOT_FOUND;
    return current.load_result;
}

static FARPROC fake_get_proc_address(HMODULE module, LPCSTR name)
{
    seen.lookups++;
    seen.lookup_module = module;
    seen.lookup_name = name;
    if ((module == MODULE || module == OTHER_MODULE) && current.proc_result) return current.proc_result;
    last_error = ERROR_PROC_NOT_FOUND;
    return nullptr;
}

static DWORD fake_get_last_error(void)
{
    return last_error;
}

/* Stands for a guarded block whose filter repairs the record and continues execution. */
static void fake_raise_exception(DWORD code, DWORD flags, DWORD count, const ULONG_PTR *arguments)
{
    DelayLoadInfo *info = reinterpret_cast<DelayLoadInfo *>(arguments[0]);
    seen.raises++;
    seen.raised_code = code;
    seen.raised_flags = flags;
    seen.raised_count = count;
    seen.raised_record = *info;
    info->pfnCur = current.repair;
}

static const DelayLoadPlatform platform = {
    reinterpret_cast<const BYTE *>(&image), fake_load_library, fake_get_proc_address, fake_get_last_error,
    fake_raise_exception,
};

static FARPROC record_call(unsigned code, DelayLoadInfo *info)
{
    if (seen.count < 16)
    {
        seen.codes[seen.count] = code;
        seen.records[seen.count] = *info;
        seen.count++;
    }
    return current.answers[code];
}

static FARPROC notify_hook(unsigned code, DelayLoadInfo *info)
{
    ok(code <= dliNotePreGetProcAddress || code == dliNoteEndProcessing, "notification hook got code %u\n", code);
    return record_call(code, info);
}

static FARPROC failure_hook(unsigned code, DelayLoadInfo *info)
{
    ok(code == dliFailLoadLib || code == dliFailGetProc, "failure hook got code %u\n", code);
    return record_call(code, info);
}

static void start(const script &s, HMODULE known_module, bool hooks)
{
    reset_image(known_module);
    current = s;
    memset(&seen, 0, sizeof(seen));
    last_error = 0xdeadbeef;
    __pfnDliNotifyHook2 = hooks ? notify_hook : nullptr;
    __pfnDliFailureHook2 = hooks ? failure_hook : nullptr;
}

static FARPROC resolve(int function)
{
    return kelp_delayload_resolve(&platform, &image.descriptor, &image.iat[function]);
}

static const char *sequence_text(const unsigned *codes, int count)
{
    char *text = kelptest_get_scratch(64), *p = text;
    for (int i = 0; i < count && i < 16; i++) p += sprintf(p, "%s%u", i ? "," : "", codes[i]);
    *p = 0;
    return text;
}

static void check_sequence(const unsigned *expected, int count)
{
    ok(seen.count == count && !memcmp(seen.codes, expected, count * sizeof(*expected)),
       "notifications %s, expected %s\n", sequence_text(seen.codes, seen.count), sequence_text(expected, count));
}

/* The record as every notification must show it: what the notification may rely on. */
static void check_records(int function, HMODULE module, FARPROC result)
{
    for (int i = 0; i < seen.count; i++)
    {
        const DelayLoadInfo *r = &seen.records[i];
        unsigned code = seen.codes[i];
        bool loading = code == dliStartProcessing || code == dliNotePreLoadLibrary || code == dliFailLoadLib;
        DWORD error = code == dliFailLoadLib ? ERROR_MOD_NOT_FOUND : code == dliFailGetProc ? ERROR_PROC_NOT_FOUND : 0;

        push_context("notification %d (code %u)", i, code);
        ok(r->cb == 72, "cb %u\n", r->cb);
        ok(r->pidd == &image.descriptor, "pidd %p\n", (const void *)r->pidd);
        ok(r->ppfn == &image.iat[function], "ppfn %p, expected %p\n", (void *)r->ppfn, (void *)&image.iat[function]);
        ok(r->szDll == image.dll_name, "szDll %p, expected the name in the image\n", (const void *)r->szDll);
        if (function == FUNC_ORDINAL)
            ok(!r->dlp.fImportByName && r->dlp.dwOrdinal == ORDINAL, "by name %d, ordinal %u\n", r->dlp.fImportByName,
               r->dlp.dwOrdinal);
        else
            ok(r->dlp.fImportByName && r->dlp.szProcName == (function == FUNC_A ? image.name_a : image.name_b) + 2,
               "by name %d, name %s\n", r->dlp.fImportByName, r->dlp.fImportByName ? r->dlp.szProcName : "-");
        ok(r->hmodCur == (loading ? nullptr : module), "hmodCur %p, expected %p\n", (void *)r->hmodCur,
           (void *)(loading ? nullptr : module));
        ok(r->pfnCur == (code == dliNoteEndProcessing ? result : nullptr), "pfnCur %p\n", (void *)r->pfnCur);
        ok(r->dwLastError == error, "dwLastError %u, expected %u\n", r->dwLastError, error);
        pop_context();
    }
}

/* ---- tests ------------------------------------------------------------------------------- */

START_TEST(delayload_notifications)
{
    static const struct
    {
        const char *name;
        int function;
        HMODULE known_module;
        bool hooks;
        script s;
        unsigned sequence[6];
        int length;
        DWORD raised;
        FARPROC result;
        HMODULE module_after;
        int loads;
    } cases[] = {
        { "start answered", FUNC_A, nullptr, true, { { HOOKED } }, { 0, 5 }, 2, 0, HOOKED, nullptr, 0 },
        { "first function of a DLL", FUNC_A, nullptr, true, { {}, MODULE, REAL }, { 0, 1, 2, 5 }, 4, 0, REAL, MODULE, 1 },
        { "module already known", FUNC_B, MODULE, true, { {}, nullptr, REAL }, { 0, 2, 5 }, 3, 0, REAL, MODULE, 0 },
        { "pre-load answered", FUNC_A, nullptr, true, { { nullptr, AS_ANSWER(OTHER_MODULE) }, MODULE, REAL },
          { 0, 1, 2, 5 }, 4, 0, REAL, OTHER_MODULE, 0 },
        { "load failure answered", FUNC_A, nullptr, true,
          { { nullptr, nullptr, nullptr, AS_ANSWER(OTHER_MODULE) }, nullptr, REAL }, { 0, 1, 3, 2, 5 }, 5, 0, REAL,
          OTHER_MODULE, 1 },
        { "pre-get-procedure answered", FUNC_A, MODULE, true, { { nullptr, nullptr, HOOKED }, nullptr, REAL },
          { 0, 2, 5 }, 3, 0, HOOKED, MODULE, 0 },
        { "procedure failure answered", FUNC_A, MODULE, true,
          { { nullptr, nullptr, nullptr, nullptr, HOOKED }, nullptr, nullptr }, { 0, 2, 4, 5 }, 4, 0, HOOKED, MODULE, 0 },
        { "procedure failure continued", FUNC_A, MODULE, true, { {}, nullptr, nullptr, REPAIRED }, { 0, 2, 4, 5 }, 4,
          KELP_DELAYLOAD_PROC_NOT_FOUND, REPAIRED, MODULE, 0 },
        { "procedure failure continued unrepaired", FUNC_A, MODULE, true, { {}, nullptr, nullptr, nullptr },
          { 0, 2, 4, 5 }, 4, KELP_DELAYLOAD_PROC_NOT_FOUND, nullptr, MODULE, 0 },
        { "fake module from the pre-load hook", FUNC_A, nullptr, true,
          { { nullptr, AS_ANSWER(FAKE_MODULE), nullptr, nullptr, HOOKED }, MODULE, REAL }, { 0, 1, 2, 4, 5 }, 5, 0,
          HOOKED, FAKE_MODULE, 0 },
        { "import by ordinal", FUNC_ORDINAL, MODULE, true, { {}, nullptr, REAL }, { 0, 2, 5 }, 3, 0, REAL, MODULE, 0 },
        { "no hooks", FUNC_B, nullptr, false, { {}, MODULE, REAL }, {}, 0, 0, REAL, MODULE, 1 },
        { "no hooks, procedure failure continued", FUNC_B, MODULE, false, { {}, nullptr, nullptr, REPAIRED }, {}, 0,
          KELP_DELAYLOAD_PROC_NOT_FOUND, REPAIRED, MODULE, 0 },
    };

    for (const auto &c : cases)
    {
        push_context("%s", c.name);
        start(c.s, c.known_module, c.hooks);
        FARPROC result = resolve(c.function);

        ok(result == c.result, "returned %p, expected %p\n", (void *)result, (void *)c.result);
        ok(image.iat[c.function] == c.result, "slot holds %p, expected %p\n", (void *)image.iat[c.function],
           (void *)c.result);
        ok(image.module == c.module_after, "module slot %p, expected %p\n", (void *)image.module, (void *)c.module_after);
        ok(seen.loads == c.loads, "%d loads, expected %d\n", seen.loads, c.loads);
        if (c.loads) ok(!strcmp(seen.loaded, "fake.dll"), "loaded %s\n", seen.loaded);
        if (seen.lookups)
        {
            LPCSTR name = c.function == FUNC_ORDINAL ? reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ORDINAL))
                          : c.function == FUNC_A       ? image.name_a + 2
                                                       : image.name_b + 2;
            ok(seen.lookup_module == c.module_after && seen.lookup_name == name, "looked up %p in %p\n",
               (const void *)seen.lookup_name, (void *)seen.lookup_module);
        }
        ok(seen.raised_code == c.raised, "raised 0x%08x, expected 0x%08x\n", seen.raised_code, c.raised);
        if (c.raised)
        {
            ok(seen.raises == 1 && !seen.raised_flags && seen.raised_count == 1, "%d raises, flags %u, %u arguments\n",
               seen.raises, seen.raised_flags, seen.raised_count);
            ok(seen.raised_record.cb == 72 && !seen.raised_record.pfnCur &&
               seen.raised_record.dwLastError == ERROR_PROC_NOT_FOUND,
               "raised with cb %u, pfnCur %p, dwLastError %u\n", seen.raised_record.cb,
               (void *)seen.raised_record.pfnCur, seen.raised_record.dwLastError);
        }
        check_sequence(c.sequence, c.length);
        check_records(c.function, c.module_after, c.result);
        pop_context();
    }
}

/* A continued module-not-found exception returns the handler's address without writing either
 * slot, so the next call of the function enters the helper again. */
START_TEST(delayload_module_retry)
{
    static const unsigned failed[] = { 0, 1, 3 }, loaded[] = { 0, 1, 2, 5 }, known[] = { 0, 2, 5 };
    script s = {};
    s.repair = REPAIRED;
    start(s, nullptr, true);

    for (int attempt = 1; attempt <= 2; attempt++)
    {
        push_context("attempt %d", attempt);
        seen.count = 0;
        FARPROC result = resolve(FUNC_A);
        ok(result == REPAIRED, "returned %p\n", (void *)result);
        ok(image.iat[FUNC_A] == THUNK_A, "slot holds %p, expected the thunk\n", (void *)image.iat[FUNC_A]);
        ok(!image.module, "module slot %p\n", (void *)image.module);
        ok(seen.raises == attempt && seen.raised_code == KELP_DELAYLOAD_MOD_NOT_FOUND, "%d raises, last 0x%08x\n",
           seen.raises, seen.raised_code);
        ok(seen.raised_record.dwLastError == ERROR_MOD_NOT_FOUND && !seen.raised_record.hmodCur,
           "raised with dwLastError %u, hmodCur %p\n", seen.raised_record.dwLastError,
           (void *)seen.raised_record.hmodCur);
        ok(seen.loads == attempt, "%d loads\n", seen.loads);
        check_sequence(failed, 3);
        pop_context();
    }

    /* once the DLL can be loaded, the function resolves; its neighbour finds the module known */
    current.load_result = MODULE;
    current.proc_result = REAL;
    seen.count = 0;
    ok(resolve(FUNC_A) == REAL && image.iat[FUNC_A] == REAL, "slot holds %p after the load\n", (void *)image.iat[FUNC_A]);
    ok(image.module == MODULE, "module slot %p\n", (void *)image.module);
    check_sequence(loaded, 4);
    seen.count = 0;
    ok(resolve(FUNC_B) == REAL && image.iat[FUNC_B] == REAL, "second function's slot holds %p\n", (void *)image.iat[FUNC_B]);
    ok(seen.loads == 3, "%d loads\n", seen.loads);
    check_sequence(known, 3);
}

/* The hook variables are read before every call, so a hook may replace or clear them. */
static FARPROC clearing_hook(unsigned code, DelayLoadInfo *info)
{
    __pfnDliNotifyHook2 = nullptr;
    return record_call(code, info);
}

static FARPROC installing_hook(unsigned code, DelayLoadInfo *info)
{
    if (code == dliNotePreLoadLibrary) __pfnDliFailureHook2 = failure_hook;
    return record_call(code, info);
}

START_TEST(delayload_hook_variables)
{
    static const unsigned start_only[] = { 0 }, with_failure[] = { 0, 1, 3, 2, 5 };
    script s = {};
    s.load_result = MODULE;
    s.proc_result = REAL;

    start(s, nullptr, true);
    __pfnDliNotifyHook2 = clearing_hook;
    ok(resolve(FUNC_A) == REAL && image.iat[FUNC_A] == REAL, "cleared hook: slot holds %p\n", (void *)image.iat[FUNC_A]);
    check_sequence(start_only, 1);

    s.load_result = nullptr;
    s.answers[dliFailLoadLib] = AS_ANSWER(OTHER_MODULE);
    start(s, nullptr, true);
    __pfnDliNotifyHook2 = installing_hook;
    __pfnDliFailureHook2 = nullptr;
    ok(resolve(FUNC_A) == REAL && image.module == OTHER_MODULE, "installed failure hook: module slot %p\n",
       (void *)image.module);
    ok(!seen.raises, "%d raises\n", seen.raises);
    check_sequence(with_failure, 5);

    __pfnDliNotifyHook2 = nullptr;
    __pfnDliFailureHook2 = nullptr;
}
