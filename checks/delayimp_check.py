#!/usr/bin/env python3
"""Static check of a delay-load test program (delayimp_<variant>_tests.exe):
  - its delay-import descriptors, found through the glue's descriptor symbols, name exactly the
    DLLs and functions of its variant (shlwapi.dll by ordinal 1; no dbghelp.dll and no
    SfcIsKeyProtected without hooks), with attributes 1, no bound or unload table, time stamp 0,
    every import slot holding a thunk address, the slots of imports by name where the program's
    __imp_ symbols say, and the slots and module handles writable;
  - none of those DLLs is in the ordinary import table, and the image's delay-import directory
    entry is empty (the glue does not fill it in);
  - __delayLoadHelper2 comes from our helper's object (the link map says which object defined
    it, at the address the executable's symbol table gives);
  - the hook variables come from the program's own object with DliHook and DliFailHook as their
    initial values (globalhook), or from the helper library's null definitions (the others).
The descriptors are printed, one DLL a line.
"""
import argparse
import re
import struct
import sys

from pe import Image, report

COMMON = {
    "winmm.dll": ["midiOutClose", "mixerClose", "mmGetCurrentTask"],
    "version.dll": ["GetFileVersionInfoA", "GetFileVersionInfoW"],
    "shlwapi.dll": ["ordinal 1"],
    "imagehlp.dll": ["MapAndLoad"],
}
EXPECTED = {
    "runtimehook": {**COMMON, "dbghelp.dll": ["SymGetOptions"],
                    "sfc_os.dll": ["SfcGetNextProtectedFile", "SfcIsKeyProtected"]},
    "nohook": {**COMMON, "sfc_os.dll": ["SfcGetNextProtectedFile"]},
}
EXPECTED["globalhook"] = EXPECTED["runtimehook"]

HELPER_OBJECT = "(delayload_windows.c.obj)"
PROGRAM_OBJECT = "(delayimp.c.obj)"
HOOK_OBJECTS = {"__pfnDliNotifyHook2": "libkelp_delayimp_hooks.a(delayload_notify_hook.c.obj)",
                "__pfnDliFailureHook2": "libkelp_delayimp_hooks.a(delayload_failure_hook.c.obj)"}
HOOK_FUNCTIONS = {"__pfnDliNotifyHook2": "DliHook", "__pfnDliFailureHook2": "DliFailHook"}


class Program:
    def __init__(self, objdump, path):
        self.image = Image(objdump, path)
        match = re.search(r"^ImageBase\s+([0-9a-f]+)", self.image.private, re.M)
        self.base = int(match.group(1), 16)
        self.section_names = list(self.image.sections)
        self.headers = self.image._run("-h")
        # name -> (section name, virtual address); section numbers count from 1
        self.symbols = {}
        for match in re.finditer(r"\(sec\s+(-?\d+)\).*\(nx \d+\) 0x([0-9a-f]+) (\S+)$",
                                 self.image._run("-t"), re.M):
            number, value, name = int(match.group(1)), int(match.group(2), 16), match.group(3)
            if 1 <= number <= len(self.section_names):
                section = self.section_names[number - 1]
                self.symbols.setdefault(name, (section, self.image.sections[section][0] + value))

    def section_of(self, address):
        for name, (vma, size, _) in self.image.sections.items():
            if vma <= address < vma + size:
                return name
        return None

    def writable(self, address):
        """Whether the section holding the address is writable (objdump marks the others READONLY)."""
        name = self.section_of(address)
        match = re.search(r"^\s*\d+\s+" + re.escape(name or "?") + r"\s.*\n\s+(.*)$", self.headers, re.M)
        return bool(match) and "READONLY" not in match.group(1)

    def quad(self, address):
        if self.section_of(address) == ".bss":
            return 0
        raw = self.image.read(address, 8)
        return struct.unpack("<Q", raw)[0] if raw else None


