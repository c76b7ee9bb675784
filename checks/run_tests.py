#!/usr/bin/env python3
"""Runs the ctest suites of the given build trees and ends with one pass/fail line.

The cross tree holds the static checks of the built executables (and the platform runs when
an emulator or a Windows host can execute them); the native tree holds the native tests.
"""
import argparse
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree


def run_tree(tree, jobs):
    report = os.path.join(tree, "ctest-report.xml")
    if os.path.exists(report):
        os.remove(report)
    subprocess.run(["ctest", "--test-dir", tree, "--output-on-failure", "-j", str(jobs), "--output-junit",
                    os.path.abspath(report)])
    if not os.path.exists(report):
        return 0, 1, ["no test report from " + tree]
    passed, failed, names = 0, 0, []
    for case in ElementTree.parse(report).getroot().iter("testcase"):
        if case.get("status") == "run":
            passed += 1
        else:
            failed += 1
            names.append(case.get("name"))
    return passed, failed, names


def platform_runs(tree):
    listing = subprocess.run(["ctest", "--test-dir", tree, "-N", "-L", "platform"], capture_output=True, text=True)
    return any(line.strip().startswith("Test") and "#" in line for line in listing.stdout.splitlines())


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("trees", nargs="+")
    options = parser.parse_args()

    passed = failed = 0
    failures = []
    for tree in options.trees:
        p, f, names = run_tree(tree, options.jobs)
        passed, failed = passed + p, failed + f
        failures += names
    print()
    if not platform_runs(options.trees[0]):
        print("platform runs left out: the programs cannot execute here (no Windows host, and no emulator "
              "given with CMAKE_ARGS=-DCMAKE_CROSSCOMPILING_EMULATOR=...)")
    for name in failures:
        print("FAILED: " + name)
    print(f"total: {passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
