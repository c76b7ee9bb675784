/*
 * bench.cpp - what one passing check costs with success reporting off, against the bare cost
 * of what it cannot avoid: one thread-local lookup and one interlocked increment.
 * Native only; run with `make bench`.
 */
#include <pthread.h>
#include <stdio.h>
#include <time.h>

#include "kelptest.h"

enum { ROUNDS = 5, CHECKS = 10000000 };

static double now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

static pthread_key_t key;
static int counter;

/* The floor: a thread-local lookup and an atomic increment, kept from being optimised away. */
static void __attribute__((noinline)) bare_step(int i)
{
    void *volatile data = pthread_getspecific(key);
    (void)data;
    __atomic_add_fetch(&counter, i & 1, __ATOMIC_SEQ_CST);
}

START_TEST(bench)
{
    double best_check = 1e30, best_bare = 1e30;
    int round, i;

    pthread_key_create(&key, NULL);
    pthread_setspecific(key, &key);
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
