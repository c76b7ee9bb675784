/*
 * user32_dpi_probe - prints what the DPI-awareness functions of the window manager and of the
 * shell-core library report, one line per observation, for the steps given on the command
 * line. It decides nothing: the output of two platforms is compared line by line.
 */
#include <stdarg.h>
#include <initializer_list>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <shellscalingapi.h>

#include "dpi_rules.h"

/* Exports that the platform headers do not declare for the Windows version the suite targets. */
typedef DPI_AWARENESS_CONTEXT(WINAPI *GetDpiAwarenessContextForProcessFn)(HANDLE process);
typedef BOOL(WINAPI *GetProcessDpiAwarenessInternalFn)(HANDLE process, DPI_AWARENESS *awareness);
typedef BOOL(WINAPI *SetProcessDpiAwarenessInternalFn)(DPI_AWARENESS awareness);

/* Every export is looked up by name at start; a pointer is null when the export is missing. */
static decltype(&GetDpiForSystem) pGetDpiForSystem;
static decltype(&GetDpiForWindow) pGetDpiForWindow;
static decltype(&SetProcessDpiAwarenessContext) pSetProcessDpiAwarenessContext;
static decltype(&GetThreadDpiAwarenessContext) pGetThreadDpiAwarenessContext;
static decltype(&SetThreadDpiAwarenessContext) pSetThreadDpiAwarenessContext;
static decltype(&GetWindowDpiAwarenessContext) pGetWindowDpiAwarenessContext;
static decltype(&GetAwarenessFromDpiAwarenessContext) pGetAwarenessFromDpiAwarenessContext;
static decltype(&AreDpiAwarenessContextsEqual) pAreDpiAwarenessContextsEqual;
static decltype(&IsValidDpiAwarenessContext) pIsValidDpiAwarenessContext;
static decltype(&EnableNonClientDpiScaling) pEnableNonClientDpiScaling;
static decltype(&GetDpiFromDpiAwarenessContext) pGetDpiFromDpiAwarenessContext;
static GetDpiAwarenessContextForProcessFn pGetDpiAwarenessContextForProcess;
static decltype(&IsProcessDPIAware) pIsProcessDPIAware;
static decltype(&SetProcessDPIAware) pSetProcessDPIAware;
static GetProcessDpiAwarenessInternalFn pGetProcessDpiAwarenessInternal;
static SetProcessDpiAwarenessInternalFn pSetProcessDpiAwarenessInternal;
static decltype(&GetThreadDpiHostingBehavior) pGetThreadDpiHostingBehavior;
static decltype(&SetThreadDpiHostingBehavior) pSetThreadDpiHostingBehavior;
static decltype(&GetWindowDpiHostingBehavior) pGetWindowDpiHostingBehavior;
static decltype(&GetProcessDpiAwareness) pGetProcessDpiAwareness;
static decltype(&SetProcessDpiAwareness) pSetProcessDpiAwareness;

/* What DpiWndProc saw during WM_NCCREATE. */
static char NcCtx[CTX_NAME_SIZE];
// The return value of EnableNonClientDpiScaling inside WM_NCCREATE. CreateDpiWindow presets it to
// -1, so -1 in the output means the call was not made, while 0 and 1 are real answers.
static int NcEnable;

// Fixed numbers passed where a handle is expected, so that the answers for handles no call
// returned are on record. The casts through ULONG_PTR widen the value to pointer size without a
// sign.
#define BAD_WINDOW ((HWND)(ULONG_PTR)0x1234567)
#define BAD_PROCESS ((HANDLE)(ULONG_PTR)0x4567)

// The attribute lets the compiler check each argument against the format under the Microsoft
// rules. A helper that takes a format needs the same line to get this check.
static void Out(const char *format, ...) __attribute__((format(ms_printf, 1, 2)));
static void Out(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    // Each piece leaves the process at once, so what was observed before a step crashes or hangs
    // is still in the output.
    fflush(stdout);
}

// F is deduced from the variable, so the pointer gets the type it was declared with. The cast goes
// through a plain void function pointer because GCC warns about a direct cast between unrelated
// function types. A null module gives a null pointer, the same as a missing export.
template <typename F>
static void Lookup(HMODULE module, const char *name, F *pointer)
{
    *pointer = module ? reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, name))) : nullptr;
}
// The one name supplies both the export's text and the variable, p plus that name: LOOKUP(user32,
// GetDpiForWindow) fills pGetDpiForWindow. A new export therefore needs a variable that follows
// this pattern.
#define LOOKUP(module, name) Lookup(module, #name, &p##name)

