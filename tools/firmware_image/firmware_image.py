#!/usr/bin/env python3
"""Checks and reports on a built firmware image, run by the image build's
CTest and after each link.

  firmware_image.py size  --image NAME --elf FILE --size-tool arm-none-eabi-size --out FILE
  firmware_image.py check CHECK --image NAME --elf FILE [--objdump arm-none-eabi-objdump]
  firmware_image.py stack --image NAME --elf FILE --objects LIST --objdump arm-none-eabi-objdump
                          [--emulator build/host/emulator]

CHECK is one of: vectors, sections, symbols, files, no-heap, memory, and
start, which reads the disassembly and so needs --objdump. With --emulator
the stack check nests the handlers by the priorities the firmware really
sets, read from the emulated NVIC after a short run, and fails where they
differ from images.py. What the image
must look like comes from images.py. Every check reads the built files and
fails when they are missing: an image that was not built is an error, never
a skipped check.
"""

import argparse
import os
import re
import subprocess
import sys
from dataclasses import dataclass

sys.dont_write_bytecode = True  # no __pycache__ in the source tree

import elf32  # noqa: E402
import stack_depth  # noqa: E402
from images import FIRST_IRQ, IMAGES  # noqa: E402


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def load(path):
    expect(os.path.isfile(path), f"{path} is missing: build the image first (cmake --build --preset <image>)")
    return elf32.Elf(path)


def sibling(elf_path, suffix):
    return os.path.splitext(elf_path)[0] + suffix


def kib(n):
    return f"{n / 1024:.1f} KiB"


def function_address(elf, name):
    sym = elf.symbol(name)
    expect(sym is not None and sym.type == elf32.STT_FUNC, f"function {name} is not in the image")
    return sym.value


# ------------------------------------------------------------------ checks --

def check_vectors(image, elf):
    """The table at the start of flash: the initial stack pointer, each
    handler where it belongs with the Thumb bit set, reserved words 0."""
    table = elf.symbol("__Vectors")
    expect(table is not None, "__Vectors is not in the image")
    expect(table.value == image.flash.origin, f"__Vectors at 0x{table.value:08x}, not at the start of flash")
    expect(table.size == image.vector_words * 4, f"__Vectors has {table.size // 4} words, not {image.vector_words}")

    words = [elf.word(image.flash.origin + 4 * i) for i in range(image.vector_words)]
    estack = elf.symbol("_estack").value
    expect(words[0] == estack, f"word 0 (initial SP) is 0x{words[0]:08x}, not _estack 0x{estack:08x}")
    for i in range(1, image.vector_words):
        name = image.handler_at(i)
        if name is None:
            expect(i in image.reserved_words, f"word {i} has no handler")
            expect(words[i] == 0, f"reserved word {i} holds 0x{words[i]:08x}, not 0")
            continue
        addr = function_address(elf, name)
        expect(addr & 1, f"{name} is not Thumb code")
        expect(words[i] == addr, f"word {i} is 0x{words[i]:08x}, not {name} (0x{addr:08x})")
    text = elf.section(".text")
    expect(all(w == 0 or text.addr <= (w & ~1) < text.end for w in words[1:]), "a vector points outside the code")
    named = sum(1 for i in range(1, image.vector_words) if image.handler_at(i) not in (None, image.default_handler))
    defaults = sum(1 for i in range(FIRST_IRQ, image.vector_words) if image.handler_at(i) == image.default_handler)
    print(f"{image.vector_words} words at 0x{image.flash.origin:08x}: initial SP 0x{estack:08x}, "
          f"{named} named handlers, {defaults} interrupt lines on {image.default_handler}, "
          f"{len(image.reserved_words)} reserved words 0")


