/*
 * profile_rules.cpp - the pure rules of the user profile tests (profile_rules.h). Strings are
 * built by hand with a bounded writer, so that the same code runs where WCHAR is char16_t.
 */
#include "profile_rules.h"

#if defined(_WIN32)
#define W(s) L##s
#else
#define W(s) u##s
#endif

namespace {

/* A bounded string writer: what does not fit turns the whole result into a refusal. */
struct Writer
{
    WCHAR *out;
    DWORD room;
    DWORD length;
    bool fits;
};

Writer StartWriter(WCHAR *out, DWORD room)
{
    return Writer{ out, room, 0, room > 0 };
}

void AddChar(Writer &w, WCHAR c)
{
    if (w.fits && w.length + 1 < w.room) w.out[w.length++] = c;
    else w.fits = false;
}

void AddText(Writer &w, const WCHAR *text)
{
    while (*text) AddChar(w, *text++);
}

void AddHex(Writer &w, DWORD value, int digits)
{
    static const char hex[] = "0123456789abcdef";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) AddChar(w, static_cast<WCHAR>(hex[(value >> shift) & 0xf]));
}

/* Decimal with at least min_digits digits, zero-padded. */
void AddDecimal(Writer &w, DWORD value, int min_digits)
{
    WCHAR digits[10];
    int n = 0;
    do
    {
        digits[n++] = static_cast<WCHAR>('0' + value % 10);
        value /= 10;
    } while (value);
    for (int pad = n; pad < min_digits; pad++) AddChar(w, '0');
    while (n) AddChar(w, digits[--n]);
}

BOOL FinishWriter(Writer &w)
{
    if (!w.room) return FALSE;
    if (!w.fits) w.length = 0;
    w.out[w.length] = 0;
    return w.fits ? TRUE : FALSE;
}

DWORD TextLength(const WCHAR *text)
{
    DWORD n = 0;
    while (text[n]) n++;
    return n;
}

WCHAR LowerAscii(WCHAR c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<WCHAR>(c + ('a' - 'A')) : c;
}

/* The length of prefix when text begins with it (ASCII case ignored), else 0. */
DWORD MatchPrefix(const WCHAR *text, const WCHAR *prefix)
{
    DWORD n = 0;
    while (prefix[n])
    {
        if (LowerAscii(text[n]) != LowerAscii(prefix[n])) return 0;
        n++;
    }
    return n;
}

void Put16(BYTE *at, DWORD value)
{
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
}

void Put32(BYTE *at, DWORD value)
{
    Put16(at, value & 0xffff);
    Put16(at + 2, value >> 16);
}

DWORD Get16(const BYTE *at)
{
    return static_cast<DWORD>(at[0] | (at[1] << 8));
}

DWORD Get32(const BYTE *at)
{
    return Get16(at) | (Get16(at + 2) << 16);
}

/* Writes text (and its NUL) as little-endian 16-bit units; gives the bytes written. */
DWORD PutText(BYTE *at, const WCHAR *text, DWORD chars)
{
    for (DWORD i = 0; i < chars; i++) Put16(at + 2 * i, text[i]);
    Put16(at + 2 * chars, 0);
    return 2 * chars + 2;
}

const WCHAR NtPrefix[] = W("\\??\\");

} // namespace

DWORD BuildMountPoint(const WCHAR *target, BYTE *buffer, DWORD room)
{
    DWORD chars = TextLength(target), n = 2 * chars, total = 2 * n + 28;
    BYTE *path = buffer + MOUNT_POINT_PATH_OFFSET;

    if (chars > JUNCTION_TARGET_CHARS || room < total) return 0;
    Put32(buffer, IO_REPARSE_TAG_MOUNT_POINT);
    Put16(buffer + 4, 2 * n + 20); /* everything after the 8-byte header */
    Put16(buffer + 6, 0);
    Put16(buffer + 8, 0);          /* substitute name: "\??\" and the target */
    Put16(buffer + 10, n + 8);
    Put16(buffer + 12, n + 10);    /* print name: the target, after the substitute's NUL */
    Put16(buffer + 14, n);
    for (DWORD i = 0; i < 4; i++) Put16(path + 2 * i, NtPrefix[i]);
    PutText(path + 8, target, chars);
    PutText(path + n + 10, target, chars);
    return total;
}

BOOL ParseMountPoint(const BYTE *buffer, DWORD size, DWORD returned, WCHAR *target)
{
    DWORD offset, length, chars;

    target[0] = 0;
    /* a count past the buffer is no count of what is in it */
    if (returned > size || returned < MOUNT_POINT_PATH_OFFSET || Get32(buffer) != IO_REPARSE_TAG_MOUNT_POINT) return FALSE;
    offset = Get16(buffer + 8);
    length = Get16(buffer + 10);
    /* lengths are bytes and offsets count from the path buffer: the name must end within
     * what the query returned */
    if (length % 2 || MOUNT_POINT_PATH_OFFSET + offset + length > returned) return FALSE;
    chars = length / 2;
    if (chars < 4 || chars >= PROFILE_PATH_CHARS) return FALSE;
    const BYTE *name = buffer + MOUNT_POINT_PATH_OFFSET + offset;
    for (DWORD i = 0; i < 4; i++)
        if (Get16(name + 2 * i) != NtPrefix[i]) return FALSE;
    for (DWORD i = 4; i < chars; i++) target[i - 4] = static_cast<WCHAR>(Get16(name + 2 * i));
    target[chars - 4] = 0;
    return TRUE;
}

