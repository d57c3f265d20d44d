@ Source of the ELF reader's seed fuzz/corpus/elf_image/tiny_cortex_m3.elf: a vector
@ table, two functions, initialised and zeroed data. Built with
@   arm-none-eabi-gcc -mcpu=cortex-m3 -mthumb -nostdlib -T elf_seed.ld elf_seed.s -o tiny_cortex_m3.elf \
@     -Wl,--build-id=none -Wl,-z,max-page-size=16 -Wl,-z,common-page-size=16
@   arm-none-eabi-strip --strip-debug tiny_cortex_m3.elf
  .syntax unified
  .thumb
  .section .isr_vector,"a"
  .word 0x20001000
  .word Reset_Handler
  .text
  .thumb_func
  .global Reset_Handler
  .type Reset_Handler, %function
Reset_Handler:
  bl helper
  b Reset_Handler
  .size Reset_Handler, .-Reset_Handler
  .thumb_func
  .type helper, %function
helper:
  bx lr
  .size helper, .-helper
  .data
value: .word 42
  .bss
zeros: .space 64
