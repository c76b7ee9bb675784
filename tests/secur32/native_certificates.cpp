/*
 * native_certificates.cpp - the committed certificates of the Schannel test read back with
 * OpenSSL: their encodings, names, dates, keys, signatures and extensions, and the verdicts of
 * OpenSSL's own chain verification (TLS server purpose, at a time in 2030) on the chains the test
 * sends, so that each certificate fails for the reason its case names and for no other.
 */
#include <string.h>
#include <time.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "certificates.h"
#include "kelptest.h"

// Two tables drive the checks. Each row of Expected is parsed into an X509 kept in a shared array,
// then compared field by field, with its issuer looked up in that same array, so a row's issuer
// has to stand above it. CheckExtensions judges the extensions by the row's kind. The rows of
// chains then go through Verify, which parses its own copies and returns OpenSSL's error code.
// Failures are reported through ok and do not stop the remaining rows.
enum Kind { Root, IntermediateCa, Leaf };

/* What each certificate must be. */
static const struct
{
    // The address also serves as the row's identity: the issuer search compares these pointers,
    // not the bytes.
    const TestCertificate *certificate;
    const char *common_name;
    const TestCertificate *issuer; /* null: itself */
    // Chooses ExpiredStart and ExpiredEnd over LongStart and LongEnd as the exact dates to match.
    bool expired;
    // Decides the extension set, CA flag, path length and key usage. CertSignerNotCa is a Leaf
    // here although it signs another certificate, which is what makes that chain end in
    // X509_V_ERR_INVALID_CA.
    Kind kind;
    // Null in the CA rows, where CheckExtensions returns before reading it.
    const char *dns;               /* the one DNS name of a leaf */
    // A value here also raises the extension count expected of a leaf from 4 to 5.
    const char *crl;               /* the one CRL distribution point, or null */
} Expected[] = {
    { &CertRoot, "Vantrel schannel test root", nullptr, false, Root, nullptr, nullptr },
    { &CertIntermediate, "Vantrel schannel test intermediate", &CertRoot, false, IntermediateCa, nullptr, nullptr },
    { &CertUntrustedRoot, "Vantrel schannel untrusted root", nullptr, false, Root, nullptr, nullptr },
    { &CertSignerNotCa, "Vantrel schannel test signer, not a CA", &CertRoot, false, Leaf, SCHANNEL_SIGNER_HOST,
      nullptr },
    { &CertLeafValid, SCHANNEL_TEST_HOST, &CertRoot, false, Leaf, SCHANNEL_TEST_HOST, nullptr },
    { &CertLeafViaIntermediate, SCHANNEL_TEST_HOST, &CertIntermediate, false, Leaf, SCHANNEL_TEST_HOST, nullptr },
    { &CertLeafExpired, SCHANNEL_TEST_HOST, &CertRoot, true, Leaf, SCHANNEL_TEST_HOST, nullptr },
    { &CertLeafWrongHost, SCHANNEL_THIRD_HOST, &CertRoot, false, Leaf, SCHANNEL_THIRD_HOST, nullptr },
    { &CertLeafSelfSigned, SCHANNEL_TEST_HOST, nullptr, false, Leaf, SCHANNEL_TEST_HOST, nullptr },
    { &CertLeafUntrustedRoot, SCHANNEL_TEST_HOST, &CertUntrustedRoot, false, Leaf, SCHANNEL_TEST_HOST, nullptr },
    { &CertLeafExpiredUntrusted, SCHANNEL_TEST_HOST, &CertUntrustedRoot, true, Leaf, SCHANNEL_TEST_HOST, nullptr },
    { &CertLeafFromNonCa, SCHANNEL_TEST_HOST, &CertSignerNotCa, false, Leaf, SCHANNEL_TEST_HOST, nullptr },
    { &CertLeafOfflineRevocation, SCHANNEL_TEST_HOST, &CertIntermediate, false, Leaf, SCHANNEL_TEST_HOST,
      SCHANNEL_CRL_URL },
};

/* 2020-01-01, 2049-12-31, 2015-01-01, 2016-01-01, 2030-01-01, all 00:00:00 GMT */
static const time_t LongStart = 1577836800, LongEnd = 2524521600, ExpiredStart = 1420070400,
                    ExpiredEnd = 1451606400, VerifyTime = 1893456000;

