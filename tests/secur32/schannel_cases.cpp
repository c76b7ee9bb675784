/*
 * schannel_cases.cpp - the cases of the Schannel server certificate test, the server flight
 * builder and the request flags.
 */
#include <string.h>

#include "schannel_cases.h"

// The table lists handshakes with the status each must end in, and the functions after it turn one
// row into what the client asks for and what the server answers. CredentialFlags and
// ContextRequestFlags add the bits common to all rows to the row's own. FlightSize and BuildFlight
// both take their length from ListLength, so a certificate pair refused by one is refused by the
// other. A caller can ask FlightSize for the room needed and then hand BuildFlight a buffer of
// that size. The data here is constant and the functions keep no state, so cases do not affect one
// another through this code.
static const char16_t TestHost[] = u"" SCHANNEL_TEST_HOST;
// The u"" in front lends its prefix to the macro's literal when the two are joined, so the macro
// has to expand to a string literal, not to a variable.
static const char16_t OtherHost[] = u"" SCHANNEL_OTHER_HOST;

/* short names of the credential flags, for the table */
constexpr uint32_t NoNameCheck = CredNoServernameCheck, ManualCred = CredManualCredValidation;
constexpr uint32_t AutoCred = CredAutoCredValidation, EndCert = CredRevocationCheckEndCert;
constexpr uint32_t Chain = CredRevocationCheckChain, ChainNoRoot = CredRevocationCheckChainExcludeRoot;
// Each of these excuses one status only: with no revocation information, EndCert | IgnoreOffline
// still expects NoRevocation, and with the leaf's revocation offline, EndCert | IgnoreNoCheck
// still expects Offline.
constexpr uint32_t IgnoreNoCheck = CredIgnoreNoRevocationCheck, IgnoreOffline = CredIgnoreRevocationOffline;
// This belongs in the context flags column and ManualCred in the credential flags column. Both
// columns are uint32_t, so the compiler accepts a swap: ManualCred (0x8) in the context column
// would merely repeat ReqSequenceDetect, which every request has already.
constexpr uint32_t ManualCtx = ReqManualCredValidation;

// Continue is the success value of the table: after ServerHelloDone the client still has its own
// messages to send, so an accepted certificate gives "continue needed" and not StatusOk.
constexpr int32_t Continue = StatusContinueNeeded, WrongPrincipal = StatusWrongPrincipal;
constexpr int32_t UntrustedRoot = StatusUntrustedRoot, Expired = StatusCertExpired;
constexpr int32_t WrongUsage = StatusCertWrongUsage, NoRevocation = StatusNoRevocationCheck;
constexpr int32_t Offline = StatusRevocationOffline;