def check_sections(image, elf):
    """Flash: vector table, code and constants, then the load image of the
    initialised data, last. RAM from its start: data, zero-initialised data,
    heap, stack; the stack's top is _estack."""
    allocated = [s for s in elf.sections if s.allocated and (s.size > 0 or s.name in (".stack",))]
    known = {".isr_vector", ".text", ".ARM.exidx", ".data", ".bss", ".heap", ".stack"}
    expect(not [s.name for s in allocated if s.name not in known],
           f"unexpected sections: {[s.name for s in allocated if s.name not in known]}")
    init = elf.section(".init_array")
    expect(init is None or init.size == 0, "constructor tables are not empty")

    vectors, text, data, bss = (elf.section(n) for n in (".isr_vector", ".text", ".data", ".bss"))
    expect(vectors.addr == image.flash.origin, ".isr_vector does not start the flash")
    expect(text.addr == vectors.end, ".text does not follow the vector table")

    # Load addresses from the segments: .data's must come last in the flash image.
    load = {s.name: s.addr for s in allocated}
    for p in elf.segments:
        for s in allocated:
            if p.type == elf32.PT_LOAD and p.filesz and p.vaddr <= s.addr < p.vaddr + p.filesz:
                load[s.name] = p.paddr + s.addr - p.vaddr
    flash_parts = [s for s in allocated if s.type != elf32.SHT_NOBITS and s.size]
    ends = {s.name: load[s.name] + s.size for s in flash_parts}
    image_end = max(ends.values())
    expect(all(image.flash.origin <= load[s.name] and ends[s.name] <= image.flash.end for s in flash_parts),
           "a section's load image lies outside flash")
    if data is not None and data.size:
        expect(ends[".data"] == image_end, ".data's load image is not last in flash")
        expect(load[".data"] != data.addr, ".data has no load image apart from its RAM copy")
        expect(data.addr == image.ram.origin, f".data at 0x{data.addr:08x}, not at the start of RAM")
        expect(elf.symbol("_sidata").value == load[".data"], "_sidata is not .data's load address")

    heap, stack = elf.section(".heap"), elf.section(".stack")
    heap_size = heap.size if heap else 0
    expect(bss.addr >= (data.end if data else image.ram.origin), ".bss overlaps .data")
    expect(heap_size == image.heap_size, f"heap of {heap_size} bytes, not {image.heap_size}")
    if heap_size:
        expect(heap.addr >= bss.end, "the heap overlaps the zero-initialised data")
        expect(heap.addr - bss.end < 8 and stack.addr - heap.end < 8,
               "the heap does not lie between the zero-initialised data and the stack")
    expect(stack.size == image.stack_size, f"stack of {stack.size} bytes, not {image.stack_size}")
    expect(stack.addr >= bss.end and (heap is None or stack.addr >= heap.end), "the stack is not above the data")
    estack = elf.symbol("_estack").value
    expect(estack == stack.end, "_estack is not the top of the stack")
    expect(estack % 8 == 0, "the initial stack pointer is not 8-byte aligned")
    expect(estack <= image.ram.end, "the stack ends beyond RAM")
    print(f"flash 0x{image.flash.origin:08x}: .isr_vector, .text up to 0x{text.end:08x}, "
          f".data load image 0x{load.get('.data', image_end):08x}..0x{image_end:08x}")
    print(f"RAM 0x{image.ram.origin:08x}: .data {data.size if data else 0} B, .bss {bss.size} B at 0x{bss.addr:08x}, "
          f"heap {heap_size} B, stack {stack.size} B at 0x{stack.addr:08x}, _estack 0x{estack:08x}")


def data_value(elf, sym):
    """The initial value of an initialised object, from .data's contents."""
    return elf.read(sym.value, sym.size)


