#!/usr/bin/env python3
"""Reads the resources of a built tool back from its .rsrc section and compares them with what
the tool must carry:
  keyrelay      menu 101, accelerator table 101, icon group 100 and the string table
  justifydemo   dialog 100, the manifest, icon group 100 (eight images) and the version block
Every problem is one line; the exit status is 1 when there is any."""
import argparse
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

from pe import Image, report

RT_ICON, RT_MENU, RT_DIALOG, RT_STRING, RT_ACCELERATOR = 3, 4, 5, 6, 9
RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 14, 16, 24


class Resources:
    """The resource tree of an image: {(type, name): data of its first language}."""

    def __init__(self, image):
        base = int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)", image.private, re.M).group(1), 16)
        if ".rsrc" not in image.sections:
            raise ValueError("no .rsrc section")
        vma, _, _ = image.sections[".rsrc"]
        self.raw = image.section_bytes(".rsrc")
        self.image, self.base, self.rva = image, base, vma - base
        self.items = {}
        for type_id, type_entry in self._directory(0):
            for name, name_entry in self._directory(type_entry):
                languages = self._directory(name_entry)
                if languages:
                    rva, size = struct.unpack_from("<II", self.raw, languages[0][1])
                    self.items[(type_id, name)] = image.read(base + rva, size)

    def _directory(self, offset):
        named, numbered = struct.unpack_from("<HH", self.raw, offset + 12)
        entries = []
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", self.raw, offset + 16 + 8 * i)
            if name & 0x80000000:
                at = name & 0x7FFFFFFF
                (length,) = struct.unpack_from("<H", self.raw, at)
                name = self.raw[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            entries.append((name, target & 0x7FFFFFFF))
        return entries

    def get(self, type_id, name):
        return self.items.get((type_id, name))


def wide_string(data, offset):
    """A NUL-terminated UTF-16 string and the offset after it."""
    end = offset
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def name_or_ordinal(data, offset):
    (first,) = struct.unpack_from("<H", data, offset)
    if first == 0:
        return None, offset + 2
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, offset + 2)[0], offset + 4
    return wide_string(data, offset)


def align4(offset):
    return (offset + 3) & ~3


# ---- keyrelay ---------------------------------------------------------------------------------

KEYRELAY_MENU = [
    ("Zero (&0)", [(200, "<IDS_EDITSHOWHIDE>"), (201, "<IDS_ACCELXLAT>"), (202, "&Clear Log"), (203, "&Quit")]),
] + [(popup, [(220 + i, item)]) for i, (popup, item) in enumerate([
    ("One (&1)", "Alpha"), ("Two (&2)", "Bravo"), ("Three (&3)", "Charlie"), ("Four (&4)", "Delta"),
    ("Five (&5)", "Echo"), ("Six (&6)", "Foxtrot"), ("Seven (&7)", "Golf"), ("Eight (&8)", "Hotel"),
    ("Nine (&9)", "India"), ("Ten (&A)", "Juliet"), ("Eleven (&B)", "Kilo"), ("Twelve (&C)", "Lima"),
    ("Thirteen (&D)", "Mike"), ("Fourteen (&E)", "November"), ("Fifteen (&F)", "Oscar"),
    ("Plus (&+)", "Papa"), ("Dot (&.)", "Quebec")])]

FVIRTKEY, FNOINVERT, FALT = 0x01, 0x02, 0x10
KEYRELAY_ACCELERATORS = [
    (FALT | FNOINVERT, 0x31, 204), (FALT | FNOINVERT | FVIRTKEY, 0x32, 205),
    (FALT | FNOINVERT | FVIRTKEY, 0x63, 206), (FALT | FNOINVERT, 0x44, 209),
    (FALT | FNOINVERT | FVIRTKEY, 0x45, 210), (FALT | FNOINVERT | FVIRTKEY, 0x46, 211),
]

KEYRELAY_STRINGS = {110: "&Show Edit", 111: "&Hide Edit", 112: "&Translate accelerators",
                    113: "&Don't translate accelerators"}


def parse_menu(data):
    """A standard menu template as [(text, [(id, text)] or popup items)] of its top level."""
    version, header = struct.unpack_from("<HH", data, 0)
    if version != 0:
        raise ValueError(f"menu template version {version}, expected the standard one (0)")

    def level(offset):
        items = []
        while True:
            (flags,) = struct.unpack_from("<H", data, offset)
            offset += 2
            if flags & 0x10:  # MF_POPUP
                text, offset = wide_string(data, offset)
                children, offset = level(offset)
                items.append((text, children))
            else:
                (command,) = struct.unpack_from("<H", data, offset)
                text, offset = wide_string(data, offset + 2)
                items.append((command, text))
            if flags & 0x80:  # MF_END
                return items, offset

    return level(4 + header)[0]


