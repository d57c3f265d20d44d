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

from wasm_object import WASM_SEGMENT_INFO, custom_payload, leb, linking_subsections, read_leb, sections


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
    version, _ = read_leb(payload, 0)
    out = bytearray(leb(version))
    for kind, body in linking_subsections(payload):
        if kind == WASM_SEGMENT_INFO:
            body = renamed_segment_info(body)
        out += bytes([kind]) + leb(len(body)) + body
    return bytes(out)


def rewrite(path):
    data = open(path, "rb").read()
    if data[:4] != b"\0asm":
        sys.exit(f"firmware_segments: {path} is no WebAssembly object")
    out = bytearray(data[:8])
    for section, name, body in sections(data):
        if name == b"linking":
            payload = custom_payload(body)
            body = body[:len(body) - len(payload)] + renamed_linking(payload)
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
