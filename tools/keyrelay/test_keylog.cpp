/*
 * test_keylog.cpp - the key monitor's log lines: virtual-key names, the key fields of lParam,
 * whole lines for each logged message, and the cut rules of the 512-byte line buffer.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "keylog.h"
#include "kelptest.h"

/* The lines dump_printf handed on, newest last. */
static char g_written[4][DUMP_LINE_SIZE + 16];
static int g_lines;

extern "C" void dump_write(const char *line)
{
    snprintf(g_written[g_lines++ % 4], sizeof(g_written[0]), "%s", line);
}

static const char *last_line(void)
{
    return g_lines ? g_written[(g_lines - 1) % 4] : "";
}

static int format_line(char *line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int length = dump_vformat(line, format, args);
    va_end(args);
    return length;
}

START_TEST(GetVkName)
{
    static const struct
    {
        UINT_PTR code;
        const char *name;
    } cases[] = {
        { 0x00, "VK_NONE" }, { 0x08, "VK_BACK" }, { 0x15, "VK_KANA-VK_HANGUL" }, { 0x19, "VK_HANJA-VK_KANJI" },
        { 0x30, "'0'" }, { 0x39, "'9'" }, { 0x41, "'A'" }, { 0x5a, "'Z'" },
        { 0x5f, "VK_SLEEP" }, { 0x60, "VK_NUMPAD0" }, { 0x63, "VK_NUMPAD3" }, { 0x69, "VK_NUMPAD9" },
        { 0x6f, "VK_DIVIDE" }, { 0x70, "VK_F1" }, { 0x87, "VK_F24" }, { 0x88, "VK_NAVIGATION_VIEW" },
        { 0x96, "VK_OEM_FJ_ROYA" }, { 0xa0, "VK_LSHIFT" }, { 0xb7, "VK_LAUNCH_APP2" }, { 0xba, "VK_OEM_1" },
        { 0xc3, "VK_GAMEPAD_A" }, { 0xd2, "VK_GAMEPAD_RIGHT_THUMBSTICK_BUTTON" }, { 0xdf, "VK_OEM_8" },
        { 0xe1, "VK_OEM_AX" }, { 0xe7, "VK_PACKET" }, { 0xe9, "VK_OEM_RESET" }, { 0xfe, "VK_OEM_CLEAR" },
        { 0xff, "VK_UNKNOWN" },
        /* no name: the code in hexadecimal, without quotes, even where it reads as a letter */
        { 0x07, "7" }, { 0x0a, "A" }, { 0x3a, "3A" }, { 0x40, "40" }, { 0x5e, "5E" }, { 0xe8, "E8" },
        /* beyond the table */
        { 0x100, "VK_UNKNOWN" }, { 0xffffffff, "VK_UNKNOWN" },
    };
    char name[VK_NAME_SIZE];

    for (const auto &c : cases)
        ok(!strcmp(GetVkName(c.code, name), c.name), "0x%llx: expected %s, got %s\n", (unsigned long long)c.code,
           c.name, name);

    /* the codes without a name, all of them: a missing or an extra entry shifts this set */
    static const UINT_PTR unnamed[] = { 0x07, 0x0a, 0x0b, 0x0e, 0x0f, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f, 0x40,
                                        0x5e, 0x97, 0x98, 0x99, 0x9a, 0x9b, 0x9c, 0x9d, 0x9e, 0x9f, 0xb8, 0xb9,
                                        0xc1, 0xc2, 0xe0, 0xe8 };
    size_t next = 0;
    for (UINT_PTR code = 0; code < 256; code++)
    {
        char hex[8];
        snprintf(hex, sizeof(hex), "%lX", (unsigned long)code);
        bool expect_unnamed = next < sizeof(unnamed) / sizeof(unnamed[0]) && unnamed[next] == code;
        if (expect_unnamed) next++;
        GetVkName(code, name);
        ok(!strcmp(name, hex) == expect_unnamed, "0x%02llx: %s\n", (unsigned long long)code, name);
    }
}

