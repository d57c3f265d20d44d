"""Worst-case stack depth of a firmware image.

Frame sizes come from GCC's -fstack-usage files (.su), calls from its
-fcallgraph-info files (.ci), both written beside each object. Library code
linked from the toolchain (soft-float routines, memcpy, memset) has neither;
its frames and calls are read from the disassembly: pushes, stack pointer
decrements and calls, all counted even when they lie on different paths.

An indirect call may reach any function whose address the image holds as
data (in a literal pool, a table, initialised data) or builds in a register
from a movw/movt pair; the vector table does not count, its handlers are
the roots. Recursion, a dynamically sized frame
or an indirect jump in library code make the depth unbounded: an error.

The worst case stacks the deepest thread path (from the reset handler) and,
on top of it, one exception frame plus the deepest handler for each priority
level the vector table can reach, from the least urgent to the most: a
handler is pre-empted only by a strictly more urgent one, so each level
nests at most once.
"""

import re
from dataclasses import dataclass, field


class StackError(Exception):
    pass


# ------------------------------------------------------------ GCC output --

@dataclass
class UnitFunction:
    """One function as a compilation unit's .su and .ci files describe it."""
    name: str  # the assembler name, as the symbol table has it
    frame: int
    calls: list = field(default_factory=list)  # callee names; "__indirect_call" for calls through pointers


SU_LINE = re.compile(r"^(?P<file>.*?):(?P<line>\d+):(?P<col>\d+):(?P<pretty>.*)\t(?P<bytes>\d+)\t(?P<kind>\S+)$")
CI_NODE = re.compile(r'^node: \{ title: "(?P<title>[^"]*)" label: "(?P<label>[^"]*)"(?P<shape> shape : ellipse)? \}')
CI_EDGE = re.compile(r'^edge: \{ sourcename: "(?P<source>[^"]*)" targetname: "(?P<target>[^"]*)"')
INDIRECT = "__indirect_call"


def read_unit(su_text, ci_text):
    """The functions one object defines, joined from its .su and .ci text by
    source location. A frame whose size depends on run-time values is an
    error unless GCC could bound it."""
    frames = {}
    for line in su_text.splitlines():
        m = SU_LINE.match(line)
        if not m:
            raise StackError(f"unreadable stack-usage line: {line!r}")
        if m["kind"] not in ("static", "dynamic,bounded"):
            raise StackError(f"{m['pretty']} ({m['file']}:{m['line']}) has a {m['kind']} frame: no bound")
        frames[(m["file"], int(m["line"]), int(m["col"]))] = int(m["bytes"])

    # Functions local to the unit carry its path: "<unit>:<name>".
    unit = re.search(r'^graph: \{ title: "([^"]*)"', ci_text, re.M)
    prefix = unit[1] + ":" if unit else None

    def name_of(title):
        return title[len(prefix):] if prefix and title.startswith(prefix) else title

    functions = {}
    for line in ci_text.splitlines():
        node = CI_NODE.match(line)
        if node and not node["shape"]:
            # label: "pretty name\nfile:line:col\nN bytes (kind)", newlines written as \n
            where = node["label"].split("\\n")[1]
            file, line_no, col = where.rsplit(":", 2)
            key = (file, int(line_no), int(col))
            if key not in frames:
                raise StackError(f"{node['title']} ({where}) has no stack-usage entry")
            functions[node["title"]] = UnitFunction(name_of(node["title"]), frames.pop(key))
            continue
        edge = CI_EDGE.match(line)
        if edge:
            functions[edge["source"]].calls.append(name_of(edge["target"]))
    if frames:
        raise StackError(f"stack-usage entries without a call-graph node: {sorted(frames)}")
    return list(functions.values())


# --------------------------------------------------------- disassembly --

@dataclass
class LibraryFunction:
    frame: int
    calls: set  # target addresses (calls and branches out of the function)


INSN = re.compile(r"^\s*(?P<addr>[0-9a-f]+):\s+(?P<op>\S+)\s*(?P<args>.*)$")
CONDITIONS = "(eq|ne|cs|cc|hs|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?"
BRANCH = re.compile(rf"^(bl|blx|b{CONDITIONS}(\.n|\.w)?|cbz|cbnz)$")
REGISTER_BRANCH = re.compile(rf"^(bx|blx){CONDITIONS}$")