/* The certificate, or null when its bytes are not exactly one DER certificate. */
static X509 *Parse(const TestCertificate &certificate)
{
    // d2i_X509 moves the pointer it is given past what it read, so it gets a copy and
    // certificate.bytes stays the start for the comparison below.
    const unsigned char *at = certificate.bytes;
    X509 *x509 = d2i_X509(nullptr, &at, static_cast<long>(certificate.size));

    // Decoding stops after one certificate and ignores what follows, so trailing bytes show only
    // as a pointer short of the end.
    if (x509 && at != certificate.bytes + certificate.size)
    {
        X509_free(x509);
        return nullptr;
    }
    return x509;
}

// The lengths are compared first because ASN.1 strings carry their own length: memcmp then stays
// inside both buffers, and a string with an embedded zero byte, such as 5 bytes starting "abc\0",
// does not pass for "abc". The ASN.1 string type is not compared.
static bool TextIs(const ASN1_STRING *string, const char *text)
{
    return string && ASN1_STRING_length(string) == static_cast<int>(strlen(text)) &&
           !memcmp(ASN1_STRING_get0_data(string), text, strlen(text));
}

/* O = "Vantrel schannel test", CN = common_name, nothing else */
static bool NameIs(const X509_NAME *name, const char *common_name)
{
    // The count has to be tested first: it guarantees that entries 0 and 1 exist before they are
    // dereferenced. The order is fixed too, organization before common name.
    return X509_NAME_entry_count(name) == 2 &&
           OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(name, 0))) == NID_organizationName &&
           TextIs(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, 0)), "Vantrel schannel test") &&
           OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(name, 1))) == NID_commonName &&
           TextIs(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, 1)), common_name);
}

/* The extensions, exactly: each present once with its criticality, and nothing else. */
static void CheckExtensionSet(X509 *x509, Kind kind, bool crl)
{
    // The order matters, since only the first count entries are used: two for a CA, four for a
    // leaf, the fifth for a leaf with a CRL point.
    struct { int nid; int critical; } wanted[5] = {
        { NID_basic_constraints, 1 }, { NID_key_usage, 1 }, { NID_ext_key_usage, 0 }, { NID_subject_alt_name, 0 },
        { NID_crl_distribution_points, 0 },
    };
    // CertRoot gives 2, CertLeafValid 4 and CertLeafOfflineRevocation 5. For a CA kind crl has no
    // effect.
    int count = kind == Leaf ? (crl ? 5 : 4) : 2;

    // An unlisted extension is caught by this total: with every wanted one found exactly once,
    // there is no room for another.
    ok(X509_get_ext_count(x509) == count, "%d extensions, expected %d\n", X509_get_ext_count(x509), count);
    for (int i = 0; i < count; i++)
    {
        // Starting at -1 searches from the first extension; a negative result means there is none.
        int at = X509_get_ext_by_NID(x509, wanted[i].nid, -1);
        X509_EXTENSION *extension = at >= 0 ? X509_get_ext(x509, at) : nullptr;

        // On a mismatch the text names the criticality found, which is the opposite of the wanted
        // one.
        ok(extension && X509_EXTENSION_get_critical(extension) == wanted[i].critical, "extension %s: %s\n",
           OBJ_nid2sn(wanted[i].nid), !extension ? "missing" : wanted[i].critical ? "not critical" : "critical");
        // The search resumes behind the first hit. For a missing extension at is negative, so the
        // search finds nothing again and only the check above fails.
        ok(X509_get_ext_by_NID(x509, wanted[i].nid, at) < 0, "extension %s twice\n", OBJ_nid2sn(wanted[i].nid));
    }
}

