/*
 * port.h - the few platform calls the harness makes. One implementation per platform:
 * port_windows.cpp for the programs, native/port_posix.cpp for the native test build.
 */
#ifndef KELPTEST_PORT_H
#define KELPTEST_PORT_H

#include <stdarg.h>
#include <stddef.h>
#include "kelptest.h"
#if defined(_WIN64)
#include <intrin.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KELPTEST_PORT_NO_TLS (~0u)

/* The first slots can be read straight from the thread's own block of slots, without a call and
 * without touching the last error: on x86-64 Windows the TlsSlots array of the thread
 * environment block (64 pointers at gs:0x1480), natively the layer's thread-local array. */
#define KELPTEST_PORT_QUICK_SLOTS 64
#if defined(_WIN64)
#define KELPTEST_PORT_TEB_TLS_SLOTS 0x1480
static inline void *kelptest_port_tls_quick(unsigned index)
{
    return index < KELPTEST_PORT_QUICK_SLOTS
        ? (void *)__readgsqword(KELPTEST_PORT_TEB_TLS_SLOTS + 8 * index) : NULL;
}
#elif defined(_WIN32)
#error "the harness is built for 64-bit Windows only"
#else
extern __thread void *kelp_native_tls_slots[KELPTEST_PORT_QUICK_SLOTS];
static inline void *kelptest_port_tls_quick(unsigned index)
{
    return index < KELPTEST_PORT_QUICK_SLOTS ? kelp_native_tls_slots[index] : NULL;
}
#endif

unsigned kelptest_port_tls_alloc(void);
/* Called on a thread when its record is made: what the thread needs before it can crash. */
void kelptest_port_new_thread(void);
void *kelptest_port_tls_get(unsigned index);
void kelptest_port_tls_set(unsigned index, void *value);
unsigned long kelptest_port_get_last_error(void);
void kelptest_port_set_last_error(unsigned long error);
void *kelptest_port_alloc_zeroed(size_t size);

/* Named mutex: creates or opens it; NULL when that fails. */
void *kelptest_port_create_mutex(const char *name);
/* Waits up to timeout ms; gives the wait result (0 = acquired, 0x80 = abandoned, else failure). */
unsigned kelptest_port_wait_mutex(void *mutex, unsigned timeout);
void kelptest_port_release_mutex(void *mutex);

unsigned kelptest_port_tick_count(void);
void kelptest_port_set_error_mode(unsigned mode);
/* Nonzero when the 16-bit string cannot be read for length units (-1: up to the terminator). */
int kelptest_port_bad_string_w(const kelptest_wchar *str, int length);

/* Waits up to timeout ms for a process; nonzero when it ended in time, and then its exit code
 * is stored (when it can be read; otherwise *exit_code is left as it was). */
int kelptest_port_wait_process(void *process, unsigned timeout, unsigned *exit_code);

/* Environment variable into buf (size bytes): 1 when set and non-empty, 0 when unset or empty,
 * -1 when the value does not fit. */
int kelptest_port_getenv(const char *name, char *buf, size_t size);

/* An exception that no handler took, as the platform tells it on the thread that raised it. */
struct kelptest_port_crash
{
    unsigned long code;         /* the exception code; natively the signal's number */
    const char *module;         /* base name of the module that holds the address; NULL: none */
    unsigned long long address; /* offset of the faulting address in that module, or the address */
};

/* Installs the process-wide handler of unhandled exceptions (every thread's). report runs on
 * the dying thread and returns; the exception then goes on as it would have without the
 * handler, so that the process ends with the exception code (natively: dies of the signal). */
void kelptest_port_catch_crashes(void (*report)(const struct kelptest_port_crash *crash));
/* The print lock for a crash report: waits at most timeout ms; nonzero when it was taken. */
int kelptest_port_crash_lock(void *mutex, unsigned timeout);
/* Writes to standard output past the C run time's stream (whose lock another thread may hold),
 * with the line ends the run time writes; no allocation, no lock, and so one caller at a time
 * (the crash report). */
void kelptest_port_write_stdout(const char *text, size_t length);
void kelptest_port_sleep(unsigned milliseconds);

/* Output through the platform's own C run time. */
void kelptest_port_vprint(const char *format, va_list args);
void kelptest_port_vformat(char *buf, size_t size, const char *format, va_list args);
void kelptest_port_unbuffer_stdout(void);
void kelptest_port_flush_stdout(void);
void kelptest_port_exit(int code) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#endif /* KELPTEST_PORT_H */
