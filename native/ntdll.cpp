/*
 * ntdll.cpp - the native system calls, the local allocator, the code-page conversions and the
 * status-to-error translation that the process status library calls, for the native build.
 * The system calls go to the script a test installs (kelp_native_nt.h).
 */
#include <stdlib.h>
#include <windows.h>
#include <winternl.h>

#include "kelp_native_nt.h"

namespace {

// Serves the system calls from a table of functions and the allocator from the C heap, with
// settings that let a test steer both. Each system call looks up its entry in the script and
// either forwards its arguments or returns a failure status. The allocator keeps a countdown to
// one planned failure and a count of live blocks. Failures of the allocator and the conversions
// are reported through the thread's last error, while system calls return their status directly.
// The script and the double-byte mode stay in force until set again, so they carry over from one
// test to the next in the same process.
kelp_native_nt_calls script;
// Negative: no failure is planned. Zero: the next allocation fails. With 2, two calls succeed (2,
// 1, 0), the third fails and resets this to -1, and the fourth is ordinary again.
int allocations_left = -1;
long live_blocks;
bool double_byte;

// As a signed 32-bit value this is negative, which is what NT_SUCCESS tests for.
const NTSTATUS not_implemented = static_cast<NTSTATUS>(0xC0000002);

/* The translations the library's callers meet; anything else is the platform's "no message". */
struct status_error
{
    // Unsigned, so that codes from 0x80000000 up can stand in the table without a cast; the lookup
    // casts its argument to match.
    DWORD status;
    ULONG error;
};

const status_error translations[] = {
    { 0x00000000, ERROR_SUCCESS },
    { 0x8000000D, ERROR_PARTIAL_COPY },            /* STATUS_PARTIAL_COPY */
    { 0xC0000002, ERROR_INVALID_FUNCTION },        /* STATUS_NOT_IMPLEMENTED */
    { 0xC0000003, ERROR_INVALID_PARAMETER },       /* STATUS_INVALID_INFO_CLASS */
    { 0xC0000004, ERROR_BAD_LENGTH },              /* STATUS_INFO_LENGTH_MISMATCH */
    { 0xC0000005, ERROR_NOACCESS },                /* STATUS_ACCESS_VIOLATION */
    { 0xC0000008, ERROR_INVALID_HANDLE },          /* STATUS_INVALID_HANDLE */
    { 0xC000000D, ERROR_INVALID_PARAMETER },       /* STATUS_INVALID_PARAMETER */
    { 0xC0000017, ERROR_NOT_ENOUGH_MEMORY },       /* STATUS_NO_MEMORY */
    { 0xC0000022, ERROR_ACCESS_DENIED },           /* STATUS_ACCESS_DENIED */
    { 0xC0000023, ERROR_INSUFFICIENT_BUFFER },     /* STATUS_BUFFER_TOO_SMALL */
    { 0xC0000061, ERROR_PRIVILEGE_NOT_HELD },      /* STATUS_PRIVILEGE_NOT_HELD */
    { 0xC000009A, ERROR_NO_SYSTEM_RESOURCES },     /* STATUS_INSUFFICIENT_RESOURCES */
};

}

