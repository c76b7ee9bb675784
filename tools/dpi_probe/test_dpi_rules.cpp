/*
 * test_dpi_rules.cpp - the probe's pure rules: context tokens, context names, the rotating
 * last-error texts and which step an argument names.
 */
#include <string.h>

#include "dpi_rules.h"
#include "kelptest.h"

static LONG_PTR FakeCurrent(void)
{
    return 0x22;
}

START_TEST(TokenValue)
{
    static const struct
    {
        const char *token;
        int systemDpi;
        LONG_PTR value;
    } cases[] = {
        { "U", 96, -1 }, { "S", 96, -2 }, { "P", 96, -3 }, { "P2", 96, -4 }, { "G", 96, -5 }, { "N", 96, 0 },
        /* exact tokens are whole words: no prefix, no other case */
        { "P3", 96, TOKEN_UNKNOWN }, { "UU", 96, TOKEN_UNKNOWN }, { "u", 96, TOKEN_UNKNOWN },
        { "", 96, TOKEN_UNKNOWN }, { "Cur2", 96, TOKEN_UNKNOWN }, { "raw", 96, TOKEN_UNKNOWN },
        { "RAW:1", 96, TOKEN_UNKNOWN }, { "anything", 96, TOKEN_UNKNOWN },
        /* raw is unsigned 32-bit, zero-extended; sx is sign-extended */
        { "raw:6010", 96, 0x6010 }, { "raw:80006010", 96, (LONG_PTR)0x80006010u },
        { "raw:c0000012", 96, (LONG_PTR)0xc0000012u }, { "raw:ffffffff", 96, (LONG_PTR)0xffffffffu },
        { "sx:80006010", 96, (LONG_PTR)(int64_t)(int32_t)0x80006010u }, { "sx:6010", 96, 0x6010 },
        { "sx:ffffffff", 96, -1 }, { "raw:", 96, 0 },
        /* the system DPI in bits 8 and up, awareness 1, version 1 */
        { "sys:0", 96, 0x6011 }, { "sys:0", 120, 0x7811 }, { "sys:80000000", 144, (LONG_PTR)0x80009011u },
        /* a decimal DPI shifted into place, kept to 32 bits */
        { "dpi:95", 96, 0x5f11 }, { "dpi:511", 96, 0x1ff11 }, { "dpi:0", 96, 0x11 },
        { "dpi:16777216", 96, 0x11 }, { "dpi:16777217", 96, 0x111 },
    };

    for (const auto &c : cases)
    {
        SystemDpi = c.systemDpi;
        LONG_PTR value = TokenValue(c.token, FakeCurrent);
        ok(value == c.value, "%s at %d dpi: expected %s, got %s\n", c.token, c.systemDpi,
           kelp_dbgstr_longlong((unsigned long long)c.value), kelp_dbgstr_longlong((unsigned long long)value));
    }
    ok(TokenValue("Cur", FakeCurrent) == 0x22, "Cur asks for the thread's context\n");
    ok(TokenValue("Cur", NULL) == 0, "Cur without the export is 0\n");
}

START_TEST(CtxName)
{
    static const struct
    {
        LONG_PTR value;
        int systemDpi;
        const char *name;
    } cases[] = {
        { -1, 96, "pseudo-1" }, { -5, 96, "pseudo-5" },
        /* below the pseudo handles, the 32-bit fields of the sign-extended value */
        { -6, 96, "a10.v15.d511.ffffe0000" },
        { TOKEN_UNKNOWN, 96, "a13.v9.d511.ffffe0000" },
        { 0, 96, "a0.v0.d0.f0" },
        { 0x6011, 96, "a1.v1.SYS.f0" }, { 0x6011, 120, "a1.v1.d96.f0" },
        { 0x6012, 96, "a2.v1.d96.f0" }, { 0x6010, 96, "a0.v1.d96.f0" },
        { 0x40006010, 96, "a0.v1.d96.f40000000" },
        { (LONG_PTR)0x80006010u, 96, "a0.v1.d96.f80000000" },
        { (LONG_PTR)(int64_t)(int32_t)0x80006010u, 96, "a0.v1.d96.f80000000" },
        { 0x1ff11, 511, "a1.v1.SYS.f0" }, { 0x7fffffff, 96, "a15.v15.d511.f7ffe0000" },
        /* an upper half that is neither zero nor all ones */
        { 0x100000000LL, 96, "wide100000000" }, { 0x123456789abcLL, 96, "wide123456789abc" },
        { (LONG_PTR)0xfffffffe00000000ull, 96, "widefffffffe00000000" },
        { (LONG_PTR)0x8000000000006011ull, 96, "wide8000000000006011" },
    };
    char name[CTX_NAME_SIZE];

    for (const auto &c : cases)
    {
        SystemDpi = c.systemDpi;
        memset(name, 'x', sizeof(name));
        const char *result = CtxName(c.value, name);
        ok(result == name && !strcmp(name, c.name), "%s at %d dpi: expected %s, got %s\n",
           kelp_dbgstr_longlong((unsigned long long)c.value), c.systemDpi, c.name, kelp_dbgstr_an(name, sizeof(name)));
    }
}

