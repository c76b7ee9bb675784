#!/usr/bin/env python3
"""The native suite runner end to end: over its fixture program and the native harness
programs, staged in a folder whose name has a space, with a temporary folder of its own.

Cases (--case NAME): verdicts, reports, selection, compare, submit.
"""
import argparse
import contextlib
import html.parser
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import xml.etree.ElementTree as ElementTree

import lxml.html

TOKEN = "s3cret-token-value"
# the floods test's 16 MiB of output is one text node, past libxml2's default bound
HUGE_HTML = lxml.html.HTMLParser(huge_tree=True)
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAILED: " + message)


class Stage:
    """A folder with the programs (links), a temporary folder for the runner and a pid folder."""

    def __init__(self, root, options):
        self.root = root
        self.bin = os.path.join(root, "suite bin")
        self.tmp = os.path.join(root, "tmp")
        self.pids = os.path.join(root, "pids")
        for d in (self.bin, self.tmp, self.pids):
            os.makedirs(d)
        for program in [options.fixture] + options.harness:
            os.symlink(program, os.path.join(self.bin, os.path.basename(program)))
        # a program whose --list says nothing useful
        bad = os.path.join(self.bin, "badlist_tests")
        with open(bad, "w") as f:
            f.write("#!/bin/sh\necho 'no list here'\nexit 3\n")
        os.chmod(bad, 0o755)
        self.runner = options.runner

    def run(self, *args, env=None):
        environment = dict(os.environ, TMPDIR=self.tmp, RUNNER_FIXTURE_PIDS=self.pids, KELPTEST_REPORT_SUCCESS="1")
        environment.pop("KELPTEST_PLATFORM", None)
        environment.update(env or {})
        result = subprocess.run([self.runner, "--dir", self.bin] + list(args), capture_output=True, text=True,
                                env=environment, cwd=self.root, timeout=300)
        return result

    def path(self, name):
        return os.path.join(self.root, name)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # a zombie is gone in all but name
    with contextlib.suppress(OSError), open(f"/proc/{pid}/stat") as f:
        return f.read().split(") ")[-1][0] != "Z"
    return True


def by_name(report):
    return {(t["program"], t["test"]): t for t in report["tests"]}


def full_run(stage):
    result = stage.run("--timeout", "3", "--platform", "kelp", "--only", "runner_fixture_tests",
                       "--only", "keylog_tests", "--only", "badlist_tests",
                       "--json", stage.path("run.json"), "--junit", stage.path("run.xml"), "--html",
                       stage.path("run.html"))
    with open(stage.path("run.json"), encoding="utf-8") as f:
        report = json.load(f)
    return result, report


