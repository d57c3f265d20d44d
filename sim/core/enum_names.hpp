// Names of an enumeration's values for reports and options: a table in the
// order the values are declared (0, 1, 2, ...), checked against the last
// value at compile time, so a value added without a name does not build.
#pragma once

#include <array>
#include <cstddef>

namespace sim {

template <auto kLast, std::size_t N>
struct EnumNames {
  static_assert(static_cast<std::size_t>(kLast) + 1 == N, "one name for each value up to the last");
  std::array<const char*, N> names;

  // "?" for a value outside the enumeration (a cast from a corrupt number).
  constexpr const char* operator()(decltype(kLast) value) const {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? names[index] : "?";
  }
};

// EnumNames<Kind::kLast>{...} with the count taken from the list.
template <auto kLast, typename... Names>
constexpr EnumNames<kLast, sizeof...(Names)> enum_names(Names... names) {
  return {{names...}};
}

}  // namespace sim
