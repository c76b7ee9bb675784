/*
 * test_rules.cpp - the pure rules of the user profile tests, natively: the mount-point buffer
 * built and parsed, the fixture names, the password, the profile path read from its value,
 * the paths of the junction tests, the guard of the fallback clean-up and what it does with each
 * entry, and the table of AppContainer SIDs against SHA-256 digests computed here with libcrypto.
 */
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <openssl/evp.h>

#include "appcontainer_names.h"
#include "kelptest.h"
#include "profile_rules.h"

// Feeds tables of inputs to the rule functions and compares what comes back with literal
// expectations, reporting each mismatch through ok() with enough text to identify the row. The
// tests share no state: buffers and tables are local to each one, so they can run in any order.
// Parsing is tested on buffers that the builder made, with single fields then altered. Reading the
// profile path runs against scripted callbacks in place of a registry, and the SID table is
// checked against a second, separate computation. The small helpers on top work on NUL-terminated
// 16-bit text, because the native build's wide-character functions may use another width.
static DWORD Length(const WCHAR *text)
{
    DWORD n = 0;
    while (text[n]) n++;
    return n;
}

// Stops at the first difference or at the end of a, so the last comparison is equal only when both
// texts end together: "ab" against "abc" ends on NUL against 'c' and gives false. Case matters.
static bool Same(const WCHAR *a, const WCHAR *b)
{
    while (*a && *a == *b) { a++; b++; }
    return *a == *b;
}

/* A target of the given length: letters of the alphabet, over and over. */
static void FillTarget(WCHAR *target, DWORD chars)
{
    // The letters vary so that a name copied from the wrong offset shows up as different text. The
    // caller's array needs chars + 1 units for the NUL.
    for (DWORD i = 0; i < chars; i++) target[i] = static_cast<WCHAR>('a' + i % 26);
    target[chars] = 0;
}

// Puts the value together from single bytes, low byte first, so the result depends neither on the
// byte order of the host nor on the alignment of the offset.
static DWORD Field16(const BYTE *buffer, DWORD offset)
{
    return static_cast<DWORD>(buffer[offset] | (buffer[offset + 1] << 8));
}

// Changes exactly two bytes and drops the bits above 16. Nothing else in the buffer is adjusted,
// which lets a test make one field disagree with the rest.
static void SetField16(BYTE *buffer, DWORD offset, DWORD value)
{
    buffer[offset] = static_cast<BYTE>(value);
    buffer[offset + 1] = static_cast<BYTE>(value >> 8);
}

/* The text of little-endian 16-bit units at an offset equals text, with its NUL. */
static bool HoldsText(const BYTE *buffer, DWORD offset, const WCHAR *prefix, const WCHAR *text)
{
    // The prefix and the text are compared as one continuous string, and at carries on from one
    // loop to the next. No length is checked here: a wrong unit ends the comparison, so the
    // caller's buffer must hold the expected text and its NUL.
    DWORD at = offset;
    for (; *prefix; prefix++, at += 2)
        if (Field16(buffer, at) != *prefix) return false;
    for (; *text; text++, at += 2)
        if (Field16(buffer, at) != *text) return false;
    return Field16(buffer, at) == 0;
}

