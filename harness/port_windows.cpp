/*
 * port_windows.cpp - the harness's platform calls on Windows.
 */
#include <stdio.h>  /* first, so that printf is the platform's own (see the build's stdio setting) */
#include <windows.h>
#include <oaidl.h>

#include "dbgstr_layout.h"
#include "port.h"

static_assert(sizeof(GUID) == sizeof(kelptest_guid_layout), "GUID layout");
static_assert(sizeof(POINT) == sizeof(kelptest_pair_layout) && sizeof(SIZE) == sizeof(kelptest_pair_layout), "POINT, SIZE layout");
static_assert(sizeof(RECT) == sizeof(kelptest_rect_layout), "RECT layout");
static_assert(offsetof(VARIANT, bstrVal) == offsetof(kelptest_variant_layout, bstr) &&
              offsetof(VARIANT, boolVal) == offsetof(kelptest_variant_layout, boolean) &&
              offsetof(VARIANT, ulVal) == offsetof(kelptest_variant_layout, ui4), "VARIANT layout");
static_assert(sizeof(kelptest_wchar) == sizeof(WCHAR), "WCHAR");

extern "C" {

unsigned kelptest_port_tls_alloc(void)
{
    DWORD index = TlsAlloc();
    return index == TLS_OUT_OF_INDEXES ? KELPTEST_PORT_NO_TLS : index;
}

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

void kelptest_port_unbuffer_stdout(void) { setvbuf(stdout, NULL, _IONBF, 0); }
void kelptest_port_flush_stdout(void) { fflush(stdout); }
void kelptest_port_exit(int code) { ExitProcess(code); }

}