static void LookupExports(HMODULE user32, HMODULE shcore)
{
    LOOKUP(user32, GetDpiForSystem);
    LOOKUP(user32, GetDpiForWindow);
    LOOKUP(user32, SetProcessDpiAwarenessContext);
    LOOKUP(user32, GetThreadDpiAwarenessContext);
    LOOKUP(user32, SetThreadDpiAwarenessContext);
    LOOKUP(user32, GetWindowDpiAwarenessContext);
    LOOKUP(user32, GetAwarenessFromDpiAwarenessContext);
    LOOKUP(user32, AreDpiAwarenessContextsEqual);
    LOOKUP(user32, IsValidDpiAwarenessContext);
    LOOKUP(user32, EnableNonClientDpiScaling);
    LOOKUP(user32, GetDpiFromDpiAwarenessContext);
    LOOKUP(user32, GetDpiAwarenessContextForProcess);
    LOOKUP(user32, IsProcessDPIAware);
    LOOKUP(user32, SetProcessDPIAware);
    LOOKUP(user32, GetProcessDpiAwarenessInternal);
    LOOKUP(user32, SetProcessDpiAwarenessInternal);
    LOOKUP(user32, GetThreadDpiHostingBehavior);
    LOOKUP(user32, SetThreadDpiHostingBehavior);
    LOOKUP(user32, GetWindowDpiHostingBehavior);
    // These two come from the other library. When it cannot be loaded they stay null, and the
    // steps that use user32 alone still run.
    LOOKUP(shcore, GetProcessDpiAwareness);
    LOOKUP(shcore, SetProcessDpiAwareness);
}

/* One export a step needs: whether it is there, and its name. */
struct Needed
{
    bool present;
    const char *name;
};
// Reads the pointer at the moment of use, so the list means something only after LookupExports has
// run.
#define EXPORT(name) Needed{ p##name != nullptr, #name }

/* True when every export is there; otherwise one line names the missing ones and the caller
 * leaves out what needs them. */
static bool HaveExports(std::initializer_list<Needed> exports)
{
    // Collects the names, each with a space in front, which is why the format below has no space
    // after the colon. The 2 in the test stands for that space and the terminator: a first name of
    // 15 characters needs 0 + 15 + 2 = 17 of the 256 bytes. A name that no longer fits is left
    // out, but the text is not empty by then and the result is still false.
    char missing[256] = "";
    for (const Needed &e : exports)
        if (!e.present && strlen(missing) + strlen(e.name) + 2 < sizeof(missing))
        {
            strcat(missing, " ");
            strcat(missing, e.name);
        }
    if (!missing[0]) return true;
    Out("skipped, missing:%s\n", missing);
    return false;
}

/* The last error after the call being reported, as text. */
static const char *TakeGle(void)
{
    // Must run directly after the reported call, before any output or other system call can
    // replace the last error. The text lies in one of four rotating buffers, so four results can
    // wait for one output line and a fifth overwrites the oldest.
    Gle = GetLastError();
    return GleStr();
}

// Gives the export the signature that TokenValue expects for its callback. Token passes it on only
// when the pointer is set.
static LONG_PTR CurrentContext(void)
{
    return (LONG_PTR)pGetThreadDpiAwarenessContext();
}

// Turns a token into the handle value the exports take. "Cur" is resolved at the moment of the
// call, so its value follows earlier context changes on this thread. Text that is no token becomes
// TOKEN_UNKNOWN and is passed on like any other value.
static DPI_AWARENESS_CONTEXT Token(const char *text)
{
    return (DPI_AWARENESS_CONTEXT)TokenValue(text, pGetThreadDpiAwarenessContext ? CurrentContext : nullptr);
}

// Fills the caller's buffer of CTX_NAME_SIZE bytes and returns that same buffer, so it can stand
// directly in an argument list. Two names in one output line need two buffers.
static const char *Name(DPI_AWARENESS_CONTEXT context, char *name)
{
    return CtxName((LONG_PTR)context, name);
}

// Calls the export without a test: main runs no step when it is missing.
static const char *ThreadCtx(char *name)
{
    return Name(pGetThreadDpiAwarenessContext(), name);
}

/* The context name of a window, or "none" when it was not created. */
static const char *WindowCtx(HWND window, char *name)
{
    if (!window)
    {
        strcpy(name, "none");
        return name;
    }
    // The caller must have checked this export with HaveExports.
    return Name(pGetWindowDpiAwarenessContext(window), name);
}

static void Destroy(HWND window)
{
    // Accepts null, so a window that could not be created needs no test at the call.
    if (window) DestroyWindow(window);
}

// Prints a relation and not the number, so that machines with different display settings give the
// same line. With a system DPI of 96, 96 gives SYS, while 120 and the 0 of a failed call both give
// other.
static const char *DpiKind(UINT dpi)
{
    return dpi == (UINT)SystemDpi ? "SYS" : "other";
}