// Checks the builder's layout byte by byte: an 8-byte header, four 16-bit name fields, then the
// substitute name and the print name, each followed by a NUL.
START_TEST(ReparseBuild)
{
    static const struct
    {
        DWORD chars, data, substitute, print_offset, print, total;
    } cases[] = {
        { 4, 36, 16, 18, 8, 44 },
        { 1, 24, 10, 12, 2, 32 },
        { 0, 20, 8, 10, 0, 28 },
        { 260, 1060, 528, 530, 520, 1068 },
    };
    // The 16 extra bytes give the check at buffer[total] a byte to look at even when the result
    // fills the nominal size.
    static BYTE buffer[MOUNT_POINT_BUFFER_BYTES + 16];
    WCHAR target[JUNCTION_TARGET_CHARS + 2];

    for (const auto &c : cases)
    {
        FillTarget(target, c.chars);
        // The fill is set anew for each row, so that a byte left over from a longer row cannot
        // pass for a written one, and the byte after the result must still be 0xcc.
        memset(buffer, 0xcc, sizeof(buffer));
        DWORD total = BuildMountPoint(target, buffer, sizeof(buffer));
        ok(total == c.total, "%lu chars: length %lu, expected %lu\n", (unsigned long)c.chars, (unsigned long)total,
           (unsigned long)c.total);
        // The later checks use total as an index and as a buffer size, so a wrong length ends this
        // row here.
        if (total != c.total) continue;
        // The tag is stored low byte first: 03 00 00 a0 reads as 0xa0000003, the tag of a mount
        // point.
        ok(buffer[0] == 0x03 && buffer[1] == 0 && buffer[2] == 0 && buffer[3] == 0xa0, "%lu chars: tag %02x%02x%02x%02x\n",
           (unsigned long)c.chars, buffer[3], buffer[2], buffer[1], buffer[0]);
        ok(Field16(buffer, 4) == c.data, "%lu chars: data length %lu\n", (unsigned long)c.chars, (unsigned long)Field16(buffer, 4));
        ok(Field16(buffer, 6) == 0, "%lu chars: reserved %lu\n", (unsigned long)c.chars, (unsigned long)Field16(buffer, 6));
        ok(Field16(buffer, 8) == 0 && Field16(buffer, 10) == c.substitute, "%lu chars: substitute at %lu, %lu bytes\n",
           (unsigned long)c.chars, (unsigned long)Field16(buffer, 8), (unsigned long)Field16(buffer, 10));
        ok(Field16(buffer, 12) == c.print_offset && Field16(buffer, 14) == c.print, "%lu chars: print name at %lu, %lu bytes\n",
           (unsigned long)c.chars, (unsigned long)Field16(buffer, 12), (unsigned long)Field16(buffer, 14));
        // Names start at byte 16 and their offsets count from there, so the print name of the
        // 4-character row is found at 16 + 18 = 34.
        ok(HoldsText(buffer, 16, u"\\??\\", target), "%lu chars: wrong substitute name\n", (unsigned long)c.chars);
        ok(HoldsText(buffer, 16 + c.print_offset, u"", target), "%lu chars: wrong print name\n", (unsigned long)c.chars);
        ok(buffer[total] == 0xcc, "%lu chars: wrote past its length\n", (unsigned long)c.chars);
        /* one byte short of the room it needs */
        ok(!BuildMountPoint(target, buffer, total - 1), "%lu chars: built into a short buffer\n", (unsigned long)c.chars);
    }

    // One character over the limit. The untouched fill afterwards shows that the length is checked
    // before the first byte is written.
    FillTarget(target, JUNCTION_TARGET_CHARS + 1);
    memset(buffer, 0xcc, sizeof(buffer));
    ok(!BuildMountPoint(target, buffer, sizeof(buffer)), "261 chars: not refused\n");
    ok(buffer[0] == 0xcc, "261 chars: the buffer was written\n");
}