START_TEST(GleStr)
{
    static const DWORD values[] = { 0, 87, 1400, 4294967295u };
    const char *texts[4];

    Gle = GLE_UNCHANGED;
    ok(!strcmp(GleStr(), "-"), "the sentinel prints as -\n");
    Gle = GLE_UNCHANGED + 1;
    ok(!strcmp(GleStr(), "57006"), "one above the sentinel prints as a number\n");

    /* four results live side by side, as in one output line */
    for (int i = 0; i < 4; i++)
    {
        Gle = values[i];
        texts[i] = GleStr();
    }
    ok(!strcmp(texts[0], "0") && !strcmp(texts[1], "87") && !strcmp(texts[2], "1400") && !strcmp(texts[3], "4294967295"),
       "got %s %s %s %s\n", texts[0], texts[1], texts[2], texts[3]);
    /* the fifth takes the oldest buffer again */
    Gle = 5;
    const char *fifth = GleStr();
    ok(fifth != texts[1] && fifth != texts[2] && fifth != texts[3], "the fifth reuses the oldest buffer\n");
    ok(!strcmp(texts[1], "87") && !strcmp(texts[2], "1400") && !strcmp(texts[3], "4294967295"),
       "the three newest stay intact\n");
}

START_TEST(ParseStep)
{
    static const struct
    {
        const char *argument;
        enum StepKind kind;
        const char *rest;
    } cases[] = {
        { "get", STEP_GET, "" }, { "getx", STEP_UNKNOWN, "" }, { "funcs", STEP_FUNCS, "" },
        { "setp:P2", STEP_SETP, "P2" }, { "setp:", STEP_SETP, "" }, { "setp", STEP_UNKNOWN, "" },
        { "sett:raw:6010", STEP_SETT, "raw:6010" },
        /* the window step takes the text after a colon in the fourth place, else none */
        { "win", STEP_WIN, "" }, { "win:", STEP_WIN, "" }, { "win:P", STEP_WIN, "P" },
        { "window", STEP_WIN, "" }, { "winP", STEP_WIN, "" },
        { "hosting", STEP_HOSTING, "" }, { "nest:U", STEP_NEST, "U" }, { "nest", STEP_UNKNOWN, "" },
        { "badproc", STEP_BADPROC, "" }, { "setaware", STEP_SETAWARE, "" },
        /* the number follows the prefix at once */
        { "shset2", STEP_SHSET, "2" }, { "shset", STEP_SHSET, "" }, { "shset:1", STEP_SHSET, ":1" },
        { "intset-1", STEP_INTSET, "-1" }, { "", STEP_UNKNOWN, "" }, { "GET", STEP_UNKNOWN, "" },
    };

    for (const auto &c : cases)
    {
        const char *rest = NULL;
        enum StepKind kind = ParseStep(c.argument, &rest);
        ok(kind == c.kind && rest && !strcmp(rest, c.rest), "%s: expected step %d with %s, got %d with %s\n",
           c.argument, c.kind, c.rest, kind, rest ? rest : "(null)");
    }
}

/* The probe's two tables: complete (an array sized larger than its list fills with nulls),
 * every entry a known token, no entry twice. */
START_TEST(Tables)
{
    static const struct
    {
        const char *const *tokens;
        int count;
        const char *first, *last;
    } tables[] = {
        { Tokens, TOKEN_COUNT, "U", "sx:6010" },
        { EqTokens, EQ_TOKEN_COUNT, "U", "raw:7811" },
    };

    SystemDpi = 96;
    for (const auto &t : tables)
    {
        ok(t.tokens[0] && !strcmp(t.tokens[0], t.first) && t.tokens[t.count - 1] &&
               !strcmp(t.tokens[t.count - 1], t.last),
           "table of %d: first %s, last %s\n", t.count, t.tokens[0], t.tokens[t.count - 1] ? t.tokens[t.count - 1] : "(null)");
        for (int i = 0; i < t.count; i++)
        {
            if (!t.tokens[i])
            {
                ok(0, "table of %d: entry %d is missing\n", t.count, i);
                continue;
            }
            bool twice = false;
            for (int j = 0; j < i; j++) twice = twice || (t.tokens[j] && !strcmp(t.tokens[i], t.tokens[j]));
            ok(TokenValue(t.tokens[i], NULL) != TOKEN_UNKNOWN && !twice, "%s: unknown or twice\n", t.tokens[i]);
        }
    }
}
