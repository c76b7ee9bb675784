/*
 * SchannelServerCert.cpp - how the Schannel package validates a TLS server's certificate, with
 * no network: for every case the test lets the package write a ClientHello, answers it with a
 * server flight that carries the case's certificates, and compares the status of the package's
 * next step. The test root is in the local machine's Root store only while the cases run; a copy
 * that an interrupted run left there is removed first.
 */
#include <windows.h>
#include <wincrypt.h>
#define SECURITY_WIN32
#include <security.h>
#include <schannel.h>

#include "kelptest.h"
#include "kelptest_guard.h"
#include "schannel_run.h"

/* the portable rules use the platform's values */
static_assert(StatusOk == SEC_E_OK && StatusContinueNeeded == SEC_I_CONTINUE_NEEDED &&
              StatusInsufficientMemory == SEC_E_INSUFFICIENT_MEMORY && StatusWrongPrincipal == SEC_E_WRONG_PRINCIPAL &&
              StatusUntrustedRoot == SEC_E_UNTRUSTED_ROOT && StatusCertExpired == SEC_E_CERT_EXPIRED &&
              StatusCertWrongUsage == SEC_E_CERT_WRONG_USAGE && StatusNoRevocationCheck == CRYPT_E_NO_REVOCATION_CHECK &&
              StatusRevocationOffline == CRYPT_E_REVOCATION_OFFLINE, "statuses");
static_assert(CredNoServernameCheck == SCH_CRED_NO_SERVERNAME_CHECK &&
              CredManualCredValidation == SCH_CRED_MANUAL_CRED_VALIDATION &&
              CredNoDefaultCreds == SCH_CRED_NO_DEFAULT_CREDS && CredAutoCredValidation == SCH_CRED_AUTO_CRED_VALIDATION &&
              CredRevocationCheckEndCert == SCH_CRED_REVOCATION_CHECK_END_CERT &&
              CredRevocationCheckChain == SCH_CRED_REVOCATION_CHECK_CHAIN &&
              CredRevocationCheckChainExcludeRoot == SCH_CRED_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT &&
              CredIgnoreNoRevocationCheck == SCH_CRED_IGNORE_NO_REVOCATION_CHECK &&
              CredIgnoreRevocationOffline == SCH_CRED_IGNORE_REVOCATION_OFFLINE, "credential flags");
static_assert(ReqReplayDetect == ISC_REQ_REPLAY_DETECT && ReqSequenceDetect == ISC_REQ_SEQUENCE_DETECT &&
              ReqConfidentiality == ISC_REQ_CONFIDENTIALITY && ReqUseSessionKey == ISC_REQ_USE_SESSION_KEY &&
              ReqAllocateMemory == ISC_REQ_ALLOCATE_MEMORY && ReqStream == ISC_REQ_STREAM &&
              ReqManualCredValidation == ISC_REQ_MANUAL_CRED_VALIDATION &&
              RetManualCredValidation == ISC_RET_MANUAL_CRED_VALIDATION, "context flags");
static_assert(sizeof(char16_t) == sizeof(SEC_WCHAR), "target names are the platform's 16-bit text");

static HCERTSTORE RootStore;           /* the local machine's Root store, open while the test runs */
static PCCERT_CONTEXT RootContext;     /* the test root in it, from its addition to its removal */
static BYTE *Flight;                   /* the server flight of the running handshake (process heap) */
static BYTE OwnOutput[OwnBufferSize];  /* the output buffer of the cases that bring their own */

static WCHAR PackageName[] = L"Microsoft Unified Security Protocol Provider";

/* The output of one call: the test's own buffer, or none for the package to allocate. */
static void ResetOutput(const SchannelCase &test, SecBuffer *output)
{
    output->BufferType = SECBUFFER_TOKEN;
    output->cbBuffer = test.own_buffer ? static_cast<ULONG>(OwnBufferSize) : 0;
    output->pvBuffer = test.own_buffer ? OwnOutput : NULL;
}

/* Frees what the package allocated (never the test's own buffer) and forgets it. */
static void FreeOutput(const SchannelCase &test, SecBuffer *output)
{
    if (!test.own_buffer && output->pvBuffer) FreeContextBuffer(output->pvBuffer);
    output->pvBuffer = NULL;
    output->cbBuffer = 0;
}

/* One simulated handshake: the ClientHello step, then the server flight. Gives the status of the
 * second step, with its output size and context attributes (0 when it was not reached). */
