#!/usr/bin/env python3
"""API tests of results_server against a server of its own on 127.0.0.1, with a fresh SQLite
file or a fresh database of a throw-away PostgreSQL server."""
import copy
import hashlib
import http.client
import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import traceback
from concurrent.futures import ThreadPoolExecutor
from urllib.parse import quote, unquote

import lxml.html

import service
from service import make_report, make_test

# A test name and a message that a page must show as text, never as markup or SQL.
NASTY_NAME = "x'); DROP TABLE runs; -- <b>bold</b> & \"q\""
NASTY_MESSAGE = "<img src=x onerror=alert(1)><script>alert(2)</script>&amp;"
# Text that leaves a quoted attribute when it is put there unescaped.
ATTRIBUTE = "\" onmouseover=\"alert(3)\" x='"


# Outputs of many megabytes are text nodes past libxml2's default limit.
PARSER = lxml.html.HTMLParser(huge_tree=True)


def parse(html):
    return lxml.html.fromstring(html, parser=PARSER)


def read_answer(s):
    """The whole answer on a raw connection: its head and as much of the body as it declares
    (one recv may bring the head alone). A server that refuses a body may close the connection
    while the client still sends; what came before that counts."""
    data = b""
    try:
        while True:
            head, sep, body = data.partition(b"\r\n\r\n")
            if sep:
                length = re.search(rb"(?im)^content-length:\s*(\d+)\s*$", head)
                if length and len(body) >= int(length.group(1)):
                    break
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    return data.decode(errors="replace")


def texts(html, xpath):
    return [element.text_content() for element in parse(html).xpath(xpath)]


def no_markup_from_reports(html):
    tree = parse(html)
    assert not tree.xpath("//script | //img | //b | //i | //em"), "markup from a report reached the page"
    handlers = [name for element in tree.iter() if isinstance(element.tag, str) for name in element.attrib
                if name.startswith("on") or name == "x"]
    assert not handlers, f"attributes from a report reached the page: {handlers}"
    links = tree.xpath("//@href | //@action | //@src")
    assert all(link.startswith("/") for link in links), [link for link in links if not link.startswith("/")]


def run_count(server):
    return len(server.get_json("/api/runs?limit=100000"))


def test_round_trip(ctx):
    """A report is stored as it came; its page and JSON show it."""
    report = make_report(tests=[make_test(), make_test(test="Failing", verdict="failed", exit_status=2,
                                                         counts={"executed": 10, "passed": 8, "failures": 2,
                                                                 "todo": 0, "skipped": 1},
                                                         lines=[{"file": "f.cpp", "line": 7, "kind": "failure",
                                                                 "message": "expected 1, got 2"}])])
    status, answer = ctx.server.submit(report, ctx.token)
    assert status == 201, (status, answer)
    assert answer == {"id": answer["id"], "url": f"/runs/{answer['id']}"}, answer
    stored = ctx.server.get_json(f"/api/runs/{answer['id']}")
    assert stored["report"] == report
    run = stored["run"]
    assert run["submitter"] == "ci" and run["tests"] == 2 and run["checks"] == 207 and run["failures"] == 2
    assert run["verdicts"] == {"passed": 1, "failed": 1, "crashed": 0, "hung": 0, "broken": 0}, run
    assert run["submitted"].endswith("Z")
    status, page = ctx.server.request("GET", answer["url"])
    assert status == 200
    rows = parse(page).xpath("//table[@class='tests']/tr[td]")
    # failing tests come first
    assert [row.xpath("td")[1].text_content() for row in rows] == ["Failing", "ListGrowth"]
    assert [row.xpath("td")[2].get("class") for row in rows] == ["verdict v-failed", "verdict v-passed"]


