/* Exercises the emulated core's exception model. The test chooses a
 * scenario by writing `scenario` before reset; the program records what
 * happened in `trace` for the test to read.
 *
 * 1  SysTick from the core clock, 1000 cycles per tick; counts 5 ticks.
 * 2  Nesting: SysTick (priority 15) pends IRQ 3 (priority 0), which pre-empts
 *    it; IRQ 3 pends PendSV (priority 15), which runs after both; SVC in
 *    thread mode.
 * 3  PRIMASK holds a pended IRQ until CPSIE.
 * 4  An undefined instruction escalates to HardFault.
 * 5  A read of an unmapped address escalates to HardFault.
 * 6  With CP10 and CP11 enabled in CPACR an FP instruction runs (Cortex-M4).
 * 7  Without them it raises a UsageFault (NOCP), escalated to HardFault.
 * 8  The same with the UsageFault enabled in SHCSR: taken as a UsageFault.
 */
#include <stdint.h>

#define REG(a) (*(volatile uint32_t*)(a))
#define SYST_CSR REG(0xE000E010)
#define SYST_RVR REG(0xE000E014)
#define SYST_CVR REG(0xE000E018)
#define NVIC_ISER0 REG(0xE000E100)
#define NVIC_ISPR0 REG(0xE000E200)
#define NVIC_IPR0 REG(0xE000E400)
#define SCB_ICSR REG(0xE000ED04)
#define SCB_AIRCR REG(0xE000ED0C)
#define SCB_SHPR2 REG(0xE000ED1C)
#define SCB_SHPR3 REG(0xE000ED20)
#define SCB_SHCSR REG(0xE000ED24)
#define SCB_CFSR REG(0xE000ED28)
#define SCB_HFSR REG(0xE000ED2C)
#define SCB_CPACR REG(0xE000ED88)

volatile uint32_t scenario __attribute__((section(".scenario")));
volatile uint32_t trace[16];
volatile uint32_t trace_length;
volatile uint32_t ticks;
volatile uint32_t done;
volatile uint32_t fault_info[4];
volatile float fp_result;

extern uint32_t _stack_top;

static void record(uint32_t what) {
  if (trace_length < 16) trace[trace_length++] = what;
}

void Reset_Handler(void);
void HardFault_Handler(void);
void UsageFault_Handler(void);
void SVC_Handler(void);
void PendSV_Handler(void);
void SysTick_Handler(void);
void Irq3_Handler(void);

__attribute__((section(".vectors"), used)) void (*const vectors[16 + 4])(void) = {
    (void (*)(void)) & _stack_top,
    Reset_Handler,
    0,
    HardFault_Handler,
    0,
    0,
    UsageFault_Handler,
    0,
    0,
    0,
    0,
    SVC_Handler,
    0,
    0,
    PendSV_Handler,
    SysTick_Handler,
    0,
    0,
    0,
    Irq3_Handler,
};

void SysTick_Handler(void) {
  ++ticks;
  if (scenario == 2 && ticks == 1) {
    record(0x15);
    NVIC_ISPR0 = 1u << 3; /* pre-empts at once */
    record(0x16);
    SYST_CSR = 0;
  }
}

void Irq3_Handler(void) {
  record(0x30);
  if (scenario == 2) SCB_ICSR = 1u << 28; /* PendSV: waits for the SysTick handler to end */
  record(0x31);
}

void PendSV_Handler(void) { record(0x0E); }
void SVC_Handler(void) { record(0x0B); }

__attribute__((always_inline, noreturn)) static inline void record_fault(uint32_t handler) {
  uint32_t* frame;
  __asm volatile("mrs %0, msp" : "=r"(frame));
  fault_info[0] = SCB_CFSR;
  fault_info[1] = SCB_HFSR;
  fault_info[2] = frame[6]; /* stacked return address */
  fault_info[3] = handler;
  done = 1;
  for (;;) __asm volatile("nop");
}

void HardFault_Handler(void) { record_fault(0xFA); }
void UsageFault_Handler(void) { record_fault(0xF6); }

void Reset_Handler(void) {
  SCB_AIRCR = 0x05FA0000u | (3u << 8);       /* 4 bits of pre-emption priority */
  SCB_SHPR3 = (0xF0u << 24) | (0xF0u << 16); /* SysTick and PendSV at 15 */
  NVIC_IPR0 = 0;
  switch (scenario) {
    case 1:
    case 2:
      NVIC_ISER0 = 1u << 3;
      SYST_RVR = 999;
      SYST_CVR = 0;
      SYST_CSR = 7;
      if (scenario == 2) __asm volatile("svc #0");
      while (ticks < 5 && !(scenario == 2 && trace_length >= 6)) __asm volatile("nop");
      SYST_CSR = 0;
      break;
    case 3:
      NVIC_ISER0 = 1u << 3;
      __asm volatile("cpsid i");
      NVIC_ISPR0 = 1u << 3;
      record(0x01);
      __asm volatile("cpsie i");
      record(0x02);
      break;
    case 4:
      __asm volatile(".short 0xde00"); /* permanently undefined */
      break;
    case 5:
      (void)REG(0x60000000);
      break;
    case 6: {
#if defined(__ARM_FP)
      SCB_CPACR = 0xFu << 20;
      __asm volatile("dsb\n isb");
      volatile float a = 1.5f;
      fp_result = a * 3.0f;
      record(0x46);
#endif
      break;
    }
    case 7:
    case 8: {
#if defined(__ARM_FP)
      if (scenario == 8) SCB_SHCSR = 1u << 18; /* USGFAULTENA */
      volatile float a = 1.5f;                 /* the FPU is off since reset: the first FP instruction faults */
      fp_result = a * 5.0f;
      record(0x47);
#endif
      break;
    }
    default:
      break;
  }
  done = 1;
  for (;;) __asm volatile("nop");
}