/* ---- windows ------------------------------------------------------------------------------ */

static LRESULT CALLBACK DpiWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // This message arrives while CreateWindowExW is still running, so both values are taken before
    // the creator has the window handle. MakeWindow asks the same two functions again afterwards
    // to show any difference.
    if (message == WM_NCCREATE)
    {
        if (pEnableNonClientDpiScaling) NcEnable = pEnableNonClientDpiScaling(window);
        if (pGetWindowDpiAwarenessContext) Name(pGetWindowDpiAwarenessContext(window), NcCtx);
    }
    // WM_NCCREATE is passed on as well: a zero result for it would make the creation fail.
    return DefWindowProcW(window, message, wParam, lParam);
}

/* Registering again in a later step fails harmlessly: the class is the same. */
static void RegisterDpiClass(void)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DpiWndProc;
    // CreateDpiWindow passes the same module handle. A class is found by its name and module
    // together, so the two must agree.
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"DpiTestClass";
    RegisterClassW(&wc);
}

static HWND CreateDpiWindow(LPCWSTR title, DWORD style, DWORD exStyle, int x, int y, int width, int height, HWND parent)
{
    // Both values describe the newest window and are cleared here, so that a creation which fails
    // early does not show those of the window before. A caller that needs them must read them
    // before it creates another window.
    NcCtx[0] = 0;
    NcEnable = -1;
    return CreateWindowExW(exStyle, L"DpiTestClass", title, style, x, y, width, height, parent, NULL,
                           GetModuleHandleW(NULL), NULL);
}

// Creates a window of the probe's class and prints one line about it. The caller owns the result
// and must destroy it; null means the creation failed and has already been reported.
// GetDpiForWindow, GetWindowDpiAwarenessContext and EnableNonClientDpiScaling must be present.
static HWND MakeWindow(const char *label, DWORD style, DWORD exStyle, HWND parent)
{
    char later[CTX_NAME_SIZE];
    HWND window = CreateDpiWindow(L"dpi", style, exStyle, 10, 10, 300, 200, parent);

    if (!window)
    {
        Out("%s: not created\n", label);
        return NULL;
    }
    Name(pGetWindowDpiAwarenessContext(window), later);
    SetLastError(GLE_UNCHANGED);
    UINT dpi = pGetDpiForWindow(window);
    // The sentinel goes in right before the call and the last error is read right after it. It
    // then prints as "-" when the call left the last error alone, and as a number, 0 included,
    // when the call set one.
    SetLastError(GLE_UNCHANGED);
    // The second request for this window, now outside WM_NCCREATE. The output line holds both
    // answers.
    BOOL enable = pEnableNonClientDpiScaling(window);
    const char *gle = TakeGle();
    Out("%s: nccreate enable=%d ctx=%s, later ctx=%s dpi=%s enable=%d/%s\n", label, NcEnable, NcCtx, later,
        DpiKind(dpi), enable, gle);
    return window;
}

// Runs on a new thread, so the context it prints is the one a thread starts with and not one set
// on the main thread.
static DWORD WINAPI WindowThread(LPVOID)
{
    char name[CTX_NAME_SIZE];
    Out("new thread: ctx=%s\n", ThreadCtx(name));
    return 0;
}