static SECURITY_STATUS RunHandshake(const SchannelCase &test, ULONG *output_size, ULONG *attributes)
{
    SEC_WCHAR *target = reinterpret_cast<SEC_WCHAR *>(const_cast<char16_t *>(test.target));
    ULONG flags = ContextRequestFlags(test), context_attributes = 0;
    SCHANNEL_CRED credential_data = {};
    CredHandle credentials;
    CtxtHandle context;
    SecBuffer output, input[2];
    SecBufferDesc output_desc = { SECBUFFER_VERSION, 1, &output };
    SecBufferDesc input_desc = { SECBUFFER_VERSION, 2, input };
    TimeStamp expiry;
    SECURITY_STATUS status;
    size_t size;

    *output_size = 0;
    *attributes = 0;

    credential_data.dwVersion = SCHANNEL_CRED_VERSION;
    credential_data.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    credential_data.dwFlags = CredentialFlags(test);
    status = AcquireCredentialsHandleW(NULL, PackageName, SECPKG_CRED_OUTBOUND, NULL, &credential_data, NULL, NULL,
                                       &credentials, &expiry);
    ok(status == SEC_E_OK, "AcquireCredentialsHandle returned 0x%08lx\n", static_cast<unsigned long>(status));
    if (status != SEC_E_OK) return status;

    SecInvalidateHandle(&context);
    ResetOutput(test, &output);
    status = InitializeSecurityContextW(&credentials, NULL, target, flags, 0, 0, NULL, 0, &context, &output_desc,
                                        &context_attributes, &expiry);
    ok(status == SEC_I_CONTINUE_NEEDED, "%s: ClientHello step returned 0x%08lx\n", test.name,
       static_cast<unsigned long>(status));
    if (status != SEC_I_CONTINUE_NEEDED)
    {
        /* a failed step may still have handed out a buffer or a context */
        FreeOutput(test, &output);
        if (SecIsValidHandle(&context)) DeleteSecurityContext(&context);
        FreeCredentialsHandle(&credentials);
        return status;
    }
    ok(output.cbBuffer > 4 && output.pvBuffer && static_cast<const BYTE *>(output.pvBuffer)[0] == 0x16,
       "%s: no ClientHello (%lu bytes)\n", test.name, output.cbBuffer);
    FreeOutput(test, &output);

    /* a flight too long for one record is refused like a failed allocation */
    size = FlightSize(*test.certificate, test.chain);
    Flight = size ? static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), 0, size)) : NULL;
    if (!Flight)
    {
        DeleteSecurityContext(&context);
        FreeCredentialsHandle(&credentials);
        return SEC_E_INSUFFICIENT_MEMORY;
    }
    BuildFlight(*test.certificate, test.chain, Flight, size);

    input[0].BufferType = SECBUFFER_TOKEN;
    input[0].cbBuffer = static_cast<ULONG>(size);
    input[0].pvBuffer = Flight;
    input[1].BufferType = SECBUFFER_EMPTY;
    input[1].cbBuffer = 0;
    input[1].pvBuffer = NULL;
    ResetOutput(test, &output);
    context_attributes = 0;
    status = InitializeSecurityContextW(&credentials, &context, target, flags, 0, 0, &input_desc, 0, &context,
                                        &output_desc, &context_attributes, &expiry);
    trace("%s: 0x%08lx, %lu output bytes, attributes 0x%lx\n", test.name, static_cast<unsigned long>(status),
          output.cbBuffer, context_attributes);
    *output_size = output.cbBuffer;
    *attributes = context_attributes;
    FreeOutput(test, &output);
    HeapFree(GetProcessHeap(), 0, Flight);
    Flight = NULL;

    DeleteSecurityContext(&context);
    FreeCredentialsHandle(&credentials);
    return status;
}

/* The handshake as the case loop calls it. */
static HandshakeResult Handshake(const SchannelCase &test)
{
    HandshakeResult result;
    ULONG output_size, attributes;

    result.status = RunHandshake(test, &output_size, &attributes);
    result.output_size = output_size;
    result.attributes = attributes;
    return result;
}

/* The verdicts on one case. */
static void CheckCase(const SchannelCase &test, const HandshakeResult &run)
{
    bool todo = test.todo_on_vantrel && kelptest_is_platform("vantrel");

    todo_if(todo)
        ok(run.status == test.expected, "%s: expected 0x%08lx, got 0x%08lx\n", test.name,
           static_cast<unsigned long>(test.expected), static_cast<unsigned long>(run.status));
    todo_if(todo)
    {
        if (test.expected == SEC_I_CONTINUE_NEEDED)
            ok(run.output_size != 0, "%s: no key exchange flight\n", test.name);
        else
            ok(run.output_size == 0, "%s: %lu bytes of output with a failed handshake\n", test.name,
               static_cast<unsigned long>(run.output_size));
    }
    /* only the context-flag form of manual validation is returned as an attribute */
    ok(!(run.attributes & ISC_RET_MANUAL_CRED_VALIDATION) == !(test.context_flags & ISC_REQ_MANUAL_CRED_VALIDATION),
       "%s: attributes 0x%08lx\n", test.name, static_cast<unsigned long>(run.attributes));
}

