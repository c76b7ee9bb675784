/*
 * keylog.h - the key monitor's log lines: what the hooks write, and the bounded line buffer.
 */
#ifndef KEYLOG_H
#define KEYLOG_H

#include <stdarg.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define KEYLOG_PRINTF(fmt, args) __attribute__((format(ms_printf, fmt, args)))
#else
#define KEYLOG_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

/* A log line with its CR LF and NUL, and a virtual-key name. */
#define DUMP_LINE_SIZE 512
#define VK_NAME_SIZE 100

/* The fields of a key or character message's lParam. */
struct KeyFields
{
    unsigned repeatCount; /* bits 0 to 15 */
    unsigned scanCode;    /* bits 16 to 23 */
    unsigned extended;    /* bit 24 */
    unsigned altDown;     /* bit 29 */
    unsigned repeat;      /* bit 30: the key was down before */
    unsigned up;          /* bit 31: the key is being released */
};

struct KeyFields DecodeKeyFields(LPARAM lParam);

/* The name of a virtual-key code, into name (VK_NAME_SIZE bytes); returns name. */
const char *GetVkName(UINT_PTR code, char *name);

/* Formats one log line into line (DUMP_LINE_SIZE bytes), cut to fit and ended with CR LF and
 * NUL; returns its length. */
int dump_vformat(char *line, const char *format, va_list args);

/* Formats one log line and hands it to dump_write. */
void dump_printf(const char *format, ...) KEYLOG_PRINTF(1, 2);

/* Where a finished line goes: the program's log pane and the debugger output. */
void dump_write(const char *line);

/* Writes the log line of a key, character or hot-key message that a hook was shown; other
 * messages write nothing. */
void LogKeyMessage(HWND window, char marker, UINT message, WPARAM wParam, LPARAM lParam);

#ifdef __cplusplus
}
#endif

#endif /* KEYLOG_H */