// Creates windows of several kinds under the thread's context, then one under the context in the
// text if there is one, and then queries null, made-up and destroyed handles. The first window
// serves as parent, owner and comparison until it is destroyed, so the order of the parts matters.
static void StepWin(const char *text)
{
    static const struct
    {
        const char *label;
        DWORD style, exStyle;
        // Passes the first window as the parent argument. With WS_CHILD it becomes the parent,
        // with WS_POPUP the owner.
        bool underFirst;
    } others[] = {
        { "popup", WS_POPUP, 0, false },
        { "owned popup", WS_POPUP, 0, true },
        { "child", WS_CHILD, 0, true },
        { "tool window", WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW, false },
    };
    char name[CTX_NAME_SIZE], other[CTX_NAME_SIZE];

    if (!HaveExports({ EXPORT(GetDpiForWindow), EXPORT(GetWindowDpiAwarenessContext), EXPORT(EnableNonClientDpiScaling) }))
        return;
    RegisterDpiClass();
    Out("windows under %s\n", ThreadCtx(name));
    HWND first = MakeWindow("overlapped", WS_OVERLAPPEDWINDOW, 0, NULL);
    // The later parts need this window, so the step ends here. MakeWindow has already printed the
    // reason.
    if (!first) return;
    for (const auto &o : others)
        Destroy(MakeWindow(o.label, o.style, o.exStyle, o.underFirst ? first : NULL));

    // A window of a system class, whose procedure is not DpiWndProc. Nothing is recorded during
    // its creation, so its context is read from outside.
    HWND label = CreateWindowExW(0, L"static", L"c", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, first, NULL,
                                 GetModuleHandleW(NULL), NULL);
    Out("static child: ctx=%s\n", WindowCtx(label, name));

    // The plain step "win" has empty text and skips this part; "win:P" runs it with "P".
    if (*text && pSetThreadDpiAwarenessContext)
    {
        DPI_AWARENESS_CONTEXT previous = pSetThreadDpiAwarenessContext(Token(text));
        Out("windows under %s\n", text);
        HWND second = MakeWindow("overlapped", WS_OVERLAPPEDWINDOW, 0, NULL);
        // Put back before the next line is printed: that line shows whether the first window kept
        // its context and whether the thread has its old one again. The queries below then run
        // under the thread's own context too.
        pSetThreadDpiAwarenessContext(previous);
        Out("first window again: ctx=%s, thread ctx=%s\n", WindowCtx(first, name), ThreadCtx(other));
        Destroy(second);
    }

    SetLastError(GLE_UNCHANGED);
    UINT dpiNull = pGetDpiForWindow(NULL);
    const char *gleNull = TakeGle();
    SetLastError(GLE_UNCHANGED);
    UINT dpiBad = pGetDpiForWindow(BAD_WINDOW);
    const char *gleBad = TakeGle();
    DestroyWindow(first); /* the static child goes with it */
    SetLastError(GLE_UNCHANGED);
    // The variable still holds the old handle value, so this asks about a window that has just
    // ceased to exist, as opposed to a number that was made up.
    UINT dpiGone = pGetDpiForWindow(first);
    const char *gleGone = TakeGle();
    Out("GetDpiForWindow NULL=%u/%s bad=%u/%s destroyed=%u/%s\n", dpiNull, gleNull, dpiBad, gleBad, dpiGone, gleGone);

    SetLastError(GLE_UNCHANGED);
    DPI_AWARENESS_CONTEXT ctxNull = pGetWindowDpiAwarenessContext(NULL);
    gleNull = TakeGle();
    SetLastError(GLE_UNCHANGED);
    DPI_AWARENESS_CONTEXT ctxBad = pGetWindowDpiAwarenessContext(BAD_WINDOW);
    gleBad = TakeGle();
    SetLastError(GLE_UNCHANGED);
    BOOL enableNull = pEnableNonClientDpiScaling(NULL);
    const char *gleEnableNull = TakeGle();
    SetLastError(GLE_UNCHANGED);
    BOOL enableBad = pEnableNonClientDpiScaling(BAD_WINDOW);
    // The fourth text kept for the line below, which uses up the four rotating buffers. One more
    // TakeGle before that output would overwrite the text in gleNull.
    const char *gleEnableBad = TakeGle();
    Out("GetWindowDpiAwarenessContext NULL=%s/%s bad=%s/%s, EnableNonClientDpiScaling NULL=%d/%s bad=%d/%s\n",
        Name(ctxNull, name), gleNull, Name(ctxBad, other), gleBad, enableNull, gleEnableNull, enableBad, gleEnableBad);

    // The desktop window belongs to the system and must not be destroyed here.
    HWND desktop = GetDesktopWindow();
    Name(pGetWindowDpiAwarenessContext(desktop), name);
    Out("desktop: ctx=%s dpi=%s\n", name, DpiKind(pGetDpiForWindow(desktop)));

    if (pGetWindowDpiHostingBehavior)
    {
        SetLastError(GLE_UNCHANGED);
        int hostingDesktop = pGetWindowDpiHostingBehavior(desktop);
        SetLastError(GLE_UNCHANGED);
        int hostingNull = pGetWindowDpiHostingBehavior(NULL);
        // Belongs to the NULL query, because the sentinel was set again after the desktop query.
        const char *gle = TakeGle();
        Out("GetWindowDpiHostingBehavior desktop=%d NULL=%d/%s\n", hostingDesktop, hostingNull, gle);
    }

    HANDLE thread = CreateThread(NULL, 0, WindowThread, NULL, 0, NULL);
    if (!thread)
        Out("new thread: not created, error %lu\n", GetLastError());
    else
    {
        // The wait keeps the thread's line within this step's output, and its limit stops a stuck
        // thread from blocking the whole run. Closing the handle does not end the thread.
        if (WaitForSingleObject(thread, 10000) != WAIT_OBJECT_0) Out("new thread: not done after 10 s\n");
        CloseHandle(thread);
    }
}