// When a row has several faults, expected records which one wins. A null target gives
// WrongPrincipal even for an expired leaf; otherwise an untrusted root comes before expiry, expiry
// before a wrong host, and a wrong host before revocation trouble. The numbers between rows are
// the index of the next row, the same index RunCases gives back after a fault, so keep them right
// when inserting. CaseCount has to change with the rows: too many fail to compile, but too few
// leave zeroed rows with a null certificate at the end.
const SchannelCase TestCases[CaseCount] = {
    /* name, certificate, chain, target, credential flags, context flags, expected, own buffer, todo */
    { "valid", &CertLeafValid, nullptr, TestHost, 0, 0, Continue, false, false },
    { "valid through an intermediate sent by the server", &CertLeafViaIntermediate, &CertIntermediate, TestHost,
      0, 0, Continue, false, false },
    { "intermediate not sent", &CertLeafViaIntermediate, nullptr, TestHost, 0, 0, UntrustedRoot, false, false },
    { "expired", &CertLeafExpired, nullptr, TestHost, 0, 0, Expired, false, false },
    { "wrong host name", &CertLeafWrongHost, nullptr, TestHost, 0, 0, WrongPrincipal, false, false },
    { "valid, other host asked for", &CertLeafValid, nullptr, OtherHost, 0, 0, WrongPrincipal, false, false },
    { "self-signed", &CertLeafSelfSigned, nullptr, TestHost, 0, 0, UntrustedRoot, false, false },
    { "untrusted root sent", &CertLeafUntrustedRoot, &CertUntrustedRoot, TestHost, 0, 0, UntrustedRoot, false,
      false },
    { "untrusted root not sent", &CertLeafUntrustedRoot, nullptr, TestHost, 0, 0, UntrustedRoot, false, false },
    { "valid, no target name", &CertLeafValid, nullptr, nullptr, 0, 0, WrongPrincipal, false, false },
    /* 10 */
    { "wrong host name, no target name", &CertLeafWrongHost, nullptr, nullptr, 0, 0, WrongPrincipal, false, false },
    { "expired, no target name", &CertLeafExpired, nullptr, nullptr, 0, 0, WrongPrincipal, false, false },
    { "expired, other host asked for", &CertLeafExpired, nullptr, OtherHost, 0, 0, Expired, false, false },
    { "self-signed, other host asked for", &CertLeafSelfSigned, nullptr, OtherHost, 0, 0, UntrustedRoot, false,
      false },
    { "untrusted root sent, other host asked for", &CertLeafUntrustedRoot, &CertUntrustedRoot, OtherHost, 0, 0,
      UntrustedRoot, false, false },
    { "no target name, no server name check", &CertLeafValid, nullptr, nullptr, NoNameCheck, 0, Continue, false,
      false },
    { "intermediate not sent, other host asked for", &CertLeafViaIntermediate, nullptr, OtherHost, 0, 0,
      UntrustedRoot, false, false },
    { "expired, issuer unknown", &CertLeafExpiredUntrusted, nullptr, TestHost, 0, 0, UntrustedRoot, false, true },
    { "expired, untrusted root sent", &CertLeafExpiredUntrusted, &CertUntrustedRoot, TestHost, 0, 0, UntrustedRoot,
      false, false },
    { "signed by a trusted certificate that is not a CA", &CertLeafFromNonCa, &CertSignerNotCa, TestHost, 0, 0,
      WrongUsage, false, false },
    /* 20 */
    { "own output buffer: valid", &CertLeafValid, nullptr, TestHost, 0, 0, Continue, true, false },
    { "own output buffer: expired", &CertLeafExpired, nullptr, TestHost, 0, 0, Expired, true, false },
    { "revocation asked for, no revocation information", &CertLeafValid, nullptr, TestHost, EndCert, 0,
      NoRevocation, false, false },
    { "revocation asked for, no revocation information, check ignored", &CertLeafValid, nullptr, TestHost,
      EndCert | IgnoreNoCheck, 0, Continue, false, false },
    { "revocation: ignore-no-check flag alone", &CertLeafValid, nullptr, TestHost, IgnoreNoCheck, 0, Continue,
      false, false },
    { "revocation asked for, offline ignored only", &CertLeafValid, nullptr, TestHost, EndCert | IgnoreOffline, 0,
      NoRevocation, false, false },
    { "revocation asked for, both ignored", &CertLeafValid, nullptr, TestHost,
      EndCert | IgnoreNoCheck | IgnoreOffline, 0, Continue, false, false },
    { "revocation of the chain asked for", &CertLeafValid, nullptr, TestHost, Chain, 0, NoRevocation, false,
      false },
    { "revocation of the chain without the root asked for", &CertLeafValid, nullptr, TestHost, ChainNoRoot, 0,
      NoRevocation, false, false },
    { "revocation of the chain asked for, check ignored", &CertLeafValid, nullptr, TestHost, Chain | IgnoreNoCheck,
      0, Continue, false, false },
    /* 30 */
    { "mixed chain: leaf revocation offline, no information above", &CertLeafOfflineRevocation, &CertIntermediate,
      TestHost, Chain, 0, Offline, false, false },
    { "mixed chain, no-check ignored only", &CertLeafOfflineRevocation, &CertIntermediate, TestHost,
      Chain | IgnoreNoCheck, 0, Offline, false, false },
    { "mixed chain, offline ignored only", &CertLeafOfflineRevocation, &CertIntermediate, TestHost,
      Chain | IgnoreOffline, 0, Continue, false, false },
    { "mixed chain, both ignored", &CertLeafOfflineRevocation, &CertIntermediate, TestHost,
      Chain | IgnoreNoCheck | IgnoreOffline, 0, Continue, false, false },
    { "leaf revocation offline, end certificate checked", &CertLeafOfflineRevocation, &CertIntermediate, TestHost,
      EndCert, 0, Offline, false, false },
    { "leaf revocation offline, end certificate checked, no-check ignored only", &CertLeafOfflineRevocation,
      &CertIntermediate, TestHost, EndCert | IgnoreNoCheck, 0, Offline, false, false },
    { "leaf revocation offline, end certificate checked, offline ignored", &CertLeafOfflineRevocation,
      &CertIntermediate, TestHost, EndCert | IgnoreOffline, 0, Continue, false, false },
    { "wrong host, revocation offline, chain checked", &CertLeafOfflineRevocation, &CertIntermediate, OtherHost,
      Chain, 0, WrongPrincipal, false, false },
    { "wrong host, revocation offline, end certificate checked", &CertLeafOfflineRevocation, &CertIntermediate,
      OtherHost, EndCert, 0, WrongPrincipal, false, false },
    { "wrong host, revocation offline ignored, chain checked", &CertLeafOfflineRevocation, &CertIntermediate,
      OtherHost, Chain | IgnoreOffline, 0, WrongPrincipal, false, false },
    /* 40 */
    { "wrong host, revocation offline ignored, end certificate checked", &CertLeafOfflineRevocation,
      &CertIntermediate, OtherHost, EndCert | IgnoreOffline, 0, WrongPrincipal, false, false },
    { "wrong host, revocation offline, no-check ignored only", &CertLeafOfflineRevocation, &CertIntermediate,
      OtherHost, Chain | IgnoreNoCheck, 0, WrongPrincipal, false, false },
    { "wrong host, revocation offline, both ignored", &CertLeafOfflineRevocation, &CertIntermediate, OtherHost,
      Chain | IgnoreNoCheck | IgnoreOffline, 0, WrongPrincipal, false, false },
    { "wrong host, no revocation information", &CertLeafValid, nullptr, OtherHost, EndCert, 0, WrongPrincipal,
      false, false },
    { "wrong host, no revocation information, check ignored", &CertLeafValid, nullptr, OtherHost,
      EndCert | IgnoreNoCheck, 0, WrongPrincipal, false, false },
    { "explicit automatic validation: expired", &CertLeafExpired, nullptr, TestHost, AutoCred, 0, Expired, false,
      false },
    { "manual (context): valid", &CertLeafValid, nullptr, TestHost, 0, ManualCtx, Continue, false, false },
    { "manual (context): expired", &CertLeafExpired, nullptr, TestHost, 0, ManualCtx, Continue, false, false },
    { "manual (context): wrong host name", &CertLeafWrongHost, nullptr, TestHost, 0, ManualCtx, Continue, false,
      false },
    { "manual (context): self-signed", &CertLeafSelfSigned, nullptr, TestHost, 0, ManualCtx, Continue, false,
      false },
    /* 50 */
    { "manual (context): untrusted root", &CertLeafUntrustedRoot, &CertUntrustedRoot, TestHost, 0, ManualCtx,
      Continue, false, false },
    { "manual (credential): valid", &CertLeafValid, nullptr, TestHost, ManualCred, 0, Continue, false, false },
    { "manual (credential): expired", &CertLeafExpired, nullptr, TestHost, ManualCred, 0, Continue, false, false },
    { "manual (credential): wrong host name", &CertLeafWrongHost, nullptr, TestHost, ManualCred, 0, Continue, false,
      false },
    { "manual (credential): self-signed", &CertLeafSelfSigned, nullptr, TestHost, ManualCred, 0, Continue, false,
      false },
    { "no server name check: wrong host name", &CertLeafWrongHost, nullptr, TestHost, NoNameCheck, 0, Continue,
      false, false },
    { "no server name check: expired", &CertLeafExpired, nullptr, TestHost, NoNameCheck, 0, Expired, false, false },
    { "no server name check: self-signed", &CertLeafSelfSigned, nullptr, TestHost, NoNameCheck, 0, UntrustedRoot,
      false, false },
};

