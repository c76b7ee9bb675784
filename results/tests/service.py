"""What the results service's tests share: a server of their own on 127.0.0.1, a throw-away
PostgreSQL server, tokens, HTTP calls and small reports."""
import argparse
import atexit
import copy
import glob
import http.client
import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time


def postgres_bin():
    """The programs of the newest PostgreSQL that Debian's packages installed."""
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/postgres"), key=lambda p: int(p.split("/")[4]))
    return os.path.dirname(found[-1]) if found else "/usr/lib/postgresql/15/bin"


PG_BIN = postgres_bin()


def end(process, grace=30, stop=signal.SIGTERM):
    """Asks a process to end, then kills it when it has not within the grace period."""
    if process.poll() is None:
        process.send_signal(stop)
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Postgres:
    """A PostgreSQL server in a temporary folder, run as an unprivileged user (it refuses
    root), on a free port of 127.0.0.1, with trust for local connections only."""

    def __init__(self, durable=False):
        self.folder = tempfile.mkdtemp(prefix="results-pg-")
        self.process = None
        try:
            self._start(durable)
        except BaseException:
            self.stop()
            raise

    def _start(self, durable):
        self.user = None
        if os.geteuid() == 0:
            self.user = "nobody"
            entry = pwd.getpwnam(self.user)
            os.chown(self.folder, entry.pw_uid, entry.pw_gid)
        data = os.path.join(self.folder, "data")
        self._run([PG_BIN + "/initdb", "-D", data, "-U", "results", "--auth=trust", "-E", "UTF8", "--no-sync"])
        self.port = free_port()
        self.process = subprocess.Popen(
            [PG_BIN + "/postgres", "-D", data, "-h", "127.0.0.1", "-p", str(self.port), "-k", self.folder,
             "-c", "fsync=" + ("on" if durable else "off")],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.folder, "log"), "w"), user=self.user)
        deadline = time.time() + 30
        while subprocess.run([PG_BIN + "/pg_isready", "-q", "-h", "127.0.0.1", "-p", str(self.port)]).returncode:
            if self.process.poll() is not None or time.time() > deadline:
                raise RuntimeError("PostgreSQL did not start: " + open(os.path.join(self.folder, "log")).read())
            time.sleep(0.1)
        self.uri = f"postgresql://results@127.0.0.1:{self.port}/postgres"

    def _run(self, command):
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, user=self.user)

    def fresh_database(self, name):
        subprocess.run([PG_BIN + "/psql", "-q", "-h", "127.0.0.1", "-p", str(self.port), "-U", "results",
                        "-d", "postgres", "-c", f"CREATE DATABASE {name}"], check=True)
        return f"postgresql://results@127.0.0.1:{self.port}/{name}"

    def stop(self):
        # a fast shutdown: a smart one (SIGTERM) would wait for every client to leave
        if self.process:
            end(self.process, stop=signal.SIGINT)
        shutil.rmtree(self.folder, ignore_errors=True)


class Databases:
    """Fresh databases of one kind: SQLite files in a temporary folder, or databases of a
    PostgreSQL server started for the purpose."""

    def __init__(self, kind, durable=False):
        self.kind = kind
        self.folder = tempfile.mkdtemp(prefix="results-test-")
        self.count = 0
        try:
            # durable: PostgreSQL syncs its commits to disk, as an installation would (tests do not need it)
            self.postgres = Postgres(durable) if kind == "postgresql" else None
        except BaseException:
            shutil.rmtree(self.folder, ignore_errors=True)
            raise

    def fresh(self):
        self.count += 1
        if self.postgres:
            return self.postgres.fresh_database(f"results{self.count}")
        return os.path.join(self.folder, f"results{self.count}.sqlite")

    def close(self):
        end_servers()  # their connections go before the database server
        if self.postgres:
            self.postgres.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


class OutOfTime(BaseException):
    """Not an Exception: a script's loop over its tests does not take it for one test's failure."""


def bounded(seconds):
    """Ends the script by an exception, so that its clean-up runs, when it has not finished in
    time or when it is asked to end (SIGTERM, SIGINT)."""
    def out_of_time(number, frame):
        raise OutOfTime(f"the test did not finish within {seconds} s")

    def asked_to_end(number, frame):
        sys.exit(f"ended by signal {number}")

    signal.signal(signal.SIGALRM, out_of_time)
    signal.signal(signal.SIGTERM, asked_to_end)
    signal.signal(signal.SIGINT, asked_to_end)
    signal.alarm(seconds)


