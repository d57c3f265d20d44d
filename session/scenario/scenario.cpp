// The scenario parser: one line at a time, each line's words after its
// comment is taken off ('#' outside a quoted text). Stick lines go to the
// stick-script parser with their line numbers kept.
#include "session/scenario/scenario.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/values.hpp"
#include "sim/core/enum_names.hpp"
#include "session/inputs.hpp"

namespace scenario {
namespace {

// Thrown by the helpers below, which do not know their line number; parse_scenario() catches it
// and puts "line N: " in front. It does not derive from std::exception, so the outer handler there
// would not catch it.
struct LineError {
  std::string what;
};

// The words of a line; a double-quoted word keeps its spaces and '#', with
// \" and \\ inside it. Everything after an unquoted '#' is a comment.
std::vector<std::string> words_of(std::string_view line, std::string* source, bool* quoted_last) {
  std::vector<std::string> words;
  *quoted_last = false;
  std::size_t i = 0;
  // Stays at the end of the line unless a comment is found, so that the source text can be cut
  // there.
  std::size_t end_of_code = line.size();
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // Only a '#' outside quotes gets here. The unquoted-word loop below stops at one too, so
    // "60#note" gives the word 60 and then a comment.
    if (c == '#') {
      end_of_code = i;
      break;
    }
    std::string word;
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        // A backslash escapes only a quote or another backslash; before any other character it is
        // kept as it stands. The text "a\"b\n" therefore yields a"b followed by a backslash and an
        // n.
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          word += line[i + 1];
          i += 2;
        } else if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        } else {
          word += line[i++];
        }
      }
      if (!closed) throw LineError{"a quoted text has no closing '\"'"};
      // The quotes are gone from the stored word, which is why quoted_last has to tell the caller
      // about them. An empty pair of quotes still counts as a word, and text straight after the
      // closing quote starts a new one.
      words.push_back(word);
      *quoted_last = true;
      continue;
    }
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') word += line[i++];
    words.push_back(word);
    *quoted_last = false;
  }
  // The source keeps the line's quotes and inner spacing, since it is shown in reports and, for
  // stick lines, parsed again. Only the comment and trailing blanks go, including the '\r' of a
  // Windows line end.
  std::string_view code = line.substr(0, end_of_code);
  while (!code.empty() && (code.back() == ' ' || code.back() == '\t' || code.back() == '\r')) code.remove_suffix(1);
  *source = std::string(code);
  return words;
}

// The conversion must use up the whole word, so "12x", "-1", an empty word and a value beyond 64
// bits are all refused.
std::uint64_t whole_number(const std::string& text, const char* what) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw LineError{std::string("bad ") + what + " '" + text + "' (not a whole number)"};
  }
  return value;
}

double decimal(const std::string& text, const char* what) {
  // strtod alone would take "inf" and hex.
  double value = 0.0;
  const auto [end, ec] = base::decimal_from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    throw LineError{std::string("bad ") + what + " '" + text + "' (not a number)"};
  }
  return value;
}

// "X,Y" or "X,Y,W,H" in panel pixels.
std::vector<int> coordinates(const std::string& text, std::size_t count, const char* what) {
  std::vector<int> values;
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // An empty part, as in "0,,16" or after a trailing comma, is refused here because
    // whole_number() takes no empty text.
    const auto value = whole_number(part, what);
    // Checking the range before the cast keeps the int exact, and lets callers add two coordinates
    // without overflow.
    if (value > 255) throw LineError{std::string("bad ") + what + " '" + text + "' (0..255)"};
    values.push_back(static_cast<int>(value));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (values.size() != count) {
    throw LineError{std::string("bad ") + what + " '" + text + "' (use " + (count == 2 ? "X,Y" : "X,Y,W,H") + ")"};
  }
  return values;
}

// Demands exactly `count` words from index `at` to the end of the line. Too few report the whole
// form, too many name the first extra word; a count of 0 means that nothing may follow.
void expect_words(const std::vector<std::string>& w, std::size_t at, std::size_t count, const char* form) {
  if (w.size() < at + count) throw LineError{std::string("expected ") + form};
  if (w.size() > at + count) throw LineError{"unexpected '" + w[at + count] + "'"};
}

// Reads the words after 'expect' and sets `next` to the index of the check's kind: 2 after 'end',
// 3 after 'pass N' or 'ms T'.
When when_of(const std::vector<std::string>& w, std::size_t* next) {
  if (w.size() < 2) throw LineError{"expected 'pass N', 'ms T' or 'end' after 'expect'"};
  When when;
  if (w[1] == "end") {
    when.kind = When::Kind::kEnd;
    *next = 2;
    return when;
  }
  if (w.size() < 3 || (w[1] != "pass" && w[1] != "ms"))
    throw LineError{"expected 'pass N', 'ms T' or 'end' after 'expect'"};
  if (w[1] == "pass") {
    when.kind = When::Kind::kPass;
    when.pass = whole_number(w[2], "pass");
    if (when.pass == 0) throw LineError{"passes are counted from 1: 'expect pass 1' checks after the first pass"};
  } else {
    when.kind = When::Kind::kMillis;
    when.ms = decimal(w[2], "time");
    if (when.ms <= 0.0) throw LineError{"the time must be above 0 ms"};
  }
  *next = 3;
  return when;
}

