"""Reading built PE executables with the toolchain's objdump: headers, sections, imports,
symbols and the bytes at a virtual address."""
import argparse
import re
import struct
import subprocess


class Image:
    def __init__(self, objdump, path):
        self.objdump, self.path = objdump, path
        self.private = self._run("-p")
        self.sections = self._sections()
        with open(path, "rb") as f:
            self.data = f.read()

    def _run(self, *args):
        return subprocess.run([self.objdump, *args, self.path], capture_output=True, text=True, check=True).stdout

    def _sections(self):
        sections = {}
        for match in re.finditer(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)",
                                 self._run("-h"), re.M):
            name, size, vma, offset = match.groups()
            sections[name] = (int(vma, 16), int(size, 16), int(offset, 16))
        return sections

    def magic(self):
        """The optional header's magic in hex and its name, such as ("020b", "PE32+"); None for
        what is not there."""
        match = re.search(r"^Magic\s+([0-9a-f]+)(?:\s+\((.*)\))?", self.private, re.M)
        return (match.group(1).lower(), match.group(2)) if match else (None, None)

    def file_format(self):
        match = re.search(r"file format (\S+)", self.private)
        return match.group(1) if match else None

    def architecture(self):
        """The architecture of objdump's file header, such as "i386:x86-64"."""
        match = re.search(r"^architecture: ([^,\s]+)", self._run("-f"), re.M)
        return match.group(1) if match else None

    def subsystem(self):
        match = re.search(r"^Subsystem\s+[0-9a-f]+\s+\((.*)\)", self.private, re.M)
        return match.group(1) if match else None

    def imported_dlls(self):
        """The DLLs of the ordinary import table (not the delay-import table)."""
        part = self.private.split("The Import Tables", 1)[-1] if "The Import Tables" in self.private else ""
        part = re.split(r"^The Delay Import Tables|^The Export Tables|^The Function Table", part, flags=re.M)[0]
        return re.findall(r"^\s*DLL Name: (\S+)", part, re.M)

    def delay_imported_dlls(self):
        """The DLLs of the delay-import table."""
        if "The Delay Import Tables" not in self.private:
            return []
        part = self.private.split("The Delay Import Tables", 1)[1]
        return re.findall(r"^\s*DLL Name: (\S+)", part, re.M)

    def imports_of(self, dll):
        """Names (or "ordinal N") imported from one DLL of the ordinary import table."""
        part = self.private.split("The Import Tables", 1)[-1]
        names, current = [], None
        for line in part.splitlines():
            match = re.match(r"^\s*DLL Name: (\S+)", line)
            if match:
                current = match.group(1).lower()
                continue
            if current == dll.lower():
                # an import by ordinal shows the ordinal in hex and no name
                ordinal = re.match(r"^\s+[0-9a-f]+\s+([0-9a-f]+)\s+<none>$", line)
                entry = re.match(r"^\s+[0-9a-f]+\s+(?:<none>|[0-9a-f]+)\s+(\S+)$", line)
                if ordinal:
                    names.append(f"ordinal {int(ordinal.group(1), 16)}")
                elif entry:
                    names.append(entry.group(1))
        return names

    def symbols(self):
        return set(re.findall(r"\s(\S+)$", self._run("-t"), re.M))

    def symbol_values(self):
        """Every symbol of the table with its section number and value: {name: (section, value)}."""
        return {name: (int(section), int(value, 16)) for section, value, name in
                re.findall(r"\(sec\s+(-?\d+)\).*\s0x([0-9a-f]+)\s+(\S+)$", self._run("-t"), re.M)}

    def read(self, address, size):
        for vma, length, offset in self.sections.values():
            if vma <= address and address + size <= vma + length:
                start = offset + address - vma
                return self.data[start:start + size]
        return None

    def read_string(self, address, limit=256):
        raw = self.read(address, 1)
        if raw is None:
            return None
        out = bytearray()
        while len(out) < limit:
            byte = self.read(address + len(out), 1)
            if not byte or byte == b"\0":
                break
            out += byte
        return out.decode("latin-1")

    def section_bytes(self, name):
        vma, size, offset = self.sections[name]
        return self.data[offset:offset + size]

    def pointers(self, name):
        raw = self.section_bytes(name)
        return list(struct.unpack("<%dQ" % (len(raw) // 8), raw[:len(raw) // 8 * 8]))


ENTRY_PREFIX = "kelptest_testentry_"


def test_entries(image):
    """The symbols of the test registry's entries: {test: (section, value)}."""
    return {name[len(ENTRY_PREFIX):]: where for name, where in image.symbol_values().items()
            if name.startswith(ENTRY_PREFIX)}


def exact_imports(image, dll, functions, ordinals_apart=False):
    """The problems of an image that must import exactly these functions from dll (a lower-case
    name), each once, and none of them from another DLL. With ordinals_apart, what is imported
    from dll by ordinal is named as such, not as unexpected."""
    dlls = [name.lower() for name in image.imported_dlls()]
    if dll not in dlls:
        return [f"does not import {dll}"]
    problems = []
    names = image.imports_of(dll)
    if ordinals_apart:
        ordinals = sorted(entry for entry in names if entry.startswith("ordinal "))
        names = [entry for entry in names if not entry.startswith("ordinal ")]
        if ordinals:
            problems.append(f"imports from {dll} by ordinal: {', '.join(ordinals)}")
    if len(names) != len(set(names)):
        problems.append(f"imports a function of {dll} twice")
    if set(names) != functions:
        missing, extra = sorted(functions - set(names)), sorted(set(names) - functions)
        problems.append(f"imports from {dll}: missing {missing}, unexpected {extra}")
    for other in dlls:
        if other != dll:
            stray = sorted(functions & set(image.imports_of(other)))
            if stray:
                problems.append(f"imports {stray} from {other}")
    return problems


def looked_up_imports(image, functions):
    """The problems of an image that imports some of these functions, which it must look up at
    run time: one per DLL that has them in the ordinary import table."""
    problems = []
    for dll in image.imported_dlls():
        linked = sorted(functions & set(image.imports_of(dll)))
        if linked:
            problems.append(f"imports {linked} from {dll}, which must be looked up at run time")
    return problems


def report(subject, what, problems):
    """Prints each problem, or one line saying the check passed; gives the exit status."""
    for problem in problems:
        print(f"{subject}: {problem}")
    if not problems:
        print(f"{subject}: {what} check passed")
    return 1 if problems else 0


def run_check(doc, checks):
    """The command line of a check script: --objdump, --exe, one of the checks by name and its
    arguments; each check takes the image and those arguments and gives its problems."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("check", choices=sorted(checks))
    parser.add_argument("args", nargs="*")
    options = parser.parse_args()
    return report(options.exe, options.check, checks[options.check](Image(options.objdump, options.exe), options.args))


def run_image_check(doc, what, check):
    """The command line of a script with a single check: --objdump and --exe; the check takes the
    image and gives its problems, reported as the check what."""
    parser = argparse.ArgumentParser(description=doc)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--exe", required=True)
    options = parser.parse_args()
    return report(options.exe, what, check(Image(options.objdump, options.exe)))
