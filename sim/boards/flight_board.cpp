#include "sim/boards/flight_board.hpp"

#include "sim/core/register_file.hpp"

namespace sim {
namespace {

constexpr std::uint32_t kScbCpuid = 0xE000ED00u;
constexpr std::uint32_t kScbAircr = 0xE000ED0Cu;
constexpr std::uint32_t kScbCcr = 0xE000ED14u;

}  // namespace

FlightBoard::FlightBoard() : chip_(*this) {
  for (chips::RegisterBlock* block : chip_.blocks()) attach(*block);
  power_on_direct();
}

FlightBoard::~FlightBoard() { power_off(); }

FlightBoard& FlightBoard::active() { return static_cast<FlightBoard&>(Machine::active()); }

void FlightBoard::reset_board() {
  RegisterFile::write(kScbCpuid, chips::stm32f4::Chip::kPart.cpuid);
  RegisterFile::write(kScbAircr, 0xFA050000u);
  RegisterFile::write(kScbCcr, chips::stm32f4::Chip::kPart.ccr_reset);
  chip_.power_on();
}

}  // namespace sim