START_TEST(ReparseParse)
{
    static BYTE buffer[MOUNT_POINT_BUFFER_BYTES];
    WCHAR source[JUNCTION_TARGET_CHARS + 1], target[PROFILE_PATH_CHARS];
    DWORD total;

    /* round trips: the longest target that a 259-character substitute name holds, and more */
    static const struct { DWORD chars; BOOL parsed; } trips[] = { { 1, TRUE }, { 40, TRUE }, { 255, TRUE }, { 256, FALSE } };
    // The prefix takes 4 of the 259 characters: a target of 255 gives 4 + 255 = 259 and parses,
    // while 256 gives 260 and is refused, though the builder accepts it.
    for (const auto &t : trips)
    {
        FillTarget(source, t.chars);
        total = BuildMountPoint(source, buffer, sizeof(buffer));
        // A leftover character makes the check below mean something: on refusal the parser itself
        // must have emptied the target.
        target[0] = 'x';
        BOOL parsed = ParseMountPoint(buffer, sizeof(buffer), total, target);
        ok(parsed == t.parsed, "%lu chars: parsed %d\n", (unsigned long)t.chars, parsed);
        ok(parsed ? Same(target, source) : !target[0], "%lu chars: target %s\n", (unsigned long)t.chars, kelp_dbgstr_w(target));
    }

    // Ten characters give a substitute name of 14 units, 28 bytes, and a total of 8 + 8 + 30 + 22
    // = 68. The offsets and lengths in the table below depend on these numbers, so another length
    // here means reworking them.
    FillTarget(source, 10);
    total = BuildMountPoint(source, buffer, sizeof(buffer));
    static const struct
    {
        const char *what;
        // Rows that only vary the returned count write 0x0003 at offset 0, which is the tag's own
        // low half and so changes nothing. A returned value of 0 stands for the real total. In the
        // row with offset 26 the name would end at 16 + 26 + 28 = 70, two bytes past the 68
        // returned.
        DWORD offset, value, returned; /* a 16-bit field changed, and the bytes the query returned */
        BOOL parsed;
    } cases[] = {
        { "as built", 0, 0x0003, 0, TRUE },
        { "symbolic link tag", 0, 0x000c, 0, FALSE },
        { "prefix \\?\\?", 16 + 2, '\\', 0, FALSE },
        { "prefix \\?? ", 16 + 6, ' ', 0, FALSE },
        { "3 chars", 10, 6, 0, FALSE },
        { "prefix alone", 10, 8, 0, TRUE },
        { "odd length", 10, 27, 0, FALSE },
        { "offset past the bytes returned", 8, 26, 0, FALSE },
        { "offset far out", 8, 0xfff0, 0, FALSE },
        { "returned ends in the name", 0, 0x0003, 16 + 27, FALSE },
        { "returned ends after the name", 0, 0x0003, 16 + 28, TRUE },
        { "returned shorter than the header", 0, 0x0003, 15, FALSE },
        /* a count of returned bytes past the buffer is refused, also for a name within it */
        { "returned one past the buffer", 0, 0x0003, MOUNT_POINT_BUFFER_BYTES + 1, FALSE },
        { "offset and returned past the buffer", 8, 0x1000, 0x2000, FALSE },
    };
    static BYTE copy[MOUNT_POINT_BUFFER_BYTES];
    for (const auto &c : cases)
    {
        // Each row starts from the intact buffer, so the changes do not add up.
        memcpy(copy, buffer, sizeof(copy));
        SetField16(copy, c.offset, c.value);
        BOOL parsed = ParseMountPoint(copy, sizeof(copy), c.returned ? c.returned : total, target);
        ok(parsed == c.parsed, "%s: parsed %d, expected %d\n", c.what, parsed, c.parsed);
        // A refusal must leave an empty target, so that a caller who ignores the result does not
        // go on with the previous path.
        if (!parsed) ok(!target[0], "%s: target %s\n", c.what, kelp_dbgstr_w(target));
    }

    /* the substitute name of a prefix alone is an empty target */
    memcpy(copy, buffer, sizeof(copy));
    // Eight bytes are the four units of the prefix, which leaves no characters for the target.
    // Parsing succeeds, so a caller tells this from a refusal by the return value alone.
    SetField16(copy, 10, 8);
    ok(ParseMountPoint(copy, sizeof(copy), total, target) && !target[0], "prefix alone: target %s\n", kelp_dbgstr_w(target));
}

START_TEST(Names)
{
    // The expected digits agree with the tick XOR the pid shifted left by 8, kept to 24 bits:
    // 0x345678 ^ 0x001000 = 0x344678. The last row shows the cut to six digits, and the middle one
    // the leading zeros.
    static const struct { DWORD tick, pid; const WCHAR *name; } users[] = {
        { 0x12345678, 0x10, u"DelProf344678" },
        { 5, 0, u"DelProf000005" },
        { 0xffffffff, 0xffffffff, u"DelProf0000ff" },
    };
    WCHAR name[TEST_USER_NAME_CHARS], folder[HAND_MADE_FOLDER_CHARS], path[PROFILE_PATH_CHARS];

    for (const auto &u : users)
    {
        FormatTestUserName(u.tick, u.pid, name);
        ok(Same(name, u.name), "tick %#lx, pid %#lx: %s\n", (unsigned long)u.tick, (unsigned long)u.pid, kelp_dbgstr_w(name));
    }

    ok(FormatHandMadeFolder(u"DelProf344678", folder) && Same(folder, u"DelProf344678M"), "folder %s\n", kelp_dbgstr_w(folder));
    // The limit is on the user name: 20 characters plus the appended M make 21. One more character
    // is refused and leaves the folder empty instead of a shortened name.
    ok(FormatHandMadeFolder(u"abcdefghijklmnopqrst", folder) && Length(folder) == 21, "20 chars: %s\n", kelp_dbgstr_w(folder));
    ok(!FormatHandMadeFolder(u"abcdefghijklmnopqrstu", folder) && !folder[0], "21 chars: %s\n", kelp_dbgstr_w(folder));

    /* the entry is sized from the SID string, never cut to the folder name's room */
    static const WCHAR sid[] = u"S-1-5-21-3623811015-3361044348-30300820-1013";
    static const WCHAR entry_expected[] = u"S-1-5-21-3623811015-3361044348-30300820-1013-4242";
    // The SID has 44 characters and "-4242" adds 5, so the room is 50 with the NUL. One unit less
    // must be refused, which is checked below.
    DWORD room = HandMadeEntryChars(sid);
    WCHAR entry[64];
    ok(room == Length(entry_expected) + 1, "entry room %lu\n", (unsigned long)room);
    ok(FormatHandMadeEntry(sid, entry, room) && Same(entry, entry_expected), "entry %s\n", kelp_dbgstr_w(entry));
    ok(!FormatHandMadeEntry(sid, entry, room - 1), "entry fits a room one short\n");

    WCHAR sentinel[PROFILE_PATH_CHARS];
    // This root already ends in a backslash, and the result must not have a second one.
    ok(FormatSentinel(u"C:\\", u"DelProf000005", sentinel) && Same(sentinel, u"C:\\DelProf000005-Sentinel"), "sentinel %s\n",
       kelp_dbgstr_w(sentinel));

    // The number is padded to at least four digits but not cut to four: 0 gives 0000, and 12345
    // keeps all five.
    ok(FormatManyFileName(u"C:\\Users\\DelProf000005", 0, path) && Same(path, u"C:\\Users\\DelProf000005\\Many\\file-number-0000.txt"),
       "file 0: %s\n", kelp_dbgstr_w(path));
    ok(FormatManyFileName(u"C:\\Users\\DelProf000005", 399, path) && Same(path, u"C:\\Users\\DelProf000005\\Many\\file-number-0399.txt"),
       "file 399: %s\n", kelp_dbgstr_w(path));
    ok(FormatManyFileName(u"C:\\x", 12345, path) && Same(path, u"C:\\x\\Many\\file-number-12345.txt"), "file 12345: %s\n",
       kelp_dbgstr_w(path));

    WCHAR junction_name[JUNCTION_TEST_NAME_CHARS];
    FormatJunctionTestName(1234, junction_name);
    ok(Same(junction_name, u"junction-test-1234.txt"), "junction name %s\n", kelp_dbgstr_w(junction_name));
    // The largest 32-bit value gives the longest name, 14 + 10 + 4 = 28 characters, and shows that
    // the number is printed as unsigned.
    FormatJunctionTestName(0xffffffff, junction_name);
    ok(Same(junction_name, u"junction-test-4294967295.txt"), "junction name %s\n", kelp_dbgstr_w(junction_name));
}