extern "C" {

void kelp_native_set_nt_calls(const kelp_native_nt_calls *calls)
{
    // Null installs a table of null pointers, which makes each system call answer not_implemented.
    script = calls ? *calls : kelp_native_nt_calls();
}

void kelp_native_fail_local_alloc(int allowed) { allocations_left = allowed; }
long kelp_native_local_blocks(void) { return live_blocks; }
void kelp_native_use_double_byte(int on) { double_byte = on != 0; }

NTSTATUS NTAPI NtQueryInformationProcess(HANDLE process, PROCESSINFOCLASS info_class, PVOID info, ULONG length,
                                         PULONG returned)
{
    if (!script.query_process) return not_implemented;
    return script.query_process(process, static_cast<ULONG>(info_class), info, length, returned);
}

NTSTATUS NTAPI NtSetInformationProcess(HANDLE process, PROCESSINFOCLASS info_class, PVOID info, ULONG length)
{
    if (!script.set_process) return not_implemented;
    return script.set_process(process, static_cast<ULONG>(info_class), info, length);
}

NTSTATUS NTAPI NtQuerySystemInformation(SYSTEM_INFORMATION_CLASS info_class, PVOID info, ULONG length, PULONG returned)
{
    if (!script.query_system) return not_implemented;
    return script.query_system(static_cast<ULONG>(info_class), info, length, returned);
}

// winternl.h does not declare this call, so a caller needs its own declaration; the C linkage here
// lets that one match by its plain name.
NTSTATUS NTAPI NtQueryVirtualMemory(HANDLE process, PVOID address, ULONG info_class, PVOID info, SIZE_T length,
                                    PSIZE_T returned)
{
    if (!script.query_memory) return not_implemented;
    return script.query_memory(process, address, info_class, info, length, returned);
}

ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status)
{
    for (const status_error &entry : translations)
        if (entry.status == static_cast<DWORD>(status)) return entry.error;
    // Reached for success codes too: of those, only zero is in the table.
    return ERROR_MR_MID_NOT_FOUND;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes)
{
    if (allocations_left == 0)
    {
        // Disarmed before returning, so a caller's retry or clean-up path can allocate again.
        allocations_left = -1;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (allocations_left > 0) allocations_left--;
    // A request for zero bytes still gets one, because the C allocator may return null for zero
    // and null here has to mean failure.
    void *block = (flags & LMEM_ZEROINIT) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
    if (!block)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    live_blocks++;
    return block;
}

// Null is accepted and leaves the count alone. The null result is the platform's sign of success.
HLOCAL LocalFree(HLOCAL memory)
{
    if (memory)
    {
        live_blocks--;
        free(memory);
    }
    return nullptr;
}

int WideCharToMultiByte(UINT, DWORD, LPCWSTR wide, int wide_count, LPSTR multi, int multi_size, LPCSTR,
                        BOOL *used_default)
{
    int count = wide_count, bytes = 0;
    // A null output buffer is allowed only together with size 0, the request for the needed size.
    if (!wide || !count || multi_size < 0 || (multi_size && !multi))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative count means terminated text. The terminator is counted and converted as well:
    // "ab" gives 3. With an explicit count, no terminator is added.
    if (count < 0)
        for (count = 0; wide[count++];) {}
    // The full size is known before anything is written, so a buffer that is too small is left
    // untouched. In double-byte mode 'a' followed by 0xE9 needs 1 + 2 = 3 bytes.
    for (int i = 0; i < count; i++) bytes += double_byte && wide[i] >= 0x80 ? 2 : 1;
    // Cleared ahead of the size query's return, so a query reports FALSE even for text that would
    // need '?'.
    if (used_default) *used_default = FALSE;
    if (!multi_size) return bytes;
    if (bytes > multi_size)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (int i = 0, at = 0; i < count; i++)
    {
        bool fits = wide[i] < 0x100;
        if (double_byte && wide[i] >= 0x80)
        {
            /* a lead byte, then the character's low byte */
            multi[at++] = static_cast<CHAR>(0x81);
            // The high byte is dropped: 0x20AC becomes 81 AC, as 0x01AC does. This path does not
            // set used_default.
            multi[at++] = static_cast<CHAR>(wide[i] & 0xff);
            continue;
        }
        if (!fits && used_default) *used_default = TRUE;
        multi[at++] = fits ? static_cast<CHAR>(wide[i]) : '?';
    }
    return bytes;
}

// Takes each byte as one character whatever the double-byte setting, so the pair 81 E9 comes back
// as two characters, not one.
int MultiByteToWideChar(UINT, DWORD, LPCSTR multi, int multi_count, LPWSTR wide, int wide_size)
{
    int count = multi_count;
    if (!multi || !count || wide_size < 0 || (wide_size && !wide))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (count < 0)
        for (count = 0; multi[count++];) {}
    if (!wide_size) return count;
    if (count > wide_size)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The cast keeps bytes from 0x80 up from being sign-extended where char is signed: E9 must
    // become 0x00E9, not 0xFFE9.
    for (int i = 0; i < count; i++) wide[i] = static_cast<unsigned char>(multi[i]);
    return count;
}

// The platform's pseudo-handle for the calling process, a constant that opens nothing.
HANDLE GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

}
