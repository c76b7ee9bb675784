/*
 * port_windows.cpp - the harness's platform calls on Windows.
 */
#include <stdio.h>  /* first, so that printf is the platform's own (see the build's stdio setting) */
#include <windows.h>
#include <oaidl.h>
#include <psapi.h>
#include <winternl.h>

#include "dbgstr_layout.h"
#include "port.h"

static_assert(sizeof(GUID) == sizeof(kelptest_guid_layout), "GUID layout");
static_assert(sizeof(POINT) == sizeof(kelptest_pair_layout) && sizeof(SIZE) == sizeof(kelptest_pair_layout), "POINT, SIZE layout");
static_assert(sizeof(RECT) == sizeof(kelptest_rect_layout), "RECT layout");
static_assert(offsetof(VARIANT, bstrVal) == offsetof(kelptest_variant_layout, bstr) &&
              offsetof(VARIANT, boolVal) == offsetof(kelptest_variant_layout, boolean) &&
              offsetof(VARIANT, ulVal) == offsetof(kelptest_variant_layout, ui4), "VARIANT layout");
static_assert(sizeof(kelptest_wchar) == sizeof(WCHAR), "WCHAR");
static_assert(offsetof(TEB, TlsSlots) == KELPTEST_PORT_TEB_TLS_SLOTS &&
              sizeof(((TEB *)0)->TlsSlots) / sizeof(void *) == KELPTEST_PORT_QUICK_SLOTS, "TEB slots");

/* ---- unhandled exceptions ------------------------------------------------------------------ */

static void (*crash_report)(const struct kelptest_port_crash *crash);
static LPTOP_LEVEL_EXCEPTION_FILTER previous_filter;

/* The base name of the image that holds the address, and the address as an offset in it; NULL
 * when no image holds it. The mapped file's name comes from a system call, which takes no lock
 * that another thread could hold; the loader's own name (under its lock) only when that fails. */
static const char *find_module(const void *address, char *name, DWORD size, unsigned long long *offset)
{
    MEMORY_BASIC_INFORMATION region;
    const char *base;
    DWORD length;

    if (!VirtualQuery(address, &region, sizeof(region)) || region.State != MEM_COMMIT || region.Type != MEM_IMAGE)
        return NULL;
    length = GetMappedFileNameA(GetCurrentProcess(), const_cast<void *>(address), name, size);
    if (!length || length >= size) length = GetModuleFileNameA(static_cast<HMODULE>(region.AllocationBase), name, size);
    if (!length || length >= size) return NULL;
    name[length] = 0;
    for (base = name + length; base > name && base[-1] != '\\' && base[-1] != '/'; base--) {}
    *offset = static_cast<const char *>(address) - static_cast<const char *>(region.AllocationBase);
    return base;
}

/* The filter of last resort: whatever filter was there before (the C run time's, which hands
 * faults to signal handlers) has its say first; an exception that nobody continues is reported,
 * and then goes on to the platform's own handling, which ends the process with its code. */
static LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS *pointers)
{
    /* The module's name is not kept on the stack, which a stack overflow has all but used up; the
     * first thread to get here has it (the harness reports one crash). */
    static char name[MAX_PATH + 1];
    static LONG name_taken;
    LONG verdict = previous_filter ? previous_filter(pointers) : EXCEPTION_CONTINUE_SEARCH;
    struct kelptest_port_crash crash;

    if (verdict == EXCEPTION_CONTINUE_EXECUTION) return verdict;
    crash.code = pointers->ExceptionRecord->ExceptionCode;
    crash.address = reinterpret_cast<ULONG_PTR>(pointers->ExceptionRecord->ExceptionAddress);
    crash.module = InterlockedExchange(&name_taken, 1) ? NULL
                 : find_module(pointers->ExceptionRecord->ExceptionAddress, name, sizeof(name), &crash.address);
    crash_report(&crash);
    return verdict;
}