def check_symbols(image, elf):
    """The globals and functions the firmware defines, where they belong."""
    ram = (".data", ".bss")
    for name, size in image.ram_objects.items():
        sym = elf.symbol(name)
        expect(sym is not None and not sym.local, f"{name} is not a global of the image")
        expect(sym.type == elf32.STT_OBJECT and sym.section in ram, f"{name} is not data in RAM ({sym.section})")
        expect(size is None or sym.size == size, f"{name} has {sym.size} bytes, not {size}")
    for name, value in image.initial_values.items():
        sym = elf.symbol(name)
        expect(sym.section == ".data", f"{name} is in {sym.section}, not initialised data")
        if isinstance(value, tuple):
            value = b"".join(elf.symbol(n).value.to_bytes(4, "little") for n in value)
        expect(data_value(elf, sym) == value, f"{name} starts as {data_value(elf, sym).hex()}, not {value.hex()}")
    for name, contents in image.flash_constants.items():
        sym = elf.symbol(name)
        expect(sym is not None and sym.type == elf32.STT_OBJECT, f"{name} is not in the image")
        expect(image.flash.origin <= sym.value < image.flash.end, f"{name} is not in flash")
        expect(elf.read(sym.value, sym.size) == contents, f"{name} holds {elf.read(sym.value, sym.size).hex()}")
    handlers = {image.handler_at(i) for i in range(1, image.vector_words)} - {None}
    for name in sorted(handlers | set(image.functions)):
        sym = elf.symbol(name)
        expect(sym is not None and sym.type == elf32.STT_FUNC and not sym.local, f"function {name} is missing")
    print(f"{len(image.ram_objects)} objects in RAM, {len(image.initial_values)} initial values, "
          f"{len(image.flash_constants)} constant tables, {len(handlers | set(image.functions))} functions")


def check_files(image, elf_path):
    """The .bin is the flash image from the start of flash, the .hex holds
    the same bytes at the same addresses, the map and size report exist."""
    elf = load(elf_path)
    expected = bytearray()
    for addr, chunk in elf.load_image():
        offset = addr - image.flash.origin
        expect(0 <= offset and offset + len(chunk) <= image.flash.length, f"load image at 0x{addr:08x} outside flash")
        expected[len(expected):offset] = bytes(offset - len(expected))
        expected[offset:offset + len(chunk)] = chunk
    binary = sibling(elf_path, ".bin")
    expect(os.path.isfile(binary), f"{binary} is missing")
    with open(binary, "rb") as f:
        expect(f.read() == bytes(expected), f"{binary} differs from the ELF's load image")

    hex_path = sibling(elf_path, ".hex")
    expect(os.path.isfile(hex_path), f"{hex_path} is missing")
    memory = {}
    base = 0
    with open(hex_path) as f:
        for line in f:
            record = bytes.fromhex(line.strip()[1:])
            expect(sum(record) & 0xFF == 0, f"{hex_path}: bad checksum in {line.strip()}")
            count, addr, kind, payload = record[0], int.from_bytes(record[1:3], "big"), record[3], record[4:-1]
            expect(len(payload) == count, f"{hex_path}: bad length in {line.strip()}")
            if kind == 0:
                for i, b in enumerate(payload):
                    memory[base + addr + i] = b
            elif kind == 4:
                base = int.from_bytes(payload, "big") << 16
    flat = bytes(memory.get(image.flash.origin + i, 0) for i in range(len(expected)))
    expect(min(memory) == image.flash.origin and flat == bytes(expected), f"{hex_path} differs from the .bin")
    for suffix in (".map", ".size.txt"):
        expect(os.path.isfile(sibling(elf_path, suffix)), f"{sibling(elf_path, suffix)} is missing")
    print(f"{os.path.basename(binary)}: {len(expected)} bytes for 0x{image.flash.origin:08x}; "
          f"{os.path.basename(hex_path)} holds the same; .map and .size.txt present")


FORBIDDEN = re.compile(
    r"^(malloc|free|calloc|realloc|reallocf|memalign|aligned_alloc|posix_memalign|_sbrk|sbrk|_sbrk_r"
    r"|_malloc_r|_free_r|_calloc_r|_realloc_r"
    r"|_Znw.*|_Zna.*|_ZdlPv.*|_ZdaPv.*"  # operator new, new[], delete, delete[]
    r"|__cxa_allocate_exception|__cxa_throw|__gxx_personality_v0|__cxa_atexit|atexit|_Unwind_.*)$")


def check_no_heap(image, elf):
    """Nothing that allocates, nor the exception and exit machinery, is linked."""
    found = sorted({s.name for s in elf.symbols if s.section and FORBIDDEN.match(s.name)})
    expect(not found, f"linked: {found}")
    print("no malloc, free, operator new or delete, sbrk, exception or atexit machinery in the symbol table")


def regions(image, elf):
    flash = sum(len(chunk) for _, chunk in elf.load_image())
    ram = sum(s.size for s in elf.sections
              if s.allocated and image.ram.origin <= s.addr < image.ram.end)
    return flash, ram


