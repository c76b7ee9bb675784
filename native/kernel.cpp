/*
 * kernel.cpp - the native layer's thread state: the last error, and how a fatal signal is
 * shown as an exception code.
 */
#include <signal.h>
#include <windows.h>

#include "native_layer.h"

static thread_local DWORD last_error;

extern "C" {

unsigned long kelp_native_get_last_error(void) { return last_error; }
void kelp_native_set_last_error(unsigned long error) { last_error = static_cast<DWORD>(error); }
DWORD GetLastError(void) { return last_error; }
void SetLastError(DWORD error) { last_error = error; }

unsigned kelp_native_signal_status(int signal)
{
    switch (signal)
    {
    case SIGSEGV:
    case SIGBUS: return STATUS_ACCESS_VIOLATION;
    case SIGILL: return STATUS_ILLEGAL_INSTRUCTION;
    case SIGFPE: return STATUS_INTEGER_DIVIDE_BY_ZERO;
    default: return 0xC000013A; /* STATUS_CONTROL_C_EXIT: ended from outside */
    }
}

}
