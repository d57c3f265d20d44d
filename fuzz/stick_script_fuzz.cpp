// Fuzzer of the stick-script parser: any text either parses into points that
// keep their promises (sorted keys, raw readings within 12 bits, one kind of
// key) or is refused with a message; the position parser likewise.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_fail.hpp"
#include "session/stick_script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (const auto position = session::parse_position(text)) {
    if (*position > 4095) fuzz::fail("a position above 4095");
  }

  std::string error;
  const auto script = session::parse_script(text, &error);
  if (!script) {
    if (error.empty()) fuzz::fail("a refused script without a message");
    return 0;
  }
  for (std::size_t i = 0; i < script->points.size(); ++i) {
    const auto& p = script->points[i];
    if (p.raw[0] > 4095 || p.raw[1] > 4095) fuzz::fail("a point above 4095");
    if (i > 0 && script->points[i - 1].key > p.key) fuzz::fail("points out of order");
  }
  if (script->key == session::StickScript::Key::kPass) {
    for (const std::uint64_t pass : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
      const auto raw = script->at_pass(pass);
      if (raw[0] > 4095 || raw[1] > 4095) fuzz::fail("a position above 4095 between points");
    }
    for (const auto& p : script->points) (void)script->at_pass(p.key);
  }
  return 0;
}