def check_memory(image, elf):
    flash, ram = regions(image, elf)
    expect(flash <= image.flash.length and ram <= image.ram.length, "over budget")
    expect(flash <= (image.flash_budget or image.flash.length),
           f"flash {flash} B over the budget of {image.flash_budget} B")
    expect(ram <= (image.ram_budget or image.ram.length), f"RAM {ram} B over the budget of {image.ram_budget} B")
    static = ram - image.stack_size - image.heap_size
    print(f"flash {flash} B of {kib(image.flash.length)} ({100 * flash / image.flash.length:.1f} %)")
    print(f"RAM   {ram} B of {kib(image.ram.length)} ({100 * ram / image.ram.length:.1f} %): "
          f"{static} B static data, {image.heap_size} B heap, {image.stack_size} B stack")


# Every floating-point instruction of the Cortex-M4's FPU (VFPv4-D16) has a
# mnemonic that starts with v: vldr, vstr, vmov, vpush, vmrs, vadd.f32, ...
FP_MNEMONIC = re.compile(r"^v[a-z]")


@dataclass
class Code:
    start: int
    end: int
    instructions: list  # (address, mnemonic, operands)


def disassemble(elf, elf_path, objdump):
    """Each function's code by name. Only code inside function symbols
    counts: constant data that shares .text is never read as instructions."""
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", elf_path], check=True, capture_output=True,
                             text=True).stdout
    return functions_code(stack_depth.read_disassembly(listing),
                          [(f.name, f.value & ~1, f.size) for f in elf.functions()])


def functions_code(instructions, functions):
    """functions: (name, start address, size) per function symbol."""
    return {name: Code(start, start + size, [i for i in instructions if start <= i[0] < start + size])
            for name, start, size in functions}


def check_reset_path(code, fpu):
    """Reset_Handler calls SystemInit before anything else. Where the core has
    an FPU, it is unusable until SystemInit grants access to it (CPACR), so
    neither Reset_Handler up to that call nor SystemInit may hold a
    floating-point instruction, not even a register save; where the core has
    none, no floating-point instruction may be anywhere in the image.
    Returns what was found, in one line."""
    for name in ("Reset_Handler", "SystemInit"):
        expect(name in code and code[name].instructions, f"function {name} is not in the image")
    reset, system_init = code["Reset_Handler"], code["SystemInit"]

    def target(operands):
        return int(operands.split()[0], 16)

    # Calls, and tail calls: branches to a target outside Reset_Handler.
    calls = [(n, insn) for n, insn in enumerate(reset.instructions)
             if stack_depth.BRANCH.match(insn[1]) and "<" in insn[2]
             and not reset.start <= target(insn[2]) < reset.end]
    expect(calls, "Reset_Handler calls nothing")
    first, (addr, op, operands) = calls[0]
    expect(target(operands) == system_init.start,
           f"Reset_Handler's first call, at 0x{addr:08x}, is {op} {operands}, not SystemInit")

    before = reset.instructions[:first] + system_init.instructions
    early = [f"0x{a:08x}: {op} {args}" for a, op, args in before if FP_MNEMONIC.match(op)]
    expect(not early, f"floating-point instructions before the FPU is enabled: {early}")
    everywhere = sorted(f"0x{a:08x}: {op} in {name}" for name, c in code.items()
                        for a, op, _ in c.instructions if FP_MNEMONIC.match(op))
    if fpu:
        return (f"Reset_Handler calls SystemInit first; no floating-point instruction before it or in it; "
                f"{len(everywhere)} in the image")
    expect(not everywhere, f"floating-point instructions on a core without an FPU: {everywhere[:8]}")
    return "Reset_Handler calls SystemInit first; no floating-point instruction in the image"


def check_start(image, elf_path, objdump):
    expect(objdump, "the start check reads the disassembly: give --objdump")
    elf = load(elf_path)
    print(check_reset_path(disassemble(elf, elf_path, objdump), image.fpu))


# ------------------------------------------------------------------ stack --

PRIORITY = re.compile(r"exception (\d+) 0x([0-9A-Fa-f]{2})")
IMPLEMENTED_PRIORITY_BITS = 4  # both chips: bits 7:4 of each priority byte