def bad_reports():
    """(case, body, field named in the error)"""
    good = make_report()

    def changed(change):
        report = copy.deepcopy(good)
        change(report)
        return json.dumps(report)

    return [
        ("does not parse", "{\"format\": ", "JSON at byte 11"),
        ("not an object", "[1, 2]", "(document)"),
        ("invalid UTF-8", b'{"format": "\xff\xfe"}', "JSON at byte 12"),
        ("wrong format", changed(lambda r: r.update(format="other")), "format"),
        ("format_version as text", changed(lambda r: r.update(format_version="1")), "format_version"),
        ("newer format_version", changed(lambda r: r.update(format_version=2)), "format_version"),
        ("machine missing", changed(lambda r: r.pop("machine")), "machine"),
        ("platform a number", changed(lambda r: r.update(platform=3)), "platform"),
        ("started not in UTC", changed(lambda r: r.update(started="2026-12-30T05:35:50+01:00")), "started"),
        ("started of a million digits", changed(lambda r: r.update(started="2026-12-30T05:35:50." + "1" * 10**6 + "Z")),
         "started"),
        ("duration_s as text", changed(lambda r: r.update(duration_s="12")), "duration_s"),
        ("tests an object", changed(lambda r: r.update(tests={})), "tests"),
        ("test not an object", changed(lambda r: r.update(tests=["ListGrowth"])), "tests[0]"),
        ("verdict unknown", changed(lambda r: r["tests"][0].update(verdict="skipped")), "tests[0].verdict"),
        ("verdict a number", changed(lambda r: r["tests"][0].update(verdict=1)), "tests[0].verdict"),
        ("output missing", changed(lambda r: r["tests"][0].pop("output")), "tests[0].output"),
        ("count as text", changed(lambda r: r["tests"][0]["counts"].update(executed="197")),
         "tests[0].counts.executed"),
        ("line number as text", changed(lambda r: r["tests"][0].update(
            lines=[{"file": "a.cpp", "line": "3", "kind": "failure", "message": "m"}])), "tests[0].lines[0].line"),
        ("left file a number", changed(lambda r: r["tests"][0].update(left_files=[1])), "tests[0].left_files[0]"),
        ("exception without code", changed(lambda r: r["tests"][0].update(exception={"name": "X"})),
         "tests[0].exception.code"),
        ("empty test name", changed(lambda r: r["tests"][0].update(test="")), "tests[0].test"),
        ("NUL in a name", changed(lambda r: r["tests"][0].update(program="a\u0000b")), "tests[0].program"),
        ("test twice", changed(lambda r: r["tests"].append(copy.deepcopy(r["tests"][0]))), "tests[1]"),
    ]


def test_bad_reports(ctx):
    """Each bad report is answered 400 with the field at fault, and nothing is stored."""
    before = run_count(ctx.server)
    failures = []
    for case, body, path in bad_reports():
        status, answer = ctx.server.submit(body, ctx.token)
        if status != 400 or not answer["error"].startswith(path + ":"):
            failures.append(f"{case}: {status} {answer}")
    assert not failures, "\n".join(failures)
    assert run_count(ctx.server) == before


def test_tokens(ctx):
    """Missing, malformed, unknown and revoked tokens are refused; tokens are kept hashed."""
    before = run_count(ctx.server)
    for case, token in [("missing", None), ("empty", ""), ("unknown", "0" * 64), ("revoked", ctx.revoked)]:
        status, answer = ctx.server.submit(make_report(), token)
        assert status == 401, (case, status, answer)
    status, _ = ctx.server.request("POST", "/api/runs", json.dumps(make_report()),
                                   {"Authorization": "Basic " + ctx.token})
    assert status == 401
    assert run_count(ctx.server) == before
    listing = service.command(ctx.exe, ctx.db, "token", "list")
    lines = listing.stdout.splitlines()
    assert len(lines) == 2 and "\tactive" in lines[0] and "\trevoked " in lines[1], listing.stdout
    assert ctx.token not in listing.stdout
    for name in ("ci", "", "two\nlines", b"not \xff UTF-8"):
        assert service.command(ctx.exe, ctx.db, "token", "add", name).returncode == 1, f"token {name!r} added"
    assert service.command(ctx.exe, ctx.db, "token", "revoke", "nobody").returncode == 1
    stored = dict(service.query(ctx.db, "SELECT name, hash FROM tokens"))
    assert stored["ci"] == hashlib.sha256(ctx.token.encode()).hexdigest(), stored
    if ctx.kind == "sqlite":
        for path in (ctx.db, ctx.db + "-wal"):
            with open(path, "rb") as f:
                assert ctx.token.encode() not in f.read(), "the token is stored in the clear in " + path


