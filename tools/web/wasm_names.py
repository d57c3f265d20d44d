#!/usr/bin/env python3
"""Shortens the function names a linked engine keeps.

The engine keeps its function names (the name section) so that the browser's
stack traces name the firmware's functions in reports. Most of that section
is the template arguments and parameter lists of the simulator's and the C++
library's functions (std::__2::basic_string<char, std::__2::char_traits<char>,
...>::append(char const*, unsigned long)), which no report shows: a report
names the firmware's functions, and tells the simulator's apart by their
qualified names. This drops every template's arguments, leaving its
brackets, and the parameters of the simulator's and the libraries'
functions: std::__2::basic_string<>::append. The firmware's names and the
HAL wrappers' stay as they are.

  wasm_names.py ENGINE.wasm     rewrites the module in place
"""
import re
import sys

from wasm_object import leb, read_leb, sections

FUNCTION_NAMES = 1
# Namespaces of the simulator and the libraries: reports never name them.
NOT_FIRMWARE = ("std::", "sim::", "chips::", "session::", "scenario::", "nlohmann::", "__cxxabiv1::",
                "(anonymous namespace)::itanium_demangle::")
# An operator's own brackets are no template's.
OPERATOR = re.compile(r"operator(<=>|<<=|>>=|<<|>>|<=|>=|->\*|->|<|>)")


def without_template_arguments(name):
    out, depth, at = [], 0, 0
    while at < len(name):
        operator = OPERATOR.match(name, at)
        if operator and depth == 0:
            out.append(operator.group(0))
            at = operator.end()
            continue
        c = name[at]
        if c == "<":
            if depth == 0:
                out.append(c)
            depth += 1
        elif c == ">" and depth > 0:
            depth -= 1
            if depth == 0:
                out.append(c)
        elif depth == 0:
            out.append(c)
        at += 1
    return "".join(out) if depth == 0 else name


def parameters_start(name):
    """Where the parameter list begins: the first '(' that opens neither
    "(anonymous namespace)" nor "operator()"."""
    at = name.find("(")
    while at >= 0:
        if name.startswith("(anonymous namespace)", at):
            at = name.find("(", at + len("(anonymous namespace)"))
        elif name.endswith("operator", 0, at) and name.startswith("()", at):
            at = name.find("(", at + 2)
        else:
            return at
    return -1


def shortened(name):
    name = without_template_arguments(name)
    if name.startswith(NOT_FIRMWARE):
        at = parameters_start(name)
        if at > 0:
            name = name[:at]
    return name


def rewrite_names(payload):
    """The name section's payload with the function names shortened."""
    out, at = bytearray(), 0
    while at < len(payload):
        kind = payload[at]
        size, body_at = read_leb(payload, at + 1)
        body = payload[body_at:body_at + size]
        at = body_at + size
        if kind == FUNCTION_NAMES:
            count, p = read_leb(body, 0)
            names = bytearray(leb(count))
            for _ in range(count):
                index, p = read_leb(body, p)
                length, p = read_leb(body, p)
                name = body[p:p + length].decode("utf-8")
                p += length
                short = shortened(name).encode("utf-8")
                names += leb(index) + leb(len(short)) + short
            body = bytes(names)
        out += bytes([kind]) + leb(len(body)) + body
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    module = open(path, "rb").read()
    out = bytearray(module[:8])
    for section, name, body in sections(module):
        if section == 0 and name == b"name":
            name_length, name_at = read_leb(body, 0)
            header = body[:name_at + name_length]
            body = header + rewrite_names(body[name_at + name_length:])
        out += bytes([section]) + leb(len(body)) + body
    open(path, "wb").write(out)
    print(f"wasm_names: {path}: {len(module)} -> {len(out)} bytes")


if __name__ == "__main__":
    main()