START_TEST(Password)
{
    // The first row has bytes below 0x10, which must keep their leading zero, and bytes above
    // 0x7f, which must not be sign-extended. The all-zero row shows that the length does not
    // depend on the values.
    static const BYTE random[][PASSWORD_RANDOM_BYTES] = {
        { 0x00, 0x01, 0xab, 0xcd, 0xef, 0x10, 0x7f, 0xff },
        { 0, 0, 0, 0, 0, 0, 0, 0 },
    };
    static const WCHAR *const expected[] = { u"Kp!0001abcdef107fff", u"Kp!0000000000000000" };
    WCHAR password[PASSWORD_CHARS];

    for (size_t i = 0; i < sizeof(random) / sizeof(random[0]); i++)
    {
        FormatPassword(random[i], password);
        ok(Same(password, expected[i]), "password %s\n", kelp_dbgstr_w(password));
        // Three fixed characters and two hexadecimal digits for each of 8 bytes: 3 + 16 = 19.
        ok(Length(password) == 19, "%lu characters\n", (unsigned long)Length(password));
        // The fixed start supplies an upper-case letter, a lower-case letter and a punctuation
        // mark whatever the random bytes are, so the mix of character classes never depends on
        // chance.
        ok(isupper(password[0]) && islower(password[1]) && ispunct(password[2]), "class characters %s\n",
           kelp_dbgstr_wn(password, 3));
        // strchr also finds the terminating NUL of its string, so the check needs the separate
        // test that the character is not 0.
        for (DWORD k = 3; k < 19; k++)
            ok(strchr("0123456789abcdef", static_cast<char>(password[k])) && password[k], "character %lu: %#x\n",
               (unsigned long)k, password[k]);
    }
}

/* ---- a scripted profile-list value --------------------------------------------------------- */

struct ValueScript
{
    // The first three fields are set by the test, and offered and value_chars are filled in by the
    // callbacks. value_chars stays 0 when the expansion is not called.
    LONG status;
    DWORD type;
    DWORD expanded;  /* what the expansion reports */
    DWORD offered;   /* seen by the reader */
    DWORD value_chars;
    bool no_nul;     /* the expansion fills the whole buffer and writes no NUL */
};

// Stands in for the registry query. It fills the data even when the script reports a failure, so
// the code under test has to go by the status and the type, not by what lies in the buffer.
static LONG ScriptedRead(void *context, BYTE *data, DWORD *bytes, DWORD *type)
{
    ValueScript *script = static_cast<ValueScript *>(context);
    // Recorded before anything else so that the test can check how much room the reader was given.
    script->offered = *bytes;
    memset(data, 'x', *bytes); /* a value without a NUL of its own, as long as offered */
    *type = script->type;
    return script->status;
}