static void CheckExtensions(X509 *x509, Kind kind, const char *dns, const char *crl)
{
    // Compared as a whole mask, so an extra usage bit fails as well: 0xa0 for a leaf, 0x86 for a
    // CA.
    uint32_t usage = kind == Leaf ? KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT
                                  : KU_DIGITAL_SIGNATURE | KU_KEY_CERT_SIGN | KU_CRL_SIGN;
    // X509_get_ext_d2i returns a newly decoded object that the caller must free, or null when the
    // extension is absent, repeated or undecodable. The checks therefore test for null first, and
    // the free functions accept null.
    auto *constraints = static_cast<BASIC_CONSTRAINTS *>(X509_get_ext_d2i(x509, NID_basic_constraints, nullptr, nullptr));

    CheckExtensionSet(x509, kind, crl != nullptr);
    // The negation applies to ca alone and reduces it to true or false, as a set flag may be any
    // nonzero value. A leaf with ca 0 compares true with true, a root with ca 255 false with
    // false.
    ok(constraints && !constraints->ca == (kind == Leaf), "CA flag %d\n", constraints ? constraints->ca : -1);
    // An absent path length is a null pointer, which differs from a present 0: absent means no
    // limit, while 0 allows no further CA below this one.
    if (kind == IntermediateCa)
        ok(constraints && constraints->pathlen && ASN1_INTEGER_get(constraints->pathlen) == 0, "no path length 0\n");
    else
        ok(constraints && !constraints->pathlen, "a path length\n");
    BASIC_CONSTRAINTS_free(constraints);
    // Without a key usage extension OpenSSL returns all bits set, which matches neither mask.
    ok(X509_get_key_usage(x509) == usage, "key usage 0x%x, expected 0x%x\n", X509_get_key_usage(x509), usage);
    if (kind != Leaf) return;

    auto *purposes = static_cast<EXTENDED_KEY_USAGE *>(X509_get_ext_d2i(x509, NID_ext_key_usage, nullptr, nullptr));
    ok(purposes && sk_ASN1_OBJECT_num(purposes) == 1 && OBJ_obj2nid(sk_ASN1_OBJECT_value(purposes, 0)) == NID_server_auth,
       "extended key usage is not serverAuth alone\n");
    EXTENDED_KEY_USAGE_free(purposes);

    auto *names = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(x509, NID_subject_alt_name, nullptr, nullptr));
    // Points into names, so names may be freed only after the check below.
    const GENERAL_NAME *name = names && sk_GENERAL_NAME_num(names) == 1 ? sk_GENERAL_NAME_value(names, 0) : nullptr;
    // The type is tested before d is read because d is a union.
    ok(name && name->type == GEN_DNS && TextIs(name->d.dNSName, dns), "subject alternative name is not DNS:%s alone\n",
       dns);
    GENERAL_NAMES_free(names);

    if (!crl) return;
    auto *points = static_cast<CRL_DIST_POINTS *>(X509_get_ext_d2i(x509, NID_crl_distribution_points, nullptr, nullptr));
    const DIST_POINT *point = points && sk_DIST_POINT_num(points) == 1 ? sk_DIST_POINT_value(points, 0) : nullptr;
    // Type 0 selects the full name in the union; any other type would make fullname the wrong
    // member to read.
    const GENERAL_NAMES *full = point && point->distpoint && point->distpoint->type == 0 ? point->distpoint->name.fullname
                                                                                          : nullptr;
    const GENERAL_NAME *uri = full && sk_GENERAL_NAME_num(full) == 1 ? sk_GENERAL_NAME_value(full, 0) : nullptr;
    // A non-null uri implies a non-null point, so the later reads of point are reached only when
    // it exists.
    ok(uri && uri->type == GEN_URI && TextIs(uri->d.uniformResourceIdentifier, crl) && !point->reasons &&
       !point->CRLissuer, "CRL distribution point is not %s alone\n", crl);
    CRL_DIST_POINTS_free(points);
}