START_TEST(KeyFields)
{
    static const struct
    {
        LPARAM lParam;
        KeyFields fields;
    } cases[] = {
        { 0x001e0001, { 1, 0x1e, 0, 0, 0, 0 } },
        { (LPARAM)0xc0380001u, { 1, 0x38, 0, 0, 1, 1 } },
        { 0x21380005, { 5, 0x38, 1, 1, 0, 0 } },
        { (LPARAM)0xfeffffffu, { 0xffff, 0xff, 0, 1, 1, 1 } },
        /* a sign-extended lParam reads the same: only the low 32 bits carry the fields */
        { (LPARAM)(int32_t)0xe1480003u, { 3, 0x48, 1, 1, 1, 1 } },
    };

    for (const auto &c : cases)
    {
        KeyFields f = DecodeKeyFields(c.lParam);
        ok(!memcmp(&f, &c.fields, sizeof(f)), "%s: got count %u scan %02X ext %u alt %u repeat %u up %u\n",
           kelp_dbgstr_longlong((unsigned long long)c.lParam), f.repeatCount, f.scanCode, f.extended, f.altDown,
           f.repeat, f.up);
    }
}

START_TEST(LogLine)
{
    static const struct
    {
        UINT message;
        char marker;
        WPARAM wParam;
        LPARAM lParam;
        const char *text; /* after the window and its two blanks */
    } cases[] = {
        { WM_KEYDOWN, 'G', 0x41, 0x001e0001,
          "G  WM_KEYDOWN\tnVirtKey:'A' cRepeat:1 ScanCode:1E fExtended:0 fAltDown:0 fRepeat:0 fUp:0 "
          "[wParam:00000041 lParam:001E0001]\r\n" },
        { WM_KEYUP, 'C', 0x2e, (LPARAM)(int32_t)0xc1530001u,
          "C  WM_KEYUP\tnVirtKey:VK_DELETE cRepeat:1 ScanCode:53 fExtended:1 fAltDown:0 fRepeat:1 fUp:1 "
          "[wParam:0000002E lParam:C1530001]\r\n" },
        { WM_SYSKEYDOWN, 'M', 0x12, 0x20380001,
          "M  WM_SYSKEYDOWN\tnVirtKey:VK_MENU cRepeat:1 ScanCode:38 fExtended:0 fAltDown:1 fRepeat:0 fUp:0 "
          "[wParam:00000012 lParam:20380001]\r\n" },
        { WM_SYSKEYUP, 'G', 0xe8, (LPARAM)0xe0000001u,
          "G  WM_SYSKEYUP\tnVirtKey:E8 cRepeat:1 ScanCode:00 fExtended:0 fAltDown:1 fRepeat:1 fUp:1 "
          "[wParam:000000E8 lParam:E0000001]\r\n" },
        { WM_CHAR, 'G', 0x61, 0x001e0001,
          "G  WM_CHAR\tchCharCode:'0061' (97) cRepeat:1 ScanCode:1E fExtended:0 fAltDown:0 fRepeat:0 fUp:0 "
          "[wParam:00000061 lParam:001E0001]\r\n" },
        { WM_DEADCHAR, 'G', 0x5e, 0x001a0001,
          "G  WM_DEADCHAR\tchCharCode:'005E' (94) cRepeat:1 ScanCode:1A fExtended:0 fAltDown:0 fRepeat:0 fUp:0 "
          "[wParam:0000005E lParam:001A0001]\r\n" },
        { WM_SYSCHAR, 'M', 0x31, 0x20020001,
          "M  WM_SYSCHAR\tchCharCode:'0031' (49) cRepeat:1 ScanCode:02 fExtended:0 fAltDown:1 fRepeat:0 fUp:0 "
          "[wParam:00000031 lParam:20020001]\r\n" },
        { WM_SYSDEADCHAR, 'G', 0x60, 0x20290001,
          "G  WM_SYSDEADCHAR\tchCharCode:'0060' (96) cRepeat:1 ScanCode:29 fExtended:0 fAltDown:1 fRepeat:0 fUp:0 "
          "[wParam:00000060 lParam:20290001]\r\n" },
        /* a character beyond 16 bits: the code shows its low word, the parameter all 32 bits */
        { WM_UNICHAR, 'C', 0x1f600, 1,
          "C  WM_UNICHAR\tchCharCode:'F600' (62976) cRepeat:1 ScanCode:00 fExtended:0 fAltDown:0 fRepeat:0 fUp:0 "
          "[wParam:0001F600 lParam:00000001]\r\n" },
        { WM_HOTKEY, 'G', 0xc123, 0x00640001,
          "G  WM_HOTKEY\tidHotKey:C123 fuModifiers:1 nVirtKey:VK_NUMPAD4 [wParam:0000C123 lParam:00640001]\r\n" },
        { WM_HOTKEY, 'G', 0xc124, 0x00410003,
          "G  WM_HOTKEY\tidHotKey:C124 fuModifiers:3 nVirtKey:'A' [wParam:0000C124 lParam:00410003]\r\n" },
    };
    HWND window = (HWND)(ULONG_PTR)0x30a2c;
    char expected[DUMP_LINE_SIZE];

    for (const auto &c : cases)
    {
        int before = g_lines;
        LogKeyMessage(window, c.marker, c.message, c.wParam, c.lParam);
        snprintf(expected, sizeof(expected), "%p  %s", (void *)window, c.text);
        ok(g_lines == before + 1 && !strcmp(last_line(), expected), "message 0x%x: expected %s, got %s\n", c.message,
           kelp_dbgstr_a(expected), kelp_dbgstr_a(last_line()));
    }

    /* messages outside the table write nothing */
    static const UINT quiet[] = { 0x0000, 0x000f, 0x0108, 0x0111, 0x0200, 0x0311, 0x0313 };
    for (UINT message : quiet)
    {
        int before = g_lines;
        LogKeyMessage(window, 'G', message, 0x41, 0x001e0001);
        ok(g_lines == before, "message 0x%x wrote a line\n", message);
    }
}

