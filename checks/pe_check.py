#!/usr/bin/env python3
"""Static checks of a built executable:
  imports          every imported DLL is a system DLL
  subsystem KIND   the subsystem is console or windows
  stdio            formatted output is the platform's own (no printf emulation linked in)
  registry TEST..  the test registry holds exactly these tests, sorted, between its sentinel and
                   its null end entry, without gaps
"""
import re
import sys

from pe import run_check

SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll",
    "shlwapi.dll", "comctl32.dll", "comdlg32.dll", "msvcrt.dll", "ntdll.dll", "psapi.dll", "version.dll",
    "winmm.dll", "dbghelp.dll", "imagehlp.dll", "sfc_os.dll", "sfc.dll", "secur32.dll", "crypt32.dll",
    "ncrypt.dll", "bcrypt.dll", "userenv.dll", "netapi32.dll", "uxtheme.dll", "shcore.dll", "rpcrt4.dll",
    "explorerframe.dll", "winspool.drv", "ws2_32.dll", "propsys.dll", "winhttp.dll",
}


def is_system_dll(name):
    name = name.lower()
    return name in SYSTEM_DLLS or re.fullmatch(r"(api|ext)-ms-win-[a-z0-9-]+\.dll", name) is not None


def check_imports(image, _):
    dlls = image.imported_dlls()
    if not dlls:
        return ["no import table found"]
    return [f"imports {dll}, which is not a system DLL" for dll in dlls if not is_system_dll(dll)]


def check_subsystem(image, args):
    want = {"console": "Windows CUI", "windows": "Windows GUI"}[args[0]]
    got = image.subsystem()
    return [] if got == want else [f"subsystem is {got}, expected {want}"]


def check_stdio(image, _):
    # the emulation's entry points (narrow and wide: __mingw_vsnprintf, __mingw_vfwprintf, ...) and
    # its two formatting engines
    symbols = image.symbols()
    if "__tmainCRTStartup" not in symbols:  # the start-up code's own symbol: the table is there
        return ["no symbol table (stripped?): cannot tell which printf is linked"]
    found = sorted(s for s in symbols if re.fullmatch(r"__mingw_\w*printf|__mingw_w?pformat", s))
    return [f"links the toolchain's printf emulation ({', '.join(found)})"] if found else []


def check_registry(image, tests):
    if ".test" not in image.sections:
        return ["no .test section"]
    words = image.pointers(".test")
    if len(words) % 2:
        return ["registry size is not a whole number of entries"]
    entries = [(words[i], words[i + 1]) for i in range(0, len(words), 2)]
    problems = []
    if len(entries) < 2:
        return ["registry lacks its sentinel or end entry"]
    name, func = entries[0]
    if image.read_string(name) != "" or func:
        problems.append("first entry is not the sentinel (empty name, no function)")
    if entries[-1] != (0, 0):
        problems.append("last entry is not the null end entry")
    names = []
    for name, func in entries[1:-1]:
        text = image.read_string(name) if name else None
        if text is None or not func:
            problems.append(f"entry {len(names) + 1} has no name or no function (a gap in the registry?)")
        names.append(text)
    if names != list(tests):
        problems.append(f"registry holds {names}, expected {list(tests)}")
    if [n.encode() for n in names if n] != sorted(n.encode() for n in names if n):
        problems.append("registry is not sorted in byte order")
    return problems


CHECKS = {"imports": check_imports, "subsystem": check_subsystem, "stdio": check_stdio, "registry": check_registry}


if __name__ == "__main__":
    sys.exit(run_check(__doc__, CHECKS))