/* OpenSSL's verdict on a leaf with the certificates sent beside it and one trusted root. */
static int Verify(const TestCertificate &leaf, const TestCertificate *sent, const TestCertificate &trusted,
                  const char *host, bool crl_check)
{
    X509 *leaf_x509 = Parse(leaf), *trusted_x509 = Parse(trusted), *sent_x509 = sent ? Parse(*sent) : nullptr;
    X509_STORE *store = X509_STORE_new();
    STACK_OF(X509) *untrusted = sk_X509_new_null();
    X509_STORE_CTX *context = X509_STORE_CTX_new();
    // Stays -1 when the setup fails; verification codes are not negative, so the caller can tell
    // the two apart.
    int error = -1;

    // A certificate that was to be sent but did not parse stops here, rather than being verified
    // as if none had been sent. The store takes its own reference to the trusted certificate; the
    // stack takes none.
    if (leaf_x509 && trusted_x509 && (!sent || sent_x509) && store && untrusted && context &&
        X509_STORE_add_cert(store, trusted_x509) && (!sent_x509 || sk_X509_push(untrusted, sent_x509)) &&
        X509_STORE_CTX_init(context, store, leaf_x509, untrusted))
    {
        // Belongs to the context and is not freed here.
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(context);

        X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SSL_SERVER);
        // A fixed time keeps the verdicts independent of the machine's clock.
        X509_VERIFY_PARAM_set_time(param, VerifyTime);
        if (host) X509_VERIFY_PARAM_set1_host(param, host, 0);
        // Asks for a CRL for the leaf only. None is ever put in the store, so the lookup ends in
        // X509_V_ERR_UNABLE_TO_GET_CRL.
        if (crl_check) X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK);
        // With no verify callback installed, the first error ends verification, and that is the
        // code returned.
        error = X509_verify_cert(context) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(context);
    }
    // The context goes first because it borrows the store, the stack and the leaf.
    X509_STORE_CTX_free(context);
    // Frees the stack but not its elements; sent_x509 is released by its own call below.
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    X509_free(sent_x509);
    X509_free(trusted_x509);
    X509_free(leaf_x509);
    return error;
}

