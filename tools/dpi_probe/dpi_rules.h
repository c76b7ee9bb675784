/*
 * dpi_rules.h - the probe's pure rules: context tokens to awareness-context values, context
 * values to printable names, the rotating last-error texts and the step names. No window
 * manager calls: the same source builds natively for testing.
 */
#ifndef DPI_RULES_H
#define DPI_RULES_H

#include <stdint.h>
#include <windows.h>

/* Value of a token that names no context. */
#define TOKEN_UNKNOWN ((LONG_PTR)-99)

/* The sentinel set before each reported call: the call left the last error alone. */
#define GLE_UNCHANGED 0xDEAD

/* Room for one context name. */
#define CTX_NAME_SIZE 64

/* The contexts the funcs step probes, and those it compares pairwise. */
#define TOKEN_COUNT 48
#define EQ_TOKEN_COUNT 13
extern const char *const Tokens[TOKEN_COUNT];
extern const char *const EqTokens[EQ_TOKEN_COUNT];

extern int SystemDpi;
extern DWORD Gle;

/* Text to context value; current() answers the "Cur" token (null: 0). */
LONG_PTR TokenValue(const char *token, LONG_PTR (*current)(void));

/* Context value to text, into name (CTX_NAME_SIZE characters); returns name. */
const char *CtxName(LONG_PTR value, char *name);

/* "-" for GLE_UNCHANGED, else Gle in decimal; four results may be in use at once. */
const char *GleStr(void);

enum StepKind
{
    STEP_GET, STEP_FUNCS, STEP_SETP, STEP_SETT, STEP_WIN, STEP_HOSTING, STEP_NEST, STEP_BADPROC,
    STEP_SETAWARE, STEP_SHSET, STEP_INTSET, STEP_UNKNOWN
};

/* The step an argument names, and in *rest the text the step takes (never null). */
enum StepKind ParseStep(const char *argument, const char **rest);

#endif /* DPI_RULES_H */
