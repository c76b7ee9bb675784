/*
 * kelp_native_nt.h - what a native test scripts of the native system calls and the local
 * allocator (native/ntdll.cpp): the calls are handed to the functions installed here; a call
 * without one fails with STATUS_NOT_IMPLEMENTED.
 */
#ifndef KELP_NATIVE_NT_H
#define KELP_NATIVE_NT_H

#include <windows.h>
#include <winternl.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kelp_native_nt_calls
{
    NTSTATUS (*query_process)(HANDLE process, ULONG info_class, PVOID info, ULONG length, PULONG returned);
    NTSTATUS (*set_process)(HANDLE process, ULONG info_class, PVOID info, ULONG length);
    NTSTATUS (*query_system)(ULONG info_class, PVOID info, ULONG length, PULONG returned);
    NTSTATUS (*query_memory)(HANDLE process, PVOID address, ULONG info_class, PVOID info, SIZE_T length,
                             PSIZE_T returned);
};

/* Installs the script (null: none); the calls are copied. */
void kelp_native_set_nt_calls(const struct kelp_native_nt_calls *calls);

/* The one allocation after the next `allowed` ones fails with ERROR_NOT_ENOUGH_MEMORY; -1: none. */
void kelp_native_fail_local_alloc(int allowed);

/* Blocks that LocalAlloc handed out and LocalFree has not taken back. */
long kelp_native_local_blocks(void);

/* WideCharToMultiByte as in a double-byte code page (on != 0): every character from 0x80 on
 * takes two bytes, a lead byte 0x81 and the character's low byte; 0: one byte a character. */
void kelp_native_use_double_byte(int on);

#ifdef __cplusplus
}
#endif

#endif /* KELP_NATIVE_NT_H */