def check_keyrelay(resources, _):
    problems = []
    menu = resources.get(RT_MENU, 101)
    if menu is None:
        problems.append("no menu 101")
    else:
        got = parse_menu(menu)
        if got != KEYRELAY_MENU:
            problems.append(f"menu 101 is {got}, expected {KEYRELAY_MENU}")

    table = resources.get(RT_ACCELERATOR, 101)
    if table is None:
        problems.append("no accelerator table 101")
    else:
        entries = [struct.unpack_from("<HHHH", table, at)[:3] for at in range(0, len(table) - 7, 8)]
        if not entries or not entries[-1][0] & 0x80 or any(flags & 0x80 for flags, _, _ in entries[:-1]):
            problems.append("accelerator table 101 does not end at its last entry")
        got = [(flags & 0x7F, key, command) for flags, key, command in entries]
        if got != KEYRELAY_ACCELERATORS:
            problems.append(f"accelerator table 101 is {got}, expected {KEYRELAY_ACCELERATORS}")

    for number, text in KEYRELAY_STRINGS.items():
        block = resources.get(RT_STRING, number // 16 + 1)
        got, offset = None, 0
        if block is not None:
            for index in range(16):
                (length,) = struct.unpack_from("<H", block, offset)
                if index == number % 16:
                    got = block[offset + 2:offset + 2 + 2 * length].decode("utf-16-le")
                offset += 2 + 2 * length
        if got != text:
            problems.append(f"string {number} is {got!r}, expected {text!r}")

    problems += check_icon_group(resources, 100, None)
    return problems


# ---- justifydemo ------------------------------------------------------------------------------

JUSTIFYDEMO_CONTROLS = [
    (1152, "EDIT", "", (37, 13, 122, 61), 0x50811000),
    (1056, "BUTTON", "ES_LEFT", (11, 83, 60, 14), 0x50010009),
    (1057, "BUTTON", "ES_CENTER", (77, 83, 60, 14), 0x50010009),
    (1058, "BUTTON", "ES_RIGHT", (145, 83, 60, 14), 0x50010009),
    (1040, "BUTTON", "Multiline", (141, 115, 60, 14), 0x50010003),
]
CONTROL_CLASSES = {0x80: "BUTTON", 0x81: "EDIT", 0x82: "STATIC"}


def parse_dialog(data):
    style, ex_style, count, x, y, cx, cy = struct.unpack_from("<IIHhhhh", data, 0)
    if (style & 0xFFFF0000) == 0xFFFF0000 or struct.unpack_from("<HH", data, 0) == (1, 0xFFFF):
        raise ValueError("dialog 100 is an extended template, expected the classic one")
    offset = 18
    menu, offset = name_or_ordinal(data, offset)
    window_class, offset = name_or_ordinal(data, offset)
    caption, offset = wide_string(data, offset)
    font = None
    if style & 0x40:  # DS_SETFONT
        (points,) = struct.unpack_from("<H", data, offset)
        face, offset = wide_string(data, offset + 2)
        font = (points, face)
    controls = []
    for _ in range(count):
        offset = align4(offset)
        c_style, c_ex, cx_, cy_, cw, ch, ident = struct.unpack_from("<IIhhhhH", data, offset)
        offset += 18
        kind, offset = name_or_ordinal(data, offset)
        text, offset = name_or_ordinal(data, offset)
        (extra,) = struct.unpack_from("<H", data, offset)
        offset += 2 + extra
        kind = CONTROL_CLASSES.get(kind, kind).upper() if isinstance(kind, int) else kind.upper()
        controls.append((ident, kind, text or "", (cx_, cy_, cw, ch), c_style, c_ex))
    return {"style": style, "ex_style": ex_style, "place": (x, y, cx, cy), "menu": menu,
            "class": window_class, "caption": caption, "font": font, "controls": controls}


def parse_version_block(data, offset=0):
    """One block of a version resource: (key, value, children) and the offset after it."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key, at = wide_string(data, offset + 6)
    at = align4(at)
    if kind == 1:
        value = data[at:at + 2 * value_length].decode("utf-16-le").rstrip("\0")
        at += 2 * value_length
    else:
        value = data[at:at + value_length]
        at += value_length
    children = []
    at = align4(at)
    while at < end:
        child, at = parse_version_block(data, at)
        children.append(child)
        at = align4(at)
    return (key, value, children), end


def check_justifydemo(resources, options):
    problems = []
    data = resources.get(RT_DIALOG, 100)
    if data is None:
        problems.append("no dialog 100")
    else:
        dialog = parse_dialog(data)
        want = {"style": 0x80C808C0, "ex_style": 0, "place": (0, 0, 215, 135), "menu": None, "class": None,
                "caption": "JustifyDemo", "font": (9, "MS Shell Dlg"),
                "controls": [control + (0,) for control in JUSTIFYDEMO_CONTROLS]}
        for field, value in want.items():
            if dialog[field] != value:
                problems.append(f"dialog 100 {field} is {dialog[field]}, expected {value}")

    manifest = resources.get(RT_MANIFEST, 1)
    if manifest is None:
        problems.append("no manifest (resource 1 of type 24)")
    else:
        problems += check_manifest(manifest)

    problems += check_icon_group(resources, 100, 8)

    version = resources.get(RT_VERSION, 1)
    if version is None:
        problems.append("no version block")
    else:
        problems += check_version(version, options.version)
    return problems


def check_manifest(data):
    asm_v1, asm_v3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        return [f"the manifest is not well-formed XML: {error}"]
    problems = []
    identities = [element.attrib for element in root.iter(asm_v1 + "assemblyIdentity")]
    common_controls = {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
                       "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}
    dependencies = [element.find(asm_v1 + "assemblyIdentity") for element in
                    root.iter(asm_v1 + "dependentAssembly")]
    if not any(d is not None and d.attrib == common_controls for d in dependencies):
        problems.append(f"the manifest has no dependency on {common_controls} (identities: {identities})")
    levels = [element.attrib for element in root.iter(asm_v3 + "requestedExecutionLevel")]
    if levels != [{"level": "asInvoker", "uiAccess": "false"}]:
        problems.append(f"the manifest requests {levels}, expected asInvoker without UI access")
    return problems


def check_version(data, suite_version):
    (key, fixed, children), _ = parse_version_block(data)
    problems = []
    if key != "VS_VERSION_INFO" or len(fixed) != 52 or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        return ["the version block has no fixed file information"]
    numbers = [int(part) for part in suite_version.split(".")] + [0, 0, 0, 0]
    want = (numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3])
    file_version = struct.unpack_from("<II", fixed, 8)
    product_version = struct.unpack_from("<II", fixed, 16)
    if file_version != want or product_version != want:
        problems.append(f"fixed versions {file_version} and {product_version}, expected {want}")
    strings = {}
    for child_key, _, tables in children:
        if child_key == "StringFileInfo":
            for _, _, values in tables:
                strings.update({name: value for name, value, _ in values})
    want_strings = {"InternalName": "justifydemo", "OriginalFilename": "justifydemo.exe",
                    "FileDescription": "Vantrel JustifyDemo test program", "ProductName": "Vantrel Operating System",
                    "FileVersion": suite_version, "ProductVersion": suite_version}
    for name, value in want_strings.items():
        if strings.get(name) != value:
            problems.append(f"version string {name} is {strings.get(name)!r}, expected {value!r}")
    return problems


def check_icon_group(resources, number, images):
    group = resources.get(RT_GROUP_ICON, number)
    if group is None:
        return [f"no icon group {number}"]
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    problems = []
    if reserved != 0 or kind != 1 or count == 0:
        problems.append(f"icon group {number} has header {reserved}, {kind}, {count}")
    if images is not None and count != images:
        problems.append(f"icon group {number} has {count} images, expected {images}")
    for index in range(count):
        size, ident = struct.unpack_from("<IH", group, 6 + 14 * index + 8)
        icon = resources.get(RT_ICON, ident)
        if icon is None or len(icon) != size:
            problems.append(f"icon group {number}: image {ident} missing or not {size} bytes")
    return problems


CHECKS = {"keyrelay": check_keyrelay, "justifydemo": check_justifydemo}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--version", default="", help="the suite's version string (justifydemo)")
    parser.add_argument("tool", choices=sorted(CHECKS))
    options = parser.parse_args()
    try:
        problems = CHECKS[options.tool](Resources(Image(options.objdump, options.exe)), options)
    except (ValueError, struct.error, UnicodeDecodeError) as error:
        problems = [f"resources unreadable: {error}"]
    return report(options.exe, f"{options.tool} resources", problems)


if __name__ == "__main__":
    sys.exit(main())