/* every request: replay and sequence detection, confidentiality, a session key, a stream */
constexpr uint32_t BaseRequestFlags = ReqReplayDetect | ReqSequenceDetect | ReqConfidentiality | ReqUseSessionKey |
                                      ReqStream;

uint32_t CredentialFlags(const SchannelCase &test)
{
    // A row with EndCert | IgnoreNoCheck (0x900) becomes 0x910; a row with no flags still gives
    // 0x10.
    return test.credential_flags | CredNoDefaultCreds;
}

uint32_t ContextRequestFlags(const SchannelCase &test)
{
    // The base flags make 0x803c. A plain row therefore asks for 0x813c, a ManualCtx row for
    // 0x8813c, and an own-buffer row for 0x803c, because without ReqAllocateMemory the caller has
    // to supply the output buffer.
    return test.context_flags | BaseRequestFlags | (test.own_buffer ? 0 : ReqAllocateMemory);
}

/* ---- the server flight ------------------------------------------------------------------- */

/* ServerHello: TLS 1.2, a fixed server random, no session id, TLS_RSA_WITH_AES_128_CBC_SHA and
 * no compression. The RSA key exchange only encrypts to the leaf's public key, so the test needs
 * no server key. */
static const unsigned char ServerHelloRecord[47] = {
    0x16, 0x03, 0x03, 0x00, 0x2a, /* handshake record, TLS 1.2, 42 bytes */
    0x02, 0x00, 0x00, 0x26,       /* ServerHello, 38 bytes */
    0x03, 0x03,                   /* server version */
    'V', 'a', 'n', 't', 'r', 'e', 'l', ' ', 's', 'c', 'h', 'a', 'n', 'n', 'e', 'l', /* server random */
    ' ', 't', 'e', 's', 't', ' ', 's', 'e', 'r', 'v', 'e', 'r', ' ', 'r', 'n', 'd',
    0x00,                         /* session id length */
    0x00, 0x2f,                   /* cipher suite */
    0x00,                         /* compression method */
};

