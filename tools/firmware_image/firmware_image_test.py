"""Tests of the image checks that read disassembly, on small listings in the
form objdump prints for Thumb-2 code: the reset path up to the FPU's enable."""

import sys
import unittest

sys.dont_write_bytecode = True

import firmware_image as fi  # noqa: E402
import stack_depth as sd  # noqa: E402

# Reset_Handler, SystemInit granting the FPU access, the start-up and main.
RESET = """\
080002d4 <Reset_Handler>:
 80002d4:\tpush\t{r3, lr}
 80002d6:\tbl\t80002bc <SystemInit>
 80002da:\tbl\t80008f0 <platform_runtime_start>
 80002de:\tnop
 80002e0:\tb.n\t80002de <Reset_Handler+0xa>
"""
SYSTEM_INIT = """\
080002bc <SystemInit>:
 80002bc:\tldr\tr2, [pc, #12]\t@ (80002cc <SystemInit+0x10>)
 80002be:\tldr.w\tr3, [r2, #136]\t@ 0x88
 80002c2:\torr.w\tr3, r3, #15728640\t@ 0xf00000
 80002c6:\tstr.w\tr3, [r2, #136]\t@ 0x88
 80002ca:\tbx\tlr
"""
START_UP = """\
080008f0 <platform_runtime_start>:
 80008f0:\tdsb\tsy
 80008f4:\tisb\tsy
 80008f8:\tb.w\t8000900 <main>
08000900 <main>:
 8000900:\tvmov\ts0, r0
 8000904:\tb.n\t8000900 <main>
"""
FUNCTIONS = [("SystemInit", 0x080002BC, 0x14), ("Reset_Handler", 0x080002D4, 0x10),
             ("platform_runtime_start", 0x080008F0, 0x10), ("main", 0x08000900, 0x6)]


def code(listing):
    return fi.functions_code(sd.read_disassembly(listing), FUNCTIONS)


class ResetPath(unittest.TestCase):
    def test_floating_point_only_after_system_init(self):
        self.assertIn("1 in the image", fi.check_reset_path(code(RESET + SYSTEM_INIT + START_UP), fpu=True))

    def test_faults_on_the_reset_path(self):
        cases = [
            ("a register save before the FPU is on", True,
             RESET.replace("push\t{r3, lr}", "vpush\t{d8}"), SYSTEM_INIT, "before the FPU is enabled"),
            ("a floating-point instruction in SystemInit", True,
             RESET, SYSTEM_INIT.replace("ldr.w\tr3", "vldr\ts0"), "before the FPU is enabled"),
            ("the start-up called before SystemInit", True,
             RESET.replace("bl\t80002bc <SystemInit>", "bl\t80008f0 <platform_runtime_start>"), SYSTEM_INIT,
             "first call.*not SystemInit"),
            ("floating point on a core without an FPU", False, RESET, SYSTEM_INIT, "without an FPU"),
        ]
        for what, has_fpu, reset, system_init, error in cases:
            with self.subTest(what), self.assertRaisesRegex(fi.CheckFailed, error):
                fi.check_reset_path(code(reset + system_init + START_UP), fpu=has_fpu)

    def test_a_branch_inside_reset_handler_is_no_call(self):
        looping = RESET.replace(" 80002d6:\tbl\t80002bc <SystemInit>",
                                " 80002d6:\tbeq.n\t80002da <Reset_Handler+0x6>\n 80002d8:\tbl\t80002bc <SystemInit>")
        self.assertIn("SystemInit first", fi.check_reset_path(code(looping + SYSTEM_INIT + START_UP), fpu=True))


class Priorities(unittest.TestCase):
    def test_the_emulators_line_read_as_group_priorities(self):
        cases = [
            ("PRIGROUP 0: exception 15 0xF0 enabled exception 53 0x00 enabled", {15: 15, 53: 0}),
            ("PRIGROUP 0: exception 14 0x30 exception 37 0x5F enabled", {14: 3, 37: 5}),
            # Group priority 2 bits wide: 0x50 and 0x40 are one level.
            ("PRIGROUP 5: exception 15 0x50 enabled exception 16 0x40 enabled", {15: 4, 16: 4}),
            ("PRIGROUP 0:", {}),
        ]
        for line, expected in cases:
            with self.subTest(line):
                self.assertEqual(fi.parse_priorities("stack  ...\npriorities      " + line + "\n"), expected)
        with self.assertRaisesRegex(fi.CheckFailed, "no priorities line"):
            fi.parse_priorities("stack   high-water mark 100 bytes\n")

    def test_differences_from_the_table_are_named(self):
        talvik = fi.IMAGES["talvik"]
        self.assertEqual(fi.priority_differences(talvik, {15: 15, 53: 0}), [])
        self.assertEqual(fi.priority_differences(talvik, {15: 0, 53: 0}),
                         ["exception 15: the firmware sets 0, images.py says 15"])
        self.assertEqual(fi.priority_differences(talvik, {15: 15, 16: 2}),
                         ["exception 16: the firmware sets 2, images.py says 0"])


if __name__ == "__main__":
    unittest.main()
