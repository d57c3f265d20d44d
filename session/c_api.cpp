// The C interface over the host session of the program's board (the
// binding, c_api_board.hpp). Every entry point catches what the C++ below
// may throw, so nothing crosses into C (or into WebAssembly's caller); a
// failure becomes a status and a message. A build without exceptions (the
// web build) has nothing to catch: what would throw there stops the program.
#include "session/c_api.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "base/values.hpp"
#include "session/c_api_board.hpp"
#include "session/run_outputs.hpp"
#include "session/scenario/run.hpp"
#include "sim/devices/ssd1306.hpp"

struct rc_session {
  session::Config config;
  std::unique_ptr<session::c_api::BoardBinding> board;
  std::deque<sim::WireEvent> events;  // recorded since the last take, at most kKeptEvents
  std::string error;
  std::string text;     // the last text handed out
  std::string outcome;  // the last scenario's outcome
  sim::GlassFrame frame;
  // The wire record to files from power-on, for at most record_passes passes (0: no limit).
  std::string record_text_path, record_vcd_path;
  std::uint64_t record_passes = 0;
  std::unique_ptr<session::WireOutputs> records;
  std::optional<scenario::Scenario> scenario;  // the scenario that ran last, naming its faults in reports
};

namespace {

constexpr std::size_t kKeptEvents = std::size_t{1} << 16;

bool g_open = false;

rc_session_status fail(rc_session* s, rc_session_status status, std::string why) {
  s->error = std::move(why);
  return status;
}

// Runs `body`, turning anything thrown into RC_SESSION_REFUSED with its message.
template <class Body>
rc_session_status guarded(rc_session* s, Body&& body) {
  if (s == nullptr) return RC_SESSION_BAD_INPUT;
#if defined(__cpp_exceptions)
  try {
    s->error.clear();
    return body();
  } catch (const std::exception& e) {
    return fail(s, RC_SESSION_REFUSED, e.what());
  } catch (...) {
    return fail(s, RC_SESSION_REFUSED, "the session failed");
  }
#else
  s->error.clear();
  return body();
#endif
}

session::Session& live(rc_session* s) { return s->board->session(); }

bool on(const rc_session* s) { return s != nullptr && s->board != nullptr; }

session::StopReport report_now(rc_session* s) {
  return scenario::report_of(live(s), s->scenario ? &*s->scenario : nullptr);
}

// Powers the board on afresh with the session's configuration and sinks.
void power_on(rc_session* s) {
  s->records.reset();
  s->board.reset();
  s->board = session::c_api::make_board(s->config);
  session::Session& board = live(s);
  board.power_on();
  s->events.clear();
  if (!s->record_text_path.empty() || !s->record_vcd_path.empty()) {
    auto records = std::make_unique<session::WireOutputs>();
    std::string error;
    if (!records->open(s->record_vcd_path, s->record_text_path, &error)) {
      s->error = error;
    } else {
      s->records = std::move(records);
    }
  }
  board.wires().set_sink([s](const sim::WireEvent& e) {
    if (s->events.size() == kKeptEvents) s->events.pop_front();
    s->events.push_back(e);
    if (s->records) s->records->write(e);
  });
}

// Ends the wire record's files once the passes they were asked for ran.
void close_records_when_done(rc_session* s) {
  if (s->records && s->record_passes != 0 && live(s).passes() >= s->record_passes) {
    s->records->close_vcd();
    s->records.reset();
  }
}

// A fault as the command line names it, or the reason it is not one.
std::optional<session::Fault> parse_fault(const std::string& name, const std::string& value, std::string* error) {
  if (name == "crystal-missing") return session::Fault{true};
  if (name == "adc-stall") {
    if (auto stall = session::parse_adc_stall(value, error)) return session::Fault{*stall};
    return std::nullopt;
  }
  if (name == "spi-stall") {
    if (auto byte = base::parse_unsigned(value, 0, UINT64_MAX, error)) return session::Fault{sim::SpiStall{*byte}};
    return std::nullopt;
  }
  if (name == "spi-fault") {
    if (auto fault = session::parse_spi_fault(value, error)) return session::Fault{*fault};
    return std::nullopt;
  }
  if (name == "fail-init") {
    if (auto failure = session::parse_init_failure(value, error)) return session::Fault{*failure};
    return std::nullopt;
  }
  *error = "unknown fault " + base::quoted(name) + " (crystal-missing, adc-stall, spi-stall, spi-fault, fail-init)";
  return std::nullopt;
}

const char* text(const rc_session* s, std::string value) {
  auto* session = const_cast<rc_session*>(s);
  session->text = std::move(value);
  return session->text.c_str();
}

}  // namespace

