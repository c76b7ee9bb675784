/*
 * certificates.h - the certificates of the Schannel server certificate test, DER-encoded in
 * certificates.cpp (made by make_certificates.py), and the host names they are made out to.
 * Portable: no platform header.
 */
#ifndef SECUR32_CERTIFICATES_H
#define SECUR32_CERTIFICATES_H

#include <stddef.h>

/* One certificate: its name in the test's messages and its DER bytes. */
struct TestCertificate
{
    const char *name;
    const unsigned char *bytes;
    size_t size;
};

/* Names under .invalid never resolve, so nothing the test hands out can reach a real host. */
#define SCHANNEL_TEST_HOST "server.schannel-test.invalid"
#define SCHANNEL_OTHER_HOST "other.schannel-test.invalid"
#define SCHANNEL_THIRD_HOST "third.schannel-test.invalid"
#define SCHANNEL_SIGNER_HOST "signer.schannel-test.invalid"
#define SCHANNEL_CRL_URL "http://crl.schannel-test.invalid/leaf.crl"

extern const TestCertificate CertRoot;                  /* the test root, trusted during the test */
extern const TestCertificate CertIntermediate;          /* CA below CertRoot, path length 0 */
extern const TestCertificate CertUntrustedRoot;         /* a root that is never trusted */
extern const TestCertificate CertSignerNotCa;           /* an end-entity certificate used as issuer */
extern const TestCertificate CertLeafValid;             /* the test host, from CertRoot */
extern const TestCertificate CertLeafViaIntermediate;   /* the test host, from CertIntermediate */
extern const TestCertificate CertLeafExpired;           /* the test host, from CertRoot, 2015 to 2016 */
extern const TestCertificate CertLeafWrongHost;         /* the third host, from CertRoot */
extern const TestCertificate CertLeafSelfSigned;        /* the test host, from itself */
extern const TestCertificate CertLeafUntrustedRoot;     /* the test host, from CertUntrustedRoot */
extern const TestCertificate CertLeafExpiredUntrusted;  /* expired, from CertUntrustedRoot */
extern const TestCertificate CertLeafFromNonCa;         /* the test host, from CertSignerNotCa */
extern const TestCertificate CertLeafOfflineRevocation; /* from CertIntermediate, a CRL point that never answers */

#endif /* SECUR32_CERTIFICATES_H */
