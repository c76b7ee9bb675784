/*
 * profile_rules.h - the pure rules of the user profile tests: the mount-point reparse buffer
 * written and read back, the names and password of the throw-away user and its fixtures, the
 * reading of a profile path from its profile-list value, path joining, and what the fallback
 * clean-up may remove. No system calls: the same source builds natively for testing, where
 * WCHAR is char16_t.
 */
#ifndef PROFILE_RULES_H
#define PROFILE_RULES_H

#include <windows.h>

/* Room of every path of the tests, in characters with the NUL. */
#define PROFILE_PATH_CHARS MAX_PATH

/* ---- mount-point reparse buffers ------------------------------------------------------------ */

/* Longest junction target in characters: its bytes fit the 520 that the buffer allows. */
#define JUNCTION_TARGET_CHARS 260
/* Offset of the path buffer: tag, data length, reserved, then the four name fields. */
#define MOUNT_POINT_PATH_OFFSET 16
/* The buffer of the longest target: 2n + 28 bytes for a target of n = 520 bytes. */
#define MOUNT_POINT_BUFFER_BYTES (4 * JUNCTION_TARGET_CHARS + 28)
/* What a query of a reparse point is given to write into. */
#define REPARSE_QUERY_BYTES 1040

/* Writes the mount-point buffer that makes a folder a junction to target into buffer (room
 * bytes); gives its length (2n + 28 for a target of n bytes), or 0 when the target is longer
 * than JUNCTION_TARGET_CHARS characters or the room is too small. */
DWORD BuildMountPoint(const WCHAR *target, BYTE *buffer, DWORD room);

/* Reads a junction's target from the returned bytes of a reparse query into a buffer of size
 * bytes: TRUE when no more bytes are said to be returned than the buffer holds, the tag is a
 * mount point, the substitute name has an even length, ends within the returned bytes, holds 4
 * to 259 characters and begins with "\??\"; target (PROFILE_PATH_CHARS) then holds the rest of
 * the name. */
BOOL ParseMountPoint(const BYTE *buffer, DWORD size, DWORD returned, WCHAR *target);

/* ---- names ---------------------------------------------------------------------------------- */

/* Room of the test user's name and of the folder name of a profile made by hand. */
#define TEST_USER_NAME_CHARS 21
#define HAND_MADE_FOLDER_CHARS 22

/* "DelProf%06lx" of ((tick XOR (pid << 8)) AND 0xFFFFFF) into name (TEST_USER_NAME_CHARS). */
void FormatTestUserName(DWORD tick, DWORD pid, WCHAR *name);

/* The folder of a profile made by hand: "%sM" of the user name (HAND_MADE_FOLDER_CHARS);
 * FALSE when it does not fit. */
BOOL FormatHandMadeFolder(const WCHAR *user, WCHAR *folder);

/* The profile-list entry of a profile made by hand, "%s-4242" of the SID string: the room it
 * needs (characters with the NUL), and the entry written into that room. */
DWORD HandMadeEntryChars(const WCHAR *sid);
BOOL FormatHandMadeEntry(const WCHAR *sid, WCHAR *entry, DWORD room);

/* The sentinel folder behind the junctions: "%s%s-Sentinel" of the system drive's root and the
 * user name (PROFILE_PATH_CHARS); FALSE when it does not fit. */
BOOL FormatSentinel(const WCHAR *root, const WCHAR *user, WCHAR *sentinel);

/* "%s\Many\file-number-%04lu.txt" of a profile folder and a number (PROFILE_PATH_CHARS). */
BOOL FormatManyFileName(const WCHAR *folder, DWORD number, WCHAR *path);

/* "junction-test-%lu.txt" of a process id into name (64 characters). */
#define JUNCTION_TEST_NAME_CHARS 64
void FormatJunctionTestName(DWORD pid, WCHAR *name);

/* ---- the password ---------------------------------------------------------------------------- */

/* Room of the password: three class characters and 16 hex digits of 8 random bytes. */
#define PASSWORD_CHARS 32
#define PASSWORD_RANDOM_BYTES 8
void FormatPassword(const BYTE *random, WCHAR *password);

/* ---- a profile's path from its profile-list entry ------------------------------------------- */

/* Reads the entry's "ProfileImagePath" into data, offered *bytes long; stores the bytes read
 * and the type; gives the registry status. */
typedef LONG (*ProfileValueReader)(void *context, BYTE *data, DWORD *bytes, DWORD *type);
/* Expands a value into out (room characters); gives the characters needed with the NUL, 0 on
 * failure. */
typedef DWORD (*ProfileValueExpander)(void *context, const WCHAR *value, WCHAR *out, DWORD room);

/* Bytes offered for the value: two short of its buffer, so the value always ends in a NUL. */
#define PROFILE_VALUE_OFFERED_BYTES (PROFILE_PATH_CHARS * 2 - 2)

/* TRUE when the value reads, is REG_SZ or REG_EXPAND_SZ, and expands to 1 to 260 characters
 * with the NUL into path (PROFILE_PATH_CHARS); path then ends within its buffer. */
BOOL ReadProfilePath(ProfileValueReader read, ProfileValueExpander expand, void *context, WCHAR *path);

/* ---- paths ------------------------------------------------------------------------------------ */

/* "%s\%s" of root and name into out (room characters); FALSE when it does not fit. */
BOOL JoinPath(WCHAR *out, DWORD room, const WCHAR *root, const WCHAR *name);

/* Where a junction below root is to point: root\target, or root itself for an empty target. */
BOOL JunctionTargetPath(WCHAR *out, DWORD room, const WCHAR *root, const WCHAR *target);

/* The file of the junction test reached through "Application Data" (via) and where it really
 * lands, "AppData\Roaming" (real), both below the profile folder (PROFILE_PATH_CHARS each). */
BOOL ThroughJunctionPaths(const WCHAR *profile, const WCHAR *name, WCHAR *via, WCHAR *real);

/* ---- the fallback clean-up ------------------------------------------------------------------ */

/* Whether the fallback clean-up may remove folder: only a folder directly below the profiles
 * folder (which must be known) whose name begins with the test user's name, compared without
 * regard to ASCII case; never "..", nor a path deeper down. */
BOOL FallbackMayRemove(const WCHAR *folder, const WCHAR *profiles, const WCHAR *user);

/* What the fallback clean-up does with one entry of a leftover profile, from the attributes that
 * its listing gave and those that the entry has now (INVALID_FILE_ATTRIBUTES when they cannot be
 * read). A link, by either account, is removed as itself and never entered, and so is an entry
 * whose attributes cannot be read now; only a folder that neither account calls a link is
 * entered. */
enum LeftoverStep
{
    LEFTOVER_REMOVE_LINK,  /* RemoveDirectoryW of a folder link (or of a folder that is not entered) */
    LEFTOVER_DELETE_LINK,  /* DeleteFileW of a file link */
    LEFTOVER_EMPTY_FOLDER, /* attributes cleared, emptied bottom-up, then removed */
    LEFTOVER_DELETE_FILE,  /* attributes cleared, then deleted */
};
LeftoverStep ChooseLeftoverStep(DWORD listed, DWORD current);

#endif /* PROFILE_RULES_H */