def parse_priorities(report):
    """The emulator's "priorities" line: exception number -> group priority
    on the 0..15 scale of images.py. Exceptions it does not name kept their
    reset priority, 0."""
    line = next((l for l in report.splitlines() if l.startswith("priorities")), None)
    expect(line is not None, "the emulator printed no priorities line")
    m = re.search(r"PRIGROUP (\d+)", line)
    expect(m is not None, f"no PRIGROUP in the emulator's line: {line}")
    # Bits below PRIGROUP + 1 are subpriority: they order pending
    # exceptions but never let one pre-empt another.
    shift = max(0, int(m[1]) + 1 - (8 - IMPLEMENTED_PRIORITY_BITS))
    return {int(e): (int(b, 16) >> (8 - IMPLEMENTED_PRIORITY_BITS)) >> shift << shift
            for e, b in PRIORITY.findall(line)}


def emulator_priorities(image, elf_path, emulator):
    """Runs the image briefly on the emulator and reads back the priorities."""
    expect(os.path.isfile(emulator), f"{emulator} is missing: build the host tree first")
    run = {"talvik": ["--no-panel", "-n", "3"], "skelmar": ["-t", "5"]}[image.name]
    try:
        result = subprocess.run([emulator, "--board", image.name, "-q", *run, elf_path], capture_output=True,
                                text=True, timeout=120)
    except subprocess.TimeoutExpired:
        raise CheckFailed(f"the emulator did not finish within 120 s on {elf_path}") from None
    expect(result.returncode == 0, f"the emulator failed on {elf_path}: {result.stderr.strip()}")
    return parse_priorities(result.stdout)


def priority_differences(image, real):
    """Exceptions whose priority in images.py is not the one the firmware sets."""
    return [f"exception {e}: the firmware sets {real.get(e, 0)}, images.py says {image.priority(e)}"
            for e in range(4, image.vector_words) if image.priority(e) != real.get(e, 0)]


def stack_report(image, elf_path, objects_list, objdump, emulator=None):
    elf = load(elf_path)
    expect(os.path.isfile(objects_list), f"{objects_list} is missing")
    units = []
    with open(objects_list) as f:
        for obj in filter(None, (line.strip() for line in f)):
            stem = os.path.splitext(obj)[0]  # x.cpp.obj -> x.cpp.su, x.cpp.ci
            for suffix in (".su", ".ci"):
                expect(os.path.isfile(stem + suffix), f"{stem + suffix} is missing: built without -fstack-usage "
                                                       f"-fcallgraph-info?")
            with open(stem + ".su") as su, open(stem + ".ci") as ci:
                units.append((os.path.basename(stem), stack_depth.read_unit(su.read(), ci.read())))

    functions = elf.functions()
    known = {f.name for _, fs in units for f in fs}
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", elf_path], check=True, capture_output=True,
                             text=True).stdout
    instructions = stack_depth.read_disassembly(listing)
    spans = sorted({(s.value & ~1, (s.value & ~1) + s.size) for s in functions})

    def entry_of(target):
        # Library routines branch into each other's shared tails: a target
        # inside a routine stands for that routine (the nearest start below).
        starts = [start for start, end in spans if start <= target < end]
        expect(starts, f"a branch to 0x{target:08x}, outside every function")
        return max(starts)

    library = {}
    for s in functions:
        addr = s.value & ~1
        if s.name not in known and addr not in library:
            code = stack_depth.library_function(instructions, addr, addr + s.size)
            code.calls = {entry_of(t) for t in code.calls}
            library[addr] = code

    words = []
    for s in elf.sections:
        if s.allocated and s.type == elf32.SHT_PROGBITS and s.name != ".isr_vector":
            words += [elf.word(a) for a in range(s.addr, s.end - 3, 4)]
    words += stack_depth.movw_movt_words(instructions)
    taken = stack_depth.address_taken_functions(words, {s.value & ~1 for s in functions})
    graph = stack_depth.build_graph(units, functions, library, taken)

    vector = [elf.word(image.flash.origin + 4 * i) for i in range(image.vector_words)]
    priority = image.priority
    if emulator:
        real = emulator_priorities(image, elf_path, emulator)
        differences = priority_differences(image, real)
        expect(not differences, "interrupt priorities differ from images.py: " + "; ".join(differences))
        print("priorities as the firmware sets them (emulated NVIC): "
              + (", ".join(f"exception {e} at {p}" for e, p in sorted(real.items())) or "all at reset values"))
        priority = lambda e: image.priority(e) if e < 4 else real.get(e, 0)  # noqa: E731
    handlers = [(priority(i), vector[i] & ~1) for i in range(2, image.vector_words) if vector[i]]
    report = stack_depth.worst_case(graph, vector[1] & ~1, handlers, image.exception_frame)

    readable = demangler(objdump)
    print(f"thread: {report.thread_depth} B  " + " -> ".join(readable(report.thread_path)))
    for level in report.levels:
        print(f"+ priority {level.priority:>3}: {image.exception_frame} B exception frame + {level.depth} B  "
              + " -> ".join(readable(level.path))
              + (f"  (the deepest of {level.handlers} handlers)" if level.handlers > 1 else ""))
    print(f"indirect calls may reach {len(taken)} functions: "
          + ", ".join(sorted(readable([graph.names[a] for a in taken]))))
    print("library code sized from its disassembly: "
          + ", ".join(sorted(readable([graph.names[a] for a in library]))))
    margin = image.stack_size - report.total
    print(f"worst case {report.total} B of the {image.stack_size} B stack: margin {margin} B")
    expect(report.total < image.stack_size, "the worst case does not fit the stack")


