/* A program of its own for the emulated parts, none of the transmitter's or
 * the flight board's functions in it: its own vector table (VECTOR_WORDS
 * entries, which tells the part), SysTick every millisecond from the reset
 * clock counting in `ticks`, and on the STM32F103 the LED on PC13 toggled
 * every 10 ticks. Once after reset it works through a 1200-byte buffer on
 * the stack, more than a 1024-byte stack would hold; its linker script
 * says how much stack it reserves. */
#include <stdint.h>

#define REG(address) (*(volatile uint32_t*)(address))

#if STM32F103
#define STM32F103 1
#define HSI_HZ 8000000u
#else
#define STM32F103 0
#define HSI_HZ 16000000u
#endif

volatile uint32_t ticks;
volatile uint32_t checksum;
extern uint32_t _estack, _sbss, _ebss;

void reset(void);
void tick(void);
void unused(void);

__attribute__((section(".isr_vector"), used)) void (*const vectors[VECTOR_WORDS])(void) = {
    (void (*)(void))(&_estack), reset, [2 ... 14] = unused, [15] = tick, [16 ... VECTOR_WORDS - 1] = unused};

void unused(void) {
  for (;;) {
  }
}

__attribute__((noinline)) static void deep_call(void) {
  volatile uint32_t scratch[300];
  for (uint32_t i = 0; i < 300; ++i) scratch[i] = i * 7u;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 300; ++i) sum += scratch[i];
  checksum = sum;
}

void tick(void) {
  ++ticks;
#if STM32F103
  if (ticks % 10u == 0) REG(0x40011010) = (REG(0x4001100C) & (1u << 13)) ? (1u << 29) : (1u << 13); /* GPIOC BSRR */
#endif
}

void reset(void) {
  /* As addresses: the linker's two symbols are not one object to compare pointers within. */
  for (uintptr_t a = (uintptr_t)&_sbss; a < (uintptr_t)&_ebss; a += 4) *(volatile uint32_t*)a = 0;
#if STM32F103
  REG(0x40021018) |= 1u << 4;                                         /* RCC_APB2ENR: IOPCEN */
  REG(0x40011004) = (REG(0x40011004) & ~(0xFu << 20)) | (0x2u << 20); /* PC13: push-pull output, 2 MHz */
#endif
  deep_call();
  REG(0xE000E014) = HSI_HZ / 1000u - 1u; /* SysTick LOAD: 1 ms from the reset clock */
  REG(0xE000E018) = 0;
  REG(0xE000E010) = 7; /* processor clock, interrupt, enable */
  for (;;) __asm__ volatile("wfi");
}
