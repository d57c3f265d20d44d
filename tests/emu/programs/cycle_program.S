/* Short instruction sequences whose cost in core cycles the tests work out
 * by hand. The test writes the sequence's number to `scenario` before reset;
 * the reset handler jumps to it with r0 pointing at SRAM, r2 = 3 and r4 at
 * the sequence's own first instruction in flash. Each
 * sequence starts 8-byte aligned (one flash line of the STM32F1) at
 * <name>_start and ends at <name>_end, a branch to itself. The offsets in
 * the comments are bytes from the start of the sequence's flash line. */
        .syntax unified
        .thumb

        .section .vectors, "a"
        .word _stack_top
        .word reset

        .section .scenario, "aw", %nobits
        .global scenario
scenario:
        .space 4

        .text
        .thumb_func
        .global reset
reset:
        ldr r0, =0x20000000
        movs r2, #3
        ldr r3, =scenario
        ldr r3, [r3]
        adr r4, table
        ldr.w r4, [r4, r3, lsl #2]
        bx r4

        .balign 4
table:
        .word tight_loop_start, load_use_start, taken_start, not_taken_start
        .word divide_start, literal_start, wide_run_start
        .word target_late_start, straddle_start, load_chain_setup, load_loop_start
        .word mixed_loop_setup, rodata_start

/* 0: a tight loop of ten rounds, the branch taken nine times */
        .balign 8
        .thumb_func
tight_loop_start:
        movs r1, #10
1:      subs r1, #1
        bne 1b
        .global tight_loop_end
tight_loop_end:
        b tight_loop_end

/* 1: a load and the instruction that uses it, then two loads and a store
 * that overlap their address phases with the access before them */
        .balign 8
        .thumb_func
load_use_start:
        ldr r1, [r0]
        adds r1, #1
        ldr r1, [r0, #4]
        ldr r3, [r0, #8]
        str r3, [r0, #12]
        .global load_use_end
load_use_end:
        b load_use_end

/* 2: a conditional branch that is taken */
        .balign 8
        .thumb_func
taken_start:
        cmp r0, r0
        beq 1f
        nop
        nop
1:
        .global taken_end
taken_end:
        b taken_end

/* 3: a conditional branch that is not taken */
        .balign 8
        .thumb_func
not_taken_start:
        cmp r0, #1
        beq 1f
        nop
1:
        .global not_taken_end
not_taken_end:
        b not_taken_end

/* 4: an unsigned divide */
        .balign 8
        .thumb_func
divide_start:
        udiv r1, r0, r2
        .global divide_end
divide_end:
        b divide_end

/* 5: a PC-relative load: its data comes from flash */
        .balign 8
        .thumb_func
literal_start:
        ldr r1, =0x12345678
        .global literal_end
literal_end:
        b literal_end
        .ltorg

/* 6: eight single-cycle 32-bit instructions: four flash lines in eight cycles */
        .balign 8
        .thumb_func
wide_run_start:
        add.w r1, r1, #1
        add.w r1, r1, #1
        add.w r1, r1, #1
        add.w r1, r1, #1
        add.w r1, r1, #1
        add.w r1, r1, #1
        add.w r1, r1, #1
        add.w r1, r1, #1
        .global wide_run_end
wide_run_end:
        b wide_run_end

/* 7: a branch to the last halfword of a flash line, then code in the next
 * line */
        .balign 8
        .thumb_func
target_late_start:
        b 1f                    @ 0
        nop                     @ 2
        nop                     @ 4
1:      nop                     @ 6: the target
        nop                     @ 8: the next line
        nop                     @ 10
        .global target_late_end
target_late_end:
        b target_late_end       @ 12

/* 8: a branch to a 32-bit instruction that straddles two words and two
 * flash lines */
        .balign 8
        .thumb_func
straddle_start:
        b 1f                    @ 0
        nop                     @ 2
        nop                     @ 4
1:      add.w r1, r1, #1        @ 6..9
        .global straddle_end
straddle_end:
        b straddle_end          @ 10

/* 9: loads whose address is the data of the load before, an independent
 * load, and a load whose address the instruction before computed. The word
 * at r0 points to itself. */
        .balign 8
        .thumb_func
load_chain_setup:
        str r0, [r0]            @ 0
        nop                     @ 2
        nop                     @ 4
        nop                     @ 6
        .global load_chain_start
load_chain_start:
        ldr r1, [r0]            @ 8 (0 of the next line)
        ldr r2, [r1]            @ 10 (2)
        ldr r3, [r2]            @ 12 (4)
        ldr r1, [r0, #4]        @ 14 (6)
        adds r1, r0, #8         @ 16 (8)
        ldr r2, [r1]            @ 18 (10)
        .global load_chain_end
load_chain_end:
        b load_chain_end        @ 20 (12)

/* 10: a loop of four rounds summing words from SRAM */
        .balign 8
        .thumb_func
load_loop_start:
        movs r1, #4             @ 0
        movs r3, #0             @ 2
1:      ldr r2, [r0]            @ 4
        adds r3, r3, r2         @ 6
        adds r0, #4             @ 8
        subs r1, #1             @ 10
        bne 1b                  @ 12
        .global load_loop_end
load_loop_end:
        b load_loop_end         @ 14

/* 11: a loop of two rounds of mixed 16- and 32-bit instructions, its head
 * at the start of a flash line */
        .balign 8
        .thumb_func
mixed_loop_setup:
        nop                     @ 0
        nop                     @ 2
        nop                     @ 4
        movs r3, #2             @ 6
        .global mixed_loop_start
mixed_loop_start:
1:      add.w r1, r1, #1        @ 8 (0 of the next line)
        adds r2, #1             @ 12 (4)
        add.w r1, r1, #1        @ 14..17 (6..9)
        adds r2, #1             @ 18 (10)
        subs r3, #1             @ 20 (12)
        bne 1b                  @ 22 (14)
        .global mixed_loop_end
mixed_loop_end:
        b mixed_loop_end        @ 24 (16)

/* 12: a load from flash through a pointer (r4 holds this code's address),
 * then 32-bit instructions that outrun the prefetch buffer */
        .balign 8
        .thumb_func
rodata_start:
        ldr r1, [r4]            @ 0
        nop                     @ 2
        add.w r2, r2, #1        @ 4
        add.w r2, r2, #1        @ 8
        add.w r2, r2, #1        @ 12
        add.w r2, r2, #1        @ 16
        .global rodata_end
rodata_end:
        b rodata_end            @ 20
