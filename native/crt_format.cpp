/*
 * crt_format.cpp - the platform C run time's _vsnprintf, for portable code that relies on how
 * it cuts: unlike C99's vsnprintf it gives -1 for a text longer than the buffer and does not
 * terminate a text that fills the buffer exactly.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

extern "C" int _vsnprintf(char *buffer, size_t count, const char *format, va_list args)
{
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(NULL, 0, format, again);
    va_end(again);
    if (length < 0) return -1;
    if ((size_t)length < count) return vsnprintf(buffer, count, format, args);

    char *whole = static_cast<char *>(malloc((size_t)length + 1));
    if (!whole) return -1;
    vsnprintf(whole, (size_t)length + 1, format, args);
    memcpy(buffer, whole, count);
    free(whole);
    return (size_t)length == count ? length : -1;
}
