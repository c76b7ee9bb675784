#!/usr/bin/env python3
"""Measures the results service on each database (a measurement, not a test): submissions
per second with 8 submitters at once, and the 95th percentile of the time a page takes,
read by 4 readers while those submissions go on and again on an idle server. Both databases
keep their usual durability: SQLite in WAL mode, PostgreSQL syncing its commits."""
import argparse
import statistics
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import service
from service import make_report, make_test

SUBMISSIONS, SUBMITTERS, READERS, TESTS = 400, 8, 4, 40


def report(i):
    """A run about the size of the suite's: 40 tests, a few failing with lines."""
    tests = []
    for j in range(TESTS):
        failing = (i + j) % 13 == 0
        tests.append(make_test(program=f"prog{j % 8}_tests", test=f"Test{j}",
                               verdict="failed" if failing else "passed", exit_status=1 if failing else 0,
                               lines=[{"file": f"t{j}.cpp", "line": 10 + k, "kind": "failure", "message": f"m{k}"}
                                      for k in range(3 if failing else 0)],
                               output=f"output line of test {j}\n" * 40))
    return make_report(machine=f"bench-{i % 10}", platform=("windows", "vantrel")[i % 2], tests=tests)


def p95(times):
    return statistics.quantiles(times, n=20)[18] * 1000 if len(times) >= 20 else float("nan")


def measure(server, token):
    bodies = [report(i) for i in range(SUBMISSIONS)]
    for warm in bodies[:20]:
        assert server.submit(warm, token)[0] == 201
    pages = ["/", "/runs/10", "/matrix", "/matrix?platform=vantrel", "/tests/prog3_tests/Test3", "/compare?a=1&b=2"]
    loaded, stop = [], threading.Event()

    def read():
        n = 0
        while not stop.is_set():
            began = time.perf_counter()
            status, _ = server.request("GET", pages[n % len(pages)])
            loaded.append(time.perf_counter() - began)
            assert status == 200
            n += 1

    readers = [threading.Thread(target=read) for _ in range(READERS)]
    for r in readers:
        r.start()
    began = time.perf_counter()
    with ThreadPoolExecutor(SUBMITTERS) as pool:
        statuses = list(pool.map(lambda b: server.submit(b, token)[0], bodies[20:]))
    took = time.perf_counter() - began
    stop.set()
    for r in readers:
        r.join()
    assert statuses == [201] * len(statuses)
    idle = []
    for n in range(300):
        began = time.perf_counter()
        server.request("GET", pages[n % len(pages)])
        idle.append(time.perf_counter() - began)
    return len(statuses) / took, p95(loaded), len(loaded), p95(idle)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--server", required=True)
    parser.add_argument("--database", choices=["sqlite", "postgresql"], action="append")
    options = parser.parse_args()
    print(f"{SUBMISSIONS - 20} submissions of {TESTS} tests by {SUBMITTERS} submitters, {READERS} page readers")
    for kind in options.database or ["sqlite", "postgresql"]:
        databases = service.Databases(kind, durable=True)
        try:
            db = databases.fresh()
            token = service.add_token(options.server, db, "bench")
            server = service.Server(options.server, db)
            try:
                rate, loaded, reads, idle = measure(server, token)
            finally:
                server.stop()
            print(f"{kind:10} {rate:7.1f} submissions/s   p95 page time {loaded:6.1f} ms under load "
                  f"({reads} pages), {idle:6.1f} ms idle")
        finally:
            databases.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
