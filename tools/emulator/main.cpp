// emulator: runs a flashable image (.elf) on an emulated chip, the real ARM
// code instruction by instruction, with register models of the part and the
// board's devices. --board talvik: the transmitter (STM32F103, stick on ADC1,
// SSD1306 panel on SPI2); --board skelmar: the flight board (STM32F411).
// Prints the panel, where the firmware stands, the figures of its main loop
// and its stack, and anything the models noticed. Any image that fits the
// part runs; the figures that hook this firmware's own functions (the pass
// count and profile, the stick's motion pass by pass, the flight board's
// set-up) are left off, each with a line saying why, where the image lacks
// those functions.
#include <CLI/CLI.hpp>

#include <array>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emu/elf_image.hpp"
#include "emu/flight_chip.hpp"
#include "emu/gdb_server.hpp"
#include "emu/idle_profile.hpp"
#include "emu/image_fit.hpp"
#include "emu/pass_profile.hpp"
#include "emu/transmitter_chip.hpp"
#include "sim/render/glass.hpp"
#include "session/emulated.hpp"
#include "tools/scenario/report.hpp"
#include "session/scenario/run.hpp"
#include "tools/scenario/options.hpp"
#include "tools/cli_values/command_line.hpp"
#include "tools/talvik_sim/run_options.hpp"
#include "session/run_outputs.hpp"