// Stands in for the expansion of environment variables. Its result counts the NUL: 20 means 19
// characters and a NUL. A result of 0 or one above the room writes nothing and is still returned,
// as a failed or too long expansion would be.
static DWORD ScriptedExpand(void *context, const WCHAR *value, WCHAR *out, DWORD room)
{
    ValueScript *script = static_cast<ValueScript *>(context);
    // The reader supplied no NUL, so this count only ends properly if the caller terminated the
    // value before passing it on.
    script->value_chars = Length(value);
    if (script->no_nul)
        for (DWORD i = 0; i < room; i++) out[i] = 'p';
    else if (script->expanded >= 1 && script->expanded <= room)
    {
        for (DWORD i = 0; i + 1 < script->expanded; i++) out[i] = 'p';
        out[script->expanded - 1] = 0;
    }
    return script->expanded;
}

START_TEST(GetProfilePath)
{
    // Both string types are accepted and go through the expansion: the REG_SZ row also expects the
    // scripted 19 characters, not the 259 that were read. An expansion of 1 is a lone NUL and
    // counts as a successful empty path; 260 just fits, 261 does not.
    static const struct
    {
        const char *what;
        LONG status;
        DWORD type, expanded;
        BOOL read;
    } cases[] = {
        { "REG_SZ", ERROR_SUCCESS, REG_SZ, 20, TRUE },
        { "REG_EXPAND_SZ", ERROR_SUCCESS, REG_EXPAND_SZ, 20, TRUE },
        { "REG_DWORD", ERROR_SUCCESS, REG_DWORD, 20, FALSE },
        { "REG_MULTI_SZ", ERROR_SUCCESS, REG_MULTI_SZ, 20, FALSE },
        { "REG_BINARY", ERROR_SUCCESS, REG_BINARY, 20, FALSE },
        { "missing value", ERROR_FILE_NOT_FOUND, REG_SZ, 20, FALSE },
        { "expansion 1", ERROR_SUCCESS, REG_EXPAND_SZ, 1, TRUE },
        { "expansion 260", ERROR_SUCCESS, REG_EXPAND_SZ, 260, TRUE },
        { "expansion 0", ERROR_SUCCESS, REG_EXPAND_SZ, 0, FALSE },
        { "expansion 261", ERROR_SUCCESS, REG_EXPAND_SZ, 261, FALSE },
    };
    WCHAR path[PROFILE_PATH_CHARS];

    for (const auto &c : cases)
    {
        ValueScript script = { c.status, c.type, c.expanded, 0, 0, false };
        // The marker has to be gone after a refusal, which shows that the path was emptied and not
        // merely left alone.
        path[0] = 'q';
        BOOL read = ReadProfilePath(ScriptedRead, ScriptedExpand, &script, path);
        ok(read == c.read, "%s: read %d\n", c.what, read);
        // 518 bytes are 259 units: one unit of a 260-character buffer is held back for a
        // terminating NUL.
        ok(script.offered == 518, "%s: offered %lu bytes\n", c.what, (unsigned long)script.offered);
        // A row refused for its status or type may never reach the expansion; the count is then 0
        // and there is nothing to compare.
        if (script.value_chars)
            ok(script.value_chars == 259, "%s: the value expanded holds %lu chars\n", c.what, (unsigned long)script.value_chars);
        ok(read ? Length(path) == c.expanded - 1 : !path[0], "%s: path of %lu chars\n", c.what, (unsigned long)Length(path));
    }

    /* an expansion that reports success and leaves no NUL: the path still ends in its buffer */
    ValueScript script = { ERROR_SUCCESS, REG_EXPAND_SZ, 20, 0, 0, true };
    // All units the expansion was offered are now 'p', so a NUL in the last place must come from
    // ReadProfilePath.
    BOOL read = ReadProfilePath(ScriptedRead, ScriptedExpand, &script, path);
    ok(read && !path[PROFILE_PATH_CHARS - 1], "no NUL: read %d, last char %#x\n", read, (unsigned)path[PROFILE_PATH_CHARS - 1]);
}

