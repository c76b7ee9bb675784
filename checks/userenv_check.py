#!/usr/bin/env python3
"""Static checks of userenv_tests:
  pe32plus        the image is a 64-bit one (PE32+)
  lookups         the functions that the tests look up at run time are not imported: CreateProfile,
                  CreateUserProfileW (by name, or as ordinal 110 of userenv.dll) and
                  DeriveAppContainerSidFromAppContainerName
  entries TEST..  the symbols kelptest_testentry_<TEST> lie in one section in exactly this order
"""
import sys

from pe import run_check, test_entries

LOOKED_UP = {"CreateProfile", "CreateUserProfileW", "DeriveAppContainerSidFromAppContainerName"}
LOOKED_UP_ORDINALS = {("userenv.dll", "ordinal 110")}


def check_pe32plus(image, _):
    got = image.magic()[1] or "no optional header"
    return [] if got == "PE32+" else [f"the image is {got}, expected PE32+"]


def check_lookups(image, _):
    problems = []
    for dll in sorted({dll.lower() for dll in image.imported_dlls()}):
        imported = set(image.imports_of(dll))
        for name in sorted(imported & LOOKED_UP):
            problems.append(f"imports {name} from {dll}, which it must look up at run time")
        for ordinal_dll, ordinal in sorted(LOOKED_UP_ORDINALS):
            if dll == ordinal_dll and ordinal in imported:
                problems.append(f"imports {ordinal} of {dll}, which it must look up at run time")
    return problems


def check_entries(image, tests):
    found = test_entries(image)
    problems = [f"no symbol kelptest_testentry_{name}" for name in tests if name not in found]
    extra = sorted(set(found) - set(tests))
    if extra:
        problems.append(f"entries of other tests: {extra}")
    if problems:
        return problems
    if len({found[name][0] for name in tests}) != 1:
        problems.append("the entries lie in more than one section")
    in_order = sorted(tests, key=lambda name: found[name])
    if in_order != list(tests):
        problems.append(f"the entries lie in the order {in_order}, expected {list(tests)}")
    return problems


CHECKS = {"pe32plus": check_pe32plus, "lookups": check_lookups, "entries": check_entries}


if __name__ == "__main__":
    sys.exit(run_check(__doc__, CHECKS))
