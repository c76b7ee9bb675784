#!/usr/bin/env python3
"""Static checks of pathcch_tests:
  imports                  the path functions come from the path API set at load time: exactly the
                           22 of them from api-ms-win-core-path-l1-1-0.dll, none from elsewhere
  checks UNIT COUNT FLAGS  the unit, preprocessed by the given compiler, makes exactly COUNT checks
                           located in the shared body pathcch_compile.h, none elsewhere, and the
                           body has no loop, jump or early return, so a full pass runs each once
"""
import argparse
import re
import subprocess
import sys

from pe import Image, exact_imports, report

API_SET = "api-ms-win-core-path-l1-1-0.dll"
FUNCTIONS = {
    "PathAllocCanonicalize", "PathAllocCombine", "PathCchAddBackslash", "PathCchAddBackslashEx",
    "PathCchAddExtension", "PathCchAppend", "PathCchAppendEx", "PathCchCanonicalize", "PathCchCanonicalizeEx",
    "PathCchCombine", "PathCchCombineEx", "PathCchFindExtension", "PathCchIsRoot", "PathCchRemoveBackslash",
    "PathCchRemoveBackslashEx", "PathCchRemoveExtension", "PathCchRemoveFileSpec", "PathCchRenameExtension",
    "PathCchSkipRoot", "PathCchStripPrefix", "PathCchStripToRoot", "PathIsUNCEx",
}
BODY = "pathcch_compile.h"


def check_imports(options):
    return exact_imports(Image(options.objdump, options.exe), API_SET, FUNCTIONS)


def body_lines(text):
    """The preprocessed lines that come from the shared body, after its line markers."""
    lines, inside = [], False
    for line in text.splitlines():
        marker = re.match(r'^# \d+ "([^"]*)"', line)
        if marker:
            inside = re.split(r"[/\\]", marker.group(1))[-1] == BODY
        elif inside:
            lines.append(line)
    return "\n".join(lines)


def check_count(options):
    result = subprocess.run([options.compiler, "-E", *options.flags, options.unit], capture_output=True, text=True)
    if result.returncode:
        return [f"cannot preprocess {options.unit}: {result.stderr.strip()}"]
    files = re.findall(r'kelptest_set_location\s*\(\s*"((?:[^"\\]|\\.)*)"', result.stdout)
    bases = [re.split(r"[/\\]+", name)[-1] for name in files]
    problems = []
    elsewhere = sorted(set(base for base in bases if base != BODY))
    if elsewhere:
        problems.append(f"checks located outside {BODY}: {elsewhere}")
    count = bases.count(BODY)
    if count != options.count:
        problems.append(f"{count} checks in {BODY}, expected {options.count}")
    body = re.sub(r'L?"(?:[^"\\]|\\.)*"' "|" r"L?'(?:[^'\\]|\\.)*'", '""', body_lines(result.stdout))
    if not body:
        problems.append(f"{BODY} is not included")
    for word in ("for", "while", "goto", "return", "switch"):
        if re.search(rf"\b{word}\b", body):
            problems.append(f"{BODY} uses '{word}': a full pass may not run each check once")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="check", required=True)
    imports = sub.add_parser("imports")
    imports.add_argument("--objdump", required=True)
    imports.add_argument("--exe", required=True)
    count = sub.add_parser("checks")
    count.add_argument("--compiler", required=True)
    count.add_argument("unit")
    count.add_argument("count", type=int)
    count.add_argument("flags", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    if options.check == "imports":
        problems, subject = check_imports(options), options.exe
    else:
        problems, subject = check_count(options), options.unit
    return report(subject, options.check, problems)


if __name__ == "__main__":
    sys.exit(main())