def case_verdicts(stage):
    result, report = full_run(stage)
    check(result.returncode == 1, f"exit status {result.returncode}, expected 1")
    tests = by_name(report)
    expected = {
        "passes": "passed", "fails": "failed", "crashes": "crashed", "hangs": "hung", "background": "passed",
        "leaves_file": "passed", "no_summary": "broken", "chatty": "passed", "hostile": "failed",
        "skips_all": "passed", "links_out": "passed", "floods": "hung",
    }
    for test, verdict in expected.items():
        t = tests.get(("runner_fixture_tests", test))
        check(t is not None and t["verdict"] == verdict,
              f"{test}: verdict {t and t['verdict']}, expected {verdict}")
    t = tests[("runner_fixture_tests", "fails")]
    check(t["exit_status"] == 2 and t["counts"] == {"executed": 4, "passed": 1, "failures": 2, "todo": 1, "skipped": 0},
          f"fails: counts {t['counts']}, exit {t['exit_status']}")
    kinds = [(l["kind"], l["message"]) for l in t["lines"]]
    check(("failure", "expected 1, got 2") in kinds and ("todo", "a known difference") in kinds,
          f"fails: lines {kinds}")
    t = tests[("runner_fixture_tests", "crashes")]
    # the harness reports the crash at the last check's line, with the summary so far
    check(t["exception"] == {"code": "signal 11", "name": "SIGSEGV"}
          and t["counts"] == {"executed": 2, "passed": 1, "failures": 1, "todo": 0, "skipped": 0},
          f"crashes: {t['exception']} {t['counts']}")
    crash_lines = [(l["kind"], l["line"]) for l in t["lines"]]
    check(crash_lines == [("crash", 60)], f"crashes: lines {crash_lines}")
    check(tests[("runner_fixture_tests", "no_summary")]["counts"] is None, "no_summary has counts")
    check(tests[("runner_fixture_tests", "leaves_file")]["left_files"] == ["left behind.txt", "sub dir/inner.txt"],
          f"left files {tests[('runner_fixture_tests', 'leaves_file')]['left_files']}")
    links = tests[("runner_fixture_tests", "links_out")]["left_files"]
    check(links == ["locked/inner", "outside"], f"links_out left {links}")
    check(all(not t["left_files"] for k, t in tests.items() if k[1] not in ("leaves_file", "links_out")),
          "other tests left files")
    # the link was removed, not what it pointed to
    check(os.path.exists(os.path.join(stage.pids, "hangs")), "the runner followed a link out of a working folder")
    check(len(tests[("runner_fixture_tests", "chatty")]["output"]) > 2000000, "chatty output cut")
    # a test that writes without end is ended on time and its output kept within bounds
    flood = tests[("runner_fixture_tests", "floods")]
    check(flood["duration_s"] < 10 and len(flood["output"]) <= 16 * 2**20 + 100 and
          re.search(r"^\[suite_runner: \d+ bytes of output left out here\]$", flood["output"], re.M),
          f"floods: {flood['duration_s']} s, {len(flood['output'])} bytes")
    # the platform reached the tests, and the other KELPTEST_ variables passed through
    out = tests[("runner_fixture_tests", "passes")]["output"]
    check("platform kelp" in out and "Test succeeded" in out, f"passes output {out!r}")
    check(report["platform"] == "kelp", f"platform {report['platform']}")
    # every process that a test started is gone, and every working folder
    for name in ("hangs", "hangs_child", "background_child"):
        path = os.path.join(stage.pids, name)
        check(os.path.exists(path), f"{name} wrote no pid")
        if os.path.exists(path):
            pid = int(open(path).read())
            check(not alive(pid), f"{name} (pid {pid}) is still running")
    check(os.listdir(stage.tmp) == [], f"working folders left: {os.listdir(stage.tmp)}")
    # a native harness program runs through the same way
    keylog = [t for k, t in tests.items() if k[0] == "keylog_tests"]
    check(keylog and all(t["verdict"] == "passed" and t["counts"]["executed"] > 0 for t in keylog),
          "keylog_tests did not pass")
    # a program that cannot list its tests is in the report
    bad = tests.get(("badlist_tests", "--list"))
    check(bad is not None and bad["verdict"] == "broken", f"badlist_tests: {bad}")
    check("badlist_tests: --list did not give the list of tests" in result.stderr, f"stderr {result.stderr!r}")
    # the progress lines and the table
    check(re.search(r"^\[ ?\d+/\d+\] runner_fixture_tests hangs +hung +- checks +3\.\d s", result.stdout, re.M),
          "no progress line for hangs:\n" + result.stdout)
    check(re.search(r"^total +\d+ +\d+ +2 +1 +2 +2 +2 ", result.stdout, re.M), "totals row:\n" + result.stdout)


class TextOf(html.parser.HTMLParser):
    """Collects the page's text and its elements, as a browser's parser sees them."""

    def __init__(self):
        super().__init__()
        self.tags, self.text = [], []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)

    def handle_data(self, data):
        self.text.append(data)


def case_reports(stage):
    _, report = full_run(stage)
    tests = by_name(report)

    # JUnit, read as CI servers read it
    root = ElementTree.parse(stage.path("run.xml")).getroot()
    check(root.tag == "testsuites", f"root {root.tag}")
    suites = {s.get("name"): s for s in root.findall("testsuite")}
    check(set(suites) == {"runner_fixture_tests", "keylog_tests", "badlist_tests"}, f"suites {sorted(suites)}")
    fixture = suites["runner_fixture_tests"]
    cases = {c.get("name"): c for c in fixture.findall("testcase")}
    check(fixture.get("tests") == str(len(cases)) == "12", f"tests {fixture.get('tests')}")
    check(fixture.get("failures") == "2" and fixture.get("errors") == "4" and fixture.get("skipped") == "1",
          f"suite counts {fixture.attrib}")
    for name in ("passes", "fails", "crashes", "hangs", "no_summary", "skips_all"):
        c = cases[name]
        check(c.get("classname") == "runner_fixture_tests" and float(c.get("time")) >= 0, f"{name}: {c.attrib}")
        check(c.find("system-out") is not None, f"{name}: no system-out")
    check(cases["passes"].find("failure") is None and cases["passes"].find("error") is None, "passes has an outcome")
    failure = cases["fails"].find("failure")
    check(failure is not None and "expected 1, got 2" in failure.text and failure.get("message") == "2 failures",
          "fails: failure element")
    for name, kind in (("crashes", "crashed"), ("hangs", "hung"), ("no_summary", "broken")):
        error = cases[name].find("error")
        check(error is not None and error.get("type") == kind, f"{name}: error element")
    check(cases["skips_all"].find("skipped") is not None, "skips_all: no skipped element")
    check("<script>" in cases["hostile"].find("failure").text, "hostile text lost in JUnit")
    check(cases["leaves_file"].find("system-err") is not None, "left files not in system-err")

    # HTML, parsed as a browser's parser would
    with open(stage.path("run.html"), encoding="utf-8") as f:
        page = f.read()
    document = lxml.html.document_fromstring(page, parser=HUGE_HTML)
    rows = document.xpath("//table[@class='tests']/tr[td]")
    check(len(rows) == len(report["tests"]), f"{len(rows)} rows for {len(report['tests'])} tests")
    classes = {tuple(r.xpath("td[2]//summary/text()")): r.get("class") for r in rows}
    check(classes.get(("hangs",)) == "v-hung" and classes.get(("crashes",)) == "v-crashed", f"row classes {classes}")
    check(not document.xpath("//script") and not document.xpath("//link") and "src=" not in page,
          "the page loads or runs something")
    parser = TextOf()
    parser.feed(page)
    check("script" not in parser.tags, "a message became markup")
    check("<script>alert('x')</script>" in "".join(parser.text), "hostile message not shown as text")
    check(len(document.xpath("//details")) == len(report["tests"]), "rows do not open to their output")

    # JSON: hostile bytes carried as U+FFFD
    hostile = tests[("runner_fixture_tests", "hostile")]
    check("\ufffd\ufffd end" in hostile["lines"][0]["message"], f"hostile message {hostile['lines'][0]['message']!r}")
    check(report["format"] == "vantrel-suite-report" and report["format_version"] == 1, "format members")
    for key in ("runner_version", "platform", "os_version", "machine", "started", "duration_s", "tests"):
        check(key in report, f"report lacks {key}")
    check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", report["started"]), f"started {report['started']}")


