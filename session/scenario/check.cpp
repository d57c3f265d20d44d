/*
 * Compares one expectation of a scenario with what the board shows at that moment. The variant's
 * type selects the branch: text read back from the panel, a picture, the firmware's state, the
 * last failed HAL call, or a variable in memory. Each branch writes the expected text before it
 * asks the session for anything, so an outcome that ends early on an error still says what was
 * wanted.
 */
#include "session/scenario/check.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "session/scenario/panel_text.hpp"
#include "session/scenario/pictures.hpp"
#include "session/hal_status.hpp"

namespace scenario {
namespace {

// The operators as scenarios write them, in the order of VarExpect::Compare.
constexpr std::array<const char*, 6> kCompareText{"==", "!=", "<", "<=", ">", ">="};
// Breaks the build when an operator is added after kGe's place without its text; a mere reordering
// of the enum would go unnoticed here.
static_assert(kCompareText.size() == static_cast<std::size_t>(VarExpect::Compare::kGe) + 1);

std::string compare_text(VarExpect::Compare compare) { return kCompareText.at(static_cast<std::size_t>(compare)); }

// Comparison is exact, with no tolerance. A NaN read from a float fails every operator except
// "!=".
bool holds(double found, VarExpect::Compare compare, double wanted) {
  switch (compare) {
    case VarExpect::Compare::kEq:
      return found == wanted;
    case VarExpect::Compare::kNe:
      return found != wanted;
    case VarExpect::Compare::kLt:
      return found < wanted;
    case VarExpect::Compare::kLe:
      return found <= wanted;
    case VarExpect::Compare::kGt:
      return found > wanted;
    case VarExpect::Compare::kGe:
      return found >= wanted;
  }
  return false;
}

// The value of little-endian bytes as the type says.
double value_of(const std::vector<std::uint8_t>& b, VarExpect::Type type) {
  std::uint32_t raw = 0;
  // Assembling by shifts gives the same value on a host of either byte order. The bound of 4 keeps
  // the shift below 32 bits, and missing bytes count as zero.
  for (std::size_t i = 0; i < b.size() && i < 4; ++i) raw |= static_cast<std::uint32_t>(b[i]) << (8 * i);
  switch (type) {
    case VarExpect::Type::kU8:
    case VarExpect::Type::kU16:
    case VarExpect::Type::kU32:
      return static_cast<double>(raw);
    case VarExpect::Type::kI8:
      return static_cast<double>(static_cast<std::int8_t>(raw & 0xFFu));
    // The narrowing cast brings the sign back: bytes FE FF give raw 0xFFFE, which becomes -2.
    case VarExpect::Type::kI16:
      return static_cast<double>(static_cast<std::int16_t>(raw & 0xFFFFu));
    case VarExpect::Type::kI32:
      return static_cast<double>(static_cast<std::int32_t>(raw));
    case VarExpect::Type::kF32: {
      float f = 0.0f;
      // Copies the bit pattern instead of converting the number: raw 0x3F800000 becomes 1.0, where
      // a cast would give 1065353216.
      std::memcpy(&f, &raw, sizeof f);
      return static_cast<double>(f);
    }
  }
  return 0.0;
}

std::string number_text(double value) {
  char text[48];
  // Nine significant digits are enough to tell any two different 32-bit floats apart.
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string state_text(const session::FirmwareState& s) {
  std::string text = to_string(s.state);
  if (!s.function.empty()) text += " in " + s.function;
  return text;
}

}  // namespace

Outcome check(const Expectation& expectation, session::Session& target, const std::string& folder) {
  // passed starts out false, so the early returns below count as failures, with the error message
  // in found.
  Outcome out;
  if (const auto* t = std::get_if<TextExpect>(&expectation.what)) {
    out.expected = "\"" + t->text + "\" at " + std::to_string(t->x) + "," + std::to_string(t->y) + " in size " +
                   std::to_string(t->size);
    const std::string seen = read_text(target.frame(), t->x, t->y, t->size, t->text.size());
    out.found = "\"" + seen + "\"";
    out.passed = seen == t->text;
  } else if (const auto* p = std::get_if<PngExpect>(&expectation.what)) {
    const std::filesystem::path path = std::filesystem::path(p->path).is_absolute()
                                           ? std::filesystem::path(p->path)
                                           : std::filesystem::path(folder) / p->path;
    const bool whole = p->width == 128 && p->height == 64;
    out.expected = "the panel" +
                   std::string(whole ? ""
                                     : " in " + std::to_string(p->x) + "," + std::to_string(p->y) + "," +
                                           std::to_string(p->width) + "," + std::to_string(p->height)) +
                   " as " + path.string();
    std::string error;
    // Takes the path as the scenario wrote it, to look among the kept pictures, and the resolved
    // one, to read the file.
    const auto golden = read_panel_picture(p->path, path.string(), &error);
    if (!golden) {
      out.found = error;
      return out;
    }
    const auto frame = target.frame();
    int differ = 0, first_x = -1, first_y = -1;
    for (int y = p->y; y < p->y + p->height; ++y) {
      for (int x = p->x; x < p->x + p->width; ++x) {
        // Only lit against dark counts; two different non-zero levels are the same pixel here.
        if ((frame.at(x, y) != 0) != (golden->at(x, y) != 0)) {
          // True for the first difference alone. The scan goes row by row, so that is the leftmost
          // one in the topmost differing row.
          if (differ++ == 0) {
            first_x = x;
            first_y = y;
          }
        }
      }
    }
    out.passed = differ == 0;
    out.found = out.passed ? "the same pixels"
                           : std::to_string(differ) + " pixels differ, the first at " + std::to_string(first_x) + "," +
                                 std::to_string(first_y);
  } else if (const auto* s = std::get_if<StateExpect>(&expectation.what)) {
    out.expected = to_string(s->state) + (s->function.empty() ? std::string() : " in " + s->function);
    const auto state = target.state();
    out.found = state_text(state);
    // An expectation without a function accepts the state wherever the firmware stands.
    out.passed = state.state == s->state && (s->function.empty() || s->function == state.function);
  } else if (const auto* f = std::get_if<FailedCallExpect>(&expectation.what)) {
    out.expected = f->call + " returning " + f->status;
    // Only the latest failure is compared; an earlier one that would match does not pass the
    // check.
    const auto call = target.hal_calls().last_failure();
    if (!call) {
      out.found = "no failed call";
    } else {
      out.found = call->name + " returning " + session::hal_status_name(call->status);
      out.passed = call->name == f->call && session::hal_status_name(call->status) == f->status;
    }
  } else if (const auto* v = std::get_if<VarExpect>(&expectation.what)) {
    out.expected =
        v->symbol + "[" + std::to_string(v->index) + "] " + compare_text(v->compare) + " " + number_text(v->value);
    std::string error;
    const std::size_t size = size_of(v->type);
    // The index counts elements, not bytes: index 3 of a 2-byte type reads from offset 6.
    const auto bytes = target.read_variable(v->symbol, v->index * size, size, &error);
    if (!bytes) {
      out.found = error;
      return out;
    }
    const double value = value_of(*bytes, v->type);
    out.found = number_text(value);
    out.passed = holds(value, v->compare, v->value);
  }
  return out;
}

}  // namespace scenario