START_TEST(Paths)
{
    // The root has 8 spare units so that it can hold texts that are too long to be a path, such as
    // the 260 characters used below.
    WCHAR root[PROFILE_PATH_CHARS + 8], out[PROFILE_PATH_CHARS], via[PROFILE_PATH_CHARS], real[PROFILE_PATH_CHARS];

    ok(JoinPath(out, PROFILE_PATH_CHARS, u"C:\\Users\\Default", u"Application Data") &&
       Same(out, u"C:\\Users\\Default\\Application Data"), "join %s\n", kelp_dbgstr_w(out));
    /* 259 characters fit a room of 260 with the NUL, 260 do not */
    FillTarget(root, 250);
    // 250 + 1 for the separator + 8 = 259. The next line adds one character, and must give an
    // empty result instead of a truncated path.
    ok(JoinPath(out, PROFILE_PATH_CHARS, root, u"12345678") && Length(out) == 259, "259 chars: %lu\n", (unsigned long)Length(out));
    ok(!JoinPath(out, PROFILE_PATH_CHARS, root, u"123456789") && !out[0], "260 chars fit\n");

    // An empty target means the root itself, without a separator at its end. That is why a root of
    // 259 characters still fits below, where an added backslash would make it 260.
    ok(JunctionTargetPath(out, PROFILE_PATH_CHARS, u"C:\\ProgramData", u"") && Same(out, u"C:\\ProgramData"),
       "empty target: %s\n", kelp_dbgstr_w(out));
    ok(JunctionTargetPath(out, PROFILE_PATH_CHARS, u"C:\\ProgramData", u"Microsoft\\Windows\\Templates") &&
       Same(out, u"C:\\ProgramData\\Microsoft\\Windows\\Templates"), "target: %s\n", kelp_dbgstr_w(out));
    FillTarget(root, 259);
    ok(JunctionTargetPath(out, PROFILE_PATH_CHARS, root, u"") && Length(out) == 259, "root of 259: %lu\n", (unsigned long)Length(out));
    FillTarget(root, 260);
    ok(!JunctionTargetPath(out, PROFILE_PATH_CHARS, root, u""), "root of 260 fits\n");

    FillTarget(root, 257);
    // A root of 257 puts the backslash at index 257 and the star at 258, the last place before the
    // NUL. With 258 the pattern would have 260 characters.
    ok(JoinPath(out, PROFILE_PATH_CHARS, root, u"*") && out[257] == '\\' && out[258] == '*', "listing pattern\n");
    FillTarget(root, 258);
    ok(!JoinPath(out, PROFILE_PATH_CHARS, root, u"*"), "listing pattern of 260 chars fits\n");

    ok(ThroughJunctionPaths(u"C:\\Users\\Default", u"junction-test-7.txt", via, real), "through the junction\n");
    ok(Same(via, u"C:\\Users\\Default\\Application Data\\junction-test-7.txt"), "via %s\n", kelp_dbgstr_w(via));
    ok(Same(real, u"C:\\Users\\Default\\AppData\\Roaming\\junction-test-7.txt"), "real %s\n", kelp_dbgstr_w(real));
    /* "\Application Data\" is one character longer than "\AppData\Roaming\": via is refused first */
    DWORD longest = 259 - Length(u"\\Application Data\\") - Length(u"x.txt");
    // longest is 259 - 18 - 5 = 236. At 237 the path through the junction would have 260
    // characters while the real one would have 259 and still fit, so one path that does not fit
    // refuses the pair.
    FillTarget(root, longest + 1);
    ok(!ThroughJunctionPaths(root, u"x.txt", via, real), "via of 260 chars fits\n");
    FillTarget(root, longest);
    ok(ThroughJunctionPaths(root, u"x.txt", via, real) && Length(via) == 259 && Length(real) == 258,
       "via %lu, real %lu chars\n", (unsigned long)Length(via), (unsigned long)Length(real));
}