extern "C" {

rc_session* rc_session_open(void) {
  if (g_open) return nullptr;
  auto* s = new (std::nothrow) rc_session;
  g_open = s != nullptr;
  scenario::forget_pictures();
  return s;
}

void rc_session_close(rc_session* session) {
  if (session == nullptr) return;
  delete session;  // powers the board off, unwinding the firmware (nothing it does throws)
  scenario::forget_pictures();
  g_open = false;
}

const char* rc_session_error(const rc_session* session) {
  return session == nullptr ? "no session" : session->error.c_str();
}

rc_session_status rc_session_set_fault(rc_session* session, const char* fault, const char* value) {
  return guarded(session, [&] {
    if (fault == nullptr) return fail(session, RC_SESSION_BAD_INPUT, "no fault named");
    std::string error;
    const auto parsed = parse_fault(fault, value == nullptr ? "" : value, &error);
    if (!parsed) return fail(session, RC_SESSION_BAD_INPUT, error);
    session::add_to_plans(*parsed, session->config.faults, session->config.hal_faults);
    return RC_SESSION_OK;
  });
}

rc_session_status rc_session_clear_faults(rc_session* session) {
  return guarded(session, [&] {
    session->config.faults = sim::FaultPlan{};
    session->config.hal_faults = host_hal::HalFaultPlan{};
    return RC_SESSION_OK;
  });
}

rc_session_status rc_session_set_script(rc_session* session, const char* script) {
  return guarded(session, [&] {
    if (script == nullptr) return fail(session, RC_SESSION_BAD_INPUT, "no script");
    std::string error;
    const auto parsed = session::parse_script(script, &error);
    if (!parsed) return fail(session, RC_SESSION_BAD_INPUT, error);
    session->config.stick = session::StickInput{*parsed, std::nullopt};
    return RC_SESSION_OK;
  });
}

rc_session_status rc_session_power_on(rc_session* session) {
  return guarded(session, [&] {
    session->scenario.reset();
    power_on(session);
    return session->error.empty() ? RC_SESSION_OK : RC_SESSION_REFUSED;
  });
}

uint64_t rc_session_run_passes(rc_session* session, uint32_t count) {
  std::uint64_t done = 0;
  guarded(session, [&] {
    if (!session->board) return fail(session, RC_SESSION_REFUSED, "the board is off: power it on first");
    if (!live(session).counts_passes()) return fail(session, RC_SESSION_REFUSED, "this board has no main-loop passes");
    // One pass at a time while the wire record's files are open, so they end at their pass.
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t step = session->records ? 1 : count - i;
      const std::uint64_t ran = live(session).run_passes(step);
      done += ran;
      close_records_when_done(session);
      if (ran < step) break;
      i += step - 1;
    }
    return RC_SESSION_OK;
  });
  return done;
}

