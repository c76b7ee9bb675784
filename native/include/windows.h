/*
 * windows.h - the native layer's stand-in for the platform header, for building the suite's
 * portable code on Linux. It declares only what that code uses, written from what the code
 * expects: the 64-bit Windows data model (LONG and DWORD are 32 bits, WCHAR is 16 bits).
 */
#ifndef KELP_NATIVE_WINDOWS_H
#define KELP_NATIVE_WINDOWS_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WINAPI
#define CALLBACK
#define NTAPI
#define CONST const
#define VOID void

typedef int BOOL;
typedef unsigned char BYTE, UCHAR, BOOLEAN;
typedef unsigned short WORD, USHORT;
typedef int32_t LONG;
typedef uint32_t DWORD, ULONG, UINT;
typedef int64_t LONGLONG, LONG_PTR, INT_PTR;
typedef uint64_t ULONGLONG, DWORD64, ULONG_PTR, UINT_PTR, DWORD_PTR, SIZE_T;
typedef char CHAR;
#ifdef __cplusplus
typedef char16_t WCHAR;
#else
typedef uint_least16_t WCHAR;
#endif
typedef void *PVOID, *LPVOID, *HANDLE, *HMODULE, *HINSTANCE;
typedef const void *LPCVOID;
typedef DWORD *LPDWORD, *PDWORD;
typedef ULONG *PULONG;
typedef CHAR *LPSTR;
typedef const CHAR *LPCSTR;
typedef WCHAR *LPWSTR, *PWSTR;
typedef const WCHAR *LPCWSTR, *PCWSTR;
typedef LONG HRESULT, NTSTATUS;
typedef INT_PTR (*FARPROC)(void);

#define TRUE 1
#define FALSE 0

typedef struct _GUID
{
    uint32_t Data1;
    uint16_t Data2, Data3;
    uint8_t Data4[8];
} GUID;

typedef struct tagPOINT { LONG x, y; } POINT;
typedef struct tagSIZE { LONG cx, cy; } SIZE;
typedef struct tagRECT { LONG left, top, right, bottom; } RECT;

typedef WCHAR *BSTR;
typedef short VARIANT_BOOL;
typedef unsigned short VARTYPE;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
enum { VT_EMPTY = 0, VT_I4 = 3, VT_BSTR = 8, VT_BOOL = 11, VT_UI4 = 19 };
typedef struct tagVARIANT
{
    VARTYPE vt;
    WORD wReserved1, wReserved2, wReserved3;
    union
    {
        LONG lVal;
        ULONG ulVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        LONGLONG llVal;
    };
} VARIANT;

/* ---- last error --------------------------------------------------------------------------- */

DWORD GetLastError(void);
void SetLastError(DWORD error);

#define ERROR_SUCCESS 0
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_OUTOFMEMORY 14
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_PARTIAL_COPY 299
#define ERROR_NOACCESS 998
#define ERROR_BAD_LENGTH 24
#define ERROR_MR_MID_NOT_FOUND 317
#define ERROR_PRIVILEGE_NOT_HELD 1314
#define ERROR_NO_SYSTEM_RESOURCES 1450

/* ---- paths, registry value types, reparse tags, file attributes (the profile tests' rules)  */

#define MAX_PATH 260
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define IO_REPARSE_TAG_MOUNT_POINT 0xA0000003u
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES 0xffffffffu

/* ---- local memory, code pages, processes (native/ntdll.cpp) ------------------------------ */

typedef void *HLOCAL;
typedef SIZE_T *PSIZE_T;
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define CP_ACP 0
#define MAXDWORD 0xffffffffu

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL memory);
/* CP_ACP is Latin-1 here: one byte a character, '?' for what does not fit (a double-byte mode
 * for tests: kelp_native_nt.h) */
int WideCharToMultiByte(UINT codepage, DWORD flags, LPCWSTR wide, int wide_count, LPSTR multi, int multi_size,
                        LPCSTR default_char, BOOL *used_default);
int MultiByteToWideChar(UINT codepage, DWORD flags, LPCSTR multi, int multi_count, LPWSTR wide, int wide_size);
HANDLE GetCurrentProcess(void);

/* ---- window messages and the C run time's bounded formatting (native/crt_format.cpp) ------- */

typedef void *HWND;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSDEADCHAR 0x0107
#define WM_UNICHAR 0x0109
#define WM_HOTKEY 0x0312

/* As the platform's C run time has it: at most count characters; a text that does not fit
 * gives -1, and a text of exactly count characters is left without its terminator. */
int _vsnprintf(char *buffer, size_t count, const char *format, va_list args);

/* ---- structured exceptions ---------------------------------------------------------------- */

#define EXCEPTION_MAXIMUM_PARAMETERS 15
#define EXCEPTION_NONCONTINUABLE 0x1
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

#define STATUS_ACCESS_VIOLATION ((DWORD)0xC0000005)
#define STATUS_ILLEGAL_INSTRUCTION ((DWORD)0xC000001D)
#define STATUS_INTEGER_DIVIDE_BY_ZERO ((DWORD)0xC0000094)
#define STATUS_NONCONTINUABLE_EXCEPTION ((DWORD)0xC0000025)
#define EXCEPTION_ACCESS_VIOLATION STATUS_ACCESS_VIOLATION

typedef struct _EXCEPTION_RECORD
{
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    struct _EXCEPTION_RECORD *ExceptionRecord;
    PVOID ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

/* The native layer keeps no register state; the context is an opaque token. */
typedef struct _CONTEXT { void *native; } CONTEXT, *PCONTEXT;

typedef struct _EXCEPTION_POINTERS
{
    PEXCEPTION_RECORD ExceptionRecord;
    PCONTEXT ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS;

/* Delivered to the innermost guard as on the platform; without one the process ends. */
void RaiseException(DWORD code, DWORD flags, DWORD count, const ULONG_PTR *arguments);

#ifdef __cplusplus
}
#endif

#endif /* KELP_NATIVE_WINDOWS_H */