/* A window of the nesting step at (0,0): parents are 100 by 100, the others 10 by 10. */
static HWND NestWindow(LPCWSTR title, DWORD style, HWND parent, int size, int *enable)
{
    HWND window = CreateDpiWindow(title, style, 0, 0, 0, size, size, parent);
    // Copied at once, because the next creation resets NcEnable. Callers that do not print the
    // value pass null.
    if (enable) *enable = NcEnable;
    return window;
}

// Mixes contexts between parents and their children or owned windows in three rounds: parent under
// the thread's own context, parent under the text, and mixed hosting. The second parent, E, lives
// on into the third round.
static void StepNest(const char *text)
{
    char n1[CTX_NAME_SIZE], n2[CTX_NAME_SIZE], n3[CTX_NAME_SIZE], n4[CTX_NAME_SIZE];
    int enableC, enableT, enableO, enableG;

    if (!HaveExports({ EXPORT(SetThreadDpiAwarenessContext), EXPORT(GetWindowDpiAwarenessContext),
                       EXPORT(EnableNonClientDpiScaling), EXPORT(SetThreadDpiHostingBehavior),
                       EXPORT(GetWindowDpiHostingBehavior) }))
        return;
    RegisterDpiClass();

    /* a parent under the thread's own context, its children and owned windows under the text */
    HWND P = NestWindow(L"p", WS_OVERLAPPEDWINDOW, NULL, 100, NULL);
    // Returns before the thread's context is changed, so there is nothing to restore.
    if (!P)
    {
        Out("parent: not created\n");
        return;
    }
    DPI_AWARENESS_CONTEXT previous = pSetThreadDpiAwarenessContext(Token(text));
    HWND C = NestWindow(L"c", WS_CHILD, P, 10, &enableC);
    // With WS_POPUP or an overlapped style P becomes the owner, with WS_CHILD the parent. The
    // output shows what context each relation leads to.
    HWND T = NestWindow(L"t", WS_POPUP, P, 10, &enableT);
    HWND O = NestWindow(L"o", WS_OVERLAPPEDWINDOW, P, 10, &enableO);
    Out("parent under default, thread %s: parent ctx=%s, child ctx=%s enable=%d, owned popup ctx=%s enable=%d\n",
        text, WindowCtx(P, n1), WindowCtx(C, n2), enableC, WindowCtx(T, n3), enableT);
    Out("  owned overlapped ctx=%s enable=%d\n", WindowCtx(O, n4), enableO);
    // The dependent windows go first: destroying P would take them along and leave these handles
    // stale.
    Destroy(C);
    Destroy(T);
    Destroy(O);
    Destroy(P);
    pSetThreadDpiAwarenessContext(previous);

    /* a parent under the text, its child and owned window under the thread's own context */
    previous = pSetThreadDpiAwarenessContext(Token(text));
    HWND E = NestWindow(L"p", WS_OVERLAPPEDWINDOW, NULL, 100, NULL);
    // Restored before the result is tested, so the early return also leaves the thread in its own
    // context.
    pSetThreadDpiAwarenessContext(previous);
    if (!E)
    {
        Out("parent: not created\n");
        return;
    }
    HWND F = NestWindow(L"c", WS_CHILD, E, 10, NULL);
    HWND G = NestWindow(L"o", WS_OVERLAPPEDWINDOW, E, 10, &enableG);
    Out("parent under %s, thread default: parent ctx=%s, child ctx=%s, owned overlapped ctx=%s enable=%d\n", text,
        WindowCtx(E, n1), WindowCtx(F, n2), WindowCtx(G, n3), enableG);
    Destroy(G);
    Destroy(F);

    /* mixed hosting: an unaware child under that parent, and an unaware top-level window */
    DPI_HOSTING_BEHAVIOR oldHosting = pSetThreadDpiHostingBehavior(DPI_HOSTING_BEHAVIOR_MIXED);
    // The hosting behavior and the context are both in force while R and M are created. E was
    // created before the change, so its hosting value below serves as the comparison.
    previous = pSetThreadDpiAwarenessContext(Token("U"));
    HWND R = NestWindow(L"c", WS_CHILD, E, 10, NULL);
    HWND M = NestWindow(L"t", WS_OVERLAPPEDWINDOW, NULL, 10, NULL);
    pSetThreadDpiAwarenessContext(previous);
    Out("mixed hosting, thread unaware: child ctx=%s, top ctx=%s\n", WindowCtx(R, n1), WindowCtx(M, n2));
    Out("hosting of the window made under mixed: %d, of its parent: %d, of the child: %d\n",
        (int)pGetWindowDpiHostingBehavior(M), (int)pGetWindowDpiHostingBehavior(E), (int)pGetWindowDpiHostingBehavior(R));
    // Put back before A is created, so that the next line shows whether a window takes its hosting
    // from the thread's setting at its creation.
    pSetThreadDpiHostingBehavior(oldHosting);
    Destroy(M);

    HWND A = NestWindow(L"t", WS_OVERLAPPEDWINDOW, NULL, 10, NULL);
    Out("hosting of a window made after: %d\n", (int)pGetWindowDpiHostingBehavior(A));
    Destroy(A);
    Destroy(R);
    Destroy(E);
}

