/* SysTick taken inside IT blocks. The emulated core takes a pending
 * exception where a translation block of the engine starts, and the engine
 * ends a block at every 1 KiB boundary of the code, IT block or not; each IT
 * block here straddles such a boundary, so the exception is taken between
 * two of its slots.
 *
 * The test writes `scenario` (and `rounds`, `period`) before reset:
 * 0  Each IT shape (IT, ITE, ITTE, ITETT) with the boundary before each of
 *    its slots, called once with its condition true and once false. Before
 *    the IT instruction the case pends SysTick (ICSR.PENDSTSET); the handler
 *    counts in `ticks` and records the stacked xPSR and return address. Each
 *    slot that runs adds its weight (1, 2, 4, 8) to the case's result in
 *    `results`, two words per case: condition true, then false.
 * 1  A loop of `rounds` passes through eight IT blocks that straddle 1 KiB
 *    boundaries, folding the pass number into `accumulator`, with SysTick
 *    every `period` core cycles. The handler counts in `ticks`, and in
 *    `ticks_in_it` the ticks whose stacked xPSR holds an IT state. At the end
 *    SysTick stops and `done` is set.
 * 2  SysTick (priority 0) and PendSV (15) pended together: PendSV follows
 *    SysTick's return by tail-chaining.
 * 3  Late arrival: 40 rounds, each pending PendSV one delay loop round (a few
 *    cycles) later against the next SysTick wrap, 1000 cycles after the
 *    round starts. The SysTick
 *    handler records, per round, its stacked return address and how many
 *    times PendSV had run (`late_pc`, `late_pendsv`). */
        .syntax unified
        .thumb

        .section .vectors, "a"
        .word _stack_top
        .word reset
        .word hang, hang, hang, hang, hang     /* NMI, HardFault, MemManage, BusFault, UsageFault */
        .word 0, 0, 0, 0
        .word hang, hang, 0                    /* SVCall, DebugMonitor */
        .word pendsv, systick

        .section .scenario, "aw", %nobits
        .global scenario, rounds, period
scenario:
        .space 4
rounds:
        .space 4
period:
        .space 4

        .bss
        .balign 4
        .global ticks, ticks_in_it, done, results, stacked_xpsr, stacked_pc, accumulator, passes
        .global pendsv_runs, late_pc, late_pendsv
ticks:          .space 4
pendsv_runs:    .space 4
late_pc:        .space 4 * 40
late_pendsv:    .space 4 * 40
ticks_in_it:    .space 4
done:           .space 4
accumulator:    .space 4
passes:         .space 4
results:        .space 4 * 20
stacked_xpsr:   .space 4 * 32
stacked_pc:     .space 4 * 32

        .text
        .thumb_func
hang:
        b hang

/* The first instructions would be skipped or run under the interrupted
 * block's conditions if the handler inherited its IT state; the handler also
 * leaves the flags changed (Z set), which the return must undo. */
        .thumb_func
        .global systick
