/* Short instruction sequences whose cost in core cycles the tests work out
 * by hand. The test writes the sequence's number to `scenario` before reset;
 * the reset handler jumps to it with r0 pointing at SRAM and r2 = 3. Each
 * sequence starts 8-byte aligned (one flash line of the STM32F1) at
 * <name>_start and ends at <name>_end, a branch to itself. */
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