namespace {

// The transmitter firmware's functions the pass figures hook. A pass starts
// in the sampling function with the conversion of channel 9, so the image
// has a pass marker when it has that function: known from the symbols
// before the run, whatever the code then does.
constexpr const char* kSampling = session::kPassMarker;
constexpr const char* kDrawing = "ABS_OLED_ShowNum";
constexpr const char* kRefresh = "ABS_OLED_Refresh";
// The flight-board firmware's last set-up step, where its set-up figures end.
constexpr const char* kLastSetUpStep = "MX_GPIO_Init";
// How long an image runs when it has no passes to count and -t is not given.
constexpr double kDefaultRunMs = 100.0;

// "" when the image has the pass marker, else why not.
std::string missing_pass_marker(const emu::ElfImage& image) { return emu::missing_functions(image, {kSampling}); }

struct PassFigures {
  std::uint64_t sampling = 0, drawing = 0, refresh = 0;
  std::uint64_t sampling_cycles = 0, drawing_cycles = 0, refresh_cycles = 0;
  std::uint64_t spi_bytes = 0;
  void add(const emu::PassProfile::Pass& p) {
    sampling += p.sampling;
    drawing += p.drawing;
    refresh += p.refresh;
    sampling_cycles += p.sampling_cycles;
    drawing_cycles += p.drawing_cycles;
    refresh_cycles += p.refresh_cycles;
    spi_bytes += p.spi_bytes;
  }
};

struct Options : talvik_sim::RunOptions {
  std::string board = "talvik";
  std::string elf;
  bool hsi_missing = false;
  bool quiet = false;
  bool bench = false;
  scenario::CheckOptions checks;         // --scenario, --expect, --summary-json, --trace, --failure-dir
  scenario::HalFaultOptions hal_faults;  // --fail-init, --spi-fault
  int gdb_port = -1;                     // --gdb: the port of the debug server, 0 for any free one
};

[[noreturn]] void usage_error(const std::string& message) { throw cli_values::UsageError(message); }

// Set by report_core when the firmware ran its stack into the data below it.
bool g_stack_overflowed = false;

// The overflow as a failure of the run, whatever else it showed.
std::string stack_failure() { return g_stack_overflowed ? "the firmware overflowed its stack" : ""; }

// --gdb: the debug server listens on the loopback address, says where, and
// waits for the debugger with the core halted at the reset vector.
std::unique_ptr<emu::GdbServer> start_gdb(const Options& o, emu::CortexM& core, const emu::ElfImage& image,
                                          emu::GdbBoard board) {
  if (o.gdb_port < 0) return nullptr;
  auto server = std::make_unique<emu::GdbServer>(core, image, std::move(board));
  std::string error;
  if (!server->listen(static_cast<std::uint16_t>(o.gdb_port), &error)) usage_error(error);
  std::fprintf(stderr, "emulator: waiting for gdb on 127.0.0.1:%u (in gdb: target remote :%u)\n", server->port(),
               server->port());
  if (!server->attach(&error)) {
    std::cerr << "emulator: " << error << "\n";
    std::exit(1);
  }
  return server;
}

// The scenario is over: the debugger sees the final state before the emulator exits.
void finish_gdb(emu::GdbServer* server, const std::string& why) {
  if (server == nullptr) return;
  std::fflush(stdout);
  server->finish(why);
}

template <typename Chip>
std::string where(Chip& chip) {
  auto& core = chip.core();
  std::string function = chip.image().function_at(core.pc());
  if (function.empty()) function = "?";
  char text[160];
  std::snprintf(text, sizeof text, "PC 0x%08X in %s, %s%s", core.pc(), function.c_str(),
                core.active_exception() == 0
                    ? "thread mode"
                    : ("handling exception " + std::to_string(core.active_exception())).c_str(),
                core.primask() ? ", interrupts masked (PRIMASK)" : "");
  return text;
}

// How fast the emulator ran: simulated time and core cycles per second of
// this process's CPU time since `cpu_start`.
template <typename Chip>
void report_speed(Chip& chip, std::clock_t cpu_start) {
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  const double simulated = sim::to_seconds(chip.now());
  std::printf(
      "emulator speed  %.3f s simulated in %.3f s of CPU time: %.2f simulated s per CPU s, %.1f M cycles per CPU s\n",
      simulated, cpu, cpu > 0 ? simulated / cpu : 0.0,
      cpu > 0 ? static_cast<double>(chip.core().cycles()) / cpu / 1e6 : 0.0);
}

template <typename Chip>
void report_core(Chip& chip) {
  auto& core = chip.core();
  std::printf("core            %llu cycles, %llu instructions\n", static_cast<unsigned long long>(core.cycles()),
              static_cast<unsigned long long>(core.instructions()));
  std::printf("firmware        %s\n", where(chip).c_str());
  for (const auto& f : core.faults()) {
    const std::string in = chip.image().function_at(f.pc);
    std::printf("CPU fault       %.3f ms: %s at 0x%08X (%s) -> %s\n", sim::to_millis(f.at), f.what.c_str(), f.pc,
                in.empty() ? "?" : in.c_str(),
                f.taken_as == 0   ? "lockup"
                : f.taken_as == 3 ? "HardFault"
                                  : "fault handler");
  }
  for (const auto& a : core.unmodelled_accesses()) {
    const std::string in = chip.image().function_at(a.block);
    std::printf("unmodelled      %s\n", chips::describe(a, in.empty() ? "?" : in).c_str());
  }
  for (const auto& n : core.notes()) std::printf("chip note       %s\n", n.c_str());
  const std::uint32_t used = chip.stack_high_water();
  const std::uint32_t size = chip.stack_top() - chip.stack_bottom();
  std::printf("stack           high-water mark %u bytes of the painted %u below 0x%08X", used, size, chip.stack_top());
  if (const auto& reserve = chip.stack_reserve()) {
    if (used <= reserve->bytes) {
      std::printf(" (%u of the %u-byte stack left, as %s sizes it)", reserve->bytes - used, reserve->bytes,
                  reserve->source.c_str());
    } else {
      std::printf(" (%u bytes more than the %u %s reserves)", used - reserve->bytes, reserve->bytes,
                  reserve->source.c_str());
    }
  } else {
    std::printf(" (the image names no stack size: the painted bytes run from the end of its data to its initial SP)");
  }
  std::printf("\n");
  if (const auto& overflow = core.stack_overflow()) {
    g_stack_overflowed = true;
    const std::string in = chip.image().function_at(overflow->pc);
    std::printf(
        "stack overflow  %.3f ms: SP 0x%08X, %u bytes deep, %u below the stack's bottom 0x%08X; PC 0x%08X in %s\n",
        sim::to_millis(overflow->at), overflow->sp, chip.stack_top() - overflow->sp, chip.stack_bottom() - overflow->sp,
        chip.stack_bottom(), overflow->pc, in.empty() ? "?" : in.c_str());
  }
  // What the firmware set, as the NVIC and SCB hold it: every configurable
  // exception with a priority other than its reset value 0, and every
  // enabled interrupt line (the stack check nests handlers by these).
  std::printf("priorities      PRIGROUP %u:", core.priority_grouping());
  for (int e = emu::kMemManage; e < emu::kFirstIrq + core.config().irq_lines; ++e) {
    const bool enabled = e >= emu::kFirstIrq ? core.irq_enabled(e - emu::kFirstIrq)
                                             : e == emu::kSysTick && (core.systick_ctrl() & 3u) == 3u;
    if (enabled || core.priority_byte(e) != 0)
      std::printf(" exception %d 0x%02X%s", e, core.priority_byte(e), enabled ? " enabled" : "");
  }
  std::printf("\n");
}

// The stack figures of the JSON summary: the high-water mark and the size
// the image reserves (null when it names none).
template <typename Chip>
void add_stack_figures(Chip& chip, nlohmann::json& figures) {
  figures["stack_high_water_bytes"] = chip.stack_high_water();
  figures["stack_painted_bytes"] = chip.stack_top() - chip.stack_bottom();
  const auto& reserve = chip.stack_reserve();
  figures["stack_reserved_bytes"] = reserve ? nlohmann::json(reserve->bytes) : nlohmann::json();
  figures["stack_reserved_from"] = reserve ? nlohmann::json(reserve->source) : nlohmann::json();
}

int run_skelmar(const Options& o, const emu::ElfImage& image) {
  session::Config config;
  config.faults.hsi_missing = o.hsi_missing;
  config.trace_calls = !o.checks.trace_path.empty();
  o.hal_faults.add_to_plan(config.hal_faults);
  std::string error;
  const auto session = session::EmulatedFlight::load(config, image, &error);
  if (!session) usage_error(error);
  auto& chip = session->chip();
  emu::IdleProfile profile;
  const std::string setup_off = emu::missing_functions(image, {kLastSetUpStep});
  if (setup_off.empty() && !profile.attach(chip.core(), image, kLastSetUpStep, &error)) usage_error(error);
  scenario::TraceFile trace;
  trace.open(o.checks.trace_path);
  if (trace.is_open()) session->hal_calls().set_sink([&trace](const host_hal::HalCall& call) { trace.write(call); });
  session->power_on();
  const auto gdb = start_gdb(o, chip.core(), image, {[&session] { session->power_on(); }, {}});
  const double ms = o.duration_ms.value_or(kDefaultRunMs);
  const std::clock_t cpu_start = std::clock();
  session->run_to(session::duration_end(ms));
  const auto c = chip.clocks();
  auto& core = chip.core();
  std::printf("simulated time  %.3f ms%s\n", sim::to_millis(chip.now()),
              o.duration_ms ? "" : " (the default run length; -t sets it)");
  std::printf("clocks          SYSCLK %.3f MHz, HCLK %.3f MHz, PCLK1 %.3f MHz, PCLK2 %.3f MHz\n", c.sysclk / 1e6,
              c.hclk / 1e6, c.pclk1 / 1e6, c.pclk2 / 1e6);
  if (const auto hz = chip.variable("SystemCoreClock")) std::printf("SystemCoreClock %u Hz\n", *hz);
  const auto period = core.systick_period_cycles();
  if (period != 0) {
    std::printf("SysTick         reload %u (%llu core cycles per tick), priority %u, every %.3f ms; %llu ticks taken\n",
                core.systick_load(), static_cast<unsigned long long>(period), core.priority_byte(emu::kSysTick) >> 4,
                static_cast<double>(period) * 1e3 / c.hclk,
                static_cast<unsigned long long>(core.exceptions_taken(emu::kSysTick)));
  } else {
    std::printf("SysTick         off\n");
  }
  if (const auto ticks = chip.variable("uwTick")) std::printf("tick count      %u\n", *ticks);
  std::printf("FPU access      CPACR 0x%08X\n", core.cpacr());
  std::printf(
      "registers       RCC_AHB1ENR 0x%08X RCC_APB1ENR 0x%08X RCC_APB2ENR 0x%08X FLASH_ACR 0x%08X PWR_CR 0x%08X\n",
      chip.register_value(0x4002'3830), chip.register_value(0x4002'3840), chip.register_value(0x4002'3844),
      chip.register_value(0x4002'3C00), chip.register_value(0x4000'7000));
  if (!setup_off.empty()) {
    std::printf("set-up          off: %s\n", setup_off.c_str());
  } else if (const auto& setup = profile.setup()) {
    std::printf("set-up          %llu cycles, %llu instructions (%.1f us) from reset to MX_GPIO_Init\n",
                static_cast<unsigned long long>(setup->cycles), static_cast<unsigned long long>(setup->instructions),
                sim::to_millis(setup->time) * 1e3);
  } else {
    std::printf("set-up          not finished: %s never ran\n", kLastSetUpStep);
  }
  if (const auto tick = profile.tick_period()) {
    std::printf(
        "per tick        %llu cycles: SysTick handler %.1f (%.1f instructions, entry and return included), idle loop "
        "%.1f "
        "(%.2f%% idle; averages of %llu ticks)\n",
        static_cast<unsigned long long>(tick->cycles), tick->handler, tick->handler_instructions, tick->idle,
        100.0 * tick->idle / static_cast<double>(tick->cycles), static_cast<unsigned long long>(tick->ticks));
  }
  if (o.bench) report_speed(chip, cpu_start);
  report_core(chip);
  const auto report = session->report();
  std::printf("outcome         %s\n", scenario::describe(report).c_str());
  finish_gdb(gdb.get(), "the run ended at " + std::to_string(sim::to_millis(chip.now())) + " ms of simulated time");
  std::fflush(stdout);
  trace.close(session->hal_calls());
  nlohmann::json figures{
      {"program", "emulator"}, {"board", "skelmar"}, {"instructions", core.instructions()}, {"passes_counted", false}};
  add_stack_figures(chip, figures);
  if (!setup_off.empty()) figures["extras_off"] = {{"set-up profile", setup_off}};
  return scenario::conclude(report, 0.0, nullptr, nullptr, {}, o.checks.expect, o.checks.summary_json, figures,
                            stack_failure());
}

int run_talvik(const Options& o, const emu::ElfImage& image) {
  std::string error;
  auto stick = session::stick_input(o.stick, o.script_path, &error);
  if (!stick) usage_error(error);
  const auto plan = o.checks.load_scenario();
  if (plan && plan->stick) {
    if (!o.stick.empty() || !o.script_path.empty())
      usage_error("the scenario moves the stick: leave out --stick and --script");
    stick->script = *plan->stick;
  }

  // Without the pass marker nothing counts passes: the run goes for a time,
  // and the stick can only stand still or move by time.
  const std::string no_marker = missing_pass_marker(image);
  const bool counted = no_marker.empty();
  if (!counted && !o.script_path.empty() && stick->script.key == session::StickScript::Key::kPass) {
    usage_error(o.script_path + " moves the stick pass by pass, and " + no_marker +
                " (a pass starts with its channel-9 conversion): key the script's points by time (ms)");
  }
  const bool stick_still = !counted && !stick->fixed && o.script_path.empty();  // the demo motion goes by pass
  if (stick_still) stick->fixed = std::array<std::uint16_t, 2>{2048, 2048};
  std::optional<double> duration = o.duration_ms;
  if (!counted && !duration) duration = kDefaultRunMs;

  session::Config config;
  config.stick = *stick;
  config.trace_calls = !o.checks.trace_path.empty();
  config.faults = talvik_sim::board_faults(o);
  o.hal_faults.add_to_plan(config.hal_faults);
  if (plan) scenario::add_power_on_faults(*plan, config.faults, config.hal_faults);
  const auto session = session::EmulatedTransmitter::load(config, image, &error);
  if (!session) usage_error(error);
  auto& chip = session->chip();
  scenario::TraceFile trace;
  trace.open(o.checks.trace_path);
  if (trace.is_open()) session->hal_calls().set_sink([&trace](const host_hal::HalCall& call) { trace.write(call); });
  emu::PassProfile profile;
  const std::string profile_off = emu::missing_functions(image, {kSampling, kDrawing, kRefresh});
  if (profile_off.empty() && !profile.attach(chip.core(), image, kSampling, kDrawing, kRefresh, &error))
    usage_error(error);

  session::WireOutputs wire_outputs;
  if (!wire_outputs.open(o.vcd_path, o.wire_text, &error)) throw cli_values::OutputError(error);
  session->power_on();
  session->wires().set_sink([&](const sim::WireEvent& e) {
    profile.spi_byte(e);
    wire_outputs.write(e);
  });

  const sim::SimTime end_time = session::duration_end(duration);
  const auto run_one_pass = [&](std::optional<sim::SimTime> until) -> bool {
    if (session->run_pass(until) != session::PassEnd::kDone) return false;
    if (!o.quiet && session->passes() % 100 == 0)
      std::fprintf(stderr, "\remulator: %llu passes, %.1f ms", static_cast<unsigned long long>(session->passes()),
                   sim::to_millis(chip.now()));
    return true;
  };
  const auto gdb_status = [&] {
    if (!counted) return "passes          off: " + no_marker + "\n";
    std::string text = "passes          " + std::to_string(session->passes()) + " done" +
                       (o.duration_ms ? "" : " of " + std::to_string(o.passes)) + "\n";
    if (!profile.passes().empty()) {
      const auto& p = profile.passes().back();
      text += "last pass       sampling " + std::to_string(p.sampling) + ", drawing " + std::to_string(p.drawing) +
              ", refresh " + std::to_string(p.refresh) + " instructions\n";
    }
    return text;
  };
  // A debugger's reset powers the chip on afresh: the passes count from 0 again.
  const auto gdb = start_gdb(o, chip.core(), image, {[&session] { session->power_on(); }, gdb_status});
  const std::clock_t cpu_start = std::clock();
  scenario::RunResult checked;
  if (plan) {
    checked = scenario::run(*plan, *session, o.checks.run_settings(o.passes, o.duration_ms));
  } else if (!counted) {
    session->run_to(end_time);
  } else if (o.duration_ms) {
    while (chip.now() < end_time && run_one_pass(end_time)) {
    }
    session->run_to(end_time);
  } else {
    while (session->passes() < o.passes && run_one_pass(std::nullopt)) {
    }
  }
  const std::uint64_t passes = session->passes();
  if (!o.quiet && passes >= 100) std::fprintf(stderr, "\n");

  const auto frame = sim::capture(chip.panel());
  if (!o.no_panel) std::cout << session::frame_text(frame);
  if (!o.png_path.empty() && !sim::write_png(frame, o.png_path, o.scale, &error)) throw cli_values::OutputError(error);
  wire_outputs.close_vcd();

  const auto c = chip.clocks();
  const double loop_rate = session->loop_rate();
  if (counted) {
    std::fputs(session::pass_summary(passes, sim::to_millis(chip.now()), loop_rate).c_str(), stdout);
  } else {
    std::printf("passes          off: %s (a pass starts with its channel-9 conversion)\n", no_marker.c_str());
    std::printf("simulated time  %.3f ms%s\n", sim::to_millis(chip.now()),
                o.duration_ms ? "" : " (the default run length for an image without passes; -t sets it)");
  }
  if (!profile_off.empty()) std::printf("pass profile    off: %s\n", profile_off.c_str());
  if (stick_still) {
    std::printf(
        "stick motion    off: %s, whose passes the demo motion follows; the stick stays centred (--stick holds it "
        "elsewhere, a --script keyed by ms moves it)\n",
        no_marker.c_str());
  }
  std::printf(
      "clocks          SYSCLK %.1f MHz, PCLK1 %.1f MHz, PCLK2 %.1f MHz, ADC %.1f MHz, SPI2 SCK %.1f MHz, USART1 %u "
      "baud\n",
      c.sysclk / 1e6, c.pclk1 / 1e6, c.pclk2 / 1e6, c.adcclk / 1e6, chip.spi_sck_hz() / 1e6, chip.usart_baud());
  const std::uint64_t failed_bytes = chip.wires().failed_spi_bytes();  // failing transfers (--spi-fault)
  std::printf("SPI bytes       %llu", static_cast<unsigned long long>(chip.wires().total_spi_bytes() - failed_bytes));
  if (failed_bytes != 0) std::printf(" sent, %llu failed", static_cast<unsigned long long>(failed_bytes));
  std::printf("\n");
  const auto& profiled = profile.passes();
  if (profiled.size() >= 2) {
    // The first pass still fills the queues; the figures are those of the later passes.
    PassFigures f;
    for (std::size_t i = 1; i < profiled.size(); ++i) f.add(profiled[i]);
    const double n = static_cast<double>(profiled.size() - 1);
    const auto avg = [n](std::uint64_t sum) { return static_cast<double>(sum) / n; };
    const double cycles = avg(f.sampling_cycles + f.drawing_cycles + f.refresh_cycles);
    std::printf("per pass        %.0f cycles: sampling %.0f, drawing %.0f, refresh %.0f (averages of %llu passes)\n",
                cycles, avg(f.sampling_cycles), avg(f.drawing_cycles), avg(f.refresh_cycles),
                static_cast<unsigned long long>(profiled.size() - 1));
    std::printf("                %.0f instructions: sampling %.0f, drawing %.0f, refresh %.0f\n",
                avg(f.sampling + f.drawing + f.refresh), avg(f.sampling), avg(f.drawing), avg(f.refresh));
    const auto& last = profiled.back();
    std::printf(
        "refresh         %llu SPI bytes, %.1f us on the wire in %.1f us of core time (%.0f%% of the refresh the bus "
        "shifts); "
        "%.1f instructions, %.1f cycles per byte\n",
        static_cast<unsigned long long>(last.spi_bytes), sim::to_millis(last.wire_time) * 1e3,
        sim::to_millis(last.refresh_time) * 1e3,
        last.refresh_time == 0 ? 0.0
                               : 100.0 * static_cast<double>(last.wire_time) / static_cast<double>(last.refresh_time),
        f.spi_bytes == 0 ? 0.0 : static_cast<double>(f.refresh) / static_cast<double>(f.spi_bytes),
        f.spi_bytes == 0 ? 0.0 : static_cast<double>(f.refresh_cycles) / static_cast<double>(f.spi_bytes));
    // What the wire allows: the refresh's bytes at the SPI clock and the two conversions a pass waits for.
    const sim::SimTime limit = last.wire_time + chip.adc_conversion_time(sim::TransmitterWiring::kStickChannels[0]) +
                               chip.adc_conversion_time(sim::TransmitterWiring::kStickChannels[1]);
    const double pass_us = cycles / static_cast<double>(c.hclk) * 1e6;
    std::printf(
        "pass vs wire    %.1f us a pass against the wire's %.1f us (refresh bytes and two conversions): %.2fx\n",
        pass_us, sim::to_millis(limit) * 1e3, limit == 0 ? 0.0 : pass_us / (sim::to_millis(limit) * 1e3));
  }
  if (o.bench) report_speed(chip, cpu_start);
  report_core(chip);
  const auto report = scenario::report_of(*session, plan ? &*plan : nullptr);
  std::printf("outcome         %s\n", scenario::describe(report).c_str());
  finish_gdb(gdb.get(),
             counted ? "the scenario ended after " + std::to_string(passes) + " passes"
                     : "the run ended at " + std::to_string(sim::to_millis(chip.now())) + " ms of simulated time");
  std::fflush(stdout);
  trace.close(session->hal_calls());
  nlohmann::json figures{{"program", "emulator"},
                         {"board", "talvik"},
                         {"instructions", chip.core().instructions()},
                         {"spi_bytes", chip.wires().total_spi_bytes()},
                         {"passes_counted", counted}};
  add_stack_figures(chip, figures);
  nlohmann::json off = nlohmann::json::object();
  if (!counted) off["passes"] = no_marker;
  if (!profile_off.empty()) off["pass profile"] = profile_off;
  if (stick_still) off["stick motion"] = no_marker;
  if (!off.empty()) figures["extras_off"] = off;
  if (profiled.size() >= 2) {
    const auto& last = profiled.back();
    figures["last_pass"] = {{"sampling_instructions", last.sampling},
                            {"drawing_instructions", last.drawing},
                            {"refresh_instructions", last.refresh},
                            {"refresh_spi_bytes", last.spi_bytes}};
  }
  return scenario::conclude(report, loop_rate, plan ? &checked : nullptr, plan ? &*plan : nullptr,
                            o.checks.scenario_path, o.checks.expect, o.checks.summary_json, figures, stack_failure());
}

}  // namespace

int run_emulator(int argc, char** argv) {
  Options o;
  CLI::App app{
      "Runs a flashable image on an emulated chip: the real ARM code on the Unicorn engine, with register models of "
      "the part and the "
      "board's devices.\n--board talvik: the transmitter (STM32F103xB, stick on ADC1, SSD1306 panel on SPI2); --board "
      "skelmar: the "
      "flight board (STM32F411xE)."};
  app.add_option("image", o.elf, "the image to run (.elf), e.g. build/talvik-image/talvik.elf")
      ->required()
      ->check(cli_values::input_file(base::kMaxImageFileBytes));
  auto* board_option = app.add_option("-b,--board", o.board, "talvik or skelmar; by default the board the image is for")
                           ->check(CLI::IsMember({"talvik", "skelmar"}));
  const auto length = talvik_sim::add_length_options(
      app, o, "talvik: main-loop passes to run (default 100); needs the pass marker, the function Gimbrel_GetValue",
      "run this many milliseconds of simulated time (default 100 where passes are not counted)",
      "talvik: write the final panel as PNG");
  auto* passes_option = length.passes;
  auto* png_option = length.png;
  app.add_option("--scale", o.scale, "PNG pixels per panel pixel (1..64, default 4)")
      ->transform(cli_values::whole_number(1, 64))
      ->needs(png_option);
  talvik_sim::add_transmitter_options(app, o, "talvik: ");
  o.hal_faults.add_to(app, "On the image the call runs and its status is replaced at its return.",
                      "talvik: error and busy hand the HAL a length of 0, which it refuses before it touches the "
                      "bus; timeout holds SPI2's clock for the call, so the HAL waits out its own time-out, and drops "
                      "the byte stuck on the wire; the panel receives nothing either way");
  app.add_flag("--hsi-missing", o.hsi_missing,
               "skelmar: the internal 16 MHz oscillator never reports ready (HSIRDY stays clear)");
  app.add_flag("-q,--quiet", o.quiet, "no progress on stderr");
  app.add_flag("--bench", o.bench,
               "also print how fast the emulator ran: simulated seconds and core cycles per second of CPU time");
  app.add_option("--gdb", o.gdb_port,
                 "wait for gdb on 127.0.0.1:PORT (0: a free port, printed) with the core halted at the reset vector")
      ->check(CLI::Range(0, 65535));
  o.checks.add_to(
      app,
      "write every HAL call of the image: simulated time, registers r0..r3 at entry, status (r0 at return) and caller");
  app.footer(std::string(scenario::kExitStatusHelp) + " An overflowed stack exits 3 too.");
  cli_values::parse(app, argc, argv, "emulator");

  std::string error;
  const auto image = emu::ElfImage::load(o.elf, &error);
  if (!image) usage_error(error);
  // The image tells its board; a board that does not match it is refused,
  // since its memory map and interrupt lines would not be the ones the image
  // was linked for.
  const auto guess = emu::board_of(*image);
  if (board_option->count() == 0 && guess) o.board = guess->board->name;
  if (guess && o.board != guess->board->name) {
    usage_error(base::shown(o.elf, 160) + " is for the " + guess->board->name + " board (" + guess->board->part + ": " +
                guess->reason + "), not " + o.board);
  }
  const emu::BoardLayout& layout = *emu::board_layout(o.board);
  if (const std::string problem = emu::image_problem(*image, layout); !problem.empty()) {
    usage_error(base::shown(o.elf, 160) + " cannot run on the " + o.board + " board: " + problem);
  }
  const bool talvik = o.board == "talvik";
  if (!talvik && (!o.stick.empty() || !o.script_path.empty() || !o.png_path.empty() || !o.vcd_path.empty() ||
                  !o.wire_text.empty() || o.crystal_missing || !o.adc_stalls.empty() || o.spi_stall ||
                  !o.hal_faults.spi_faults.empty())) {
    usage_error("the flight board has no stick, panel or crystal: those options are for --board talvik");
  }
  if (talvik && o.hsi_missing) usage_error("--hsi-missing is for --board skelmar");
  if (!talvik && !o.checks.scenario_path.empty())
    usage_error("scenarios are for --board talvik: the flight board has no stick or panel");
  if (!talvik && passes_option->count() != 0)
    usage_error("--passes counts the transmitter firmware's main-loop passes: run the flight board for a time with -t");
  if (const std::string no_marker = talvik ? missing_pass_marker(*image) : ""; !no_marker.empty()) {
    const std::string why = no_marker + ", whose channel-9 conversion starts each pass";
    if (passes_option->count() != 0)
      usage_error("--passes needs the pass marker, and " + why + ": run it for a time with -t");
    if (!o.checks.scenario_path.empty())
      usage_error(o.checks.scenario_path + ": a scenario counts main-loop passes, and " + why);
  }
  return talvik ? run_talvik(o, *image) : run_skelmar(o, *image);
}

int main(int argc, char** argv) {
  return cli_values::run_main("emulator", [&] { return run_emulator(argc, argv); });
}