/* ---- the other steps ---------------------------------------------------------------------- */

static void StepGet(void)
{
    char thread[CTX_NAME_SIZE], procNull[CTX_NAME_SIZE], procSelf[CTX_NAME_SIZE];
    // No awareness value is -77, so it also exposes a call that ran but wrote nothing:
    // "internal=0:-77" for a handle means the result was 0 and the out-value was not touched.
    DPI_AWARENESS a = (DPI_AWARENESS)-77, b = (DPI_AWARENESS)-77;
    PROCESS_DPI_AWARENESS c = (PROCESS_DPI_AWARENESS)-77, d = (PROCESS_DPI_AWARENESS)-77;
    DPI_AWARENESS_CONTEXT contextNull = 0, contextSelf = 0;
    BOOL aware = 0, internalNull = 0, internalSelf = 0;
    HRESULT shcoreNull = 0, shcoreSelf = 0;

    /* The line is printed whatever is missing: a call left out gives 0 and leaves its out-value
     * at -77, and the line before it names what was left out. */
    HaveExports({ EXPORT(IsProcessDPIAware), EXPORT(GetProcessDpiAwarenessInternal), EXPORT(GetProcessDpiAwareness) });
    SetLastError(GLE_UNCHANGED);
    DPI_AWARENESS_CONTEXT contextThread = pGetThreadDpiAwarenessContext();
    if (pGetDpiAwarenessContextForProcess)
    {
        contextNull = pGetDpiAwarenessContextForProcess(NULL);
        contextSelf = pGetDpiAwarenessContextForProcess(GetCurrentProcess());
    }
    if (pIsProcessDPIAware) aware = pIsProcessDPIAware();
    if (pGetProcessDpiAwarenessInternal)
    {
        internalNull = pGetProcessDpiAwarenessInternal(NULL, &a);
        internalSelf = pGetProcessDpiAwarenessInternal(GetCurrentProcess(), &b);
    }
    // One last error for the whole group since the sentinel was set: if several of those calls set
    // it, the last one shows. The shell-core calls come later and report through their HRESULT
    // instead.
    const char *gle = TakeGle();
    if (pGetProcessDpiAwareness)
    {
        shcoreNull = pGetProcessDpiAwareness(NULL, &c);
        shcoreSelf = pGetProcessDpiAwareness(GetCurrentProcess(), &d);
    }
    // Pairs separated by a slash give the answer for a NULL process handle first, then for the
    // current process. Within internal and shcore, the result stands before the colon and the
    // awareness after it.
    Out("get: thread=%s proc=%s/%s IsProcessDPIAware=%d internal=%d:%d/%d:%d shcore=%08lx:%d/%08lx:%d gle=%s\n",
        Name(contextThread, thread), Name(contextNull, procNull), Name(contextSelf, procSelf), aware, internalNull,
        (int)a, internalSelf, (int)b, (unsigned long)shcoreNull, (int)c, (unsigned long)shcoreSelf, (int)d, gle);
}

static void Append(char *text, size_t size, const char *format, ...) __attribute__((format(ms_printf, 3, 4)));
// Adds formatted text to what the buffer already holds, so the buffer must be terminated on entry.
// With 12 of 128 bytes used, vsnprintf may write 116. The last byte is set to zero because some
// Windows C runtimes leave text that was cut short without a terminator.
static void Append(char *text, size_t size, const char *format, ...)
{
    size_t used = strlen(text);
    va_list args;
    va_start(args, format);
    vsnprintf(text + used, size - used, format, args);
    va_end(args);
    text[size - 1] = 0;
}

