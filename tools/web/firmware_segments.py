#!/usr/bin/env python3
"""Gathers a WebAssembly object's data into the firmware's RAM segments.

    firmware_segments.py COMPILER ARGS...   (as a compiler launcher)

Runs the compile, then renames the object's data segments: initialised data
(.data.*) to fw_data and zero-initialised data (.bss.*) to fw_bss. wasm-ld
keeps segments of such names together and names their bounds __start_fw_data,
__stop_fw_data and the same for fw_bss, as the ELF host link's script does;
power-on puts them back to their start values. wasm-ld has no linker script,
and the names are all that decides where a segment goes, so they are changed
in the object's linking section (read-only data keeps its name).
"""
import subprocess
import sys

WASM_SEGMENT_INFO = 5


def read_leb(data, at):
    value = shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at


def leb(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def firmware_name(name):
    if name == b".data" or name.startswith(b".data."):
        return b"fw_data"
    if name == b".bss" or name.startswith(b".bss."):
        return b"fw_bss"
    return name


def renamed_segment_info(payload):
    count, at = read_leb(payload, 0)
    out = bytearray(leb(count))
    for _ in range(count):
        length, at = read_leb(payload, at)
        name = firmware_name(payload[at:at + length])
        at += length
        alignment, at = read_leb(payload, at)
        flags, at = read_leb(payload, at)
        out += leb(len(name)) + name + leb(alignment) + leb(flags)
    return bytes(out)


def renamed_linking(payload):
    version, at = read_leb(payload, 0)
    out = bytearray(leb(version))
    while at < len(payload):
        kind = payload[at]
        size, at = read_leb(payload, at + 1)
        body = payload[at:at + size]
        at += size
        if kind == WASM_SEGMENT_INFO:
            body = renamed_segment_info(body)
        out += bytes([kind]) + leb(len(body)) + body
    return bytes(out)


def rewrite(path):
    data = open(path, "rb").read()
    if data[:4] != b"\0asm":
        sys.exit(f"firmware_segments: {path} is no WebAssembly object")
    out = bytearray(data[:8])
    at = 8
    while at < len(data):
        section = data[at]
        size, body_at = read_leb(data, at + 1)
        body = data[body_at:body_at + size]
        at = body_at + size
        if section == 0:
            name_length, name_at = read_leb(body, 0)
            name = body[name_at:name_at + name_length]
            if name == b"linking":
                body = body[:name_at + name_length] + renamed_linking(body[name_at + name_length:])
        out += bytes([section]) + leb(len(body)) + body
    open(path, "wb").write(out)


def main():
    command = sys.argv[1:]
    status = subprocess.call(command)
    if status != 0 or "-c" not in command or "-o" not in command:
        sys.exit(status)
    rewrite(command[command.index("-o") + 1])


if __name__ == "__main__":
    main()