// The guard decides whether a folder may be deleted with its contents, so most rows are near
// misses that must be refused.
START_TEST(FallbackGuard)
{
    static const struct
    {
        // A folder is allowed when it lies directly below profiles and its name starts with the
        // user name, ignoring case; suffixes such as M or .PC01 may follow. An empty profiles or
        // user text is refused, since it would match far too much. Further separators of either
        // kind and dot-dot parts are refused as well, because they could lead to another folder.
        const WCHAR *folder, *profiles, *user;
        BOOL allowed;
    } cases[] = {
        { u"C:\\Users\\DelProf344678", u"C:\\Users", u"DelProf344678", TRUE },
        { u"C:\\Users\\DelProf344678M", u"C:\\Users", u"DelProf344678", TRUE },
        { u"C:\\Users\\DelProf344678.PC01", u"C:\\Users", u"DelProf344678", TRUE },
        { u"c:\\users\\DELPROF344678", u"C:\\Users", u"DelProf344678", TRUE },
        { u"C:\\DelProf344678", u"C:\\", u"DelProf344678", TRUE },
        { u"C:\\Users\\DelProf344678", u"", u"DelProf344678", FALSE },
        { u"\\DelProf344678", u"", u"DelProf344678", FALSE },
        { u"C:\\Users\\DelProf344678", u"C:\\Users", u"", FALSE },
        { u"C:\\Users\\Public", u"C:\\Users", u"DelProf344678", FALSE },
        { u"C:\\Users\\DelProf34467", u"C:\\Users", u"DelProf344678", FALSE },
        { u"C:\\Users", u"C:\\Users", u"DelProf344678", FALSE },
        { u"C:\\Users\\", u"C:\\Users", u"DelProf344678", FALSE },
        { u"C:\\UsersDelProf344678", u"C:\\Users", u"DelProf344678", FALSE },
        { u"C:\\Users2\\DelProf344678", u"C:\\Users", u"DelProf344678", FALSE },
        { u"D:\\Users\\DelProf344678", u"C:\\Users", u"DelProf344678", FALSE },
        { u"C:\\Users\\DelProf344678\\Sub", u"C:\\Users", u"DelProf344678", FALSE },
        { u"C:\\Users\\DelProf344678\\..\\Public", u"C:\\Users", u"DelProf344678", FALSE },
        { u"C:\\Users\\DelProf344678/..", u"C:\\Users", u"DelProf344678", FALSE },
        { u"C:\\Users\\DelProf344678..", u"C:\\Users", u"DelProf344678", FALSE },
        { u"C:\\Users\\..\\DelProf344678", u"C:\\Users", u"DelProf344678", FALSE },
        { u"C:\\Users\\\\DelProf344678", u"C:\\Users", u"DelProf344678", FALSE },
    };

    for (const auto &c : cases)
    {
        BOOL allowed = FallbackMayRemove(c.folder, c.profiles, c.user);
        ok(allowed == c.allowed, "%s below %s for %s: %d\n", kelp_dbgstr_w(c.folder), kelp_dbgstr_w(c.profiles),
           kelp_dbgstr_w(c.user), allowed);
    }
}

// Checks how the attributes from the folder listing and those queried just before acting are
// combined into one step.
START_TEST(LeftoverSteps)
{
    static const DWORD Dir = FILE_ATTRIBUTE_DIRECTORY, Link = FILE_ATTRIBUTE_REPARSE_POINT, Gone = INVALID_FILE_ATTRIBUTES,
                       Hs = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, All = Hs | FILE_ATTRIBUTE_READONLY;
    static const struct
    {
        const char *what;
        // If either view calls the entry a link, it is removed as one and never entered, so that a
        // junction's target is not emptied. INVALID_FILE_ATTRIBUTES has all bits set, the folder
        // bit too, yet the last row expects a file step: when the query fails, only the listing
        // tells folder from file.
        DWORD listed, current;
        LeftoverStep step;
    } cases[] = {
        { "file", 0x20, 0x20, LEFTOVER_DELETE_FILE },
        { "read-only hidden system file", All, All, LEFTOVER_DELETE_FILE },
        { "folder", Dir, Dir, LEFTOVER_EMPTY_FOLDER },
        { "read-only folder", Dir | All, Dir | All, LEFTOVER_EMPTY_FOLDER },
        { "junction", Dir | Link | Hs, Dir | Link | Hs, LEFTOVER_REMOVE_LINK },
        { "junction that only its attributes call a link", Dir, Dir | Link, LEFTOVER_REMOVE_LINK },
        { "junction that only its listing calls a link", Dir | Link, Dir, LEFTOVER_REMOVE_LINK },
        { "junction that only its attributes call a folder", Link, Dir | Link, LEFTOVER_REMOVE_LINK },
        { "folder that cannot be asked now", Dir, Gone, LEFTOVER_REMOVE_LINK },
        { "file link", Link | 0x20, Link | 0x20, LEFTOVER_DELETE_LINK },
        { "file that cannot be asked now", 0x20, Gone, LEFTOVER_DELETE_LINK },
    };

    for (const auto &c : cases)
    {
        LeftoverStep step = ChooseLeftoverStep(c.listed, c.current);
        ok(step == c.step, "%s: step %d, expected %d\n", c.what, step, c.step);
    }
}

/* ---- AppContainer SIDs, computed independently ------------------------------------------------ */

/* Lower case of the letters the table holds: ASCII and the Latin-1 capitals. */
static WCHAR Lower(WCHAR c)
{
    // Both ranges lie 0x20 below their small letters: 0xc9 becomes 0xe9. 0xd7 is left out because
    // it is the multiplication sign, and adding 0x20 would turn it into the division sign. Other
    // characters stay as they are, so a table name with capitals outside these ranges needs more
    // here.
    if (c >= 'A' && c <= 'Z') return static_cast<WCHAR>(c + 0x20);
    if (c >= 0xc0 && c <= 0xde && c != 0xd7) return static_cast<WCHAR>(c + 0x20);
    return c;
}

