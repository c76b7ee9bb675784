/*
 * native_schannel.cpp - the pure rules of the Schannel server certificate test: the server flight
 * of every case byte for byte, the length fields and the refusal of an over-long Certificate
 * record with synthetic certificates, the flags of every case's requests, and the guarded case
 * loop with a handshake that faults.
 */
#include <string.h>
#include <vector>
#include <windows.h>

#include "kelptest.h"
#include "schannel_cases.h"
#include "schannel_run.h"

/* The ServerHello as it goes on the wire, typed here rather than taken from the builder. */
static const unsigned char ExpectedServerHello[47] = {
    0x16, 0x03, 0x03, 0x00, 0x2a, 0x02, 0x00, 0x00, 0x26, 0x03, 0x03,
    0x56, 0x61, 0x6e, 0x74, 0x72, 0x65, 0x6c, 0x20, 0x73, 0x63, 0x68, 0x61, 0x6e, 0x6e, 0x65, 0x6c, /* "Vantrel schannel" */
    0x20, 0x74, 0x65, 0x73, 0x74, 0x20, 0x73, 0x65, 0x72, 0x76, 0x65, 0x72, 0x20, 0x72, 0x6e, 0x64, /* " test server rnd" */
    0x00, 0x00, 0x2f, 0x00,
};
static const unsigned char ExpectedServerHelloDone[9] = { 0x16, 0x03, 0x03, 0x00, 0x04, 0x0e, 0x00, 0x00, 0x00 };

static size_t Read(const unsigned char *at, int count)
{
    size_t value = 0;

    while (count--) value = (value << 8) | *at++;
    return value;
}

/* Checks a flight, field by field, against the certificates it must carry. */
static void CheckFlight(const std::vector<unsigned char> &flight, const TestCertificate &certificate,
                        const TestCertificate *chain)
{
    size_t length = certificate.size + (chain ? chain->size + 3 : 0), at = 47;
    const unsigned char *bytes = flight.data();

    ok(flight.size() == length + 71, "%zu bytes, expected %zu\n", flight.size(), length + 71);
    if (flight.size() != length + 71) return;

    ok(!memcmp(bytes, ExpectedServerHello, 47), "the ServerHello record differs\n");
    ok(!memcmp(bytes + at, "\x16\x03\x03", 3), "Certificate record header %02x %02x %02x\n", bytes[at],
       bytes[at + 1], bytes[at + 2]);
    ok(Read(bytes + at + 3, 2) == length + 10, "record length %zu, expected %zu\n", Read(bytes + at + 3, 2),
       length + 10);
    ok(bytes[at + 5] == 0x0b, "handshake type %02x\n", bytes[at + 5]);
    ok(Read(bytes + at + 6, 3) == length + 6, "handshake length %zu\n", Read(bytes + at + 6, 3));
    ok(Read(bytes + at + 9, 3) == length + 3, "list length %zu\n", Read(bytes + at + 9, 3));
    at += 12;
    ok(Read(bytes + at, 3) == certificate.size, "certificate length %zu\n", Read(bytes + at, 3));
    ok(!memcmp(bytes + at + 3, certificate.bytes, certificate.size), "the certificate differs\n");
    at += 3 + certificate.size;
    if (chain)
    {
        ok(Read(bytes + at, 3) == chain->size, "chain certificate length %zu\n", Read(bytes + at, 3));
        ok(!memcmp(bytes + at + 3, chain->bytes, chain->size), "the chain certificate differs\n");
        at += 3 + chain->size;
    }
    ok(!memcmp(bytes + at, ExpectedServerHelloDone, 9), "the ServerHelloDone record differs\n");
}

static std::vector<unsigned char> Build(const TestCertificate &certificate, const TestCertificate *chain)
{
    std::vector<unsigned char> flight(FlightSize(certificate, chain));

    if (!flight.empty()) flight.resize(BuildFlight(certificate, chain, flight.data(), flight.size()));
    return flight;
}

