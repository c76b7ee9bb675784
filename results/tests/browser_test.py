#!/usr/bin/env python3
"""The pages in a real browser: headless Chromium loads the front page, a run, the matrix and
a comparison from a server of our own; the test reads the DOM that Chromium rendered and
takes a screenshot of each page, which must not be blank."""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import zlib

import lxml.html

import service
from service import make_report, make_test


def chromium(profile, *arguments):
    command = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    # Its helper processes share its process group, which is ended with it whatever happens;
    # its temporary files and its home go into the profile, which the test removes.
    home = os.path.join(profile, "home")
    os.makedirs(home, exist_ok=True)
    browser = subprocess.Popen(command + list(arguments), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True, env=dict(os.environ, HOME=home, TMPDIR=home))
    try:
        out, err = browser.communicate(timeout=120)
    finally:
        try:
            os.killpg(browser.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        browser.wait()
    assert browser.returncode == 0, err.decode(errors="replace")[-2000:]
    return out


def png_pixels(path):
    """The pixels of an 8-bit RGB or RGBA PNG without interlacing, as rows of bytes."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, chunks, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and not interlace, header
    size = 3 if colour == 2 else 4
    raw, stride, rows, previous = zlib.decompress(chunks), width * size, [], bytearray(width * size)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - size] if x >= size else 0
            up, corner = previous[x], previous[x - size] if x >= size else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return size, rows


def colours(path):
    size, rows = png_pixels(path)
    return {row[x:x + 3] for row in rows for x in range(0, len(row), size)}


# The suite's colour of a verdict, as the stylesheet gives it.
PASSED, FAILED = bytes.fromhex("e3f6e3"), bytes.fromhex("fbe3e3")


def main():
    options = service.options(__doc__, 600)
    databases = service.Databases(options.database)
    profile = tempfile.mkdtemp(prefix="results-chromium-")
    server = None
    try:
        db = databases.fresh()
        token = service.add_token(options.server, db, "ci")
        server = service.Server(options.server, db)
        reference = [make_test(test=f"Case{i}") for i in range(6)]
        vantrel = [make_test(test=f"Case{i}") for i in range(4)] + [
            make_test(test="Case4", verdict="failed", exit_status=1,
                      lines=[{"file": "c.cpp", "line": 4, "kind": "failure", "message": "<em>got 3</em>"}]),
            make_test(test="Case5", verdict="hung", counts=None)]
        a = server.submit(make_report(machine="ref-1", platform="windows", tests=reference), token)[1]["id"]
        b = server.submit(make_report(machine="van-1", platform="vantrel", tests=vantrel), token)[1]["id"]

        # page: (path, XPath of the rows that must be there, how many, colours the screenshot must have)
        pages = [("/", "//table[@class='runs']//tr[td]", 2, [FAILED]),
                 (f"/runs/{b}", "//table[@class='tests']//tr[td[contains(@class,'v-')]]", 6, [PASSED, FAILED]),
                 ("/matrix", "//table[@class='matrix']//tr[td]", 6, [PASSED, FAILED]),
                 (f"/compare?a={a}&b={b}", "//div[@class='suite-compare']//table[contains(@class,'only_b')]//tr[td]",
                  2, [FAILED])]
        failed = 0
        for path, rows, count, needed in pages:
            url = server.base + path
            dom = lxml.html.fromstring(chromium(profile, "--dump-dom", url))
            found = dom.xpath(rows)
            verdicts = [c.text_content() for c in dom.xpath("//td[contains(@class,'v-')]")]
            shot = os.path.join(profile, "shot.png")
            chromium(profile, "--screenshot=" + shot, "--window-size=1280,900", "--hide-scrollbars", url)
            seen = colours(shot)
            problems = []
            if len(found) != count:
                problems.append(f"{len(found)} rows, not {count}")
            if not verdicts:
                problems.append("no verdict cells")
            if dom.xpath("//em"):
                problems.append("a message's markup was rendered")
            if len(seen) < 2:
                problems.append("the screenshot is blank")
            problems += [f"no pixel of colour {c.hex()}" for c in needed if c not in seen]
            print(("ok    " if not problems else "FAIL  ") + path + (": " + "; ".join(problems) if problems else
                                                                   f" ({len(found)} rows, {len(seen)} colours)"))
            failed += bool(problems)
        print(f"{options.database}: {len(pages) - failed} passed, {failed} failed")
        return 1 if failed else 0
    finally:
        if server:
            server.stop()
        databases.close()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