rc_session_status rc_session_run_for(rc_session* session, double ms) {
  return guarded(session, [&] {
    if (!session->board) return fail(session, RC_SESSION_REFUSED, "the board is off: power it on first");
    if (!(ms > 0.0 && ms <= session::kMaxDurationMs))
      return fail(session, RC_SESSION_BAD_INPUT, "the time to run must be above 0 and at most 1e7 ms");
    session::Session& board = live(session);
    board.run_until(board.now() + session::duration_end(ms));
    close_records_when_done(session);
    return RC_SESSION_OK;
  });
}

rc_session_status rc_session_set_stick(rc_session* session, uint16_t axis0, uint16_t axis1) {
  return guarded(session, [&] {
    if (axis0 > 4095 || axis1 > 4095) return fail(session, RC_SESSION_BAD_INPUT, "stick readings run from 0 to 4095");
    const std::array<std::uint16_t, 2> raw{axis0, axis1};
    session->config.stick = session::StickInput{};
    session->config.stick.fixed = raw;
    if (session->board) live(session).set_stick(raw);
    return RC_SESSION_OK;
  });
}

rc_session_status rc_session_inject(rc_session* session, const char* fault, const char* value) {
  return guarded(session, [&] {
    if (fault == nullptr) return fail(session, RC_SESSION_BAD_INPUT, "no fault named");
    if (!session->board) return fail(session, RC_SESSION_REFUSED, "the board is off: set the fault for power-on");
    std::string error;
    const auto parsed = parse_fault(fault, value == nullptr ? "" : value, &error);
    if (!parsed) return fail(session, RC_SESSION_BAD_INPUT, error);
    if (!live(session).inject(*parsed, &error)) return fail(session, RC_SESSION_REFUSED, error);
    return RC_SESSION_OK;
  });
}

uint64_t rc_session_passes(const rc_session* session) { return on(session) ? session->board->session().passes() : 0; }

double rc_session_now_ms(const rc_session* session) {
  return on(session) ? sim::to_millis(session->board->session().now()) : 0.0;
}

const uint8_t* rc_session_frame(rc_session* session) {
  if (session == nullptr) return nullptr;
  session->frame = session->board ? live(session).frame() : sim::GlassFrame{};
  return session->frame.level.data();
}

size_t rc_session_take_wire_events(rc_session* session, rc_wire_event* out, size_t max) {
  if (session == nullptr || out == nullptr) return 0;
  std::size_t n = 0;
  for (; n < max && !session->events.empty(); ++n) {
    const sim::WireEvent& e = session->events.front();
    const bool is_byte = e.kind == sim::WireEvent::Kind::kSpiByte;
    out[n] = rc_wire_event{sim::to_millis(e.at), is_byte, e.value, e.dc, e.status, e.port, e.level, e.pins};
    session->events.pop_front();
  }
  return n;
}

const char* rc_session_state(rc_session* session) {
  if (!on(session)) return "off";
  return session::to_string(live(session).state().state);
}

const char* rc_session_report(rc_session* session) {
  if (!on(session)) return "the board is off";
  return text(session, session::describe(report_now(session)));
}

const char* rc_session_summary(rc_session* session) {
  if (!on(session)) return "the board is off\n";
  return text(session, session->board->summary(report_now(session)));
}

const char* rc_session_readouts(rc_session* session) {
  if (!on(session)) return "{\"state\":\"off\"}";
  session::Session& board = live(session);
  nlohmann::json j;
  j["passes"] = board.passes();
  j["now_ms"] = sim::to_millis(board.now());
  j["loop_rate"] = board.loop_rate();
  j["state"] = session::to_string(board.state().state);
  std::string fields = j.dump();
  fields.pop_back();  // the closing brace: the board's own fields follow
  return text(session, fields + session->board->readout_fields() + "}");
}

rc_session_status rc_session_record(rc_session* session, const char* wire_text_path, const char* vcd_path,
                                    uint64_t max_passes) {
  return guarded(session, [&] {
    if (session->board) return fail(session, RC_SESSION_REFUSED, "the board is on: ask for the record before power-on");
    session->record_text_path = wire_text_path == nullptr ? "" : wire_text_path;
    session->record_vcd_path = vcd_path == nullptr ? "" : vcd_path;
    session->record_passes = max_passes;
    return RC_SESSION_OK;
  });
}

