/*
 * schannel_cases.h - the pure rules of the Schannel server certificate test: its cases, the
 * server flight that answers a ClientHello with a case's certificates, and the flags of the
 * credentials and context requests. Portable: no platform header; the platform build checks
 * every status and flag value here against the platform's own headers.
 */
#ifndef SECUR32_SCHANNEL_CASES_H
#define SECUR32_SCHANNEL_CASES_H

#include <stddef.h>
#include <stdint.h>

#include "certificates.h"

/* Statuses (SECURITY_STATUS and HRESULT values). */
constexpr int32_t StatusOk = 0;
constexpr int32_t StatusContinueNeeded = 0x00090312;                            /* SEC_I_CONTINUE_NEEDED */
constexpr int32_t StatusInsufficientMemory = static_cast<int32_t>(0x80090300u); /* SEC_E_INSUFFICIENT_MEMORY */
constexpr int32_t StatusWrongPrincipal = static_cast<int32_t>(0x80090322u);     /* SEC_E_WRONG_PRINCIPAL */
constexpr int32_t StatusUntrustedRoot = static_cast<int32_t>(0x80090325u);      /* SEC_E_UNTRUSTED_ROOT */
constexpr int32_t StatusCertExpired = static_cast<int32_t>(0x80090328u);        /* SEC_E_CERT_EXPIRED */
constexpr int32_t StatusCertWrongUsage = static_cast<int32_t>(0x80090349u);     /* SEC_E_CERT_WRONG_USAGE */
constexpr int32_t StatusNoRevocationCheck = static_cast<int32_t>(0x80092012u);  /* CRYPT_E_NO_REVOCATION_CHECK */
constexpr int32_t StatusRevocationOffline = static_cast<int32_t>(0x80092013u);  /* CRYPT_E_REVOCATION_OFFLINE */

/* Credential flags (SCHANNEL_CRED dwFlags, SCH_CRED_...). */
constexpr uint32_t CredNoServernameCheck = 0x4;
constexpr uint32_t CredManualCredValidation = 0x8;
constexpr uint32_t CredNoDefaultCreds = 0x10;
constexpr uint32_t CredAutoCredValidation = 0x20;
constexpr uint32_t CredRevocationCheckEndCert = 0x100;
constexpr uint32_t CredRevocationCheckChain = 0x200;
constexpr uint32_t CredRevocationCheckChainExcludeRoot = 0x400;
constexpr uint32_t CredIgnoreNoRevocationCheck = 0x800;
constexpr uint32_t CredIgnoreRevocationOffline = 0x1000;

/* Context request and return flags (ISC_REQ_..., ISC_RET_...). */
constexpr uint32_t ReqReplayDetect = 0x4;
constexpr uint32_t ReqSequenceDetect = 0x8;
constexpr uint32_t ReqConfidentiality = 0x10;
constexpr uint32_t ReqUseSessionKey = 0x20;
constexpr uint32_t ReqAllocateMemory = 0x100;
constexpr uint32_t ReqStream = 0x8000;
constexpr uint32_t ReqManualCredValidation = 0x80000;
constexpr uint32_t RetManualCredValidation = 0x80000;

/* The test's own output buffer, and the most a TLS record may carry. */
constexpr size_t OwnBufferSize = 16384;
constexpr size_t MaxRecordLength = 16384;

/* One case: the certificates the server sends, what the client asks for and what it must get. */
struct SchannelCase
{
    const char *name;
    const TestCertificate *certificate;
    const TestCertificate *chain;  /* sent after the certificate, or null */
    const char16_t *target;        /* the target name, or null */
    uint32_t credential_flags;     /* besides SCH_CRED_NO_DEFAULT_CREDS */
    uint32_t context_flags;        /* besides the flags every request carries */
    int32_t expected;
    bool own_buffer;               /* output into the test's buffer, not one the package allocates */
    bool todo_on_vantrel;
};

constexpr size_t CaseCount = 58;
extern const SchannelCase TestCases[CaseCount];

/* SCHANNEL_CRED dwFlags of a case. */
uint32_t CredentialFlags(const SchannelCase &test);

/* Context request flags of both InitializeSecurityContextW calls of a case. */
uint32_t ContextRequestFlags(const SchannelCase &test);

/* Size of the server flight (ServerHello, Certificate, ServerHelloDone records) that carries the
 * certificate and, when not null, the chain certificate: L + 71, where L is the certificate's size
 * plus the chain certificate's size and 3. 0 when the Certificate record would be longer than a
 * TLS record may be (L + 10 over 16384): such a flight is refused, never sent with a wrong length. */
size_t FlightSize(const TestCertificate &certificate, const TestCertificate *chain);

/* Writes that flight into buffer; gives its size, or 0 (nothing written) when it is refused or
 * does not fit in size bytes. */
size_t BuildFlight(const TestCertificate &certificate, const TestCertificate *chain, unsigned char *buffer,
                   size_t size);

#endif /* SECUR32_SCHANNEL_CASES_H */
