#!/usr/bin/env python3
"""`make package` made by CPack into a folder of its own: the ZIP holds, under one top folder,
every program of the build's bin folder, the suite runner and the text for the test machine."""
import argparse
import os
import subprocess
import sys
import tempfile
import zipfile


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    options = parser.parse_args()
    problems = []
    with tempfile.TemporaryDirectory() as out:
        result = subprocess.run(["cpack", "--config", os.path.join(options.build, "CPackConfig.cmake"), "-B", out],
                                capture_output=True, text=True, cwd=options.build)
        name = f"vantrel-suite-{options.version}"
        path = os.path.join(out, name + ".zip")
        if result.returncode or not os.path.exists(path):
            print(result.stdout + result.stderr)
            print(f"no {name}.zip")
            return 1
        entries = set(zipfile.ZipFile(path).namelist())
        programs = {f for f in os.listdir(os.path.join(options.build, "bin")) if f.endswith(".exe")}
        for wanted in sorted(programs | {"suite_runner.exe", "TEST-MACHINE.txt"}):
            if f"{name}/{wanted}" not in entries:
                problems.append(f"{wanted} is not in the package")
        for entry in sorted(entries):
            if not entry.startswith(name + "/"):
                problems.append(f"{entry} is outside the top folder")
    for p in problems:
        print(p)
    print(f"package: {len(entries)} entries, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
