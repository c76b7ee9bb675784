/*
 * guard.cpp - guarded writes of the process status library: an exception inside a write into a
 * caller's buffer becomes the error of its code.
 */
#include <string.h>

#include "kelptest_guard.h"
#include "psapi_private.h"

namespace {

struct copy_args
{
    void *destination;
    const void *source;
    SIZE_T bytes;
};

void copy_body(void *arg)
{
    copy_args *args = static_cast<copy_args *>(arg);
    memcpy(args->destination, args->source, args->bytes);
}

struct convert_args
{
    LPCWSTR wide;
    LPCSTR multi;
    LPSTR multi_out;
    LPWSTR wide_out;
    int count;
    int size;
    int result;
};

void to_multibyte_body(void *arg)
{
    convert_args *args = static_cast<convert_args *>(arg);
    args->result = WideCharToMultiByte(CP_ACP, 0, args->wide, args->count, args->multi_out, args->size, NULL, NULL);
}

void to_wide_body(void *arg)
{
    convert_args *args = static_cast<convert_args *>(arg);
    args->result = MultiByteToWideChar(CP_ACP, 0, args->multi, args->count, args->wide_out, args->size);
}

}

BOOL PsGuarded(void (*body)(void *arg), void *arg)
{
    DWORD code = 0;
    if (!kelptest_guard(body, arg, NULL, NULL, &code)) return TRUE;
    return PsFailStatus(static_cast<NTSTATUS>(code));
}

BOOL PsGuardedCopy(void *destination, const void *source, SIZE_T bytes)
{
    copy_args args = { destination, source, bytes };
    if (!bytes) return TRUE;
    return PsGuarded(copy_body, &args);
}

int PsGuardedToMultiByte(LPCWSTR wide, int count, LPSTR multi, int size)
{
    convert_args args = { wide, NULL, multi, NULL, count, size, 0 };
    return PsGuarded(to_multibyte_body, &args) ? args.result : 0;
}

int PsGuardedToWide(LPCSTR multi, int count, LPWSTR wide, int size)
{
    convert_args args = { NULL, multi, NULL, wide, count, size, 0 };
    return PsGuarded(to_wide_body, &args) ? args.result : 0;
}