extern "C" {

unsigned kelptest_port_tls_alloc(void)
{
    DWORD index = TlsAlloc();
    return index == TLS_OUT_OF_INDEXES ? KELPTEST_PORT_NO_TLS : index;
}

/* Nothing to prepare: the platform keeps room on every thread's stack for the handling of its
 * overflow. */
void kelptest_port_new_thread(void) {}

void *kelptest_port_tls_get(unsigned index) { return TlsGetValue(index); }
void kelptest_port_tls_set(unsigned index, void *value) { TlsSetValue(index, value); }
unsigned long kelptest_port_get_last_error(void) { return GetLastError(); }
void kelptest_port_set_last_error(unsigned long error) { SetLastError(error); }

void *kelptest_port_alloc_zeroed(size_t size)
{
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

void *kelptest_port_create_mutex(const char *name)
{
    return CreateMutexA(NULL, FALSE, name);
}

unsigned kelptest_port_wait_mutex(void *mutex, unsigned timeout)
{
    return WaitForSingleObject(mutex, timeout);
}

void kelptest_port_release_mutex(void *mutex) { ReleaseMutex(mutex); }
unsigned kelptest_port_tick_count(void) { return GetTickCount(); }
void kelptest_port_set_error_mode(unsigned mode) { SetErrorMode(mode); }

int kelptest_port_bad_string_w(const kelptest_wchar *str, int length)
{
    return IsBadStringPtrW(str, length == -1 ? ~(UINT_PTR)0 : (UINT_PTR)(length < 0 ? 0 : length));
}

int kelptest_port_wait_process(void *process, unsigned timeout, unsigned *exit_code)
{
    DWORD code;
    if (WaitForSingleObject(process, timeout) != WAIT_OBJECT_0) return 0;
    /* the process ended; an exit code that cannot be read leaves the caller's */
    if (GetExitCodeProcess(process, &code)) *exit_code = code;
    return 1;
}

int kelptest_port_getenv(const char *name, char *buf, size_t size)
{
    DWORD length = GetEnvironmentVariableA(name, buf, (DWORD)size);
    if (length >= size) return -1;
    return length > 0;
}

void kelptest_port_vprint(const char *format, va_list args) { vprintf(format, args); }

/* The platform's _vsnprintf leaves a cut result unterminated; the caller terminates it. */
void kelptest_port_vformat(char *buf, size_t size, const char *format, va_list args)
{
    _vsnprintf(buf, size, format, args);
}

void kelptest_port_catch_crashes(void (*report)(const struct kelptest_port_crash *crash))
{
    crash_report = report;
    previous_filter = SetUnhandledExceptionFilter(on_unhandled_exception);
}

int kelptest_port_crash_lock(void *mutex, unsigned timeout)
{
    DWORD result = WaitForSingleObject(mutex, timeout);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

/* The run time writes its standard output in text mode: a line ends in CR LF. Only the crash
 * report writes here, one thread at a time, on a stack that may be all but used up: the chunk is
 * not on it. */
void kelptest_port_write_stdout(const char *text, size_t length)
{
    static char chunk[512];
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    size_t used = 0;
    DWORD written;

    for (size_t i = 0; i <= length; i++)
    {
        if (used >= sizeof(chunk) - 1 || i == length)
        {
            if (used) WriteFile(output, chunk, static_cast<DWORD>(used), &written, NULL);
            used = 0;
            if (i == length) break;
        }
        if (text[i] == '\n') chunk[used++] = '\r';
        chunk[used++] = text[i];
    }
}

void kelptest_port_sleep(unsigned milliseconds) { Sleep(milliseconds); }

void kelptest_port_unbuffer_stdout(void) { setvbuf(stdout, NULL, _IONBF, 0); }
void kelptest_port_flush_stdout(void) { fflush(stdout); }
void kelptest_port_exit(int code) { ExitProcess(code); }

}
