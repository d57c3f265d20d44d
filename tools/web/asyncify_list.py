#!/usr/bin/env python3
"""The functions of an engine that Asyncify must instrument, and a check that it did.

The firmware runs on a fiber; a switch unwinds every wasm frame between the
switch and the JavaScript that entered the module, so each function that can
be on the stack at a switch must be instrumented, and only those need be.
Left to itself, Asyncify assumes that any indirect call (every virtual call
of the register models, the session, libc++) may reach a switch, and
instruments nearly the whole module: twice the code, half the speed.

This finds the functions from the module's own call graph, soundly:
a function can reach a switch if it calls, directly, a function or import
that can; or if it makes an indirect call whose type some function of the
table has, where that function can. A call through JavaScript's invoke_*
(the C++ exception trampolines) counts as an indirect call of the callee's
type.

  asyncify_list.py list MODULE.wat LIST.txt     writes the list, comma-separated
  asyncify_list.py check MODULE.wat LIST.txt    fails unless each is instrumented

MODULE.wat is wasm-dis's text of the module: for `list`, linked with nothing
instrumented; for `check`, the engine as linked with the list.
"""
import re
import sys

# The imports that switch stacks or suspend (emscripten's own list).
ASYNC_IMPORTS = re.compile(r"^(emscripten_fiber_swap|emscripten_sleep|emscripten_wget.*|emscripten_idb_.*|"
                           r"emscripten_scan_registers|emscripten_lazy_load_code|SDL_Delay|__asyncjs__.*)$")
INVOKE = re.compile(r"^invoke_")

FUNC = re.compile(r"^ \(func \$(\S+)(.*)$")
IMPORT = re.compile(r'^ \(import "[^"]*" "[^"]*" \(func \$(\S+)(.*)\)\)$')
TYPE = re.compile(r"^ \(type \$(\S+) \(func(.*)\)\)$")
ELEM = re.compile(r"^ \(elem \([^)]*\)(.*)\)$")
CALL = re.compile(r"\(call \$(\S+)")
CALL_INDIRECT = re.compile(r"\(call_indirect (?:\$\S+ )?\(type \$(\S+)\)")


def signature(text):
    params = tuple(t for group in re.findall(r"\(param((?: \$\S+)? [^()]+)\)", text)
                   for t in group.split() if not t.startswith("$"))
    results = tuple(t for group in re.findall(r"\(result ([^()]+)\)", text) for t in group.split())
    return params, results


def read(path):
    types, imports, funcs, calls, indirect, table = {}, {}, {}, {}, {}, []
    current = None
    with open(path) as wat:
        for line in wat:
            if line.startswith(" (func "):
                m = FUNC.match(line)
                current = m.group(1)
                funcs[current] = signature(m.group(2))
                calls[current], indirect[current] = set(), set()
                continue
            if line.startswith(" (") and not line.startswith(" (func"):
                current = None
                if m := TYPE.match(line):
                    types[m.group(1)] = signature(m.group(2))
                elif m := IMPORT.match(line):
                    imports[m.group(1)] = signature(m.group(2))
                elif m := ELEM.match(line):
                    table += re.findall(r"\$(\S+)", m.group(1))
                continue
            if current is None:
                continue
            for callee in CALL.findall(line):
                calls[current].add(callee)
            for kind in CALL_INDIRECT.findall(line):
                indirect[current].add(types[kind])
    return imports, funcs, calls, indirect, table


def readable(name):
    """The name as the compiler wrote it: the text format escapes some characters as \\XX."""
    return re.sub(r"\\([0-9a-fA-F]{2})", lambda m: chr(int(m.group(1), 16)), name)


OPERATOR = re.compile(r"operator(<=>|<<=|>>=|<<|>>|<=|>=|->\*|->|<|>)")
OPENING, CLOSING = "(<[{", ")>]}"


def balanced(name):
    """Whether the list's splitting keeps the name whole: the pass splits at
    commas and joins the pieces again while its count of open brackets of
    any kind stays above zero."""
    depth = 0
    for c in name:
        depth += (c in OPENING) - (c in CLOSING)
        if depth < 0 or (c == "," and depth == 0):
            return False
    return depth == 0