VarExpect::Type type_named(const std::string& name) {
  static const std::pair<const char*, VarExpect::Type> kTypes[] = {
      {"u8", VarExpect::Type::kU8},  {"u16", VarExpect::Type::kU16}, {"u32", VarExpect::Type::kU32},
      {"i8", VarExpect::Type::kI8},  {"i16", VarExpect::Type::kI16}, {"i32", VarExpect::Type::kI32},
      {"f32", VarExpect::Type::kF32}};
  for (const auto& [n, t] : kTypes) {
    if (name == n) return t;
  }
  throw LineError{"unknown type '" + name + "' (u8, u16, u32, i8, i16, i32 or f32)"};
}

VarExpect::Compare compare_named(const std::string& name) {
  static const std::pair<const char*, VarExpect::Compare> kCompares[] = {
      {"==", VarExpect::Compare::kEq}, {"!=", VarExpect::Compare::kNe}, {"<", VarExpect::Compare::kLt},
      {"<=", VarExpect::Compare::kLe}, {">", VarExpect::Compare::kGt},  {">=", VarExpect::Compare::kGe}};
  for (const auto& [n, c] : kCompares) {
    if (name == n) return c;
  }
  throw LineError{"unknown comparison '" + name + "' (==, !=, <, <=, > or >=)"};
}

// Takes a line's words with 'expect' at index 0. In 'expect pass 40 text 0,16 size 16 "199.9"' the
// kind is word 3, its arguments are words 4 to 7, and expect_words() wants 8 words in all.
Expectation expectation(const std::vector<std::string>& w, bool quoted_last) {
  Expectation e;
  std::size_t i = 0;
  e.when = when_of(w, &i);
  if (w.size() <= i) throw LineError{"expected what to check: text, png, state, failed-call or var"};
  const std::string& kind = w[i];
  if (kind == "text") {
    // text X,Y size S "TEXT"
    expect_words(w, i + 1, 4, "'text X,Y size S \"TEXT\"'");
    // Insisting on quotes stops an unquoted last word from being taken as the text.
    if (w[i + 2] != "size" || !quoted_last) throw LineError{"expected 'text X,Y size S \"TEXT\"'"};
    TextExpect t;
    const auto xy = coordinates(w[i + 1], 2, "place");
    t.x = xy[0];
    t.y = xy[1];
    const auto size = whole_number(w[i + 3], "size");
    if (size != 8 && size != 12 && size != 16 && size != 24)
      throw LineError{"bad size '" + w[i + 3] + "' (8, 12, 16 or 24)"};
    t.size = static_cast<int>(size);
    t.text = w[i + 4];
    if (t.text.empty()) throw LineError{"the text to find is empty"};
    for (const char c : t.text) {
      // Holds whether char is signed or not: a byte from 0x80 up is either negative, so below
      // 0x20, or above 0x7E.
      if (c < 0x20 || c > 0x7E) throw LineError{"the text holds a character the fonts do not have"};
    }
    e.what = t;
  } else if (kind == "png") {
    // png FILE [region X,Y,W,H]
    if (w.size() != i + 2 && w.size() != i + 4) throw LineError{"expected 'png FILE' or 'png FILE region X,Y,W,H'"};
    // The size test admits one argument or three, so the indexes used below exist. Without a
    // region the defaults of PngExpect cover the whole panel.
    PngExpect p;
    p.path = w[i + 1];
    if (w.size() == i + 4) {
      if (w[i + 2] != "region") throw LineError{"unexpected '" + w[i + 2] + "' (expected 'region X,Y,W,H')"};
      const auto r = coordinates(w[i + 3], 4, "region");
      // The far edge may touch the panel's border: 120,0,8,16 ends at 128 and passes, while
      // 121,0,8,16 would end at 129 and is refused.
      if (r[2] == 0 || r[3] == 0 || r[0] + r[2] > 128 || r[1] + r[3] > 64) {
        throw LineError{"the region " + w[i + 3] + " is empty or goes past the 128 x 64 panel"};
      }
      p.x = r[0];
      p.y = r[1];
      p.width = r[2];
      p.height = r[3];
    }
    e.what = p;
  } else if (kind == "state") {
    // state NAME [in FUNCTION]
    if (w.size() != i + 2 && w.size() != i + 4) throw LineError{"expected 'state NAME' or 'state NAME in FUNCTION'"};
    // The state must be a known one, but the function name is stored as written, so a misspelt one
    // is not noticed while parsing.
    const auto state = session::state_named(w[i + 1]);
    if (!state) throw LineError{"unknown state '" + w[i + 1] + "' (start-up, running, error-stop or stuck)"};
    StateExpect s{*state, {}};
    if (w.size() == i + 4) {
      if (w[i + 2] != "in") throw LineError{"unexpected '" + w[i + 2] + "' (expected 'in FUNCTION')"};
      s.function = w[i + 3];
    }
    e.what = s;
  } else if (kind == "failed-call") {
    expect_words(w, i + 1, 2, "'failed-call HAL_NAME STATUS'");
    const std::string& status = w[i + 2];
    // HAL_OK is left out because the expectation is about a call that failed.
    if (status != "HAL_ERROR" && status != "HAL_BUSY" && status != "HAL_TIMEOUT") {
      throw LineError{"bad status '" + status + "' (HAL_ERROR, HAL_BUSY or HAL_TIMEOUT)"};
    }
    e.what = FailedCallExpect{w[i + 1], status};
  } else if (kind == "var") {
    // var NAME[INDEX] TYPE OP VALUE
    expect_words(w, i + 1, 4, "'var NAME[INDEX] TYPE OP VALUE'");
    VarExpect v;
    std::string name = w[i + 1];
    if (const auto bracket = name.find('['); bracket != std::string::npos) {
      if (name.back() != ']') throw LineError{"bad variable '" + name + "' (use NAME or NAME[INDEX])"};
      // For "Gimbrel_Value[0]" the bracket is at 13 and the length is 16, so one character from 14
      // is read: "0". The test for ']' comes first, which keeps the length from going below zero;
      // "[]" leaves an empty text that whole_number() refuses.
      const auto index = whole_number(name.substr(bracket + 1, name.size() - bracket - 2), "index");
      if (index > 65535) throw LineError{"bad index in '" + name + "' (0..65535)"};
      v.index = static_cast<std::uint32_t>(index);
      name.erase(bracket);
    }
    // Catches a word such as "[3]", which has nothing left once the index is cut off.
    if (name.empty()) throw LineError{"the variable has no name"};
    v.symbol = name;
    v.type = type_named(w[i + 2]);
    v.compare = compare_named(w[i + 3]);
    // A double holds every 32-bit integer exactly, so one field serves all the types.
    v.value = decimal(w[i + 4], "value");
    e.what = v;
  } else {
    throw LineError{"unknown check '" + kind + "' (text, png, state, failed-call or var)"};
  }
  return e;
}

