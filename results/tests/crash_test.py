#!/usr/bin/env python3
"""A server killed during a submission leaves the run absent or whole, never half: large
submissions are sent and the server is killed (SIGKILL) at points spread over the time one
takes; after each kill a new server on the same database must start and every stored run
must hold all its tests."""
import json
import socket
import sys
import time

import service
from service import make_report, make_test


def raw_post(port, token, body):
    s = socket.create_connection(("127.0.0.1", port), timeout=120)
    s.sendall(f"POST /api/runs HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {token}\r\n"
              f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\nConnection: close\r\n\r\n".encode()
              + body)
    return s


def answer_of(s):
    s.settimeout(5)
    data = b""
    try:
        while chunk := s.recv(65536):
            data += chunk
    except OSError:
        pass
    s.close()
    return data.split(b" ", 2)[1].decode() if data.startswith(b"HTTP/1.1 ") else None


def check_whole(db):
    runs = service.query(db, "SELECT r.id, r.tests, COUNT(res.seq) FROM runs r "
                             "LEFT JOIN results res ON res.run_id = r.id GROUP BY r.id, r.tests ORDER BY r.id")
    half = [row for row in runs if row[1] != row[2]]
    assert not half, f"runs stored in part: {half}"
    return len(runs)


def main():
    options = service.options(__doc__, 600)
    databases = service.Databases(options.database)
    try:
        db = databases.fresh()
        token = service.add_token(options.server, db, "ci")
        tests = [make_test(program=f"p{i % 7}_tests", test=f"T{i}", output=f"output of T{i}\n" * 20)
                 for i in range(20000)]
        body = json.dumps(make_report(machine="big", tests=tests)).encode()

        server = service.Server(options.server, db)
        began = time.monotonic()
        assert answer_of(raw_post(server.port, token, body)) == "201"
        took = time.monotonic() - began
        server.stop()
        stored = check_whole(db)

        outcomes = []
        for fraction in (0.1, 0.25, 0.4, 0.55, 0.7, 0.85, 1.0):
            server = service.Server(options.server, db)
            s = raw_post(server.port, token, body)
            time.sleep(took * fraction)
            server.kill()
            answered = answer_of(s)
            count = check_whole(db)
            outcomes.append(("whole" if count > stored else "absent", answered))
            if answered == "201":
                assert count == stored + 1, "a run answered 201 is not stored"
            stored = count
        # the database is usable after the last kill
        server = service.Server(options.server, db)
        assert answer_of(raw_post(server.port, token, body)) == "201"
        server.stop()
        check_whole(db)
        print(f"one submission took {took:.2f} s; kills left the runs: " +
              ", ".join(f"{state} (answer {answered})" for state, answered in outcomes))
        absent = sum(1 for state, _ in outcomes if state == "absent")
        print(f"{options.database}: 1 passed, 0 failed ({absent} of {len(outcomes)} killed runs absent, "
              f"the others whole)")
        return 0
    finally:
        databases.close()


if __name__ == "__main__":
    sys.exit(main())
