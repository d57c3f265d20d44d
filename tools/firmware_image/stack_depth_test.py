"""Tests of the stack analysis on small hand-made inputs in the formats GCC
and objdump write: the join of .su and .ci files, library code read from
its disassembly, and the worst case with interrupt nesting."""

import sys
import unittest
from types import SimpleNamespace

sys.dont_write_bytecode = True

import stack_depth as sd  # noqa: E402

SU = """\
/src/a.cpp:10:6:void leaf()\t16\tstatic
/src/a.cpp:20:6:void caller()\t24\tstatic
/src/a.cpp:30:13:void {anonymous}::helper()\t8\tstatic
"""

CI = """\
graph: { title: "/src/a.cpp"
node: { title: "leaf" label: "void leaf()\\n/src/a.cpp:10:6\\n16 bytes (static)" }
node: { title: "caller" label: "void caller()\\n/src/a.cpp:20:6\\n24 bytes (static)" }
edge: { sourcename: "caller" targetname: "leaf" label: "/src/a.cpp:21:9" }
node: { title: "/src/a.cpp:_ZN12_GLOBAL__N_16helperEv" label: "void {anonymous}::helper()\\n/src/a.cpp:30:13\\n8 bytes (static)" }
edge: { sourcename: "caller" targetname: "/src/a.cpp:_ZN12_GLOBAL__N_16helperEv" label: "/src/a.cpp:22:9" }
node: { title: "__indirect_call" label: "Indirect Call Placeholder" shape : ellipse }
edge: { sourcename: "/src/a.cpp:_ZN12_GLOBAL__N_16helperEv" targetname: "__indirect_call" label: "/src/a.cpp:31:5" }
node: { title: "__aeabi_fmul" label: "__aeabi_fmul\\n<built-in>" shape : ellipse }
edge: { sourcename: "leaf" targetname: "__aeabi_fmul" }
}
"""


class ReadUnit(unittest.TestCase):
    def test_frames_and_calls_joined_by_source_location(self):
        functions = {f.name: f for f in sd.read_unit(SU, CI)}
        self.assertEqual({n: f.frame for n, f in functions.items()},
                         {"leaf": 16, "caller": 24, "_ZN12_GLOBAL__N_16helperEv": 8})
        self.assertEqual(functions["caller"].calls, ["leaf", "_ZN12_GLOBAL__N_16helperEv"])
        self.assertEqual(functions["_ZN12_GLOBAL__N_16helperEv"].calls, [sd.INDIRECT])
        self.assertEqual(functions["leaf"].calls, ["__aeabi_fmul"])

    def test_unbounded_or_unmatched_frames_are_errors(self):
        with self.assertRaisesRegex(sd.StackError, "dynamic frame"):
            sd.read_unit(SU.replace("24\tstatic", "24\tdynamic"), CI)
        self.assertEqual(sd.read_unit(SU.replace("24\tstatic", "40\tdynamic,bounded"), CI)[1].frame, 40)
        with self.assertRaisesRegex(sd.StackError, "no stack-usage entry"):
            sd.read_unit(SU.replace("/src/a.cpp:10:6:", "/src/a.cpp:11:6:"), CI)


# objdump -d --no-show-raw-insn, as it prints Thumb-2 code.
LISTING = """\
08000100 <lib_a>:
 8000100:\tpush\t{r4, r5, r6, lr}
 8000102:\tsub\tsp, #16
 8000104:\tbic.w\tr3, r3, #7
 8000108:\tbl\t8000200 <lib_b>
 800010c:\tbeq.n\t8000110 <lib_a+0x10>
 800010e:\tb.w\t8000300 <lib_c>
 8000110:\tadd\tsp, #16
 8000112:\tpop\t{r4, r5, r6, pc}

08000200 <lib_b>:
 8000200:\tstr.w\tlr, [sp, #-8]!
 8000204:\tstmdb\tsp!, {r4, r5}
 8000208:\tldr.w\tpc, [sp], #8

08000300 <lib_c>:
 8000300:\tblx\tr3
"""


class LibraryCode(unittest.TestCase):
    def setUp(self):
        self.code = sd.read_disassembly(LISTING)

    def test_pushes_decrements_and_calls(self):
        a = sd.library_function(self.code, 0x08000100, 0x08000114)
        self.assertEqual(a.frame, 4 * 4 + 16)
        # the call and the tail branch leave the function; the branch inside it and bic do not
        self.assertEqual(a.calls, {0x08000200, 0x08000300})
        b = sd.library_function(self.code, 0x08000200, 0x0800020C)
        self.assertEqual((b.frame, b.calls), (8 + 2 * 4, set()))

    def test_indirect_call_is_an_error(self):
        with self.assertRaisesRegex(sd.StackError, "indirect call"):
            sd.library_function(self.code, 0x08000300, 0x08000302)


def symbol(name, addr, local=False, file=""):
    return SimpleNamespace(name=name, value=addr | 1, size=4, local=local, file=file)


def unit(*functions):
    return [sd.UnitFunction(name, frame, list(calls)) for name, frame, calls in functions]


