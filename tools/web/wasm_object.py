"""Reading and writing the parts of a WebAssembly object file that the web
build's tools change or read: LEB128 numbers, the sections, and the
subsections of the linking section (the tool conventions' object format)."""

WASM_SEGMENT_INFO = 5
WASM_SYMBOL_TABLE = 8


def read_leb(data, at):
    """The unsigned LEB128 number at `at`, and where the next thing starts."""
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


def sections(module):
    """(id, custom name or None, start of body, body) for each section."""
    at = 8
    while at < len(module):
        section = module[at]
        size, body_at = read_leb(module, at + 1)
        body = module[body_at:body_at + size]
        at = body_at + size
        name = None
        if section == 0:
            name_length, name_at = read_leb(body, 0)
            name = module[body_at + name_at:body_at + name_at + name_length]
        yield section, name, body


def custom_payload(body):
    """A custom section's body without its name."""
    name_length, name_at = read_leb(body, 0)
    return body[name_at + name_length:]


def linking_subsections(payload):
    """(kind, body) for each subsection of a linking section's payload."""
    _, at = read_leb(payload, 0)  # version
    while at < len(payload):
        kind = payload[at]
        size, at = read_leb(payload, at + 1)
        yield kind, payload[at:at + size]
        at += size