def demangler(objdump):
    """Turns C++ symbol names into readable ones with the toolchain's c++filt, if it is there."""
    tool = os.path.join(os.path.dirname(objdump), os.path.basename(objdump).replace("objdump", "c++filt"))

    def readable(names):
        try:
            out = subprocess.run([tool, "--no-params"], input="\n".join(names), check=True, capture_output=True,
                                 text=True).stdout.splitlines()
        except (OSError, subprocess.CalledProcessError):
            return list(names)
        return out if len(out) == len(names) else list(names)

    return readable


# ------------------------------------------------------------------- size --

def size_report(image, elf_path, size_tool, out):
    elf = load(elf_path)
    berkeley = subprocess.run([size_tool, elf_path], check=True, capture_output=True, text=True).stdout
    sysv = subprocess.run([size_tool, "-A", "-x", elf_path], check=True, capture_output=True, text=True).stdout
    flash, ram = regions(image, elf)
    summary = (f"flash {flash} B of {kib(image.flash.length)} ({100 * flash / image.flash.length:.1f} %), "
               f"RAM {ram} B of {kib(image.ram.length)} ({100 * ram / image.ram.length:.1f} %) "
               f"including the {image.stack_size} B stack")
    with open(out, "w") as f:
        f.write(berkeley + "\n" + sysv + summary + "\n")
    print(f"{os.path.basename(elf_path)}: {summary}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=("size", "check", "stack"))
    parser.add_argument("check", nargs="?",
                        choices=("vectors", "sections", "symbols", "files", "no-heap", "memory", "start"))
    parser.add_argument("--image", required=True, choices=sorted(IMAGES))
    parser.add_argument("--elf", required=True)
    parser.add_argument("--size-tool")
    parser.add_argument("--out")
    parser.add_argument("--objects")
    parser.add_argument("--objdump")
    parser.add_argument("--emulator", help="stack: take the interrupt priorities from a run on this emulator")
    args = parser.parse_args()
    image = IMAGES[args.image]
    try:
        if args.command == "size":
            size_report(image, args.elf, args.size_tool, args.out)
        elif args.command == "stack":
            stack_report(image, args.elf, args.objects, args.objdump, args.emulator)
        elif args.check == "files":
            check_files(image, args.elf)
        elif args.check == "start":
            check_start(image, args.elf, args.objdump)
        elif args.check:
            checks = {"vectors": check_vectors, "sections": check_sections, "symbols": check_symbols,
                      "no-heap": check_no_heap, "memory": check_memory}
            checks[args.check](image, load(args.elf))
        else:
            parser.error("check needs the name of a check")
    except (CheckFailed, stack_depth.StackError) as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