class WorstCase(unittest.TestCase):
    def graph(self, units, symbols, library=None, taken=()):
        return sd.build_graph(units, symbols, library or {}, set(taken))

    def test_thread_plus_one_frame_and_handler_per_priority_level(self):
        symbols = [symbol(n, 0x100 * (i + 1)) for i, n in enumerate(
            ["reset", "main", "work", "tick", "uart", "uart_work", "fault", "other_irq"])]
        units = [("a.cpp", unit(("reset", 0, ["main"]), ("main", 16, ["work"]), ("work", 40, []),
                                ("tick", 8, []), ("uart", 0, ["uart_work"]), ("uart_work", 24, []),
                                ("fault", 0, []), ("other_irq", 4, [])))]
        graph = self.graph(units, symbols)
        addr = {s.name: s.value & ~1 for s in symbols}
        handlers = [(15, addr["tick"]), (0, addr["uart"]), (0, addr["other_irq"]), (-1, addr["fault"])]
        report = sd.worst_case(graph, addr["reset"], handlers, exception_frame=36)
        self.assertEqual(report.thread_path, ["reset", "main", "work"])
        self.assertEqual([(level.priority, level.handler, level.depth) for level in report.levels],
                         [(15, "tick", 8), (0, "uart", 24), (-1, "fault", 0)])
        # equal priorities do not nest: one level 0 handler counts, the deeper one
        self.assertEqual(report.total, 56 + (36 + 8) + (36 + 24) + (36 + 0))

    def test_indirect_calls_reach_every_address_taken_function(self):
        symbols = [symbol("main", 0x100), symbol("slot_a", 0x200), symbol("slot_b", 0x300), symbol("unused", 0x400)]
        units = [("a.cpp", unit(("main", 8, [sd.INDIRECT]), ("slot_a", 16, []), ("slot_b", 48, []),
                                ("unused", 400, [])))]
        graph = self.graph(units, symbols, taken={0x200, 0x300})
        self.assertEqual(sd.deepest(graph, 0x100), (56, ["main", "slot_b"]))
        with self.assertRaisesRegex(sd.StackError, "no function address"):
            self.graph(units, symbols, taken=set())

    def test_local_functions_resolve_within_their_file(self):
        symbols = [symbol("main", 0x100), symbol("helper", 0x200, local=True, file="a.cpp"),
                   symbol("helper", 0x300, local=True, file="b.cpp"), symbol("entry_b", 0x400)]
        units = [("a.cpp", unit(("main", 8, ["helper", "entry_b"]), ("helper", 4, []))),
                 ("b.cpp", unit(("helper", 100, []), ("entry_b", 8, ["helper"])))]
        graph = self.graph(units, symbols)
        self.assertEqual(sd.deepest(graph, 0x100), (8 + 8 + 100, ["main", "entry_b", "helper"]))

    def test_library_code_joins_the_graph(self):
        symbols = [symbol("main", 0x100), symbol("__aeabi_fmul", 0x200)]
        units = [("a.cpp", unit(("main", 8, ["__aeabi_fmul"])))]
        graph = self.graph(units, symbols, library={0x200: sd.LibraryFunction(20, set())})
        self.assertEqual(sd.deepest(graph, 0x100)[0], 28)

    def test_unbounded_graphs_are_errors(self):
        symbols = [symbol("main", 0x100), symbol("a", 0x200), symbol("b", 0x300)]
        recursive = [("a.cpp", unit(("main", 8, ["a"]), ("a", 8, ["b"]), ("b", 8, ["a"])))]
        with self.assertRaisesRegex(sd.StackError, "recursion.*a -> b -> a"):
            sd.deepest(self.graph(recursive, symbols), 0x100)
        missing = [("a.cpp", unit(("main", 8, ["not_linked"])))]
        with self.assertRaisesRegex(sd.StackError, "not_linked"):
            sd.deepest(self.graph(missing, symbols), 0x100)

    def test_address_taken_functions_are_found_by_their_thumb_address(self):
        words = [0x08000201, 0x08000200, 0x12345678, 0x08000301]
        self.assertEqual(sd.address_taken_functions(words, {0x08000200, 0x08000300, 0x08000400}),
                         {0x08000200, 0x08000300})

    def test_addresses_built_by_movw_and_movt_count_as_taken(self):
        listing = """\
08000100 <main>:
 8000100:\tmovw\tr3, #513\t@ 0x201
 8000104:\tmovw\tr2, #769\t@ 0x301
 8000108:\tmovt\tr3, #2048\t@ 0x800
 800010c:\tblx\tr3
 800010e:\tmovt\tr1, #2048\t@ 0x800
 8000112:\tmovw\tr0, #0x401
 8000116:\tmovt\tr0, #0x800
"""
        words = sd.movw_movt_words(sd.read_disassembly(listing))
        self.assertEqual(words, [0x08000201, 0x08000401])
        # r2's half is never completed; r1's movt has no low half.
        self.assertEqual(sd.address_taken_functions(words, {0x08000200, 0x08000300, 0x08000400}),
                         {0x08000200, 0x08000400})


if __name__ == "__main__":
    unittest.main()
