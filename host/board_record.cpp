/*
 * Keeps one static HAL record and brings it up to date lazily, comparing the active machine's
 * numbers with those seen at the last call.
 */
#include "host/board_record.hpp"

#include <cstdint>

#include "sim/machine/machine.hpp"

namespace host_hal {

HalRecord& board_record() {
  static HalRecord record;
  static std::uint64_t board = 0;
  static std::uint64_t power_on = 0;
  // With no active machine the record is returned as it stands.
  if (const sim::Machine* machine = sim::Machine::active_or_null()) [[likely]] {
    if (machine->board_number() != board) {
      record.new_board();
      board = machine->board_number();
      // Stored here too, or the next call could take the new board's number for another power-on
      // and run power_on() as well.
      power_on = machine->power_on_number();
    } else if (machine->power_on_number() != power_on) {
      record.power_on();
      power_on = machine->power_on_number();
    }
  }
  return record;
}

}  // namespace host_hal
