// skelmar-sim: powers the flight-board firmware on, runs it for a simulated
// duration and reports what a debugger would show: the clock tree, the
// SysTick set-up and tick count, the peripheral clocks, the FPU access bits,
// the regulator voltage scale, and where the firmware ended.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform_runtime.h"
#include "session/host.hpp"
#include "sim/boards/vector_table.hpp"
#include "stm32f4xx_hal.h"
#include "tools/cli_values/command_line.hpp"
#include "tools/scenario/report.hpp"
#include "tools/scenario/options.hpp"

extern "C" const IsrVector __Vectors[102];

namespace {

[[noreturn]] void usage_error(const std::string& message) { throw cli_values::UsageError(message); }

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
    value &= ~bit;
  }
  for (int bit = 0; bit < 32; ++bit) {
    if (value & (1u << bit)) out += (out.empty() ? "bit " : " bit ") + std::to_string(bit);
  }
  return out.empty() ? "-" : out;
}

}  // namespace

int run_skelmar_sim(int argc, char** argv) {
  double duration_ms = 100.0;
  std::string fail;
  CLI::App app{"Runs the flight-board firmware on the simulated STM32F411 board and reports its state."};
  app.add_option("-t,--duration", duration_ms, "simulated milliseconds to run (0.001..1e7, default 100)")
      ->transform(cli_values::finite_number(0.001, 1.0e7));
  app.add_option("--fail-init", fail,
                 "make the oscillator or the bus clock configuration fail: osc=STATUS or clock=STATUS, "
                 "STATUS error, busy or timeout");
  scenario::CheckOptions checks;
  checks.add_to(app, "write every HAL call the firmware makes: simulated time, arguments, status and caller", false);
  app.footer(scenario::kExitStatusHelp);
  cli_values::parse(app, argc, argv, "skelmar-sim");

  session::Config config;
  if (!fail.empty()) {
    const auto eq = fail.find('=');
    const std::string call = fail.substr(0, eq);
    const std::string status = eq == std::string::npos ? "" : fail.substr(eq + 1);
    host_hal::InitFailure failure;
    if (call == "osc")
      failure.call = host_hal::InitCall::kOscConfig;
    else if (call == "clock")
      failure.call = host_hal::InitCall::kClockConfig;
    else
      usage_error("unknown call " + base::quoted(call) + " (use osc or clock)");
    if (status == "error")
      failure.status = HAL_ERROR;
    else if (status == "busy")
      failure.status = HAL_BUSY;
    else if (status == "timeout")
      failure.status = HAL_TIMEOUT;
    else
      usage_error("bad status " + base::quoted(status) + " (use error, busy or timeout)");
    config.hal_faults.init_failure = failure;
  }

  session::HostFlight session(config, sim::handlers_of(__Vectors));
  auto& board = session.board();
  scenario::TraceFile trace;
  trace.open(checks.trace_path);
  session.power_on();
  if (trace.is_open()) session.hal_calls().set_sink([&trace](const host_hal::HalCall& call) { trace.write(call); });
  // Finite and within 1e7 ms (the validator): the product fits 64 bits.
  session.run_to(static_cast<sim::SimTime>(std::llround(duration_ms * static_cast<double>(sim::kPicosPerMilli))));
  const sim::StopInfo& stop = board.last_stop();
  const auto clocks = board.clocks();
  const std::uint32_t vos = (PWR->CR & PWR_CR_VOS_Msk) >> PWR_CR_VOS_Pos;
  const std::uint32_t cpacr = SCB->CPACR;
  const std::uint32_t acr = FLASH->ACR;
  std::printf("simulated time  %.3f ms\n", sim::to_millis(board.now()));
  std::printf("SYSCLK          %s\n", mhz(clocks.sysclk).c_str());
  std::printf("HCLK            %s\n", mhz(clocks.hclk).c_str());
  std::printf("PCLK1           %s\n", mhz(clocks.pclk1).c_str());
  std::printf("PCLK2           %s\n", mhz(clocks.pclk2).c_str());
  std::printf("SystemCoreClock %u Hz\n", SystemCoreClock);
  if (SysTick->CTRL & SysTick_CTRL_ENABLE_Msk) {
    const std::uint32_t reload = SysTick->LOAD;
    std::printf("SysTick         reload %u (%u core cycles per tick), priority %u, every %.3f ms\n", reload, reload + 1,
                NVIC_GetPriority(SysTick_IRQn), sim::to_millis(board.systick_period()));
  } else {
    std::printf("SysTick         off\n");
  }
  std::printf("tick count      %u\n", uwTick);
  std::printf("AHB1 clocks     %s\n", bits_named(RCC->AHB1ENR, {{RCC_AHB1ENR_GPIOAEN, "GPIOA"},
                                                                {RCC_AHB1ENR_GPIOBEN, "GPIOB"},
                                                                {RCC_AHB1ENR_GPIOCEN, "GPIOC"},
                                                                {RCC_AHB1ENR_GPIODEN, "GPIOD"},
                                                                {RCC_AHB1ENR_GPIOEEN, "GPIOE"},
                                                                {RCC_AHB1ENR_GPIOHEN, "GPIOH"},
                                                                {RCC_AHB1ENR_CRCEN, "CRC"},
                                                                {RCC_AHB1ENR_DMA1EN, "DMA1"},
                                                                {RCC_AHB1ENR_DMA2EN, "DMA2"}})
                                          .c_str());
  std::printf("APB1 clocks     %s\n", bits_named(RCC->APB1ENR, {{RCC_APB1ENR_PWREN, "PWR"}}).c_str());
  std::printf("APB2 clocks     %s\n", bits_named(RCC->APB2ENR, {{RCC_APB2ENR_SYSCFGEN, "SYSCFG"}}).c_str());
  std::printf("FPU access      CPACR 0x%08X: CP10 %s, CP11 %s\n", cpacr, ((cpacr >> 20) & 3u) == 3u ? "full" : "denied",
              ((cpacr >> 22) & 3u) == 3u ? "full" : "denied");
  std::printf("voltage scale   VOS 0b%u%u (scale %u)\n", static_cast<unsigned>((vos >> 1) & 1u),
              static_cast<unsigned>(vos & 1u),
              vos == 3   ? 1u
              : vos == 2 ? 2u
                         : 3u);
  std::printf("flash           %u wait states, prefetch %s, instruction cache %s, data cache %s\n",
              static_cast<unsigned>(acr & FLASH_ACR_LATENCY_Msk), (acr & FLASH_ACR_PRFTEN) ? "on" : "off",
              (acr & FLASH_ACR_ICEN) ? "on" : "off", (acr & FLASH_ACR_DCEN) ? "on" : "off");
  std::string where = "running";
  if (stop.reason == sim::StopReason::kReturned) {
    where = "the reset handler returned";
  } else if (stop.spinning) {
    where = "an endless loop" + (stop.spinning_in.empty() ? std::string() : " in " + stop.spinning_in);
    if (stop.interrupts_masked)
      where = "the error stop (interrupts masked): " + where;
    else if (stop.spinning_in == "main")
      where = "idle in main";
  }
  const auto report = session.report();
  if (report.state.state == scenario::State::kErrorStop) where = scenario::describe(report);
  std::printf("firmware        %s\n", where.c_str());
  for (const auto& a : board.unmodelled_accesses())
    std::printf("unmodelled      %s\n", chips::describe(a, a.function).c_str());
  std::fflush(stdout);
  trace.close(session.hal_calls());
  return scenario::conclude(
      report, 0.0, nullptr, nullptr, {}, checks.expect, checks.summary_json,
      {{"program", "skelmar-sim"}, {"sysclk_hz", clocks.sysclk}, {"tick_count", static_cast<std::uint32_t>(uwTick)}});
}

int main(int argc, char** argv) {
  return cli_values::run_main("skelmar-sim", [&] { return run_skelmar_sim(argc, argv); });
}
