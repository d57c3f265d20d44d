"""Reads what the image checks need from a 32-bit little-endian ELF file:
sections, loadable segments and the symbol table, and the bytes at an
address. Only what the ARM images use; anything else is refused."""

import struct
from dataclasses import dataclass

SHT_PROGBITS = 1
SHT_SYMTAB = 2
SHT_NOBITS = 8
SHF_WRITE = 0x1
SHF_ALLOC = 0x2
SHF_EXECINSTR = 0x4
PT_LOAD = 1
STT_OBJECT = 1
STT_FUNC = 2
STT_FILE = 4
STB_LOCAL = 0
EM_ARM = 40


@dataclass(frozen=True)
class Section:
    name: str
    type: int
    flags: int
    addr: int
    offset: int
    size: int

    @property
    def allocated(self):
        return bool(self.flags & SHF_ALLOC)

    @property
    def end(self):
        return self.addr + self.size


@dataclass(frozen=True)
class Segment:
    type: int
    offset: int
    vaddr: int
    paddr: int
    filesz: int
    memsz: int


@dataclass(frozen=True)
class Symbol:
    name: str
    value: int
    size: int
    type: int
    local: bool
    section: str  # '' for absolute or undefined symbols
    file: str  # for a local symbol, the source file it came from (base name)


class Elf:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        ident = self.data[:16]
        if ident[:4] != b"\x7fELF" or ident[4] != 1 or ident[5] != 1:
            raise ValueError(f"{path}: not a 32-bit little-endian ELF file")
        (_, self.machine, _, self.entry, phoff, shoff, _, _, phentsize, phnum, shentsize, shnum,
         shstrndx) = struct.unpack_from("<HHIIIIIHHHHHH", self.data, 16)
        if self.machine != EM_ARM:
            raise ValueError(f"{path}: not an ARM image (machine {self.machine})")

        raw = [struct.unpack_from("<IIIIIIIIII", self.data, shoff + i * shentsize) for i in range(shnum)]
        names = raw[shstrndx]
        self.sections = [
            Section(self._string(names[4], s[0]), s[1], s[2], s[3], s[4], s[5]) for s in raw
        ]
        self.segments = []
        for i in range(phnum):
            p = struct.unpack_from("<IIIIIIII", self.data, phoff + i * phentsize)
            self.segments.append(Segment(p[0], p[1], p[2], p[3], p[4], p[5]))
        self.symbols = self._read_symbols(raw)

    def _string(self, table_offset, index):
        end = self.data.index(b"\0", table_offset + index)
        return self.data[table_offset + index:end].decode()

    def _read_symbols(self, raw):
        symbols = []
        for header in raw:
            if header[1] != SHT_SYMTAB:
                continue
            strtab = raw[header[6]][4]
            file = ""
            # Each input file's local symbols follow a symbol naming the file.
            for i in range(1, header[5] // 16):
                name, value, size, info, _, shndx = struct.unpack_from("<IIIBBH", self.data, header[4] + i * 16)
                name = self._string(strtab, name)
                local = info >> 4 == STB_LOCAL
                if info & 0xF == STT_FILE:
                    file = name
                    continue
                section = self.sections[shndx].name if 0 < shndx < len(self.sections) else ""
                symbols.append(Symbol(name, value, size, info & 0xF, local, section, file if local else ""))
        return symbols

    def section(self, name):
        return next((s for s in self.sections if s.name == name), None)

    def symbol(self, name):
        """The global symbol of that name, else the first local one, else None."""
        found = [s for s in self.symbols if s.name == name]
        return next((s for s in found if not s.local), found[0] if found else None)

    def functions(self):
        return [s for s in self.symbols if s.type == STT_FUNC and s.section]

    def read(self, addr, size):
        """Bytes at a run-time address, from a section with contents in the file."""
        for s in self.sections:
            if s.allocated and s.type != SHT_NOBITS and s.addr <= addr and addr + size <= s.end:
                start = s.offset + addr - s.addr
                return self.data[start:start + size]
        raise ValueError(f"no section holds {size} bytes at 0x{addr:08x}")

    def word(self, addr):
        return struct.unpack("<I", self.read(addr, 4))[0]

    def load_image(self):
        """The bytes the programmer writes, as (address, bytes) per loadable
        segment with contents, at their load addresses, in address order."""
        chunks = [(p.paddr, self.data[p.offset:p.offset + p.filesz])
                  for p in self.segments if p.type == PT_LOAD and p.filesz > 0]
        return sorted(chunks)