def case_selection(stage):
    result = stage.run("--list")
    lines = result.stdout.split()
    check(result.returncode == 1, f"--list with a broken program: {result.returncode}")
    check("runner_fixture_tests:hangs" in lines and "keylog_tests:LogLine" in lines, f"--list {lines}")
    check(not any(l.startswith("harness_selftest") for l in lines), "self-test listed without being named")
    result = stage.run("--list", "--only", "runner_fixture_tests:*s", "--exclude", "*:hangs", "--only",
                       "harness_selftest:todo")
    lines = result.stdout.split()
    check(result.returncode == 0, f"--list exit {result.returncode}")
    check(lines == ["harness_selftest:todo", "runner_fixture_tests:crashes", "runner_fixture_tests:fails",
                    "runner_fixture_tests:floods", "runner_fixture_tests:passes"], f"selected {lines}")
    result = stage.run("--only", "runner_fixture_tests:passes", "--json", stage.path("one.json"))
    check(result.returncode == 0, f"one passing test: exit {result.returncode}\n{result.stdout}{result.stderr}")
    result = stage.run("--only", "nothing_tests")
    check(result.returncode == 1 and "no tests to run" in result.stderr, f"a run of nothing: {result.returncode}")
    result = stage.run("--only", "runner_fixture_tests:passes", "--timeout", "soon")
    check(result.returncode == 2 and "--timeout needs" in result.stderr, "a bad option is refused")


def case_compare(stage):
    _, report = full_run(stage)
    a = stage.path("run.json")
    # B: the passing test fails with a new line, a failing one loses its lines
    for t in report["tests"]:
        if t["test"] == "passes":
            t["verdict"] = "failed"
            t["lines"] = [{"file": "x.cpp", "line": 3, "kind": "failure", "message": "new <b>line</b>"}]
        if t["test"] == "hostile":
            t["verdict"] = "passed"
            t["lines"] = []
    b = stage.path("b.json")
    with open(b, "w", encoding="utf-8") as f:
        json.dump(report, f)
    result = subprocess.run([stage.runner, "--compare", a, b, "--html", stage.path("cmp.html")],
                            capture_output=True, text=True)
    check(result.returncode == 1, f"compare exit {result.returncode}: {result.stderr}")
    check("== fails only in B ==\nrunner_fixture_tests passes" in result.stdout and
          "only in B: x.cpp:3: new <b>line</b>" in result.stdout, "compare text:\n" + result.stdout)
    document = lxml.html.document_fromstring(open(stage.path("cmp.html"), encoding="utf-8").read(), parser=HUGE_HTML)
    headings = [h.text_content() for h in document.xpath("//h2")]
    check(headings[0].startswith("fails only in B (1)") and headings[1].startswith("fails only in A (1)"),
          f"headings {headings}")
    check(document.xpath("//div[@class='only-b']/text()") == ["only in B: x.cpp:3: new <b>line</b>"],
          "the new line is not shown as text")
    result = subprocess.run([stage.runner, "--compare", a, a], capture_output=True, text=True)
    check(result.returncode == 0, f"a run beside itself: {result.returncode}")
    with open(stage.path("bad.json"), "w") as f:
        f.write('{"format":"vantrel-suite-report","format_version":1}')
    result = subprocess.run([stage.runner, "--compare", a, stage.path("bad.json")], capture_output=True, text=True)
    check(result.returncode == 2 and "runner_version: missing" in result.stderr, f"bad report: {result.stderr}")