// Passes every token in the table to the functions that examine a context value, then compares the
// tokens of the second table pair by pair. An absent export drops its field or the comparisons,
// and the rest is still printed.
static void StepFuncs(void)
{
    char name[CTX_NAME_SIZE];

    for (const char *t : Tokens)
    {
        DPI_AWARENESS_CONTEXT context = Token(t);
        char suffix[128] = "";
        if (pIsValidDpiAwarenessContext)
        {
            SetLastError(GLE_UNCHANGED);
            // The result is stored first and not requested in the argument list: the order in
            // which arguments are evaluated is not fixed, and TakeGle could run before the call.
            BOOL valid = pIsValidDpiAwarenessContext(context);
            Append(suffix, sizeof(suffix), " valid=%d/%s", valid, TakeGle());
        }
        if (pGetAwarenessFromDpiAwarenessContext)
        {
            SetLastError(GLE_UNCHANGED);
            int awareness = pGetAwarenessFromDpiAwarenessContext(context);
            Append(suffix, sizeof(suffix), " aw=%d/%s", awareness, TakeGle());
        }
        if (pGetDpiFromDpiAwarenessContext)
        {
            SetLastError(GLE_UNCHANGED);
            UINT dpi = pGetDpiFromDpiAwarenessContext(context);
            Append(suffix, sizeof(suffix), " dpi=%u/%s", dpi, TakeGle());
        }
        Out("ctx %s (%s):%s\n", t, Name(context, name), suffix);
    }

    if (!pAreDpiAwarenessContextsEqual) return;
    for (const char *r : EqTokens)
    {
        // One character for each column and a terminator. The size follows the table, so a longer
        // table needs no change here.
        char row[sizeof(EqTokens) / sizeof(EqTokens[0]) + 1];
        size_t i = 0;
        for (const char *c : EqTokens)
        {
            DPI_AWARENESS_CONTEXT left = Token(r), right = Token(c);
            SetLastError(GLE_UNCHANGED);
            // Each pair is asked in both orders, and each token also against itself, so a
            // comparison that is not symmetric shows up in the rows. Any non-zero answer counts as
            // 1.
            row[i++] = pAreDpiAwarenessContextsEqual(left, right) ? '1' : '0';
        }
        row[i] = 0;
        Out("equal %s: %s\n", r, row);
    }

    // The rows above carry no last error, so these pairs are asked one at a time to show it. They
    // put the value 7 on the left, on the right and on both sides; "N" is the value 0.
    static const struct { const char *label, *left, *right; } invalid[] = {
        { "U invalid", "U", "raw:7" },
        { "invalid U", "raw:7", "U" },
        { "invalid invalid", "raw:7", "raw:7" },
        { "NULL NULL", "N", "N" },
    };
    for (const auto &pair : invalid)
    {
        // Both tokens are resolved before the sentinel is set, because "Cur" calls an export that
        // could disturb the last error.
        DPI_AWARENESS_CONTEXT left = Token(pair.left), right = Token(pair.right);
        SetLastError(GLE_UNCHANGED);
        BOOL equal = pAreDpiAwarenessContextsEqual(left, right);
        Out("equal %s=%d/%s\n", pair.label, equal, TakeGle());
    }
}

static void StepHosting(void)
{
    // 1 is mixed, -1 the invalid value and 0 the default, while 7 lies outside the enumeration.
    // With 0 last, the step ends by asking for the default again, since later steps run on the
    // same thread.
    static const int values[] = { 1, 7, -1, 0 };

    if (!HaveExports({ EXPORT(GetThreadDpiHostingBehavior), EXPORT(SetThreadDpiHostingBehavior) })) return;
    Out("hosting: get=%d\n", (int)pGetThreadDpiHostingBehavior());
    for (int value : values)
    {
        SetLastError(GLE_UNCHANGED);
        int result = pSetThreadDpiHostingBehavior((DPI_HOSTING_BEHAVIOR)value);
        const char *gle = TakeGle();
        Out("hosting: set(%d)=%d gle=%s\n", value, result, gle);
        if (value == 1 || value == 0) Out("hosting: get=%d\n", (int)pGetThreadDpiHostingBehavior());
    }
}

static void StepBadProc(void)
{
    char name[CTX_NAME_SIZE];
    DPI_AWARENESS aware = (DPI_AWARENESS)-77;

    if (!HaveExports({ EXPORT(GetProcessDpiAwarenessInternal), EXPORT(GetDpiAwarenessContextForProcess) })) return;
    SetLastError(GLE_UNCHANGED);
    BOOL result = pGetProcessDpiAwarenessInternal(BAD_PROCESS, &aware);
    const char *gle = TakeGle();
    Out("GetProcessDpiAwarenessInternal(bad)=%d aw=%d gle=%s\n", result, (int)aware, gle);

    SetLastError(GLE_UNCHANGED);
    DPI_AWARENESS_CONTEXT context = pGetDpiAwarenessContextForProcess(BAD_PROCESS);
    gle = TakeGle();
    Out("GetDpiAwarenessContextForProcess(bad)=%s gle=%s\n", Name(context, name), gle);
    SetLastError(GLE_UNCHANGED);
    // -1 is the value of the handle GetCurrentProcess returns, so this query names the probe's own
    // process, unlike the one before. LONG_PTR extends the sign to pointer size.
    context = pGetDpiAwarenessContextForProcess((HANDLE)(LONG_PTR)-1);
    gle = TakeGle();
    Out("GetDpiAwarenessContextForProcess(-1)=%s gle=%s\n", Name(context, name), gle);
}