systick:
        ldr r0, =ticks
        ldr r1, [r0]
        adds r1, #1
        str r1, [r0]
        mrs r2, msp
        subs r1, #1
        ands r1, r1, #31
        lsls r1, r1, #2
        ldr r3, [r2, #28]
        ldr r0, =stacked_xpsr
        str r3, [r0, r1]
        ldr r0, [r2, #24]
        ldr r12, =stacked_pc
        str r0, [r12, r1]
        ldr r12, =0x0600FC00              /* EPSR.IT */
        tst r3, r12
        beq 1f
        ldr r0, =ticks_in_it
        ldr r1, [r0]
        adds r1, #1
        str r1, [r0]
1:      ldr r0, =ticks
        ldr r1, [r0]
        subs r1, #1
        cmp r1, #40
        bcs 2f
        lsls r1, r1, #2
        ldr r0, [r2, #24]
        ldr r3, =late_pc
        str r0, [r3, r1]
        ldr r0, =pendsv_runs
        ldr r0, [r0]
        ldr r3, =late_pendsv
        str r0, [r3, r1]
2:      cmp r0, r0
        .global systick_return
systick_return:
        bx lr

        .thumb_func
        .global pendsv
pendsv:
        ldr r0, =pendsv_runs
        ldr r1, [r0]
        adds r1, #1
        str r1, [r0]
        bx lr

        .thumb_func
        .global reset
reset:
        ldr r0, =scenario
        ldr r0, [r0]
        cmp r0, #1
        beq long_run
        cmp r0, #2
        beq tail_chain
        cmp r0, #3
        beq late_arrival

        /* 0: every case, condition true then false */
        ldr r5, =case_table
        movs r6, #0
1:      ldr r3, [r5]
        cbz r3, 2f
        ldr r0, [r5, #4]
        blx r3
        ldr r1, =results
        str r0, [r1, r6, lsl #2]
        adds r6, #1
        ldr r3, [r5]
        ldr r0, [r5, #8]
        blx r3
        ldr r1, =results
        str r0, [r1, r6, lsl #2]
        adds r6, #1
        adds r5, #12
        b 1b
2:      ldr r0, =done
        movs r1, #1
        str r1, [r0]
3:      b 3b

/* 2: SysTick and PendSV pending at once */
        .thumb_func
tail_chain:
        bl priorities
        movw r1, #0xED04                  /* ICSR */
        movt r1, #0xE000
        mov.w r2, #0x14000000             /* PENDSVSET, PENDSTSET */
        str r2, [r1]
        b finish

/* 3: PendSV pended a round's more delay after the counter restarts */
        .thumb_func
late_arrival:
        bl priorities
        movw r4, #0xE010                  /* SYST_CSR */
        movt r4, #0xE000
        movw r0, #999
        str r0, [r4, #4]
        movs r0, #5                       /* ENABLE, core clock; no exception yet */
        str r0, [r4]
        /* The delay loop's cost from the counter: r7 = loop rounds for about
         * 960 cycles, less 20 rounds, so that the 40 rounds straddle the wrap. */
        str r0, [r4, #8]
        b 6f                              /* the core's registers read at the start of a block */
6:      ldr r2, [r4, #8]
        movs r1, #100
2:      subs r1, #1
        bne 2b
        ldr r3, [r4, #8]
        subs r2, r2, r3                   /* cycles of 100 loop rounds (and a load) */
        ldr r7, =(960 * 100)
        udiv r7, r7, r2
        subs r7, #20
        movs r6, #0
1:      movs r0, #7                       /* ENABLE, TICKINT, core clock */
        str r0, [r4]
        str r6, [r4, #8]                  /* CVR: the next wrap 1000 cycles from here */
        add.w r1, r6, r7
2:      subs r1, #1
        bne 2b
        movw r1, #0xED04
        movt r1, #0xE000
        mov.w r2, #0x10000000             /* PENDSVSET */
        str r2, [r1]
        b 3f
3:      adds r6, #1
        ldr r0, =ticks                    /* both handlers have run for this round */
4:      ldr r1, [r0]
        cmp r1, r6
        bne 4b
        ldr r1, =pendsv_runs
        ldr r1, [r1]
        cmp r1, r6
        bne 4b
        movs r0, #5
        str r0, [r4]                      /* no tick until the next round starts */
        cmp r6, #40
        bne 1b
finish:
        ldr r0, =done
        movs r1, #1
        str r1, [r0]
5:      b 5b

        .thumb_func
priorities:
        movw r1, #0xED20                  /* SHPR3: SysTick 0, PendSV 15 */
        movt r1, #0xE000
        mov.w r2, #0x00F00000
        str r2, [r1]
        bx lr

        .ltorg

/* Case entry, condition true (APSR), condition false (APSR). */
        .balign 4
case_table:
        .word it_eq_1, 0x40000000, 0
        .word ite_mi_1, 0x80000000, 0
        .word ite_mi_2, 0x80000000, 0
        .word itte_cs_1, 0x20000000, 0
        .word itte_cs_2, 0x20000000, 0
        .word itte_cs_3, 0x20000000, 0
        .word itett_gt_1, 0, 0x40000000
        .word itett_gt_2, 0, 0x40000000
        .word itett_gt_3, 0, 0x40000000
        .word itett_gt_4, 0, 0x40000000
        .word 0

/* A case: called with the flags in r0, returns the sum of the slots that ran.
 * The 24 bytes up to the first slot are laid out so that the 1 KiB boundary
 * falls before slot `k`; <name>_slot marks it (the test checks that it
 * lies on the boundary). */
        .macro case_begin name, k
        .balign 1024
        .skip 1024 - (24 + 2 * (\k - 1))
        .thumb_func
        .global \name
\name:
        push {r4, lr}
        movs r4, #0
        movw r1, #0xED04                  /* ICSR */
        movt r1, #0xE000
        mov.w r2, #0x04000000             /* PENDSTSET */
        msr APSR_nzcvq, r0
        str r2, [r1]
        .endm
        .macro case_end name, k
        mov r0, r4
        pop {r4, pc}
        .endm
        .macro slot name
        .global \name\()_slot
\name\()_slot:
        .endm

case_begin it_eq_1, 1
        it eq
slot it_eq_1
        addeq r4, #1
case_end it_eq_1, 1

case_begin ite_mi_1, 1
        ite mi
slot ite_mi_1
        addmi r4, #1
        addpl r4, #2
case_end ite_mi_1, 1

case_begin ite_mi_2, 2
        ite mi
        addmi r4, #1
slot ite_mi_2
        addpl r4, #2
case_end ite_mi_2, 2

case_begin itte_cs_1, 1
        itte cs
slot itte_cs_1
        addcs r4, #1
        addcs r4, #2
        addcc r4, #4
case_end itte_cs_1, 1

case_begin itte_cs_2, 2
        itte cs
        addcs r4, #1
slot itte_cs_2
        addcs r4, #2
        addcc r4, #4
case_end itte_cs_2, 2

case_begin itte_cs_3, 3
        itte cs
        addcs r4, #1
        addcs r4, #2
slot itte_cs_3
        addcc r4, #4
case_end itte_cs_3, 3

case_begin itett_gt_1, 1
        itett gt
slot itett_gt_1
        addgt r4, #1
        addle r4, #2
        addgt r4, #4
        addgt r4, #8
case_end itett_gt_1, 1

case_begin itett_gt_2, 2
        itett gt
        addgt r4, #1
slot itett_gt_2
        addle r4, #2
        addgt r4, #4
        addgt r4, #8
case_end itett_gt_2, 2

case_begin itett_gt_3, 3
        itett gt
        addgt r4, #1
        addle r4, #2
slot itett_gt_3
        addgt r4, #4
        addgt r4, #8
case_end itett_gt_3, 3

case_begin itett_gt_4, 4
        itett gt
        addgt r4, #1
        addle r4, #2
        addgt r4, #4
slot itett_gt_4
        addgt r4, #8
case_end itett_gt_4, 4

/* 1: the long run. r5 is the pass, r0 the accumulator, r1 scratch. */
        .thumb_func
long_run:
        ldr r0, =period
        ldr r0, [r0]
        subs r0, #1
        movw r1, #0xE010                  /* SYST_CSR */
        movt r1, #0xE000
        str r0, [r1, #4]                  /* RVR: period - 1 */
        movs r0, #0
        str r0, [r1, #8]                  /* CVR */
        movs r0, #7                       /* ENABLE, TICKINT, core clock */
        str r0, [r1]
        movs r5, #0
        movs r0, #0
        b station_1

        .ltorg

/* A station starts `pre` bytes before a 1 KiB boundary, which falls inside its IT block. */
        .macro station name, pre
        .balign 1024
        .skip 1024 - \pre
        .thumb_func
\name:
        .endm
        .macro boundary name
        .global \name\()_boundary
\name\()_boundary:
        .endm
        .macro station_end name, pre, next
        b \next
        .endm

station station_1, 4
        lsls r1, r5, #31                  /* Z: bit 0 clear */
        it ne
boundary station_1
        addne r0, #3
station_end station_1, 4, station_2

station station_2, 4
        lsls r1, r5, #30                  /* N: bit 1 */
        ite mi
boundary station_2
        addmi r0, #5
        subpl r0, #1
station_end station_2, 4, station_3

station station_3, 6
        lsls r1, r5, #29                  /* N: bit 2 */
        ite mi
        addmi r0, #7
boundary station_3
        eorpl r0, r5
station_end station_3, 6, station_4

station station_4, 8
        uxtb r1, r5
        cmp r1, #100
        itte hi
        addhi r0, #1
boundary station_4
        lslhi r0, r0, #1
        addls r0, #2
station_end station_4, 8, station_5

station station_5, 8
        cmp r1, #200
        itte cc
        addcc r0, #9
        subcc r0, #4
boundary station_5
        eorcs r0, r5
station_end station_5, 8, station_6

station station_6, 6
        lsrs r1, r5, #3                   /* C: bit 2 */
        itett cs
        addcs r0, #1
boundary station_6
        addcc r0, #2
        lsrcs r0, r0, #1
        addcs r0, #11
station_end station_6, 6, station_7

station station_7, 10
        tst r5, r0
        itett eq
        addeq r0, #3
        subne r0, #5
        addeq r0, #6
boundary station_7
        eoreq r0, r5
station_end station_7, 10, station_8

station station_8, 8
        cmp r0, r5
        itett gt
        subgt r0, r0, r5
        addle r0, #1
boundary station_8
        addgt r0, #2
        addgt r0, #3
station_end station_8, 8, pass_done

        .thumb_func
pass_done:
        adds r5, #1
        ldr r1, =rounds
        ldr r1, [r1]
        cmp r5, r1
        bne.w station_1
        ldr r1, =accumulator
        str r0, [r1]
        ldr r1, =passes
        str r5, [r1]
        movw r1, #0xE010
        movt r1, #0xE000
        movs r0, #0
        str r0, [r1]                      /* SysTick off */
        ldr r1, =done
        movs r0, #1
        str r0, [r1]
1:      b 1b