class FakeService(http.server.BaseHTTPRequestHandler):
    answers = []     # (status, body) for each request in turn
    received = []    # (path, headers, body)

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        FakeService.received.append((self.path, dict(self.headers), body))
        status, answer = FakeService.answers.pop(0)
        data = json.dumps(answer).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def case_submit(stage):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), FakeService)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/base/"
    token_file = stage.path("token file.txt")
    with open(token_file, "w") as f:
        f.write(f"  {TOKEN}  \n")
    try:
        # 201: stored
        FakeService.answers = [(201, {"id": 7, "url": "/runs/7"})]
        result = stage.run("--only", "runner_fixture_tests:passes", "--submit", url, "--token-file", token_file)
        check(result.returncode == 0, f"submit exit {result.returncode}: {result.stderr}")
        check("submitted: run 7, " + url + "/runs/7" in result.stdout, "submit line:\n" + result.stdout)
        path, headers, body = FakeService.received[-1]
        check(path == "/base/api/runs", f"path {path}")
        check(headers.get("Authorization") == "Bearer " + TOKEN, "Authorization header")
        check(headers.get("Content-Type") == "application/json", "Content-Type header")
        sent = json.loads(body)
        check(sent["format"] == "vantrel-suite-report" and len(sent["tests"]) == 1, "body is not the report")
        check(TOKEN not in body.decode() and TOKEN not in result.stdout + result.stderr, "the token was shown")

        # 401: kept under a name of its own, with the command to send it again
        FakeService.answers = [(401, {"error": "unknown token"})]
        result = stage.run("--only", "runner_fixture_tests:passes", "--submit", url, "--token-file", token_file)
        check(result.returncode == 2, f"failed submit exit {result.returncode}")
        check("submit failed: the service answered 401: unknown token" in result.stderr, "why:\n" + result.stderr)
        match = re.search(r"submit it again with:\n  (.*)\n", result.stderr)
        check(match is not None, "no command to submit again:\n" + result.stderr)
        kept = [n for n in os.listdir(stage.root) if n.startswith("suite-report-") and n.endswith(".json")]
        check(len(kept) == 1, f"kept reports {kept}")
        check(TOKEN not in result.stdout + result.stderr, "the token was shown")
        if match and kept:
            check(match.group(1).endswith(f"--report {kept[0]}") and f'--token-file "{token_file}"' in match.group(1),
                  f"command {match.group(1)}")
            with open(stage.path(kept[0]), encoding="utf-8") as f:
                check(TOKEN not in f.read(), "the token is in the kept report")
            # the printed command, as given (the runner's own name aside), sends it
            FakeService.answers = [(201, {"id": 8, "url": "/runs/8"})]
            again = subprocess.run([stage.runner] + ["--submit", url, "--token-file", token_file, "--report", kept[0]],
                                   capture_output=True, text=True, cwd=stage.root)
            check(again.returncode == 0 and "submitted: run 8" in again.stdout, f"again: {again.stderr}")

        # 413 with --json given: that file is the one to send again
        FakeService.answers = [(413, {"error": "the report is larger than 64 MiB"})]
        result = stage.run("--only", "runner_fixture_tests:passes", "--json", stage.path("r.json"), "--submit", url,
                           "--token-file", token_file)
        check("answered 413: the report is larger than 64 MiB" in result.stderr and
              '--report "' + stage.path("r.json") + '"' in result.stderr, "413:\n" + result.stderr)

        # plain http to another machine would show the token to the network
        result = stage.run("--only", "runner_fixture_tests:passes", "--submit", "http://results.example",
                           "--token-file", token_file)
        check(result.returncode == 2 and "in the clear" in result.stderr, "http to a remote host:\n" + result.stderr)
        # nobody listening
        server.shutdown()
        server.server_close()
        result = stage.run("--only", "runner_fixture_tests:passes", "--submit", url, "--token-file", token_file)
        check(result.returncode == 2 and "no answer from" in result.stderr, "no server:\n" + result.stderr)
    finally:
        with contextlib.suppress(Exception):
            server.shutdown()


CASES = {"verdicts": case_verdicts, "reports": case_reports, "selection": case_selection, "compare": case_compare,
         "submit": case_submit}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--runner", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--harness", action="append", default=[], help="a native harness program to stage")
    options = parser.parse_args()
    root = tempfile.mkdtemp(prefix="runner e2e ")
    try:
        CASES[options.case](Stage(root, options))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{options.case}: {len(FAILURES)} failures")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
