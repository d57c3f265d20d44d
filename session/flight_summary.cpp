/*
 * Builds the end-of-run text for the flight board, one labelled line per fact, appended in a fixed
 * order to a single string. Simulated time and clock rates come from the board model, while the
 * set-up bits are read straight from the device registers through the HAL's macros. Small helpers
 * turn numbers and bit masks into text first. The last part works out where the firmware stands
 * from the board's last stop, then lets the session's own report replace that wording for an error
 * stop.
 */
#include "session/flight_summary.hpp"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform_runtime.h"
#include "stm32f4xx_hal.h"

namespace session {
namespace {

// The attribute makes the compiler check the arguments against the pattern (argument 1, values
// from argument 2). It sits on a separate declaration because GCC rejects it in this position on a
// definition.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  char text[256];
  va_list args;
  va_start(args, pattern);
  // Text is cut at 255 characters, so a longer line would lose its end, newline included.
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}

std::string mhz(std::uint32_t hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f MHz", hz / 1e6);
  return text;
}

// The names of the set bits of an enable register.
std::string bits_named(std::uint32_t value, const std::vector<std::pair<std::uint32_t, const char*>>& names) {
  std::string out;
  for (const auto& [bit, name] : names) {
    if (value & bit) out += std::string(out.empty() ? "" : " ") + name;
    // Cleared whether it was set or not, so the loop below sees only bits the table has no name
    // for. With value 0x5 and a table naming only bit 0 as "A", the result is "A bit 2".
    value &= ~bit;
  }
  for (int bit = 0; bit < 32; ++bit) {
    if (value & (1u << bit)) out += (out.empty() ? "bit " : " bit ") + std::to_string(bit);
  }
  return out.empty() ? "-" : out;
}

}  // namespace

std::string flight_summary(HostFlight& session) {
  auto& board = session.board();
  std::string out;
  const sim::StopInfo& stop = board.last_stop();
  const auto clocks = board.clocks();
  const std::uint32_t vos = (PWR->CR & PWR_CR_VOS_Msk) >> PWR_CR_VOS_Pos;
  const std::uint32_t cpacr = SCB->CPACR;
  const std::uint32_t acr = FLASH->ACR;
  out += format("simulated time  %.3f ms\n", sim::to_millis(board.now()));
  out += format("SYSCLK          %s\n", mhz(clocks.sysclk).c_str());
  out += format("HCLK            %s\n", mhz(clocks.hclk).c_str());
  out += format("PCLK1           %s\n", mhz(clocks.pclk1).c_str());
  out += format("PCLK2           %s\n", mhz(clocks.pclk2).c_str());
  out += format("SystemCoreClock %u Hz\n", SystemCoreClock);
  if (SysTick->CTRL & SysTick_CTRL_ENABLE_Msk) {
    const std::uint32_t reload = SysTick->LOAD;
    // The counter runs from the reload value down to 0, so a tick takes one cycle more than the
    // reload: 83999 gives 84000 cycles.
    out += format("SysTick         reload %u (%u core cycles per tick), priority %u, every %.3f ms\n", reload,
                  reload + 1, NVIC_GetPriority(SysTick_IRQn), sim::to_millis(board.systick_period()));
  } else {
    out += format("SysTick         off\n");
  }
  out += format("tick count      %u\n", uwTick);
  out += format("AHB1 clocks     %s\n", bits_named(RCC->AHB1ENR, {{RCC_AHB1ENR_GPIOAEN, "GPIOA"},
                                                                  {RCC_AHB1ENR_GPIOBEN, "GPIOB"},
                                                                  {RCC_AHB1ENR_GPIOCEN, "GPIOC"},
                                                                  {RCC_AHB1ENR_GPIODEN, "GPIOD"},
                                                                  {RCC_AHB1ENR_GPIOEEN, "GPIOE"},
                                                                  {RCC_AHB1ENR_GPIOHEN, "GPIOH"},
                                                                  {RCC_AHB1ENR_CRCEN, "CRC"},
                                                                  {RCC_AHB1ENR_DMA1EN, "DMA1"},
                                                                  {RCC_AHB1ENR_DMA2EN, "DMA2"}})
                                            .c_str());
  out += format("APB1 clocks     %s\n", bits_named(RCC->APB1ENR, {{RCC_APB1ENR_PWREN, "PWR"}}).c_str());
  out += format("APB2 clocks     %s\n", bits_named(RCC->APB2ENR, {{RCC_APB2ENR_SYSCFGEN, "SYSCFG"}}).c_str());
  // CPACR holds two bits per coprocessor, CP10 at bits 20-21 and CP11 at 22-23. Only 0b11 prints
  // as full, so 0x00F00000 shows both as full.
  out += format("FPU access      CPACR 0x%08X: CP10 %s, CP11 %s\n", cpacr,
                ((cpacr >> 20) & 3u) == 3u ? "full" : "denied", ((cpacr >> 22) & 3u) == 3u ? "full" : "denied");
  // The field runs opposite to the scale number: 0b11 is scale 1 and 0b10 is scale 2; the
  // remaining values print as scale 3.
  out += format("voltage scale   VOS 0b%u%u (scale %u)\n", static_cast<unsigned>((vos >> 1) & 1u),
                static_cast<unsigned>(vos & 1u),
                vos == 3   ? 1u
                : vos == 2 ? 2u
                           : 3u);
  out += format("flash           %u wait states, prefetch %s, instruction cache %s, data cache %s\n",
                static_cast<unsigned>(acr & FLASH_ACR_LATENCY_Msk), (acr & FLASH_ACR_PRFTEN) ? "on" : "off",
                (acr & FLASH_ACR_ICEN) ? "on" : "off", (acr & FLASH_ACR_DCEN) ? "on" : "off");
  const auto report = session.report();
  std::string where = "running";
  if (stop.reason == sim::StopReason::kReturned) {
    where = "the reset handler returned";
  } else if (stop.spinning) {
    where = "an endless loop" + (stop.spinning_in.empty() ? std::string() : " in " + stop.spinning_in);
    // Masked interrupts are tested before the loop's function, so a masked loop in main still
    // reads as the error stop and not as idle.
    if (stop.interrupts_masked)
      where = "the error stop (interrupts masked): " + where;
    else if (stop.spinning_in == "main")
      where = "idle in main";
  }
  if (report.state.state == State::kErrorStop) where = describe(report);
  out += format("firmware        %s\n", where.c_str());
  for (const auto& a : board.unmodelled_accesses())
    out += format("unmodelled      %s\n", chips::describe(a, a.function).c_str());
  return out;
}

}  // namespace session