// Takes a line's words with 'fault' at index 0; i is the index of the fault's kind, 1 from
// power-on or 3 after 'pass N'. The caller fills in the line number.
Fault fault(const std::vector<std::string>& w) {
  Fault f;
  std::size_t i = 1;
  if (w.size() > 2 && w[1] == "pass") {
    f.pass = whole_number(w[2], "pass");
    i = 3;
  }
  if (w.size() <= i) {
    throw LineError{"expected a fault: crystal-missing, fail-init, spi-fault, adc-stall or spi-stall"};
  }
  const std::string& kind = w[i];
  std::string error;
  if (kind == "crystal-missing") {
    expect_words(w, i + 1, 0, "'fault crystal-missing'");
    if (f.pass) throw LineError{"the crystal fails from power-on: write 'fault crystal-missing'"};
    // The bool alternative of the variant means the missing crystal; injected_in() relies on this.
    f.what = true;
    f.option = "--crystal-missing";
    return f;
  }
  // Every kind from here on takes exactly one value. This runs before the kind is known to be
  // valid, so an unknown kind without a value is told that the value is missing. The temporary
  // string behind c_str() lives until the call ends, and an error copies it.
  expect_words(w, i + 1, 1, ("'fault " + kind + " VALUE'").c_str());
  const std::string& value = w[i + 1];
  f.option = "--" + kind + " " + value;
  if (kind == "fail-init") {
    // A pass is refused rather than ignored, as the calls it would target are over by then.
    if (f.pass) throw LineError{"initialisation calls happen before the first pass: write 'fault fail-init ...'"};
    const auto failure = session::parse_init_failure(value, &error);
    if (!failure) throw LineError{error};
    f.what = *failure;
  } else if (kind == "spi-fault") {
    const auto spi = session::parse_spi_fault(value, &error);
    if (!spi) throw LineError{error};
    f.what = *spi;
  } else if (kind == "adc-stall") {
    const auto stall = session::parse_adc_stall(value, &error);
    if (!stall) throw LineError{error};
    f.what = *stall;
  } else if (kind == "spi-stall") {
    f.what = sim::SpiStall{whole_number(value, "byte")};
  } else {
    throw LineError{"unknown fault '" + kind + "' (crystal-missing, fail-init, spi-fault, adc-stall or spi-stall)"};
  }
  // Added after the option proper, so a report reads "--spi-fault 0+=timeout from pass 40". The
  // leading "--" must stay, because injected_in() cuts two characters.
  if (f.pass) f.option += " from pass " + std::to_string(*f.pass);
  return f;
}

}  // namespace