/* "S-1-15-2-" and the first 28 bytes of SHA-256 of the lower-cased UTF-16LE name (no NUL), as
 * seven little-endian 32-bit values. */
static bool ComputeSid(const WCHAR *name, char *sid, size_t room)
{
    unsigned char bytes[2 * APPCONTAINER_NAME_MAX + 2], digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    DWORD n = Length(name);

    // Keeps the loop within bytes, which has room for the longest permitted name only.
    if (n > APPCONTAINER_NAME_MAX) return false;
    for (DWORD i = 0; i < n; i++)
    {
        WCHAR c = Lower(name[i]);
        // Written low byte first by hand, so the digest covers UTF-16LE on any host.
        bytes[2 * i] = static_cast<unsigned char>(c);
        bytes[2 * i + 1] = static_cast<unsigned char>(c >> 8);
    }
    if (!EVP_Digest(bytes, 2 * n, digest, &digest_size, EVP_sha256(), NULL) || digest_size != 32) return false;
    int used = snprintf(sid, room, "S-1-15-2");
    for (int k = 0; k < 7; k++)
    {
        // Digest bytes 01 02 03 04 give 0x04030201, printed as 67305985. The top byte is widened
        // before the shift, because a value of 0x80 or more shifted by 24 does not fit a signed
        // int.
        unsigned long value = digest[4 * k] | digest[4 * k + 1] << 8 | digest[4 * k + 2] << 16 |
                              static_cast<unsigned long>(digest[4 * k + 3]) << 24;
        // Each part is at most 11 characters, so the whole text has at most 8 + 7 * 11 = 85 and
        // fits the caller's 128.
        used += snprintf(sid + used, room - used, "-%lu", value);
    }
    return used > 0 && static_cast<size_t>(used) < room;
}

START_TEST(AppContainerSids)
{
    // The lengths are written out apart from the table, so a name changed by mistake is noticed
    // even if its SID was recomputed to match. A new row needs an entry here and may change the
    // count of different SIDs below.
    static const DWORD lengths[APPCONTAINER_NAME_ROWS] = { 1, 1, 4, 4, 4, 8, 39, 39, 1, 3, 2, 1, 1,
                                                           27, 28, 31, 32, 59, 60, 63, 64 };
    const AppContainerName *rows = AppContainerNames();
    const WCHAR *distinct[APPCONTAINER_NAME_ROWS];
    DWORD distinct_count = 0;

    for (DWORD row = 0; row < APPCONTAINER_NAME_ROWS; row++)
    {
        char computed[128], expected[128];
        DWORD i;

        ok(Length(rows[row].name) == lengths[row], "row %lu: %lu characters\n", (unsigned long)row,
           (unsigned long)Length(rows[row].name));
        // The table's SIDs are 16-bit text of plain ASCII characters, narrowed here so that strcmp
        // can compare them. The bound leaves room for the NUL.
        for (i = 0; rows[row].sid[i] && i + 1 < sizeof(expected); i++) expected[i] = static_cast<char>(rows[row].sid[i]);
        expected[i] = 0;
        ok(ComputeSid(rows[row].name, computed, sizeof(computed)), "row %lu: no digest\n", (unsigned long)row);
        ok(!strcmp(computed, expected), "row %lu %s: computed %s, table %s\n", (unsigned long)row, kelp_dbgstr_w(rows[row].name),
           computed, expected);

        // The empty loop searches the SIDs collected so far; reaching distinct_count means this
        // one is new.
        for (i = 0; i < distinct_count && !Same(distinct[i], rows[row].sid); i++) {}
        if (i == distinct_count) distinct[distinct_count++] = rows[row].sid;
    }
    // Of the 21 rows, five repeat an earlier SID. Names that differ only in case have the same
    // digest, because they are lower-cased first.
    ok(distinct_count == 16, "%lu different SIDs\n", (unsigned long)distinct_count);

    /* the "Ab" rows: "Ab" repeated, one more "A" at an odd length */
    ok(Same(rows[13].name, u"AbAbAbAbAbAbAbAbAbAbAbAbAbA"), "row 13 %s\n", kelp_dbgstr_w(rows[13].name));
    ok(rows[20].name[62] == 'A' && rows[20].name[63] == 'b', "row 20 %s\n", kelp_dbgstr_w(rows[20].name));
    // The same pointer must come back from a second call, so callers may keep it.
    ok(AppContainerNames() == rows && Length(rows[20].name) == 64, "the table changed between calls\n");
}