// Runs one argument: "sett:raw:6010" becomes STEP_SETT with the text "raw:6010". The steps share
// one process and one thread, so what a set step changes stays in force for the arguments after
// it, and their order on the command line is part of the test.
static void RunStep(const char *argument)
{
    char name[CTX_NAME_SIZE];
    const char *rest;

    switch (ParseStep(argument, &rest))
    {
    case STEP_GET: StepGet(); break;
    case STEP_FUNCS: StepFuncs(); break;
    case STEP_SETP:
        if (HaveExports({ EXPORT(SetProcessDpiAwarenessContext) }))
        {
            DPI_AWARENESS_CONTEXT context = Token(rest);
            SetLastError(GLE_UNCHANGED);
            BOOL result = pSetProcessDpiAwarenessContext(context);
            const char *gle = TakeGle();
            Out("SetProcessDpiAwarenessContext(%s)=%d gle=%s\n", rest, result, gle);
        }
        break;
    case STEP_SETT:
        if (HaveExports({ EXPORT(SetThreadDpiAwarenessContext) }))
        {
            DPI_AWARENESS_CONTEXT context = Token(rest);
            SetLastError(GLE_UNCHANGED);
            // The earlier context is printed but not restored, so that a following step such as
            // "win" runs under the new one.
            DPI_AWARENESS_CONTEXT previous = pSetThreadDpiAwarenessContext(context);
            Out("SetThreadDpiAwarenessContext(%s) gle=%s ", rest, TakeGle());
            Out("%s=%s\n", "prev", Name(previous, name));
        }
        break;
    case STEP_WIN: StepWin(rest); break;
    case STEP_HOSTING: StepHosting(); break;
    case STEP_NEST: StepNest(rest); break;
    case STEP_BADPROC: StepBadProc(); break;
    case STEP_SETAWARE:
        if (HaveExports({ EXPORT(SetProcessDPIAware) }))
        {
            SetLastError(GLE_UNCHANGED);
            BOOL result = pSetProcessDPIAware();
            Out("SetProcessDPIAware=%d gle=%s\n", result, TakeGle());
        }
        break;
    case STEP_SHSET:
        if (HaveExports({ EXPORT(SetProcessDpiAwareness) }))
        {
            // The digits must follow the step's name directly: "shset2" gives 2, while "shset" and
            // "shset:1" give 0, because atoi finds no number at the start of their text.
            int value = atoi(rest);
            HRESULT result = pSetProcessDpiAwareness((PROCESS_DPI_AWARENESS)value);
            Out("SetProcessDpiAwareness(%d)=0x%08lx\n", value, (unsigned long)result);
        }
        break;
    case STEP_INTSET:
        if (HaveExports({ EXPORT(SetProcessDpiAwarenessInternal) }))
        {
            int value = atoi(rest);
            SetLastError(GLE_UNCHANGED);
            BOOL result = pSetProcessDpiAwarenessInternal((DPI_AWARENESS)value);
            Out("SetProcessDpiAwarenessInternal(%d)=%d gle=%s\n", value, result, TakeGle());
        }
        break;
    // The run goes on with the next argument, and the exit status does not change.
    case STEP_UNKNOWN: Out("unknown step %s\n", argument); break;
    }
}

// Returns 2 when one of the two exports the probe cannot do without is missing, otherwise 0,
// whatever the steps report. Without arguments it prints just the DPI comparison.
int main(int argc, char **argv)
{
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    int status = 0;

    setvbuf(stdout, NULL, _IONBF, 0);
    LookupExports(user32, shcore);
    // The steps call GetThreadDpiAwarenessContext without testing it, so this check must come
    // before the first one. The other exports are tested where they are needed.
    if (!pGetDpiForSystem || !pGetThreadDpiAwarenessContext)
    {
        Out("MISSING exports\n");
        status = 2;
    }
    else
    {
        HDC screen = GetDC(NULL);
        // Must be set before any step runs: context names and DpiKind both compare with it.
        SystemDpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(NULL, screen);
        Out("GetDpiForSystem==LOGPIXELSY: %d\n", pGetDpiForSystem() == (UINT)SystemDpi ? 1 : 0);
        for (int i = 1; i < argc; i++)
        {
            // Marks where the output of a step begins, so that two outputs can be lined up step by
            // step.
            Out("# %s\n", argv[i]);
            RunStep(argv[i]);
        }
    }
    // The looked-up pointers lead into these libraries, so they are released after the last step.
    if (shcore) FreeLibrary(shcore);
    if (user32) FreeLibrary(user32);
    return status;
}