std::size_t size_of(VarExpect::Type type) {
  switch (type) {
    case VarExpect::Type::kU8:
    case VarExpect::Type::kI8:
      return 1;
    case VarExpect::Type::kU16:
    case VarExpect::Type::kI16:
      return 2;
    // Covers u32, i32 and f32. A new type of another width needs its own case, or it is silently
    // taken as 4 bytes.
    default:
      return 4;
  }
}

std::optional<Scenario> parse_scenario(std::string_view text, std::string* error) {
  Scenario scenario;
  std::string stick_lines;  // the stick's lines at their line numbers, the others blank
  bool has_stick = false;
  int line_number = 0;
  std::size_t start = 0;
  try {
    while (start <= text.size()) {
      const auto end = text.find('\n', start);
      const std::string_view line =
          text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      // Going one past the end is what stops the loop after the last line. A last line without a
      // newline is still read, and an empty text counts as one blank line and gives an empty
      // scenario.
      start = end == std::string_view::npos ? text.size() + 1 : end + 1;
      ++line_number;
      std::string source;
      bool quoted_last = false;
      std::vector<std::string> w;
      try {
        w = words_of(line, &source, &quoted_last);
        if (w.empty()) {
          stick_lines += '\n';
          continue;
        }
        const std::string& first = w[0];
        if (first == "pass" || first == "ms" || first == "glide") {
          // The source goes on rather than the words, since the stick parser splits the line
          // itself; the comment is already off.
          stick_lines += source + '\n';
          has_stick = true;
          continue;
        }
        // Added before the line is looked at, so that no branch below can forget it.
        stick_lines += '\n';
        if (first == "run") {
          // Either form counts, so a scenario has a length in passes or in ms, never both.
          if (scenario.run_passes || scenario.run_ms) throw LineError{"the run's length is given twice"};
          expect_words(w, 1, 2, "'run passes N' or 'run ms T'");
          if (w[1] == "passes") {
            scenario.run_passes = whole_number(w[2], "number of passes");
            if (*scenario.run_passes == 0) throw LineError{"a run has at least 1 pass"};
          } else if (w[1] == "ms") {
            scenario.run_ms = decimal(w[2], "time");
            if (*scenario.run_ms <= 0.0 || *scenario.run_ms > 1.0e7)
              throw LineError{"bad time '" + w[2] + "' (above 0, at most 1e7 ms)"};
          } else {
            throw LineError{"expected 'run passes N' or 'run ms T'"};
          }
        } else if (first == "fault") {
          Fault f = fault(w);
          f.line = line_number;
          scenario.faults.push_back(std::move(f));
        } else if (first == "expect") {
          Expectation e = expectation(w, quoted_last);
          e.line = line_number;
          e.source = source;
          scenario.expectations.push_back(std::move(e));
        } else {
          throw LineError{"expected 'pass', 'ms', 'glide', 'run', 'fault' or 'expect', got '" + first + "'"};
        }
      } catch (const LineError& e) {
        if (error != nullptr) *error = "line " + std::to_string(line_number) + ": " + e.what;
        return std::nullopt;
      }
    }
  } catch (const std::exception& e) {
    // For errors of the standard library, such as running out of memory; these carry no line
    // number.
    if (error != nullptr) *error = e.what();
    return std::nullopt;
  }
  int init = 0;
  // This rule spans several lines, so it is checked after the loop and its message names no line.
  for (const auto& f : scenario.faults) init += std::holds_alternative<host_hal::InitFailure>(f.what) ? 1 : 0;
  if (init > 1) {
    if (error != nullptr) *error = "only one initialisation call can be made to fail";
    return std::nullopt;
  }
  // Without this test a scenario with no stick lines would hand the stick parser nothing but
  // newlines; instead stick stays empty.
  if (has_stick) {
    std::string stick_error;
    auto stick = session::parse_script(stick_lines, &stick_error);
    if (!stick) {
      if (error != nullptr) *error = stick_error;
      return std::nullopt;
    }
    scenario.stick = std::move(*stick);
  }
  return scenario;
}

// Leaves out the faults tied to a pass, which run() injects while the board is running. Both plans
// are needed before power-on, as that is where their counting starts.
FaultPlans power_on_faults(const Scenario& scenario) {
  FaultPlans plans;
  for (const auto& f : scenario.faults) {
    if (!f.pass) session::add_to_plans(f.what, plans.board, plans.hal);
  }
  return plans;
}

}  // namespace scenario
