#!/usr/bin/env python3
"""Lists the firmware's variables for the web build's reports and scenarios.

    firmware_variables.py OUTPUT.cpp ARCHIVE...

A WebAssembly program cannot look its own symbols up at run time as the
host build does with dlsym, so the table is written at build time: every
global data symbol the firmware's archives define, with its size, read from
the objects' linking sections, becomes an entry of a table that names it by
its link name (sim/machine/function_names_web.cpp looks in it).
"""
import sys

from wasm_object import WASM_SYMBOL_TABLE, custom_payload, linking_subsections, read_leb, sections

KIND_FUNCTION, KIND_DATA, KIND_GLOBAL, KIND_SECTION, KIND_TAG, KIND_TABLE = range(6)
BINDING_LOCAL, UNDEFINED, EXPLICIT_NAME = 0x2, 0x10, 0x40


def archive_members(data):
    if data[:8] != b"!<arch>\n":
        sys.exit("firmware_variables: not an archive")
    at = 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        size = int(header[48:58].decode().strip())
        name = header[:16].decode().strip()
        body = data[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)
        if name not in ("/", "//", "/SYM64/") and body[:4] == b"\0asm":
            yield body


def data_symbols(obj):
    for _, name, body in sections(obj):
        if name != b"linking":
            continue
        for kind, table in linking_subsections(custom_payload(body)):
            if kind == WASM_SYMBOL_TABLE:
                yield from symbols_of(table)


def symbols_of(body):
    count, p = read_leb(body, 0)
    for _ in range(count):
        sym_kind = body[p]
        flags, p = read_leb(body, p + 1)
        if sym_kind == KIND_DATA:
            length, p = read_leb(body, p)
            name = body[p:p + length].decode()
            p += length
            if not flags & UNDEFINED:
                _, p = read_leb(body, p)  # segment
                _, p = read_leb(body, p)  # offset
                data_size, p = read_leb(body, p)
                if not flags & BINDING_LOCAL:
                    yield name, data_size
        elif sym_kind == KIND_SECTION:
            _, p = read_leb(body, p)
        else:
            _, p = read_leb(body, p)
            if not flags & UNDEFINED or flags & EXPLICIT_NAME:
                length, p = read_leb(body, p)
                p += length


def main():
    output, archives = sys.argv[1], sys.argv[2:]
    variables = {}
    for archive in archives:
        for obj in archive_members(open(archive, "rb").read()):
            for name, size in data_symbols(obj):
                variables[name] = size
    names = sorted(variables)
    lines = ["// Written by tools/web/firmware_variables.py: the firmware's variables.",
             '#include "sim/machine/function_names_web.hpp"', ""]
    for i, name in enumerate(names):
        lines.append(f'extern char rc_firmware_variable_{i} __asm__("{name}");')
    lines += ["", "namespace sim::platform {", "",
              f"const KnownVariable kFirmwareVariables[] = {{"]
    for i, name in enumerate(names):
        lines.append(f'    {{"{name}", &rc_firmware_variable_{i}, {variables[name]}}},')
    if not names:
        lines.append('    {"", nullptr, 0},')
    lines += ["};", f"const std::size_t kFirmwareVariableCount = {len(names)};", "",
              "}  // namespace sim::platform", ""]
    text = "\n".join(lines)
    try:
        if open(output).read() == text:
            return
    except OSError:
        pass
    open(output, "w").write(text)


if __name__ == "__main__":
    main()