/* The line buffer: the text and its CR LF and NUL end inside 512 bytes, whatever the length. */
START_TEST(DumpCut)
{
    static const struct
    {
        int length;   /* of the formatted text */
        int kept;     /* characters of it in the line */
    } cases[] = {
        { 0, 0 }, { 3, 3 }, { 508, 508 },
        { 509, 509 },      /* fits with its terminator, cut to 509 anyway */
        { 510, 509 },      /* exactly the limit: unterminated by the run time */
        { 511, 0 },        /* does not fit: the line is emptied */
        { 5000, 0 },
    };
    static char text[5001];
    char line[DUMP_LINE_SIZE + 64];

    for (const auto &c : cases)
    {
        for (int i = 0; i < c.length; i++) text[i] = (char)('a' + i % 26);
        text[c.length] = 0;

        memset(line, 0x5a, sizeof(line));
        int length = format_line(line, "%s", text);
        ok(length == c.kept + 2, "%d characters: line length %d, expected %d\n", c.length, length, c.kept + 2);
        ok(!memcmp(line, text, c.kept) && line[c.kept] == '\r' && line[c.kept + 1] == '\n' && !line[c.kept + 2],
           "%d characters: the line is not the first %d with CR LF\n", c.length, c.kept);
        bool untouched = true;
        for (size_t i = DUMP_LINE_SIZE; i < sizeof(line); i++) untouched = untouched && line[i] == 0x5a;
        ok(untouched, "%d characters: written past the %d-byte buffer\n", c.length, DUMP_LINE_SIZE);

        /* the same through dump_printf, as the hooks call it */
        dump_printf("%s", text);
        ok((int)strlen(last_line()) == c.kept + 2 && !strncmp(last_line(), text, c.kept),
           "%d characters: dump_printf handed on %d characters\n", c.length, (int)strlen(last_line()));
    }
    /* a line made of several arguments is cut the same way */
    dump_printf("%s%s", text + 5000 - 300, text + 5000 - 209);
    ok(strlen(last_line()) == 511, "two parts of 509 characters: handed on %d\n", (int)strlen(last_line()));
}

/* The native stand-in for the platform's _vsnprintf, on which the cut rules rest. */
static int vsn(char *buffer, size_t count, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = _vsnprintf(buffer, count, format, args);
    va_end(args);
    return result;
}

START_TEST(vsnprintf_model)
{
    char buffer[8];

    memset(buffer, 'x', sizeof(buffer));
    ok(vsn(buffer, 5, "%s", "abcd") == 4 && !strcmp(buffer, "abcd"), "a text shorter than the limit is terminated\n");
    memset(buffer, 'x', sizeof(buffer));
    ok(vsn(buffer, 5, "%s", "abcde") == 5 && !memcmp(buffer, "abcdex", 6), "a text of the limit is not terminated\n");
    memset(buffer, 'x', sizeof(buffer));
    ok(vsn(buffer, 5, "%d%s", 12, "cdef") == -1 && !memcmp(buffer, "12cdex", 6),
       "a longer text gives -1 and fills the limit\n");
}