def test_size_limit(ctx):
    """A body past the limit (64 MiB by default) is refused before it is read: 413."""
    with socket.create_connection(("127.0.0.1", ctx.server.port), timeout=30) as s:
        s.sendall(f"POST /api/runs HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {ctx.token}\r\n"
                  f"Content-Type: application/json\r\nContent-Length: {64 * 1024 * 1024 + 1}\r\n\r\n{{".encode())
        answer = read_answer(s)
    assert answer.startswith("HTTP/1.1 413 "), answer[:100]
    assert json.loads(answer.split("\r\n\r\n", 1)[1])["error"]


def test_size_setting(ctx):
    """The limit is a setting: past it a body is refused, sent whole or in chunks; below it taken."""
    limit = 100000
    small = service.Server(ctx.exe, ctx.db, "--max-body", str(limit))
    try:
        before = run_count(small)
        big = json.dumps(make_report(tests=[make_test(output="x" * (limit + 1000))])).encode()
        head = f"POST /api/runs HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {ctx.token}\r\n"
        chunked = b"".join(b"%x\r\n%s\r\n" % (len(big[i:i + 8192]), big[i:i + 8192])
                           for i in range(0, len(big), 8192)) + b"0\r\n\r\n"
        for case, request in [("whole", f"{head}Content-Length: {len(big)}\r\n\r\n".encode() + big),
                              ("chunked", f"{head}Transfer-Encoding: chunked\r\n\r\n".encode() + chunked)]:
            with socket.create_connection(("127.0.0.1", small.port), timeout=30) as s:
                s.sendall(request)
                answer = read_answer(s)
            assert answer.startswith("HTTP/1.1 413 "), (case, answer[:100])
        fits = make_report(tests=[make_test(output="x" * (limit // 2))])
        assert small.submit(fits, ctx.token)[0] == 201
        assert run_count(small) == before + 1
    finally:
        small.stop()


def test_text_stays_text(ctx):
    """SQL and HTML metacharacters in every text of a report, and in a submitter's name, are
    stored and shown as text, in elements and in attributes; a test's link is its path with
    each part percent-encoded."""
    program = "meta/tests" + ATTRIBUTE + " <b>p"
    name = NASTY_NAME + " ?#%41+ /x" + ATTRIBUTE
    submitter = "<i>lab</i>" + ATTRIBUTE
    token = service.add_token(ctx.exe, ctx.db, submitter)
    test = make_test(program=program, test=name, verdict="failed", exit_status=1,
                     exception={"code": "<b>0xc0000005</b>", "name": ATTRIBUTE}, left_files=["<i>left</i>" + ATTRIBUTE],
                     lines=[{"file": "<i>f</i>.cpp", "line": 1, "kind": "failure", "message": NASTY_MESSAGE}],
                     output=NASTY_MESSAGE + ATTRIBUTE)
    report = make_report(machine="<b>meta</b>" + ATTRIBUTE, platform="<em>plat</em>" + ATTRIBUTE,
                         os_version="<i>10</i>" + ATTRIBUTE, runner_version="<b>1</b>" + ATTRIBUTE, tests=[test])
    status, answer = ctx.server.submit(report, token)
    assert status == 201, answer
    run = answer["id"]
    assert ctx.server.get_json(f"/api/runs/{run}")["report"] == report

    status, html = ctx.server.request("GET", f"/runs/{run}")
    assert status == 200
    links = parse(html).xpath("//table[@class='tests']//a")
    assert [link.text_content() for link in links] == [name]
    test_path = links[0].get("href")
    parts = test_path.split("/")
    assert len(parts) == 4 and parts[:2] == ["", "tests"] and not set("?# \"<>") & set(test_path), test_path
    assert [unquote(part) for part in parts[2:]] == [program, name], test_path
    history = ctx.server.get_json("/api" + test_path)
    assert (history["program"], history["test"], [e["run"] for e in history["history"]]) == (program, name, [run])

    # page: the texts that it must show, each whole in one element
    shown = {
        "/": [report["platform"] + " " + report["os_version"], report["machine"], report["runner_version"]],
        f"/runs/{run}": [name, NASTY_MESSAGE, test["output"], "<i>left</i>" + ATTRIBUTE, program, submitter,
                         "Exception <b>0xc0000005</b> " + ATTRIBUTE],
        f"/matrix?program={quote(program)}": [program, name, report["machine"]],
        test_path: [report["machine"], report["platform"], report["os_version"]],
        f"/compare?a={ctx.first_run}&b={run}": [name, program, report["machine"]],
    }
    for path, needed in shown.items():
        status, html = ctx.server.request("GET", path)
        assert status == 200, (path, status)
        no_markup_from_reports(html)
        found = texts(html, "//td | //h1 | //h2 | //p | //pre | //li | //option | //th")
        missing = [text for text in needed if not any(text in t for t in found)]
        assert not missing, (path, missing)
    status, html = ctx.server.request("GET", f"/matrix?program={quote(program)}")
    assert parse(html).xpath("//option[@selected]/@value") == [program]


def test_answers(ctx):
    """Every answer, a page, a stylesheet, JSON or a refusal, has its type, nosniff and a policy
    that runs no script; bad ids and names are answered 400 or 404, never 500."""
    first = ctx.first_run
    # (path, status, type)
    answers = [
        ("/", 200, "text/html"), (f"/runs/{first}", 200, "text/html"), ("/style.css", 200, "text/css"),
        ("/matrix", 200, "text/html"), (f"/compare?a={first}&b={first}", 200, "text/html"),
        ("/api/runs", 200, "application/json"), (f"/api/runs/{first}", 200, "application/json"),
        ("/api/runs?limit=abc", 200, "application/json"), ("/api/runs?limit=99999999999999999999", 200, "application/json"),
        ("/nowhere", 404, "text/html"), ("/api/nowhere", 404, "application/json"),
        ("/runs/abc", 404, "text/html"), ("/runs/", 404, "text/html"), ("/runs/0", 404, "text/html"),
        ("/runs/-1", 404, "text/html"), ("/runs/99999999999999999999999", 404, "text/html"),
        ("/api/runs/123456789012345678", 404, "application/json"), ("/api/runs/abc", 404, "application/json"),
        ("/compare?a=&b=", 404, "text/html"), (f"/compare?a={first}&b=99999999999999999999", 404, "text/html"),
        ("/api/compare?a=x&b=y", 404, "application/json"),
        ("/tests/%FF/x", 404, "text/html"), ("/api/tests/x/%FF%FE", 404, "application/json"),
        ("/tests/a%00b/x", 404, "text/html"), ("/tests/program", 404, "text/html"),
        ("/api/tests/program/", 404, "application/json"), ("/tests/%74ests/x", 200, "text/html"),
        ("/matrix?program=%FF", 400, "text/html"), ("/api/matrix?platform=%C3", 400, "application/json"),
        ("/matrix?platform=a%00", 400, "text/html"),
    ]
    failures = []
    for path, status, kind in answers:
        got, headers, body = ctx.server.exchange("GET", path)
        policy = {d.split()[0]: d.split()[1:] for d in headers.get("Content-Security-Policy", "").split(";") if d.split()}
        problems = [
            f"status {got}" if got != status else "",
            f"type {headers.get('Content-Type')}" if not headers.get("Content-Type", "").startswith(kind) else "",
            "no nosniff" if headers.get("X-Content-Type-Options") != "nosniff" else "",
            f"scripts allowed: {policy}" if policy.get("script-src", policy.get("default-src")) != ["'none'"] else "",
            "no error message" if kind == "application/json" and status >= 400 and "error" not in json.loads(body) else "",
        ]
        if any(problems):
            failures.append(f"{path}: " + ", ".join(p for p in problems if p))
    got, headers, _ = ctx.server.exchange("POST", "/api/runs", json.dumps(make_report()))
    if got != 401 or headers.get("X-Content-Type-Options") != "nosniff":
        failures.append(f"POST without a token: {got}")
    assert not failures, "\n".join(failures)


def poison(db, kind, arm):
    """Makes the database refuse a result of the test named Poison (arm), or no longer (not arm)."""
    if kind == "sqlite":
        service.query(db, "CREATE TRIGGER poison BEFORE INSERT ON results WHEN NEW.test = 'Poison' "
                          "BEGIN SELECT RAISE(ABORT, 'poisoned'); END" if arm else "DROP TRIGGER poison")
    elif arm:
        service.query(db, "CREATE FUNCTION poison() RETURNS trigger LANGUAGE plpgsql AS "
                          "$$ BEGIN RAISE EXCEPTION 'poisoned'; END $$; "
                          "CREATE TRIGGER poison BEFORE INSERT ON results FOR EACH ROW "
                          "WHEN (NEW.test = 'Poison') EXECUTE FUNCTION poison()")
    else:
        service.query(db, "DROP TRIGGER poison ON results; DROP FUNCTION poison()")


def test_transaction(ctx):
    """A run whose storing fails past its first rows leaves nothing: not the run, not one
    result; the answer 500 tells nothing of the database."""
    runs = service.query(ctx.db, "SELECT COUNT(*) FROM runs")
    results = service.query(ctx.db, "SELECT COUNT(*) FROM results")
    # the run's row and two batches of results go in before the poisoned test
    tests = [make_test(program="tx_tests", test=f"T{i}") for i in range(120)] + [make_test(program="tx_tests",
                                                                                          test="Poison")]
    poison(ctx.db, ctx.kind, True)
    try:
        status, answer = ctx.server.submit(make_report(machine="half", tests=tests), ctx.token)
    finally:
        poison(ctx.db, ctx.kind, False)
    assert (status, answer) == (500, {"error": "internal error"}), (status, answer)
    assert service.query(ctx.db, "SELECT COUNT(*) FROM runs") == runs
    assert service.query(ctx.db, "SELECT COUNT(*) FROM results") == results
    assert ctx.server.submit(make_report(machine="half", tests=tests), ctx.token)[0] == 201


def test_database_uri_secret(ctx):
    """A PostgreSQL password in --db is never printed, whether the URI parses or not."""
    closed = service.free_port()
    for uri in ["postgresql://results:s3cret@[::1", "postgresql://results:s3%zzcret@127.0.0.1:1/x",
                f"postgresql://results:s3cret@127.0.0.1:{closed}/results",
                f"postgres://results@127.0.0.1:{closed}/results?password=s3cret"]:
        # (words, exit status): a database that cannot be opened, and options that cannot be read
        for words, status in [(["token", "list", "--db", uri], 1), (["serve", "--port", "0", "--db", uri], 1),
                              (["serve", "--db=" + uri], 2), (["serve", "--db"  + uri, "x"], 2),
                              (["serve", "--port", uri], 2)]:
            result = subprocess.run([ctx.exe, *words], capture_output=True, text=True, timeout=60)
            assert result.returncode == status and result.stderr, (uri, words, result)
            assert "s3" not in result.stdout + result.stderr, (uri, result.stderr)


def test_long_output(ctx):
    """A 100000-line output is stored whole."""
    output = "".join(f"line {i}: some output of the test\n" for i in range(100000))
    status, answer = ctx.server.submit(make_report(tests=[make_test(output=output)]), ctx.token)
    assert status == 201, answer
    stored = ctx.server.get_json(f"/api/runs/{answer['id']}")
    assert stored["report"]["tests"][0]["output"] == output
    status, html = ctx.server.request("GET", answer["url"])
    assert status == 200 and texts(html, "//pre")[0] == output


def test_order_and_history(ctx):
    """Runs are ordered by the service's time of submission, not by the machine's clock; a run
    links the machine's run before it; a test's page names the run where its verdict last changed."""
    ids = []
    for started, verdict in [("2099-01-01T00:00:00Z", "passed"), ("2001-01-01T00:00:00Z", "passed"),
                             ("2050-01-01T00:00:00Z", "crashed"), ("2000-01-01T00:00:00Z", "crashed")]:
        report = make_report(machine="clockless", started=started,
                             tests=[make_test(program="order_tests", test="Flip", verdict=verdict)])
        status, answer = ctx.server.submit(report, ctx.token)
        assert status == 201
        ids.append(answer["id"])
    latest = [run["id"] for run in ctx.server.get_json("/api/runs?limit=4")]
    assert latest == ids[::-1], (latest, ids)
    previous = [ctx.server.get_json(f"/api/runs/{run}")["run"]["previous_run"] for run in ids]
    assert previous == [None] + ids[:-1], previous
    status, html = ctx.server.request("GET", f"/runs/{ids[1]}")
    assert parse(html).xpath(f"//a[@href='/compare?a={ids[0]}&b={ids[1]}']"), "no link to compare"
    history = ctx.server.get_json("/api/tests/order_tests/Flip")
    assert [entry["run"] for entry in history["history"]] == ids
    machine = history["machines"][0]
    assert (machine["verdict"], machine["since_run"], machine["changed"], machine["latest_run"]) == \
        ("crashed", ids[2], True, ids[3]), machine
    status, html = ctx.server.request("GET", "/tests/order_tests/Flip")
    assert f"#{ids[2]}" in texts(html, "//table[@class='changes']//td")


def test_matrix(ctx):
    """The matrix takes the latest run of each machine, filtered by program and platform."""
    for machine, platform, verdict in [("win-a", "windows", "failed"), ("win-a", "windows", "passed"),
                                       ("van-a", "vantrel", "hung")]:
        tests = [make_test(program="matrix_tests", test="One", verdict=verdict),
                 make_test(program="other_tests", test="Two")]
        assert ctx.server.submit(make_report(machine=machine, platform=platform, tests=tests), ctx.token)[0] == 201
    data = ctx.server.get_json("/api/matrix?program=matrix_tests")
    machines = [m["machine"] for m in data["machines"]]
    assert [row["test"] for row in data["tests"]] == ["One"]
    verdicts = dict(zip(machines, data["tests"][0]["verdicts"]))
    assert verdicts["win-a"] == "passed" and verdicts["van-a"] == "hung", verdicts
    data = ctx.server.get_json("/api/matrix?platform=windows")
    assert {m["platform"] for m in data["machines"]} == {"windows"}
    status, html = ctx.server.request("GET", "/matrix?program=matrix_tests&platform=vantrel")
    tree = parse(html)
    assert [c.text_content() for c in tree.xpath("//table[@class='matrix']//td[contains(@class,'v-')]")] == ["hung"]


def test_compare(ctx):
    """The comparison of two runs is the suite's, with "fails only in B" first."""
    a_tests = [make_test(program="cmp_tests", test="Same"), make_test(program="cmp_tests", test="Regressed"),
               make_test(program="cmp_tests", test="Fixed", verdict="failed", exit_status=1,
                         lines=[{"file": "f.cpp", "line": 3, "kind": "failure", "message": "old fault"}])]
    b_tests = [make_test(program="cmp_tests", test="Same"),
               make_test(program="cmp_tests", test="Regressed", verdict="crashed", exit_status=3221225477,
                         exception={"code": "0xc0000005", "name": "EXCEPTION_ACCESS_VIOLATION"}, counts=None,
                         lines=[{"file": "r.cpp", "line": 9, "kind": "crash", "message": "new fault"}]),
               make_test(program="cmp_tests", test="Fixed")]
    ids = [ctx.server.submit(make_report(machine=m, platform=p, tests=t), ctx.token)[1]["id"]
           for m, p, t in [("ref", "windows", a_tests), ("van", "vantrel", b_tests)]]
    data = ctx.server.get_json(f"/api/compare?a={ids[0]}&b={ids[1]}")
    groups = {g["group"]: [t["test"] for t in g["tests"]] for g in data["groups"]}
    assert [g["group"] for g in data["groups"]][0] == "only_b"
    assert groups == {"only_b": ["Regressed"], "only_a": ["Fixed"], "both": [], "same": ["Same"]}, groups
    regressed = data["groups"][0]["tests"][0]
    assert regressed["b"]["verdict"] == "crashed" and regressed["only_in_b"][0]["message"] == "new fault"
    assert data["b_fails_more"] is True
    status, html = ctx.server.request("GET", f"/compare?a={ids[0]}&b={ids[1]}")
    assert status == 200
    headings = texts(html, "//h2")
    assert headings[0].startswith("fails only in B"), headings
    for missing in ("/compare?a=1", f"/compare?a={ids[0]}&b=999999", "/compare?a=x&b=1", "/api/compare"):
        assert ctx.server.request("GET", missing)[0] == 404, missing


def test_real_reports(ctx):
    """Reports of real runs, made by the native runner over the native harness programs, are
    stored as written and shown whole; their comparison is the suite's."""
    ids = []
    for body in (ctx.reference_run, ctx.vantrel_run):
        status, answer = ctx.server.submit(body, ctx.token)
        assert status == 201, answer
        ids.append(answer["id"])
        report = json.loads(body)
        assert ctx.server.get_json(answer["url"].replace("/runs/", "/api/runs/"))["report"] == report
        status, html = ctx.server.request("GET", answer["url"])
        no_markup_from_reports(html)
        cells = texts(html, "//table[@class='tests']//td[contains(@class,'v-')]")
        assert sorted(cells) == sorted(t["verdict"] for t in report["tests"]), cells
    verdicts = {t["verdict"] for t in json.loads(ctx.vantrel_run)["tests"]}
    assert verdicts == {"passed", "failed", "crashed", "hung", "broken"}, verdicts
    data = ctx.server.get_json(f"/api/compare?a={ids[0]}&b={ids[1]}")
    only_b = [t["test"] for t in data["groups"][0]["tests"]]
    assert "hangs" in only_b, only_b
    status, html = ctx.server.request("GET", f"/compare?a={ids[0]}&b={ids[1]}")
    assert status == 200
    no_markup_from_reports(html)


def test_runner_submit(ctx):
    """The runner's --submit against the service: a run is stored; a refused token keeps the
    report, says why, and the report goes in again with --report; the token is shown nowhere."""
    good, bad = os.path.join(ctx.folder, "good.token"), os.path.join(ctx.folder, "bad.token")
    for path, token in ((good, ctx.token), (bad, ctx.revoked)):
        with open(path, "w") as f:
            f.write(token + "\n")
        os.chmod(path, 0o600)
    result = ctx.runner.run("--submit", ctx.server.base, "--token-file", good)
    found = re.search(r"submitted: run (\d+), " + re.escape(ctx.server.base) + r"/runs/(\d+)", result.stdout)
    assert found and found.group(1) == found.group(2), result.stdout[-500:] + result.stderr
    stored = ctx.server.get_json(f"/api/runs/{found.group(1)}")
    assert stored["run"]["submitter"] == "ci" and stored["run"]["tests"] == len(stored["report"]["tests"]) > 0

    result = ctx.runner.run("--submit", ctx.server.base, "--token-file", bad)
    assert result.returncode != 0 and "401" in result.stderr and "unknown or revoked token" in result.stderr, \
        result.stderr
    again = re.search(r"--report (.+)$", result.stderr, re.M)
    assert again, result.stderr
    kept = os.path.join(ctx.folder, again.group(1).strip().strip("'\""))  # the runner's folder is ctx.folder
    assert os.path.exists(kept), kept
    for secret in (ctx.token, ctx.revoked):
        assert secret not in result.stdout + result.stderr and secret not in open(kept).read()
    before = run_count(ctx.server)
    result = subprocess.run([ctx.runner.runner, "--submit", ctx.server.base, "--token-file", good, "--report", kept],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0 and "submitted: run" in result.stdout, result.stderr
    assert run_count(ctx.server) == before + 1


def test_https(ctx):
    """With a certificate and key the service speaks HTTPS only."""
    cert, key = os.path.join(ctx.folder, "cert.pem"), os.path.join(ctx.folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    secure = service.Server(ctx.exe, ctx.db, "--tls-cert", cert, "--tls-key", key)
    try:
        assert secure.base.startswith("https://")
        connection = http.client.HTTPSConnection("127.0.0.1", secure.port, timeout=60,
                                                 context=ssl.create_default_context(cafile=cert))
        connection.request("POST", "/api/runs", json.dumps(make_report(machine="over-tls")),
                           {"Authorization": "Bearer " + ctx.token})
        response = connection.getresponse()
        assert response.status == 201, response.read()
        connection.close()
        try:
            status, _ = secure.request("GET", "/")
        except (OSError, http.client.HTTPException):
            status = None
        assert status is None, "plain HTTP answered on the HTTPS port"
    finally:
        secure.stop()
    bad = service.command(ctx.exe, ctx.db, "serve", "--tls-cert", cert)
    assert bad.returncode == 2 and "go together" in bad.stderr


def test_schema_version(ctx):
    """The schema carries its version; a database of a newer server is refused at start."""
    assert service.query(ctx.db, "SELECT version FROM schema_version") == [("1",)]
    service.query(ctx.db, "INSERT INTO schema_version (version) VALUES (2)")
    try:
        refused = service.command(ctx.exe, ctx.db, "token", "list")
        assert refused.returncode == 1 and "newer than this server's 1" in refused.stderr, refused.stderr
    finally:
        service.query(ctx.db, "DELETE FROM schema_version WHERE version = 2")
    assert service.command(ctx.exe, ctx.db, "token", "list").returncode == 0


def test_concurrency(ctx):
    """50 submissions at once while pages are read: all stored, each whole."""
    reports = [make_report(machine=f"busy-{i}", tests=[make_test(test=f"T{j}", output=f"run {i} test {j}\n" * 50)
                                                      for j in range(i + 1)]) for i in range(50)]
    stop = threading.Event()
    page_failures = []

    def read_pages():
        while not stop.is_set():
            for path in ("/", "/matrix", f"/runs/{ctx.first_run}", "/api/runs"):
                status, _ = ctx.server.request("GET", path)
                if status != 200:
                    page_failures.append((path, status))

    readers = [threading.Thread(target=read_pages) for _ in range(4)]
    for reader in readers:
        reader.start()
    try:
        with ThreadPoolExecutor(50) as pool:
            answers = list(pool.map(lambda r: ctx.server.submit(r, ctx.token), reports))
    finally:
        stop.set()
        for reader in readers:
            reader.join()
    assert [status for status, _ in answers] == [201] * 50, answers
    assert len({answer["id"] for _, answer in answers}) == 50
    for report, (_, answer) in zip(reports, answers):
        stored = ctx.server.get_json(f"/api/runs/{answer['id']}")
        assert stored["report"] == report and stored["run"]["tests"] == len(report["tests"])
    assert not page_failures, page_failures[:5]


def test_concurrent_starts(ctx):
    """Servers that start at once on a new database all start: one makes the schema, the
    others find it made."""
    for attempt in range(3):
        db = ctx.databases.fresh()
        with ThreadPoolExecutor(8) as pool:
            results = list(pool.map(lambda _: service.command(ctx.exe, db, "token", "list"), range(8)))
        assert all(r.returncode == 0 for r in results), [r.stderr for r in results if r.returncode][0]
        assert service.query(db, "SELECT version FROM schema_version") == [("1",)]


def test_restart_keeps_runs(ctx):
    """A second start on the same database migrates nothing and keeps every run."""
    before = ctx.server.get_json("/api/runs?limit=100000")
    assert ctx.server.stop() == 0
    ctx.server = service.Server(ctx.exe, ctx.db)
    assert ctx.server.get_json("/api/runs?limit=100000") == before


TESTS = [test_round_trip, test_bad_reports, test_tokens, test_size_limit, test_size_setting, test_text_stays_text,
         test_answers, test_transaction, test_database_uri_secret, test_long_output, test_order_and_history,
         test_matrix, test_compare, test_real_reports, test_runner_submit, test_https, test_schema_version,
         test_concurrent_starts, test_concurrency, test_restart_keeps_runs]


class Context:
    pass


def main():
    options = service.options(__doc__, 900)
    databases = service.Databases(options.database)
    ctx = Context()
    ctx.kind, ctx.exe, ctx.databases = options.database, options.server, databases
    failed = 0
    ctx.folder = tempfile.mkdtemp(prefix="results-runner-")
    try:
        ctx.runner = service.Runner(options.runner, options.program, ctx.folder)
        # a reference run without the test that hangs, and a Vantrel run of everything
        ctx.reference_run = ctx.runner.report("reference.json", "--platform", "windows",
                                              "--exclude", "runner_fixture_tests:hangs")
        ctx.vantrel_run = ctx.runner.report("vantrel.json", "--platform", "vantrel")
        ctx.db = databases.fresh()
        ctx.token = service.add_token(ctx.exe, ctx.db, "ci")
        ctx.revoked = service.add_token(ctx.exe, ctx.db, "gone")
        assert service.command(ctx.exe, ctx.db, "token", "revoke", "gone").returncode == 0
        ctx.server = service.Server(ctx.exe, ctx.db)
        status, answer = ctx.server.submit(make_report(machine="first"), ctx.token)
        assert status == 201, answer
        ctx.first_run = answer["id"]
        for test in TESTS:
            try:
                test(ctx)
                print(f"ok    {test.__name__}")
            except Exception:
                failed += 1
                print(f"FAIL  {test.__name__}: {test.__doc__.splitlines()[0]}")
                traceback.print_exc(file=sys.stdout)
        ctx.server.stop()
    finally:
        databases.close()
        shutil.rmtree(ctx.folder, ignore_errors=True)
    print(f"{options.database}: {len(TESTS) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