def options(description, seconds):
    """The options of every test script: the server to test and the database to test it on.
    The script is bounded to the given time."""
    bounded(seconds)
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--server", required=True)
    parser.add_argument("--database", choices=["sqlite", "postgresql"], required=True)
    parser.add_argument("--runner", help="the native suite runner, for reports of real runs")
    parser.add_argument("--program", action="append", default=[], help="a native harness program for it to run")
    return parser.parse_args()


def command(server, db, *words):
    return subprocess.run([server, *words, "--db", db], capture_output=True, text=True)


def add_token(server, db, name):
    result = command(server, db, "token", "add", name)
    assert result.returncode == 0, result.stderr
    return result.stdout.strip()


# Every server a script started, ended when the script ends, however it ends.
started = []


def end_servers():
    while started:
        end(started.pop())


atexit.register(end_servers)


class Server:
    """results_server serve on a free port of 127.0.0.1."""

    def __init__(self, server, db, *options):
        self.process = subprocess.Popen([server, "serve", "--db", db, "--port", "0", *options],
                                        stdout=subprocess.PIPE, text=True)
        started.append(self.process)
        line = self.process.stdout.readline()
        found = re.search(r"listening on (https?)://127\.0\.0\.1:(\d+)/", line)
        if not found:
            self.process.kill()
            raise RuntimeError("the server did not start: " + line)
        self.port = int(found.group(2))
        self.base = f"{found.group(1)}://127.0.0.1:{self.port}"

    def exchange(self, method, path, body=None, headers=None, timeout=120):
        """The status, the headers and the body of the answer."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            if isinstance(body, str):
                body = body.encode()
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.headers, response.read()
        finally:
            connection.close()

    def request(self, method, path, body=None, headers=None, timeout=120):
        status, _, answer = self.exchange(method, path, body, headers, timeout)
        return status, answer

    def get_json(self, path):
        status, body = self.request("GET", path)
        assert status == 200, (path, status, body[:200])
        return json.loads(body)

    def submit(self, report, token):
        body = report if isinstance(report, (bytes, str)) else json.dumps(report)
        headers = {"Content-Type": "application/json"}
        if token is not None:
            headers["Authorization"] = "Bearer " + token
        status, answer = self.request("POST", "/api/runs", body, headers)
        return status, json.loads(answer) if answer else None

    def stop(self):
        return end(self.process)

    def kill(self):
        self.process.kill()
        self.process.wait()


TEST = {"program": "psapi_tests", "test": "ListGrowth", "verdict": "passed", "left_files": [], "exit_status": 0,
        "exception": None, "duration_s": 0.4,
        "counts": {"executed": 197, "passed": 197, "failures": 0, "todo": 0, "skipped": 0},
        "lines": [], "output": "\nListGrowth: 197 tests executed (0 marked as todo, 0 failures), 0 skipped.\n"}


def make_test(**fields):
    test = copy.deepcopy(TEST)
    test.update(fields)
    return test


def make_report(machine="m1", platform="vantrel", tests=None, **fields):
    report = {"format": "vantrel-suite-report", "format_version": 1, "runner_version": "1.0.0.0",
              "platform": platform, "os_version": "10.0.19045", "machine": machine,
              "started": "2026-12-30T04:35:50Z", "duration_s": 12.5,
              "tests": tests if tests is not None else [make_test()]}
    report.update(fields)
    return report


def query(db, sql):
    """Rows of a query made straight on the database, past the service."""
    if db.startswith("postgresql://"):
        result = subprocess.run([PG_BIN + "/psql", db, "-At", "-F", "|", "-c", sql], capture_output=True, text=True,
                                check=True)
        return [tuple(line.split("|")) for line in result.stdout.splitlines()]
    import sqlite3
    with sqlite3.connect(db) as connection:
        return [tuple(str(value) for value in row) for row in connection.execute(sql)]


class Runner:
    """The native suite runner over native harness programs, linked into a folder of its own."""

    def __init__(self, runner, programs, folder):
        self.runner, self.folder = os.path.abspath(runner), folder
        self.bin = os.path.join(folder, "bin")
        os.makedirs(self.bin)
        for program in programs:
            os.symlink(os.path.abspath(program), os.path.join(self.bin, os.path.basename(program)))
        self.names = [os.path.basename(program) for program in programs]

    def run(self, *arguments):
        selection = [word for name in self.names for word in ("--only", name)]
        return subprocess.run([self.runner, "--dir", self.bin, "--timeout", "2", *selection, *arguments],
                              capture_output=True, text=True, cwd=self.folder, timeout=600)

    def report(self, name, *arguments):
        """The report of a run of every program, as the runner wrote it."""
        path = os.path.join(self.folder, name)
        self.run("--json", path, *arguments)
        with open(path, "rb") as f:
            return f.read()