def register_count(reglist):
    """Registers in an objdump register list such as {r4, r5, r6, lr} or {d8-d9}."""
    count = 0
    for item in reglist.strip("{} ").split(","):
        item = item.strip()
        if "-" in item:
            first, last = item.split("-")
            count += int(last[1:]) - int(first[1:]) + 1
        elif item:
            count += 1
    return count


def read_disassembly(text):
    """objdump -d output as (address, mnemonic, operands) per instruction."""
    instructions = []
    for line in text.splitlines():
        m = INSN.match(line)
        if m and not line.rstrip().endswith(">:"):
            instructions.append((int(m["addr"], 16), m["op"], m["args"].split("@")[0].split(";")[0].strip()))
    return instructions


def library_function(instructions, start, end):
    """Frame and outgoing calls of the code in [start, end)."""
    frame = 0
    calls = set()
    for addr, op, args in instructions:
        if not start <= addr < end:
            continue
        base = op.split(".")[0]
        if base in ("push", "vpush"):
            width = 8 if base == "vpush" and "d" in args else 4
            frame += width * register_count(args)
        elif base in ("stmdb", "stmfd") and args.startswith("sp!"):
            frame += 4 * register_count(args[args.index("{"):])
        elif base.startswith("str") and (m := re.search(r"\[sp, #-(\d+)\]!", args)):
            frame += int(m[1])
        elif base in ("sub", "subw") and re.match(r"sp, (sp, )?#\d+", args):
            frame += int(args.rsplit("#", 1)[1])
        elif re.match(r"sp\b", args) and not base.startswith(("add", "ldr", "ldm", "pop", "cmp", "str", "mov")):
            raise StackError(f"0x{addr:08x}: {op} {args}: a stack pointer change the analysis does not know")
        elif base == "mov" and args.startswith("sp,"):
            raise StackError(f"0x{addr:08x}: {op} {args}: the stack pointer set from a register")
        if REGISTER_BRANCH.match(base):
            if args != "lr":
                raise StackError(f"0x{addr:08x}: {op} {args}: an indirect call in library code")
        elif BRANCH.match(op):
            target = args.split()[-2] if "<" in args else args.split(",")[-1].strip()
            target = int(target, 16)
            if not start <= target < end:
                calls.add(target)  # a call, or a tail call into another function
        elif base == "ldr" and args.startswith("pc,") and "[sp]" not in args:
            raise StackError(f"0x{addr:08x}: {op} {args}: an indirect jump in library code")
    return LibraryFunction(frame, calls)


# ---------------------------------------------------------- call graph --

@dataclass
class Graph:
    """Functions by code address: their frames, callees and names."""
    frames: dict = field(default_factory=dict)
    calls: dict = field(default_factory=dict)  # address -> set of addresses
    names: dict = field(default_factory=dict)
    indirect: set = field(default_factory=set)  # addresses of functions that call through pointers
    unresolved: dict = field(default_factory=dict)  # address -> names it calls that the image lacks

    def add(self, addr, name, frame):
        # Several definitions of one address (a weak default and the
        # firmware's own): the larger frame, the union of their calls.
        self.frames[addr] = max(frame, self.frames.get(addr, 0))
        self.calls.setdefault(addr, set())
        self.names.setdefault(addr, name)


