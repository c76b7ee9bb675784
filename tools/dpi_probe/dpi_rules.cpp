/*
 * dpi_rules.cpp - context tokens, context names, last-error texts and step names of the probe.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dpi_rules.h"

// Translates between the probe's text and its numbers: tokens become context values, values become
// readable names, and arguments become steps. Two globals feed the conversions and are only read
// here, so they must be set first: SystemDpi shapes "sys:" tokens and decides which names say SYS,
// and Gle is what GleStr prints.
int SystemDpi;
DWORD Gle;

/* The contexts the funcs step probes, and those it compares pairwise. */
const char *const Tokens[TOKEN_COUNT] = {
    "U", "S", "P", "P2", "G", "N", "raw:1", "raw:6010", "sys:0", "raw:12", "raw:22", "raw:40006010",
    "raw:80006010", "raw:80000012", "raw:6011", "raw:10", "raw:7811", "raw:32", "raw:20",
    "raw:40000012", "raw:2", "raw:1010", "raw:30", "dpi:95", "dpi:100", "dpi:192", "dpi:255",
    "dpi:480", "dpi:511", "dpi:0", "dpi:1", "raw:20011", "raw:100012", "raw:2006010",
    "raw:40000022", "raw:80000022", "raw:c0006010", "raw:c0000012", "raw:6012", "raw:6020",
    "raw:7010", "raw:6030", "raw:5010", "raw:6110", "sx:80006010", "sx:80000012", "sx:c0006010",
    "sx:6010",
};
const char *const EqTokens[EQ_TOKEN_COUNT] = {
    "U", "S", "P", "P2", "G", "sys:0", "raw:6010", "raw:80006010", "raw:12", "raw:80000012",
    "raw:40006010", "raw:c0006010", "raw:7811",
};

#ifdef _WIN32
// The Microsoft runtime's own spelling of a 64-bit hexadecimal format.
#define WIDE_FORMAT "wide%I64x"
#else
#define WIDE_FORMAT "wide%llx"
#endif

/* Hexadecimal text as an unsigned 32-bit number (the platform's long is 32 bits: a signed parse
 * would clamp values with the top bit set). */
static uint32_t ParseHex32(const char *text)
{
    return (uint32_t)strtoull(text, NULL, 16);
}

// Writes *rest only on a match; ParseStep relies on this to keep its empty default through failed
// attempts.
static int HasPrefix(const char *text, const char *prefix, const char **rest)
{
    size_t length = strlen(prefix);
    if (strncmp(text, prefix, length)) return 0;
    *rest = text + length;
    return 1;
}

LONG_PTR TokenValue(const char *token, LONG_PTR (*current)(void))
{
    static const char *const pseudo[] = { "U", "S", "P", "P2", "G" };
    const char *rest;

    // The position gives the value: "U" is -1 and "G" is -5. Whole texts are compared, so "P2" is
    // not taken for "P".
    for (size_t i = 0; i < sizeof(pseudo) / sizeof(pseudo[0]); i++)
        if (!strcmp(token, pseudo[i])) return -(LONG_PTR)(i + 1);
    if (!strcmp(token, "N")) return 0;
    if (!strcmp(token, "Cur")) return current ? current() : 0;
    // Zero-extended, whereas "sx:" below sign-extends: on a 64-bit build 80006010 becomes
    // 0x80006010 here and 0xffffffff80006010 there.
    if (HasPrefix(token, "raw:", &rest)) return (LONG_PTR)ParseHex32(rest);
    if (HasPrefix(token, "sx:", &rest)) return (LONG_PTR)(int32_t)ParseHex32(rest);
    if (HasPrefix(token, "sys:", &rest))
        return (LONG_PTR)(ParseHex32(rest) | ((uint32_t)SystemDpi << 8) | 0x11);
    // The number is decimal, unlike the other prefixes: "dpi:100" gives 0x6411.
    if (HasPrefix(token, "dpi:", &rest))
        return (LONG_PTR)(((uint32_t)strtoull(rest, NULL, 10) << 8) | 0x11);
    return TOKEN_UNKNOWN;
}

const char *CtxName(LONG_PTR value, char *name)
{
    uint64_t bits = (uint64_t)value;
    uint32_t upper = (uint32_t)(bits >> 32);

    // Must come first, since small negative values also have an upper half of all ones.
    if (value >= -5 && value <= -1)
        snprintf(name, CTX_NAME_SIZE, "pseudo%d", (int)value);
    else if (upper == 0 || upper == 0xffffffff)
    {
        uint32_t x = (uint32_t)bits;
        // Bits 0-3, 4-7, 8-16 and 17-31 are split up: 0x7811 gives a1.v1.d120.f0 unless SystemDpi
        // is 120, when d120 reads SYS.
        unsigned long a = x & 0xf, v = (x >> 4) & 0xf, f = x & 0xfffe0000;
        unsigned d = (x >> 8) & 0x1ff;
        if (d == (unsigned)SystemDpi && a == 1)
            snprintf(name, CTX_NAME_SIZE, "a%lu.v%lu.SYS.f%lx", a, v, f);
        else
            snprintf(name, CTX_NAME_SIZE, "a%lu.v%lu.d%u.f%lx", a, v, d, f);
    }
    else
        snprintf(name, CTX_NAME_SIZE, WIDE_FORMAT, (unsigned long long)bits);
    return name;
}

const char *GleStr(void)
{
    static char Buf[4][16];
    static unsigned n;

    if (Gle == GLE_UNCHANGED) return "-";
    // Four buffers take turns, so one printf can use several results; a fifth call overwrites the
    // first.
    char *text = Buf[n++ % 4];
    snprintf(text, sizeof(Buf[0]), "%lu", (unsigned long)Gle);
    return text;
}

enum StepKind ParseStep(const char *argument, const char **rest)
{
    *rest = "";
    /* the order of the checks is the order in which the steps match */
    if (!strcmp(argument, "get")) return STEP_GET;
    if (!strcmp(argument, "funcs")) return STEP_FUNCS;
    if (HasPrefix(argument, "setp:", rest)) return STEP_SETP;
    if (HasPrefix(argument, "sett:", rest)) return STEP_SETT;
    // Matches anything starting with "win"; only a colon right after it passes text on.
    if (!strncmp(argument, "win", 3))
    {
        if (argument[3] == ':') *rest = argument + 4;
        return STEP_WIN;
    }
    if (!strcmp(argument, "hosting")) return STEP_HOSTING;
    if (HasPrefix(argument, "nest:", rest)) return STEP_NEST;
    if (!strcmp(argument, "badproc")) return STEP_BADPROC;
    if (!strcmp(argument, "setaware")) return STEP_SETAWARE;
    // No colon is required, so *rest is whatever follows the name, a colon included.
    if (HasPrefix(argument, "shset", rest)) return STEP_SHSET;
    if (HasPrefix(argument, "intset", rest)) return STEP_INTSET;
    return STEP_UNKNOWN;
}