def check_descriptors(program, variant, problems):
    found = {}
    descriptors = sorted(name for name in program.symbols if name.startswith("__DELAY_IMPORT_DESCRIPTOR_"))
    if not descriptors:
        problems.append("no delay-import descriptor symbols found")
    for symbol in descriptors:
        raw = program.image.read(program.symbols[symbol][1], 32)
        if raw is None:
            problems.append(f"{symbol}: not in the image")
            continue
        attrs, name_rva, hmod_rva, iat_rva, int_rva, bound, unload, stamp = struct.unpack("<8I", raw)
        dll = program.image.read_string(program.base + name_rva)
        if attrs != 1 or bound or unload or stamp:
            problems.append(f"{dll}: attributes {attrs}, bound {bound:#x}, unload {unload:#x}, time stamp {stamp}")
        if program.quad(program.base + hmod_rva) != 0 or not program.writable(program.base + hmod_rva):
            problems.append(f"{dll}: the module-handle slot is not a writable null")
        functions = []
        for index in range(64):
            entry = program.quad(program.base + int_rva + 8 * index)
            if not entry:
                break
            if entry >> 63:
                functions.append(f"ordinal {entry & 0xffff}")
            else:
                functions.append(program.image.read_string(program.base + (entry & 0xffffffff) + 2))
            slot = program.base + iat_rva + 8 * index
            named_slot = program.symbols.get("__imp_" + functions[-1])
            if not entry >> 63 and (not named_slot or named_slot[1] != slot):
                problems.append(f"{dll}!{functions[-1]}: __imp_{functions[-1]} is not the function's import slot")
            thunk = program.quad(slot)
            if program.section_of(thunk or 0) != ".text" or not program.writable(slot):
                problems.append(f"{dll}!{functions[-1]}: the import slot is not writable or holds no thunk ({thunk})")
        print(f"delay import: {dll}: {', '.join(functions)}")
        found[dll] = sorted(functions)
    expected = {dll: sorted(functions) for dll, functions in EXPECTED[variant].items()}
    if found != expected:
        problems.append(f"delay imports are {found}, expected {expected}")
    ordinary = {dll.lower() for dll in program.image.imported_dlls()}
    for dll in sorted(ordinary & set(expected)):
        problems.append(f"{dll} is in the ordinary import table as well")
    entry = re.search(r"^Entry d ([0-9a-f]+) ([0-9a-f]+) Delay Import Directory", program.image.private, re.M)
    if not entry or int(entry.group(2), 16):
        problems.append("the delay-import directory entry is not empty: the program's skip would be a trace")


def map_definitions(path):
    """symbol -> (address, defining input file) from the memory-map part of an ld map file."""
    definitions, current = {}, None
    with open(path, encoding="latin-1") as f:
        lines = f.read().split("Linker script and memory map", 1)[-1].splitlines()
    for line in lines:
        section = re.match(r"^ \S+\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+(\S.*)$", line) or \
            re.match(r"^\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+(\S.*)$", line)
        if section:
            current = section.group(1)
            continue
        symbol = re.match(r"^\s+0x([0-9a-f]+)\s+(\S+)$", line)
        if symbol and current:
            definitions.setdefault(symbol.group(2), (int(symbol.group(1), 16), current))
        elif re.match(r"^ ?\S", line):
            current = None
    return definitions


def check_origin(program, definitions, symbol, origin, problems):
    if symbol not in definitions:
        problems.append(f"{symbol}: not in the link map")
        return False
    address, source = definitions[symbol]
    if not source.endswith(origin):
        problems.append(f"{symbol} comes from {source}, expected {origin}")
    if program.symbols.get(symbol, (None, None))[1] != address:
        problems.append(f"{symbol}: the link map and the executable disagree on its address (stale map?)")
    print(f"{symbol}: defined by {source}")
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--map", required=True)
    parser.add_argument("--variant", required=True, choices=sorted(EXPECTED))
    options = parser.parse_args()

    program = Program(options.objdump, options.exe)
    definitions = map_definitions(options.map)
    problems = []
    check_descriptors(program, options.variant, problems)
    check_origin(program, definitions, "__delayLoadHelper2", HELPER_OBJECT, problems)
    for variable, function in HOOK_FUNCTIONS.items():
        own = options.variant == "globalhook"
        if not check_origin(program, definitions, variable, PROGRAM_OBJECT if own else HOOK_OBJECTS[variable], problems):
            continue
        value = program.quad(program.symbols[variable][1]) if variable in program.symbols else None
        want = program.symbols.get(function, (None, None))[1] if own else 0
        if want is None or value != want:
            problems.append(f"{variable} starts as {value}, expected {function if own else 'null'} ({want})")

    return report(options.exe, "delayimp", problems)


if __name__ == "__main__":
    sys.exit(main())