START_TEST(Certificates)
{
    // Zeroed so that a row that fails to parse stays null for the later lookups and the final
    // loop.
    X509 *parsed[sizeof(Expected) / sizeof(Expected[0])] = {};
    size_t count = sizeof(Expected) / sizeof(Expected[0]);

    for (size_t i = 0; i < count; i++)
    {
        const auto &want = Expected[i];
        X509 *x509 = parsed[i] = Parse(*want.certificate);
        X509 *issuer = nullptr;

        push_context("%s", want.certificate->name);
        ok(x509 != nullptr, "not one DER certificate of %zu bytes\n", want.certificate->size);
        // Later rows are still checked; the context has to be popped here because the end of the
        // loop body is skipped.
        if (!x509)
        {
            pop_context();
            continue;
        }
        // A self-signed row finds itself, as parsed[i] is already set. CertLeafViaIntermediate,
        // row 5, finds row 1. An issuer that failed to parse or stood further down would give null
        // and fail both issuer checks.
        for (size_t j = 0; j < count; j++)
            if (Expected[j].certificate == (want.issuer ? want.issuer : want.certificate)) issuer = parsed[j];

        // The encoded version counts from 0, so 2 is X.509 version 3, and the message adds 1.
        ok(X509_get_version(x509) == 2, "version %ld\n", X509_get_version(x509) + 1);
        EVP_PKEY *key = X509_get0_pubkey(x509);
        ok(key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA && EVP_PKEY_get_bits(key) == 2048,
           "key is not RSA 2048 (%d bits)\n", key ? EVP_PKEY_get_bits(key) : 0);
        ok(X509_get_signature_nid(x509) == NID_sha256WithRSAEncryption, "signature algorithm %s\n",
           OBJ_nid2ln(X509_get_signature_nid(x509)));
        ok(NameIs(X509_get_subject_name(x509), want.common_name), "subject is not O=Vantrel schannel test, CN=%s\n",
           want.common_name);
        ok(issuer && !X509_NAME_cmp(X509_get_issuer_name(x509), X509_get_subject_name(issuer)),
           "issuer is not the subject of %s\n", want.issuer ? want.issuer->name : "itself");
        // Tests the signature alone, not dates or CA rights, so CertLeafFromNonCa passes here and
        // is rejected only as a chain.
        ok(issuer && X509_verify(x509, X509_get0_pubkey(issuer)) == 1, "signature does not verify with the issuer's key\n");
        // Only 0, exact equality, passes; an unreadable time gives a nonzero result and fails.
        ok(!ASN1_TIME_cmp_time_t(X509_get0_notBefore(x509), want.expired ? ExpiredStart : LongStart),
           "not valid before the expected date\n");
        ok(!ASN1_TIME_cmp_time_t(X509_get0_notAfter(x509), want.expired ? ExpiredEnd : LongEnd),
           "not valid after the expected date\n");
        CheckExtensions(x509, want.kind, want.dns, want.crl);
        // Looking only at earlier rows compares each pair once; rows that did not parse are
        // skipped.
        for (size_t j = 0; j < i; j++)
            ok(!parsed[j] || ASN1_INTEGER_cmp(X509_get0_serialNumber(x509), X509_get0_serialNumber(parsed[j])),
               "same serial number as %s\n", Expected[j].certificate->name);
        pop_context();
    }
    // Freed only now, since later rows use earlier ones as issuers and for serial numbers.
    // X509_free accepts null.
    for (X509 *x509 : parsed) X509_free(x509);

    /* the chains as the cases send them: the leaf, what goes with it, the root trusted */
    static const struct
    {
        // A null sent means the leaf goes alone. Sending a root does not make it trusted:
        // CertLeafUntrustedRoot with its root beside it still fails under CertRoot, but verifies
        // once CertUntrustedRoot is the trusted one.
        const TestCertificate *leaf, *sent, *trusted;
        const char *host;
        bool crl_check;
        int expected;
    } chains[] = {
        { &CertLeafValid, nullptr, &CertRoot, SCHANNEL_TEST_HOST, false, X509_V_OK },
        { &CertLeafValid, nullptr, &CertRoot, SCHANNEL_OTHER_HOST, false, X509_V_ERR_HOSTNAME_MISMATCH },
        { &CertLeafViaIntermediate, &CertIntermediate, &CertRoot, SCHANNEL_TEST_HOST, false, X509_V_OK },
        { &CertLeafViaIntermediate, nullptr, &CertRoot, SCHANNEL_TEST_HOST, false,
          X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY },
        { &CertLeafExpired, nullptr, &CertRoot, SCHANNEL_TEST_HOST, false, X509_V_ERR_CERT_HAS_EXPIRED },
        { &CertLeafExpiredUntrusted, nullptr, &CertUntrustedRoot, SCHANNEL_TEST_HOST, false,
          X509_V_ERR_CERT_HAS_EXPIRED },
        { &CertLeafWrongHost, nullptr, &CertRoot, SCHANNEL_TEST_HOST, false, X509_V_ERR_HOSTNAME_MISMATCH },
        { &CertLeafWrongHost, nullptr, &CertRoot, SCHANNEL_THIRD_HOST, false, X509_V_OK },
        { &CertLeafSelfSigned, nullptr, &CertRoot, SCHANNEL_TEST_HOST, false, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT },
        { &CertLeafUntrustedRoot, nullptr, &CertRoot, SCHANNEL_TEST_HOST, false,
          X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY },
        { &CertLeafUntrustedRoot, &CertUntrustedRoot, &CertRoot, SCHANNEL_TEST_HOST, false,
          X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN },
        { &CertLeafUntrustedRoot, nullptr, &CertUntrustedRoot, SCHANNEL_TEST_HOST, false, X509_V_OK },
        { &CertSignerNotCa, nullptr, &CertRoot, SCHANNEL_SIGNER_HOST, false, X509_V_OK },
        { &CertLeafFromNonCa, &CertSignerNotCa, &CertRoot, SCHANNEL_TEST_HOST, false, X509_V_ERR_INVALID_CA },
        { &CertLeafOfflineRevocation, &CertIntermediate, &CertRoot, SCHANNEL_TEST_HOST, false, X509_V_OK },
        { &CertLeafOfflineRevocation, &CertIntermediate, &CertRoot, SCHANNEL_TEST_HOST, true,
          X509_V_ERR_UNABLE_TO_GET_CRL },
    };
    for (const auto &chain : chains)
    {
        int error = Verify(*chain.leaf, chain.sent, *chain.trusted, chain.host, chain.crl_check);

        // A negative code is not an OpenSSL error, so it gets its own text instead of a lookup.
        ok(error == chain.expected, "%s%s%s, %s trusted, host %s%s: %s (%d), expected %s\n", chain.leaf->name,
           chain.sent ? " + " : "", chain.sent ? chain.sent->name : "", chain.trusted->name, chain.host,
           chain.crl_check ? ", CRL checked" : "", error < 0 ? "not verified" : X509_verify_cert_error_string(error),
           error, X509_verify_cert_error_string(chain.expected));
    }
}