def build_graph(units, elf_functions, library_code, address_taken):
    """units: (source file base name, [UnitFunction]) per object.
    elf_functions: symbols with name, value (Thumb bit set), size, local, file.
    library_code: address -> LibraryFunction for code without GCC output.
    address_taken: addresses an indirect call may reach."""
    global_addr = {}
    local_addr = {}
    for s in elf_functions:
        addr = s.value & ~1
        if s.local:
            local_addr[(s.file, s.name)] = addr
        else:
            global_addr[s.name] = addr

    def resolve(file, name):
        return local_addr.get((file, name), global_addr.get(name))

    graph = Graph()
    for file, functions in units:
        for f in functions:
            addr = resolve(file, f.name)
            if addr is None:
                continue  # dropped by the link: nothing calls it
            graph.add(addr, f.name, f.frame)
            for callee in f.calls:
                if callee == INDIRECT:
                    graph.indirect.add(addr)
                elif (target := resolve(file, callee)) is not None:
                    graph.calls[addr].add(target)
                else:
                    graph.unresolved.setdefault(addr, set()).add(callee)
    names = {}
    for s in elf_functions:
        names.setdefault(s.value & ~1, s.name)
    for addr, lib in library_code.items():
        if addr not in graph.frames:
            graph.add(addr, names.get(addr, f"0x{addr:08x}"), lib.frame)
            graph.calls[addr] |= lib.calls
    if graph.indirect and not address_taken:
        names = sorted(graph.names[a] for a in graph.indirect)
        raise StackError(f"{names} call through pointers, but the image holds no function address as data")
    for addr in graph.indirect:
        graph.calls[addr] |= set(address_taken)
    return graph


def deepest(graph, root):
    """(depth in bytes, path of names) of the deepest call chain from root."""
    memo = {}

    def visit(addr, trail):
        if addr in memo:
            return memo[addr]
        if addr in trail:
            cycle = trail[trail.index(addr):] + [addr]
            raise StackError("recursion, no bound: " + " -> ".join(graph.names.get(a, hex(a)) for a in cycle))
        if addr not in graph.frames:
            raise StackError(f"call into 0x{addr:08x}, which is no known function")
        if graph.unresolved.get(addr):
            raise StackError(f"{graph.names[addr]} calls {sorted(graph.unresolved[addr])}, not in the image")
        best = None
        for callee in sorted(graph.calls[addr]):
            reached = visit(callee, trail + [addr])
            if best is None or reached[0] > best[0]:
                best = reached
        best = best or (0, [])
        memo[addr] = (graph.frames[addr] + best[0], [graph.names[addr]] + best[1])
        return memo[addr]

    return visit(root, [])


@dataclass
class Level:
    priority: int
    handler: str  # the deepest of the handlers at this priority
    depth: int
    path: list
    handlers: int = 1  # how many handlers share the priority


@dataclass
class Report:
    thread_depth: int
    thread_path: list
    levels: list  # Level per pre-emption level, least urgent first
    exception_frame: int

    @property
    def total(self):
        return self.thread_depth + sum(self.exception_frame + level.depth for level in self.levels)


def worst_case(graph, thread_root, handlers, exception_frame):
    """handlers: (priority, handler address) per exception vector other than reset."""
    depth, path = deepest(graph, thread_root)
    by_priority = {}
    for priority, addr in sorted(set(handlers)):
        d, p = deepest(graph, addr)
        level = by_priority.get(priority)
        if level is None:
            by_priority[priority] = Level(priority, graph.names[addr], d, p)
            continue
        level.handlers += 1
        if (d, len(p)) > (level.depth, len(level.path)):
            level.handler, level.depth, level.path = graph.names[addr], d, p
    levels = [by_priority[p] for p in sorted(by_priority, reverse=True)]
    return Report(depth, path, levels, exception_frame)


def address_taken_functions(words, function_addresses):
    """Functions whose Thumb address (bit 0 set) appears among the words."""
    thumb = {addr | 1: addr for addr in function_addresses}
    return {thumb[w] for w in words if w in thumb}


MOVW = re.compile(r"^(?P<op>movw|movt)(\.w)?$")
IMMEDIATE = re.compile(r"^(?P<reg>\w+),\s*#(?P<value>-?(0x[0-9a-f]+|\d+))$")


def movw_movt_words(instructions):
    """Words that movw/movt pairs build in a register: code that does not
    load addresses from a literal pool (execute-only code, some compiler
    options) puts a function's address together in two halves. A movt
    completes the last movw into the same register."""
    low = {}
    words = []
    for _, op, args in instructions:
        m, a = MOVW.match(op), IMMEDIATE.match(args)
        if not m or not a:
            continue
        value = int(a["value"], 0) & 0xFFFF
        if m["op"] == "movw":
            low[a["reg"]] = value
        elif a["reg"] in low:
            words.append((value << 16) | low.pop(a["reg"]))
    return words