START_TEST(ServerFlight)
{
    /* every case's flight carries the committed certificates unchanged */
    for (const SchannelCase &test : TestCases)
    {
        push_context("%s", test.name);
        CheckFlight(Build(*test.certificate, test.chain), *test.certificate, test.chain);
        pop_context();
    }

    /* the length fields, up to the longest record a TLS record may carry, with made-up certificates */
    static const struct
    {
        size_t certificate, chain; /* sizes; a chain of 0 is none */
        size_t record, handshake, list, total; /* a total of 0: refused */
    } lengths[] = {
        { 1, 0, 0x000b, 0x000007, 0x000004, 72 },
        { 246, 0, 0x0100, 0x0000fc, 0x0000f9, 317 },
        { 300, 200, 0x0201, 0x0001fd, 0x0001fa, 574 },
        { 16374, 0, 0x4000, 0x003ffc, 0x003ff9, 16445 },
        { 16375, 0, 0, 0, 0, 0 },
        { 8000, 8371, 0x4000, 0x003ffc, 0x003ff9, 16445 },
        { 8000, 8372, 0, 0, 0, 0 },
        { 0x1000000, 0, 0, 0, 0, 0 },       /* more than a 3-byte length holds */
        { 1, static_cast<size_t>(-4), 0, 0, 0, 0 }, /* sizes that wrap when added */
    };
    std::vector<unsigned char> certificate_bytes(16375, 0xc1), chain_bytes(8372, 0xc2);

    for (const auto &row : lengths)
    {
        /* the huge sizes are refused before any byte is read */
        TestCertificate certificate = { "synthetic", certificate_bytes.data(), row.certificate };
        TestCertificate chain = { "synthetic chain", chain_bytes.data(), row.chain };
        const TestCertificate *sent_chain = row.chain ? &chain : nullptr;
        size_t size = FlightSize(certificate, sent_chain);

        push_context("certificate %zu, chain %zu", row.certificate, row.chain);
        ok(size == row.total, "flight of %zu bytes, expected %zu\n", size, row.total);
        if (!row.total)
        {
            unsigned char buffer[64];

            memset(buffer, 0xee, sizeof(buffer));
            ok(!BuildFlight(certificate, sent_chain, buffer, sizeof(buffer)), "a refused flight was built\n");
            ok(buffer[0] == 0xee && buffer[63] == 0xee, "a refused flight was written\n");
        }
        else if (size == row.total)
        {
            std::vector<unsigned char> flight(size + 1, 0xee);

            ok(!BuildFlight(certificate, sent_chain, flight.data(), size - 1), "built into a buffer one byte short\n");
            ok(flight[0] == 0xee, "wrote into a buffer one byte short\n");
            ok(BuildFlight(certificate, sent_chain, flight.data(), size + 1) == size, "not built\n");
            ok(Read(&flight[50], 2) == row.record && Read(&flight[53], 3) == row.handshake &&
               Read(&flight[56], 3) == row.list, "lengths %zx %zx %zx\n", Read(&flight[50], 2),
               Read(&flight[53], 3), Read(&flight[56], 3));
            ok(flight[size] == 0xee, "wrote past the flight\n");
            flight.resize(size);
            CheckFlight(flight, certificate, sent_chain);
        }
        pop_context();
    }
}

START_TEST(RequestFlags)
{
    for (size_t i = 0; i < CaseCount; i++)
    {
        const SchannelCase &test = TestCases[i];
        uint32_t request = ContextRequestFlags(test), credential = CredentialFlags(test);
        uint32_t want = 0x813c;
        bool no_target = i == 9 || i == 10 || i == 11 || i == 15;

        if (i == 20 || i == 21) want = 0x803c; /* the test's own buffer: nothing to allocate */
        if (i >= 46 && i <= 50) want = 0x8813c;
        push_context("case %zu, %s", i, test.name);
        ok(request == want, "request flags 0x%x, expected 0x%x\n", request, want);
        ok(credential == (test.credential_flags | 0x10), "credential flags 0x%x for 0x%x\n", credential,
           test.credential_flags);
        ok(!test.target == no_target, "target %s\n", test.target ? kelp_dbgstr_w(test.target) : "none");
        pop_context();
    }
    ok(CredentialFlags(TestCases[26]) == 0x1910, "case 26: credential flags 0x%x\n", CredentialFlags(TestCases[26]));
}

/* ---- the case loop ------------------------------------------------------------------------- */

static size_t FaultAt;               /* the case whose handshake faults */
static size_t Handshakes;            /* handshakes begun */
static std::vector<size_t> Checked;  /* the cases handed to the check, in order */
static size_t WrongResults;          /* results that reached the check changed */

static HandshakeResult FakeHandshake(const SchannelCase &test)
{
    size_t index = static_cast<size_t>(&test - TestCases);

    Handshakes++;
    if (index == FaultAt) RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
    return { test.expected, static_cast<uint32_t>(index), static_cast<uint32_t>(index) << 8 };
}

static void RecordCheck(const SchannelCase &test, const HandshakeResult &result)
{
    size_t index = static_cast<size_t>(&test - TestCases);

    if (result.status != test.expected || result.output_size != index || result.attributes != index << 8)
        WrongResults++;
    Checked.push_back(index);
}

START_TEST(CaseLoop)
{
    /* CaseCount: no fault */
    static const size_t faults[] = { CaseCount, 0, 20, CaseCount - 1 };

    for (size_t fault : faults)
    {
        uint32_t code = 0xdeadbeef;
        size_t stopped;
        bool in_order = true;

        push_context("fault in case %zu", fault);
        FaultAt = fault;
        Handshakes = WrongResults = 0;
        Checked.clear();
        stopped = RunCases(FakeHandshake, RecordCheck, &code);

        ok(stopped == fault, "stopped at %zu\n", stopped);
        ok(code == (fault < CaseCount ? EXCEPTION_ACCESS_VIOLATION : 0u), "code 0x%08x\n", code);
        ok(Handshakes == (fault < CaseCount ? fault + 1 : CaseCount), "%zu handshakes\n", Handshakes);
        for (size_t i = 0; i < Checked.size(); i++) in_order = in_order && Checked[i] == i;
        ok(Checked.size() == fault && in_order, "%zu cases checked, in order: %d\n", Checked.size(), in_order);
        ok(!WrongResults, "%zu results changed on their way\n", WrongResults);
        pop_context();
    }
}