def list_entry(name):
    """How Asyncify's list names the function: as it stands where it can, else
    as a pattern ('*' stands for any text; the pass reads a '*' in a name,
    as in char const*, the same way). A pattern that also names other
    functions has them instrumented too, which is safe."""
    if balanced(name):
        return name
    name = OPERATOR.sub("operator*", name)
    if not balanced(name):
        name = re.sub(r"[()<>\[\]{},]", "*", name)
    return re.sub(r"\*+", "*", name)


def read_list(path):
    """The entries of a list, joined again as the pass joins them."""
    entries, last, depth = [], "", 0
    for part in open(path).read().split(","):
        depth += sum(c in OPENING for c in part) - sum(c in CLOSING for c in part)
        last = part if not last else last + "," + part
        if depth == 0:
            entries.append(last)
            last = ""
    return [entry for entry in entries if entry]


def pattern(entry):
    return re.compile("^" + ".*".join(re.escape(part) for part in entry.split("*")) + "$")


def can_switch(path):
    imports, funcs, calls, indirect, table = read(path)
    switching = {name for name in imports if ASYNC_IMPORTS.match(name)}
    if "emscripten_fiber_swap" not in switching:
        sys.exit(f"asyncify_list: {path} has no emscripten_fiber_swap import")
    for name, (params, results) in imports.items():
        if INVOKE.match(name):
            # invoke_X(callee, args...) calls `callee` from the table.
            invoked = (params[1:], results)
            for caller in funcs:
                if name in calls[caller]:
                    indirect[caller].add(invoked)
    in_table = [name for name in table if name in funcs]
    switching_types = set()
    changed = True
    while changed:
        changed = False
        for name in funcs:
            if name in switching:
                continue
            if calls[name] & switching or indirect[name] & switching_types:
                switching.add(name)
                changed = True
        types_now = {funcs[name] for name in in_table if name in switching}
        if types_now != switching_types:
            switching_types = types_now
            changed = True
    return sorted(name for name in switching if name in funcs), funcs


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("list", "check"):
        sys.exit(__doc__)
    command, wat, listed = sys.argv[1:]
    if command == "list":
        names, funcs = can_switch(wat)
        with open(listed, "w") as out:
            out.write(",".join(list_entry(readable(name)) for name in names))
        print(f"asyncify_list: {len(names)} of {len(funcs)} functions can be on the stack at a switch")
        return
    # check: each function the list names reads Asyncify's state in the
    # linked engine (asyncify_start_unwind sets that global first).
    entries = read_list(listed)
    exact = {entry for entry in entries if "*" not in entry}
    patterns = [pattern(entry) for entry in entries if "*" in entry]
    bodies, current = {}, None
    with open(wat) as text:
        for line in text:
            if line.startswith(" (func "):
                current = readable(FUNC.match(line).group(1))
                bodies[current] = []
            elif line.startswith(" (") or line.startswith(")"):
                current = None
            elif current is not None:
                bodies[current].append(line)
    start = bodies.get("asyncify_start_unwind")
    state = start and re.search(r"\(global\.set (\$\S+)", "".join(start))
    if not state:
        sys.exit(f"asyncify_list: {wat} has no asyncify_start_unwind")
    reads_state = f"(global.get {state.group(1)})"
    named = [name for name in bodies if name in exact or any(p.match(name) for p in patterns)]
    missing = [name for name in named if not any(reads_state in line for line in bodies[name])]
    absent = sorted(exact - bodies.keys())
    for name in missing:
        print(f"asyncify_list: not instrumented: {name}", file=sys.stderr)
    for name in absent:
        print(f"asyncify_list: not in the engine: {name}", file=sys.stderr)
    if missing or absent:
        sys.exit(1)
    print(f"asyncify_list: all {len(named)} functions the list names are instrumented")


if __name__ == "__main__":
    main()