void FormatTestUserName(DWORD tick, DWORD pid, WCHAR *name)
{
    Writer w = StartWriter(name, TEST_USER_NAME_CHARS);
    AddText(w, W("DelProf"));
    AddHex(w, (tick ^ (pid << 8)) & 0xffffff, 6);
    FinishWriter(w);
}

BOOL FormatHandMadeFolder(const WCHAR *user, WCHAR *folder)
{
    Writer w = StartWriter(folder, HAND_MADE_FOLDER_CHARS);
    AddText(w, user);
    AddChar(w, 'M');
    return FinishWriter(w);
}

DWORD HandMadeEntryChars(const WCHAR *sid)
{
    return TextLength(sid) + 6;
}

BOOL FormatHandMadeEntry(const WCHAR *sid, WCHAR *entry, DWORD room)
{
    Writer w = StartWriter(entry, room);
    AddText(w, sid);
    AddText(w, W("-4242"));
    return FinishWriter(w);
}

BOOL FormatSentinel(const WCHAR *root, const WCHAR *user, WCHAR *sentinel)
{
    Writer w = StartWriter(sentinel, PROFILE_PATH_CHARS);
    AddText(w, root);
    AddText(w, user);
    AddText(w, W("-Sentinel"));
    return FinishWriter(w);
}

BOOL FormatManyFileName(const WCHAR *folder, DWORD number, WCHAR *path)
{
    Writer w = StartWriter(path, PROFILE_PATH_CHARS);
    AddText(w, folder);
    AddText(w, W("\\Many\\file-number-"));
    AddDecimal(w, number, 4);
    AddText(w, W(".txt"));
    return FinishWriter(w);
}

void FormatJunctionTestName(DWORD pid, WCHAR *name)
{
    Writer w = StartWriter(name, JUNCTION_TEST_NAME_CHARS);
    AddText(w, W("junction-test-"));
    AddDecimal(w, pid, 1);
    AddText(w, W(".txt"));
    FinishWriter(w);
}

void FormatPassword(const BYTE *random, WCHAR *password)
{
    Writer w = StartWriter(password, PASSWORD_CHARS);
    AddText(w, W("Kp!")); /* an upper-case letter, a lower-case letter and a punctuation mark */
    for (DWORD i = 0; i < PASSWORD_RANDOM_BYTES; i++) AddHex(w, random[i], 2);
    FinishWriter(w);
}

BOOL ReadProfilePath(ProfileValueReader read, ProfileValueExpander expand, void *context, WCHAR *path)
{
    WCHAR value[PROFILE_PATH_CHARS] = {};
    DWORD bytes = PROFILE_VALUE_OFFERED_BYTES, type = REG_NONE, needed;

    path[0] = 0;
    if (read(context, reinterpret_cast<BYTE *>(value), &bytes, &type) != ERROR_SUCCESS) return FALSE;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return FALSE;
    needed = expand(context, value, path, PROFILE_PATH_CHARS);
    if (needed >= 1 && needed <= PROFILE_PATH_CHARS)
    {
        path[PROFILE_PATH_CHARS - 1] = 0; /* ends within its buffer, whatever the expansion wrote */
        return TRUE;
    }
    path[0] = 0;
    return FALSE;
}

BOOL JoinPath(WCHAR *out, DWORD room, const WCHAR *root, const WCHAR *name)
{
    Writer w = StartWriter(out, room);
    AddText(w, root);
    AddChar(w, '\\');
    AddText(w, name);
    return FinishWriter(w);
}

BOOL JunctionTargetPath(WCHAR *out, DWORD room, const WCHAR *root, const WCHAR *target)
{
    if (*target) return JoinPath(out, room, root, target);
    Writer w = StartWriter(out, room);
    AddText(w, root);
    return FinishWriter(w);
}

BOOL ThroughJunctionPaths(const WCHAR *profile, const WCHAR *name, WCHAR *via, WCHAR *real)
{
    Writer v = StartWriter(via, PROFILE_PATH_CHARS), r = StartWriter(real, PROFILE_PATH_CHARS);
    AddText(v, profile);
    AddText(v, W("\\Application Data\\"));
    AddText(v, name);
    AddText(r, profile);
    AddText(r, W("\\AppData\\Roaming\\"));
    AddText(r, name);
    BOOL via_fits = FinishWriter(v), real_fits = FinishWriter(r);
    return via_fits && real_fits;
}

BOOL FallbackMayRemove(const WCHAR *folder, const WCHAR *profiles, const WCHAR *user)
{
    DWORD root = TextLength(profiles);

    if (!root || !*user || MatchPrefix(folder, profiles) != root) return FALSE;
    const WCHAR *name = folder + root;
    if (profiles[root - 1] != '\\')
    {
        if (*name != '\\') return FALSE;
        name++;
    }
    for (const WCHAR *c = name; *c; c++)
        if (*c == '\\' || *c == '/' || (c[0] == '.' && c[1] == '.')) return FALSE;
    return MatchPrefix(name, user) ? TRUE : FALSE;
}

LeftoverStep ChooseLeftoverStep(DWORD listed, DWORD current)
{
    BOOL readable = current != INVALID_FILE_ATTRIBUTES;
    BOOL link = !readable || ((listed | current) & FILE_ATTRIBUTE_REPARSE_POINT);
    BOOL folder = (listed & FILE_ATTRIBUTE_DIRECTORY) || (readable && (current & FILE_ATTRIBUTE_DIRECTORY));

    if (link) return folder ? LEFTOVER_REMOVE_LINK : LEFTOVER_DELETE_LINK;
    return folder ? LEFTOVER_EMPTY_FOLDER : LEFTOVER_DELETE_FILE;
}
