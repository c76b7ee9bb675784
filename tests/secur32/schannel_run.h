/*
 * schannel_run.h - the case loop of the Schannel server certificate test: every handshake runs
 * under a guard, so that a fault inside the package ends the cases instead of the process (which
 * would leave the test root trusted machine-wide). The handshake and the verdicts are handed in.
 */
#ifndef SECUR32_SCHANNEL_RUN_H
#define SECUR32_SCHANNEL_RUN_H

#include <stddef.h>
#include <stdint.h>

#include "schannel_cases.h"

/* What one handshake gave: the status of its second step, with that step's output size and
 * context attributes (0 when the step was not reached). */
struct HandshakeResult
{
    int32_t status;
    uint32_t output_size;
    uint32_t attributes;
};

typedef HandshakeResult (*HandshakeFunction)(const SchannelCase &test);
typedef void (*CaseCheck)(const SchannelCase &test, const HandshakeResult &result);

/* Runs the handshake of every case in order and hands each result to check. The first fault
 * stops the loop: gives that case's index with the exception code in *code. Gives CaseCount when
 * every case ran to its end. */
size_t RunCases(HandshakeFunction handshake, CaseCheck check, uint32_t *code);

#endif /* SECUR32_SCHANNEL_RUN_H */
