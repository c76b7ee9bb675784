/*
 * winternl.h - the native layer's stand-in for the platform's header of native system calls:
 * the calls that the process status library makes, with the platform's prototypes. The calls
 * are served by native/ntdll.cpp, which hands each one to the script a test installs
 * (kelp_native_nt.h).
 */
#ifndef KELP_NATIVE_WINTERNL_H
#define KELP_NATIVE_WINTERNL_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NT_SUCCESS(status) ((NTSTATUS)(status) >= 0)

typedef struct _UNICODE_STRING
{
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;

/* The classes are numbers; the sentinels give the types the range of the platform's. */
typedef enum _PROCESSINFOCLASS { ProcessBasicInformation = 0, MaxProcessInfoClass = 0x7fffffff } PROCESSINFOCLASS;
typedef enum _SYSTEM_INFORMATION_CLASS { SystemBasicInformation = 0, MaxSystemInfoClass = 0x7fffffff } SYSTEM_INFORMATION_CLASS;

NTSTATUS NTAPI NtQueryInformationProcess(HANDLE process, PROCESSINFOCLASS info_class, PVOID info, ULONG length,
                                         PULONG returned);
NTSTATUS NTAPI NtSetInformationProcess(HANDLE process, PROCESSINFOCLASS info_class, PVOID info, ULONG length);
NTSTATUS NTAPI NtQuerySystemInformation(SYSTEM_INFORMATION_CLASS info_class, PVOID info, ULONG length, PULONG returned);
ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status);

#ifdef __cplusplus
}
#endif

#endif /* KELP_NATIVE_WINTERNL_H */
