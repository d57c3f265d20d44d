// Fuzzer of the scenario parser: any text either parses into a scenario
// whose fault plan can be built, or is refused with a message.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_fail.hpp"
#include "session/scenario/scenario.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto scenario = scenario::parse_scenario(text, &error);
  if (!scenario) {
    if (error.empty()) fuzz::fail("a refused scenario without a message");
    return 0;
  }
  (void)scenario::power_on_faults(*scenario);
  return 0;
}