/* What became of a copy of the test root in the store. */
enum RootRemoval
{
    NoRoot,       /* none there (or none could be looked for) */
    RootRemoved,
    RootKept,     /* there, and its deletion failed */
};

/* Removes the copy of the test root that the store holds, found by its encoding; the error of
 * the call that failed goes to *error. */
static RootRemoval RemoveStoredRoot(DWORD *error)
{
    PCCERT_CONTEXT root, found;
    RootRemoval removal = NoRoot;

    *error = 0;
    root = CertCreateCertificateContext(X509_ASN_ENCODING, CertRoot.bytes, static_cast<DWORD>(CertRoot.size));
    if (!root)
    {
        *error = GetLastError();
        return NoRoot;
    }
    found = CertFindCertificateInStore(RootStore, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, NULL);
    if (!found)
        *error = GetLastError();
    /* the deletion frees the found context, whatever it gives */
    else if (CertDeleteCertificateFromStore(found))
        removal = RootRemoved;
    else
    {
        *error = GetLastError();
        removal = RootKept;
    }
    CertFreeCertificateContext(root);
    return removal;
}

/* A test root that an interrupted run left in the store goes before the new one is added. */
static void RemoveLeftoverRoot(void)
{
    DWORD error;

    switch (RemoveStoredRoot(&error))
    {
    case RootRemoved:
        trace("removed a test root that an earlier run left in the store\n");
        break;
    case RootKept:
        trace("cannot remove the test root that an earlier run left in the store (%lu)\n", error);
        break;
    case NoRoot:
        break;
    }
}

/* The commit of the Root store and what it gave. */
struct CommitCall
{
    BOOL ret;
    DWORD error;
};

static void CommitBody(void *arg)
{
    CommitCall *call = static_cast<CommitCall *>(arg);

    call->ret = CertControlStore(RootStore, 0, CERT_STORE_CTRL_COMMIT, NULL);
    call->error = GetLastError();
}

/* Commits the Root store under a guard: a commit that raises (a placeholder's) must not end the
 * process while the test root is trusted machine-wide. Gives true when the call returned, with
 * its result in *call; a raise is a failed check. */
static bool CommitRootStore(CommitCall *call)
{
    DWORD code = 0;

    call->ret = FALSE;
    call->error = 0;
    if (!kelptest_guard(CommitBody, call, nullptr, nullptr, &code)) return true;
    ok(0, "CertControlStore raised exception 0x%08lx\n", static_cast<unsigned long>(code));
    return false;
}

START_TEST(SchannelServerCert)
{
    CommitCall commit;
    RootRemoval removal;
    uint32_t code;
    size_t stopped;
    DWORD error;
    BOOL ret;

    RootStore = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!RootStore)
    {
        skip("Cannot open the local machine Root store (%lu)\n", GetLastError());
        return;
    }
    RemoveLeftoverRoot();
    if (!CertAddEncodedCertificateToStore(RootStore, X509_ASN_ENCODING, CertRoot.bytes,
                                          static_cast<DWORD>(CertRoot.size), CERT_STORE_ADD_REPLACE_EXISTING,
                                          &RootContext))
    {
        skip("Cannot add the test root to the local machine Root store (%lu)\n", GetLastError());
        CertCloseStore(RootStore, 0);
        RootStore = NULL;
        return;
    }
    /* a success without the context: the root is found again by its encoding at the end */
    if (!RootContext) ok(0, "CertAddEncodedCertificateToStore gave no context\n");
    if (CommitRootStore(&commit)) ok(commit.ret, "CertControlStore failed (%lu)\n", commit.error);

    /* A fault inside the package must not end the process with the test root still trusted
     * machine-wide: it ends the cases, and the root goes all the same. The package may hold
     * locks and the handles of the faulting case; they are left alone. */
    stopped = RunCases(Handshake, CheckCase, &code);
    if (stopped < CaseCount)
        ok(0, "%s: exception 0x%08lx in the handshake; the remaining cases do not run\n", TestCases[stopped].name,
           static_cast<unsigned long>(code));

    if (RootContext)
    {
        /* the deletion frees the context, whatever it gives */
        ret = CertDeleteCertificateFromStore(RootContext);
        ok(ret, "CertDeleteCertificateFromStore failed (%lu)\n", GetLastError());
        RootContext = NULL;
    }
    else
    {
        removal = RemoveStoredRoot(&error);
        ok(removal == RootRemoved, "Cannot remove the test root from the store (%lu)\n", error);
    }
    CommitRootStore(&commit); /* its result is not checked; a raise is */
    CertCloseStore(RootStore, 0);
    RootStore = NULL;

    /* The flight of a handshake that faulted goes only now: a fault in the package may have left
     * the heap damaged, and a free that ends the process must not keep the root trusted. */
    if (Flight) HeapFree(GetProcessHeap(), 0, Flight);
    Flight = NULL;
}
