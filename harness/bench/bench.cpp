/*
 * bench.cpp - what one passing check costs with success reporting off, against the bare cost
 * of what it cannot avoid: one lookup of the thread's slot and one interlocked increment.
 * Natively `make bench` runs it; build/bin/harness_bench.exe measures the same on the platform,
 * where the slot lookup is TlsGetValue with the last error kept.
 */
#include <stdio.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#endif

#include "kelptest.h"

enum { ROUNDS = 5, CHECKS = 10000000 };

static int counter;

#ifdef _WIN32
static DWORD slot;

static void prepare_floor(void)
{
    slot = TlsAlloc();
    TlsSetValue(slot, &slot);
}

static double now_ns(void)
{
    static LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart * 1e9 / (double)frequency.QuadPart;
}

/* The floor: the slot lookup, which clears the last error, with the last error kept, and an
 * interlocked increment; kept from being optimised away. */
static void __attribute__((noinline)) bare_step(int i)
{
    DWORD error = GetLastError();
    void *volatile data = TlsGetValue(slot);
    SetLastError(error);
    (void)data;
    (void)i;
    InterlockedIncrement((volatile LONG *)&counter);
}
#else
static pthread_key_t key;

static void prepare_floor(void)
{
    pthread_key_create(&key, NULL);
    pthread_setspecific(key, &key);
}

static double now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

/* The floor: a thread-local lookup and an atomic increment, kept from being optimised away. */
static void __attribute__((noinline)) bare_step(int i)
{
    void *volatile data = pthread_getspecific(key);
    (void)data;
    __atomic_add_fetch(&counter, i & 1, __ATOMIC_SEQ_CST);
}
#endif

START_TEST(bench)
{
    double best_check = 1e30, best_bare = 1e30;
    int round, i;

    prepare_floor();
    for (round = 0; round < ROUNDS; round++)
    {
        double start = now_ns();
        for (i = 0; i < CHECKS; i++) ok(i >= 0, "never printed\n");
        double check = (now_ns() - start) / CHECKS;

        start = now_ns();
        for (i = 0; i < CHECKS; i++) bare_step(i);
        double bare = (now_ns() - start) / CHECKS;

        if (check < best_check) best_check = check;
        if (bare < best_bare) best_bare = bare;
    }
    printf("passing check: %.1f ns; thread-local lookup + interlocked increment: %.1f ns; ratio %.1f\n",
           best_check, best_bare, best_check / best_bare);
}