// A handshake record whose 4-byte body is only a message header: type 0x0e and a three-byte length
// of zero. It closes the server's flight, so it has to be written last.
static const unsigned char ServerHelloDoneRecord[] = { 0x16, 0x03, 0x03, 0x00, 0x04, 0x0e, 0x00, 0x00, 0x00 };

/* the record, handshake, list and certificate length fields around the certificate list */
constexpr size_t CertificateRecordHead = 5 + 4 + 3 + 3;
// 47 + 15 + 9 = 71. The head covers the leaf's own three-byte length but not the chain
// certificate's, which ListLength adds only when there is one.
constexpr size_t FlightOverhead = sizeof(ServerHelloRecord) + CertificateRecordHead + sizeof(ServerHelloDoneRecord);
// Ties the sum to the L + 71 promised in the header, so a change to either fixed record stops the
// build until both agree.
static_assert(FlightOverhead == 71, "a flight is 71 bytes besides its certificate list");

/* L, or 0 when the Certificate record would not fit in one TLS record. */
static size_t ListLength(const TestCertificate &certificate, const TestCertificate *chain)
{
    size_t length;

    /* each size alone first, so that the sum cannot wrap */
    if (certificate.size > MaxRecordLength || (chain && chain->size > MaxRecordLength)) return 0;
    // The extra 3 is the length field in front of the chain certificate: a leaf of 1000 bytes and
    // a chain certificate of 800 give 1803.
    length = certificate.size + (chain ? chain->size + 3 : 0);
    // The 10 bytes are the handshake header (4), the list length (3) and the leaf's length (3);
    // the 5-byte record header does not count towards the limit. The largest length accepted is
    // thus 16374, and 16375 gives 0. An empty leaf without a chain gives 0 as well and is refused
    // the same way.
    return length + 10 > MaxRecordLength ? 0 : length;
}

size_t FlightSize(const TestCertificate &certificate, const TestCertificate *chain)
{
    size_t length = ListLength(certificate, chain);

    // Zero has to stay zero: adding the overhead to it would turn a refusal into a believable size
    // of 71. A length of 1803 gives 1874.
    return length ? length + FlightOverhead : 0;
}

// Copies and gives the position after the copy, so that calls can be strung together. It checks no
// bounds; BuildFlight compares the whole size before its first write.
static unsigned char *PutBytes(unsigned char *at, const void *bytes, size_t size)
{
    memcpy(at, bytes, size);
    return at + size;
}

/* a big-endian length of count bytes */
static unsigned char *PutLength(unsigned char *at, size_t value, int count)
{
    while (count--) *at++ = static_cast<unsigned char>(value >> (8 * count));
    // The loop condition lowers count before the body uses it, so three bytes are shifted by 16, 8
    // and 0: 1813 is written as 00 07 15. Bits above count bytes are dropped silently, which the
    // limit in ListLength rules out here.
    return at;
}

size_t BuildFlight(const TestCertificate &certificate, const TestCertificate *chain, unsigned char *buffer,
                   size_t size)
{
    size_t length = ListLength(certificate, chain), total = FlightSize(certificate, chain);
    unsigned char *at = buffer;

    // The test for zero is needed by itself, since no size is less than a total of 0. It stands
    // before any write, which keeps the buffer untouched on refusal; a size equal to the total is
    // enough.
    if (!total || size < total) return 0;

    at = PutBytes(at, ServerHelloRecord, sizeof(ServerHelloRecord));

    // The count of 3 leaves out the literal's terminator.
    at = PutBytes(at, "\x16\x03\x03", 3);
    // The three lengths are nested, each counting only what follows its own field. For a length of
    // 1803 the record holds 1813 bytes, that is, the whole handshake message with its 4-byte
    // header.
    at = PutLength(at, length + 10, 2);
    *at++ = 0x0b; /* Certificate */
    // Without the message's type and length: 1809 in the example.
    at = PutLength(at, length + 6, 3);
    // Without the list length field too, but with the leaf's length field: 1806.
    at = PutLength(at, length + 3, 3);
    // The leaf goes first, as TLS requires of the server's own certificate; the certificate that
    // issued it follows.
    at = PutLength(at, certificate.size, 3);
    at = PutBytes(at, certificate.bytes, certificate.size);
    // This must follow the same condition as ListLength, or the lengths already written would not
    // match the bytes.
    if (chain)
    {
        at = PutLength(at, chain->size, 3);
        at = PutBytes(at, chain->bytes, chain->size);
    }

    at = PutBytes(at, ServerHelloDoneRecord, sizeof(ServerHelloDoneRecord));
    // Equals total when the writes above and FlightOverhead agree, 1874 in the example.
    return static_cast<size_t>(at - buffer);
}
