/*
 * logon_worker.h - the worker of the LSA logon context test: rounds of untrusted logon-process
 * connections, package lookups and deregistrations, with the three LSA calls handed in, so
 * that the sequence runs against the platform and against counting fakes alike. Portable: no
 * platform header.
 */
#ifndef SECUR32_LOGON_WORKER_H
#define SECUR32_LOGON_WORKER_H

#include <atomic>
#include <stdint.h>

/* An 8-bit LSA string as the platform lays it out: lengths in bytes, the text terminated. */
struct LogonString
{
    uint16_t Length;
    uint16_t MaximumLength;
    const char *Buffer;
};

/* "MICROSOFT_AUTHENTICATION_PACKAGE_V1_0": Length 37, MaximumLength 38. */
extern const LogonString LogonPackageName;

constexpr int32_t RoundLimit = 500;

/* The three LSA calls; each gives an NTSTATUS. */
struct LogonCalls
{
    int32_t (*connect)(void **handle);                                               /* LsaConnectUntrusted */
    int32_t (*lookup)(void *handle, const LogonString *package, uint32_t *package_id); /* LsaLookupAuthenticationPackage */
    int32_t (*deregister)(void *handle);                                             /* LsaDeregisterLogonProcess */
};

/* Shared with the thread that waits for the worker. After a time-out the worker may still be
 * running: then only Round may be read, atomically. */
extern std::atomic<int32_t> Round; /* completed rounds */
extern int32_t FailedStatus;       /* status of the first failed call */
extern const char *FailedStep;     /* name of the first failed call, or null */

/* RoundLimit rounds of two connections, their lookups and deregistrations, then one more
 * connection and lookup; the first failed call stops it. Every handle still held is deregistered
 * before it returns. Gives 1 when a call failed, 0 otherwise. */
uint32_t LogonRounds(const LogonCalls &calls);

#endif /* SECUR32_LOGON_WORKER_H */
