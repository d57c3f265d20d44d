// The C interface over the transmitter's host session. Every entry point
// catches what the C++ below may throw, so nothing crosses into C (or into
// WebAssembly's caller); a failure becomes a status and a message.
#include "session/c_api.h"

#include <deque>
#include <optional>
#include <string>

#include "base/values.hpp"
#include "platform_runtime.h"
#include "session/host.hpp"
#include "sim/boards/vector_table.hpp"

extern "C" const IsrVector __Vectors[59];

struct rc_session {
  session::Config config;
  std::optional<session::HostTransmitter> board;
  std::deque<sim::WireEvent> events;  // recorded since the last take, at most kKeptEvents
  std::string error;
  std::string text;  // the last text handed out
  sim::GlassFrame frame;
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
  try {
    s->error.clear();
    return body();
  } catch (const std::exception& e) {
    return fail(s, RC_SESSION_REFUSED, e.what());
  } catch (...) {
    return fail(s, RC_SESSION_REFUSED, "the session failed");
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

void add_to_plans(session::Config& config, const session::Fault& fault) {
  if (std::holds_alternative<bool>(fault)) config.faults.crystal_missing = true;
  if (const auto* f = std::get_if<host_hal::InitFailure>(&fault)) config.hal_faults.init_failure = *f;
  if (const auto* f = std::get_if<host_hal::SpiFault>(&fault)) config.hal_faults.spi_faults.push_back(*f);
  if (const auto* f = std::get_if<sim::AdcStall>(&fault)) config.faults.adc_stalls.push_back(*f);
  if (const auto* f = std::get_if<sim::SpiStall>(&fault)) config.faults.spi_stall = *f;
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
  try {
    auto* s = new rc_session;
    g_open = true;
    return s;
  } catch (...) {
    return nullptr;
  }
}

void rc_session_close(rc_session* session) {
  if (session == nullptr) return;
  try {
    delete session;  // powers the board off, unwinding the firmware
  } catch (...) {
  }
  g_open = false;
}

const char* rc_session_error(const rc_session* session) {
  return session == nullptr ? "no session" : session->error.c_str();
}

rc_session_status rc_session_set_fault(rc_session* session, const char* fault, const char* value) {
  return guarded(session, [&] {
    if (fault == nullptr) return fail(session, RC_SESSION_BAD_INPUT, "no fault named");
    if (session->board) return fail(session, RC_SESSION_REFUSED, "the board is on: inject the fault instead");
    std::string error;
    const auto parsed = parse_fault(fault, value == nullptr ? "" : value, &error);
    if (!parsed) return fail(session, RC_SESSION_BAD_INPUT, error);
    add_to_plans(session->config, *parsed);
    return RC_SESSION_OK;
  });
}

rc_session_status rc_session_set_script(rc_session* session, const char* script) {
  return guarded(session, [&] {
    if (script == nullptr) return fail(session, RC_SESSION_BAD_INPUT, "no script");
    if (session->board) return fail(session, RC_SESSION_REFUSED, "the board is on: set the script before power-on");
    std::string error;
    const auto parsed = session::parse_script(script, &error);
    if (!parsed) return fail(session, RC_SESSION_BAD_INPUT, error);
    session->config.stick = session::StickInput{*parsed, std::nullopt};
    return RC_SESSION_OK;
  });
}

rc_session_status rc_session_power_on(rc_session* session) {
  return guarded(session, [&] {
    session->board.reset();
    session->board.emplace(session->config, sim::handlers_of(__Vectors));
    session->board->power_on();
    session->events.clear();
    session->board->wires().set_sink([session](const sim::WireEvent& e) {
      if (session->events.size() == kKeptEvents) session->events.pop_front();
      session->events.push_back(e);
    });
    return RC_SESSION_OK;
  });
}

uint64_t rc_session_run_passes(rc_session* session, uint64_t count) {
  std::uint64_t done = 0;
  guarded(session, [&] {
    if (!session->board) return fail(session, RC_SESSION_REFUSED, "the board is off: power it on first");
    done = session->board->run_passes(count);
    return RC_SESSION_OK;
  });
  return done;
}

rc_session_status rc_session_run_for(rc_session* session, double ms) {
  return guarded(session, [&] {
    if (!session->board) return fail(session, RC_SESSION_REFUSED, "the board is off: power it on first");
    if (!(ms > 0.0 && ms <= session::kMaxDurationMs))
      return fail(session, RC_SESSION_BAD_INPUT, "the time to run must be above 0 and at most 1e7 ms");
    session->board->run_until(session->board->now() + session::duration_end(ms));
    return RC_SESSION_OK;
  });
}

rc_session_status rc_session_set_stick(rc_session* session, uint16_t axis0, uint16_t axis1) {
  return guarded(session, [&] {
    if (axis0 > 4095 || axis1 > 4095) return fail(session, RC_SESSION_BAD_INPUT, "stick readings run from 0 to 4095");
    const std::array<std::uint16_t, 2> raw{axis0, axis1};
    if (session->board) {
      session->board->set_stick(raw);
    } else {
      session->config.stick.fixed = raw;
    }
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
    if (!session->board->inject(*parsed, &error)) return fail(session, RC_SESSION_REFUSED, error);
    return RC_SESSION_OK;
  });
}

uint64_t rc_session_passes(const rc_session* session) {
  return session != nullptr && session->board ? session->board->passes() : 0;
}

double rc_session_now_ms(const rc_session* session) {
  return session != nullptr && session->board ? sim::to_millis(session->board->now()) : 0.0;
}

const uint8_t* rc_session_frame(rc_session* session) {
  if (session == nullptr) return nullptr;
  session->frame = session->board ? session->board->frame() : sim::GlassFrame{};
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
  if (session == nullptr || !session->board) return "off";
  return session::to_string(session->board->state().state);
}

const char* rc_session_report(rc_session* session) {
  if (session == nullptr || !session->board) return "the board is off";
  return text(session, session::describe(session->board->report()));
}

}  // extern "C"