rc_session_status rc_session_close_records(rc_session* session) {
  return guarded(session, [&] {
    if (session->records) session->records->close_vcd();
    session->records.reset();
    return RC_SESSION_OK;
  });
}

rc_session_status rc_session_add_picture(rc_session* session, const char* name, const uint8_t* grey, uint32_t width,
                                         uint32_t height) {
  return guarded(session, [&] {
    if (name == nullptr || grey == nullptr) return fail(session, RC_SESSION_BAD_INPUT, "no picture given");
    if (width > 128u * 64u || height > 64u * 64u)
      return fail(session, RC_SESSION_BAD_INPUT, "the picture is larger than the panel at scale 64");
    std::string error;
    if (!scenario::add_picture(name, {grey, static_cast<std::size_t>(width) * height}, width, height, &error))
      return fail(session, RC_SESSION_BAD_INPUT, error);
    return RC_SESSION_OK;
  });
}

const char* rc_session_run_scenario(rc_session* session, const char* text_in, const char* name) {
  if (session != nullptr) session->outcome.clear();
  const rc_session_status status = guarded(session, [&] {
    if (text_in == nullptr) return fail(session, RC_SESSION_BAD_INPUT, "no scenario given");
    if (std::strlen(text_in) > base::kMaxTextFileBytes)
      return fail(session, RC_SESSION_BAD_INPUT, "the scenario is larger than a scenario file may be");
    std::string error;
    auto parsed = scenario::parse_scenario(text_in, &error);
    if (!parsed) {
      scenario::forget_pictures();
      return fail(session, RC_SESSION_BAD_INPUT, error);
    }
    // A scenario says everything of its run: its stick (else the demo's) and its faults.
    session->config = session::Config{};
    if (parsed->stick) session->config.stick = session::StickInput{*parsed->stick, std::nullopt};
    const scenario::FaultPlans faults = scenario::power_on_faults(*parsed);
    session->config.faults = faults.board;
    session->config.hal_faults = faults.hal;
    power_on(session);
    session->scenario = std::move(parsed);
    scenario::RunSettings settings;
    settings.name = name == nullptr ? "scenario" : name;
    settings.fallback.passes = session::kDefaultPasses;
    const scenario::RunResult result = scenario::run(*session->scenario, live(session), settings);
    scenario::forget_pictures();  // they were this run's, as files beside its scenario are
    close_records_when_done(session);

    nlohmann::json j;
    j["name"] = settings.name;
    j["passes"] = result.passes;
    j["error"] = result.error;
    j["passed"] = result.failures.empty() && result.error.empty();
    j["expectations"] = nlohmann::json::array();
    for (const auto& c : result.outcomes) {
      std::string frame(c.frame.level.size(), '0');
      for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = c.frame.level[i] != 0 ? '1' : '0';
      j["expectations"].push_back({{"line", c.line},
                                   {"source", c.source},
                                   {"passed", c.outcome.passed},
                                   {"expected", c.outcome.expected},
                                   {"found", c.outcome.found},
                                   {"passes", c.passes},
                                   {"at_ms", sim::to_millis(c.at)},
                                   {"frame", frame}});
    }
    j["summary"] = session->board->summary(report_now(session));
    session->outcome = j.dump();
    return RC_SESSION_OK;
  });
  return status == RC_SESSION_OK ? session->outcome.c_str() : nullptr;
}

const char* rc_session_outcome(const rc_session* session) { return session == nullptr ? "" : session->outcome.c_str(); }

const char* rc_session_board(const rc_session*) { return session::c_api::board_kind(); }

int rc_panel_command_arguments(uint8_t command) { return sim::Ssd1306::argument_bytes(command); }

}  // extern "C"
