// The C interface's board in a transmitter program: the transmitter firmware's
// host build on its simulated board.
#include <cstddef>

#include "Gimbrel.h"
#include "platform_runtime.h"
#include "queue.h"
#include "session/c_api_board.hpp"
#include "session/host.hpp"
#include "session/transmitter_summary.hpp"
#include "sim/boards/vector_table.hpp"

extern "C" const IsrVector __Vectors[59];

namespace session::c_api {
namespace {

// The newest reading of an axis and the truncated mean of those held, as
// the firmware averages them; a centred stick before the first reading.
struct AxisReadings {
  std::uint32_t newest = 2048;
  std::uint32_t mean = 2048;
};

AxisReadings readings_of(const SqQuecu& queue) {
  AxisReadings r;
  std::uint16_t held = queue.size;
  if (held > QUECU_CAPACITY) held = QUECU_CAPACITY;
  if (held == 0 || queue.rear < 0 || queue.rear >= QUECU_CAPACITY) return r;
  std::uint32_t sum = 0;
  for (std::uint16_t slot = 0; slot < held; ++slot) sum += queue.data[slot];
  r.mean = sum / held;
  r.newest = queue.data[queue.rear];
  return r;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

class Transmitter final : public HostBinding<HostTransmitter> {
 public:
  using HostBinding::HostBinding;
  std::string summary(const StopReport& report) override { return transmitter_summary(session_, report); }
  std::string readout_fields() override {
    // The firmware's globals are this program's own: read them as they stand.
    const AxisReadings a0 = readings_of(Gimbrel_ADC_Value_0), a1 = readings_of(Gimbrel_ADC_Value_1);
    return ",\"raw\":[" + std::to_string(a0.newest) + "," + std::to_string(a1.newest) + "],\"average\":[" +
           std::to_string(a0.mean) + "," + std::to_string(a1.mean) + "],\"value\":[" +
           number(static_cast<double>(Gimbrel_Value[0])) + "," + number(static_cast<double>(Gimbrel_Value[1])) + "]";
  }
};

}  // namespace

const char* board_kind() { return "transmitter"; }

std::unique_ptr<BoardBinding> make_board(const Config& config) {
  return std::make_unique<Transmitter>(config, sim::handlers_of(__Vectors));
}

}  // namespace session::c_api
