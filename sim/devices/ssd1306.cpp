// SSD1306 command decoder, display RAM with its address pointers, and the
// chain from RAM to glass: display row -> start line and offset -> COM
// output -> COM pin -> glass row, and column -> SEG -> glass column.
#include "sim/devices/ssd1306.hpp"

#include <array>

namespace sim {

namespace {

constexpr int kHalfRows = Ssd1306::kRows / 2;
constexpr std::uint8_t kLastColumn = Ssd1306::kColumns - 1;
constexpr std::uint8_t kLastPage = Ssd1306::kPages - 1;

// Argument bits of the COM pins and charge pump commands.
constexpr std::uint8_t kComPinsAlternative = 0x10;
constexpr std::uint8_t kComPinsLeftRightRemap = 0x20;
constexpr std::uint8_t kChargePumpEnable = 0x04;
constexpr int kMinMuxRegister = 15;  // 16 rows

// The module's routing from the controller's COM pins to the glass. Pins are
// numbered by position as in the datasheet's COM pin tables (its "ROW"
// column), where alternative mode puts COM0..31 on the even positions and
// COM32..63 on the odd ones. The glass takes the odd positions 63, 61 .. 1 for
// its upper half, top down, and the even positions 62, 60 .. 0 for its lower
// half. That is the routing the module makers' set-up (A1h, C8h, DAh 12h)
// assumes, and it shows RAM upright; it also reproduces what the usual
// mistakes look like on the bench: sequential COM pins (DAh 02h) split the
// picture into even rows on top and odd rows below, and the left/right remap
// swaps the two halves.
constexpr int row_pin_for_glass_row(int y) { return y < kHalfRows ? 63 - 2 * y : 126 - 2 * y; }

// COM output that a pin position carries under the COM pins configuration.
constexpr int com_for_row_pin(int pin, bool alternative, bool left_right_remap) {
  if (!alternative) return left_right_remap ? (pin + kHalfRows) % Ssd1306::kRows : pin;
  const bool low_bank = (pin % 2 == 0) != left_right_remap;
  return low_bank ? pin / 2 : kHalfRows + pin / 2;
}

}  // namespace

int Ssd1306::argument_bytes(std::uint8_t command) {
  switch (command) {
    case 0x20:  // memory addressing mode
    case 0x81:  // contrast
    case 0x8D:  // charge pump
    case 0xA8:  // multiplex ratio
    case 0xD3:  // display offset
    case 0xD5:  // clock divide / oscillator
    case 0xD9:  // pre-charge period
    case 0xDA:  // COM pins configuration
    case 0xDB:  // VCOMH deselect level
      return 1;
    case 0x21:  // column range
    case 0x22:  // page range
    case 0xA3:  // vertical scroll area
      return 2;
    case 0x29:  // vertical and right horizontal scroll
    case 0x2A:  // vertical and left horizontal scroll
      return 5;
    case 0x26:  // right horizontal scroll
    case 0x27:  // left horizontal scroll
      return 6;
    default:
      return 0;
  }
}

void Ssd1306::power_on() {
  for (auto& page : ram_) page.fill(0);
  state_ = State{};
  counters_ = Counters{};
  reset_line_high_ = false;
  running_ = false;
  pending_args_left_ = 0;
  pending_args_count_ = 0;
}

void Ssd1306::restart() {
  state_ = State{};
  pending_args_left_ = 0;
  pending_args_count_ = 0;
}

void Ssd1306::set_reset_line(bool high) {
  if (!high) {
    reset_line_high_ = false;
    running_ = false;
    return;
  }
  if (reset_line_high_) return;
  reset_line_high_ = true;
  restart();
  running_ = true;
}

void Ssd1306::receive(std::uint8_t byte, bool data) {
  ++counters_.bytes_received;
  if (!running_) {
    ++counters_.bytes_ignored_in_reset;
    return;
  }
  // A data byte in the middle of a multi-byte command goes to RAM; the
  // command keeps waiting for its remaining arguments on D/C# low.
  if (data) {
    write_data(byte);
  } else {
    execute(byte);
  }
}

void Ssd1306::receive(std::span<const std::uint8_t> bytes, bool data) {
  for (const std::uint8_t b : bytes) receive(b, data);
}

std::uint8_t Ssd1306::ram(int page, int column) const {
  if (page < 0 || page >= kPages || column < 0 || column >= kColumns) return 0;
  return ram_[static_cast<std::size_t>(page)][static_cast<std::size_t>(column)];
}

void Ssd1306::write_data(std::uint8_t byte) {
  State& s = state_;
  ram_[s.page][s.column] = byte;

  // The pointers advance as the addressing mode says. The end checks also
  // stop at the last column / page so a range set backwards (start above
  // end) still wraps instead of leaving RAM.
  const auto next_column = [&s] {
    const bool at_end = s.column == s.column_end || s.column == kLastColumn;
    s.column = at_end ? s.column_start : static_cast<std::uint8_t>(s.column + 1);
    return at_end;
  };
  const auto next_page = [&s] {
    const bool at_end = s.page == s.page_end || s.page == kLastPage;
    s.page = at_end ? s.page_start : static_cast<std::uint8_t>(s.page + 1);
    return at_end;
  };
  switch (s.addressing_mode) {
    case AddressingMode::kPage:
      // Page mode wraps from column 127 to column 0 of the same page; the 21h
      // range belongs to the horizontal and vertical modes.
      s.column = s.column == kLastColumn ? 0 : static_cast<std::uint8_t>(s.column + 1);
      break;
    case AddressingMode::kHorizontal:
      if (next_column()) next_page();
      break;
    case AddressingMode::kVertical:
      if (next_page()) next_column();
      break;
  }
}

void Ssd1306::execute(std::uint8_t command) {
  if (pending_args_left_ > 0) {
    pending_args_[static_cast<std::size_t>(pending_args_count_)] = command;
    ++pending_args_count_;
    if (--pending_args_left_ == 0) finish_command();
    return;
  }
  if (const int args = argument_bytes(command); args > 0) {
    pending_command_ = command;
    pending_args_left_ = args;
    pending_args_count_ = 0;
    return;
  }

  // The page and column nibble commands are documented for page mode, but
  // they move the pointers in every mode: drivers that run horizontal mode
  // and place each page with B0h..B7h and the nibbles work on real modules.
  State& s = state_;
  if (command <= 0x0F) {
    s.column = static_cast<std::uint8_t>((s.column & 0xF0) | command);
    return;
  }
  if (command <= 0x1F) {
    // Only three bits of the upper nibble exist: columns stop at 127.
    s.column = static_cast<std::uint8_t>((s.column & 0x0F) | ((command & 0x07) << 4));
    return;
  }
  if (command >= 0x40 && command <= 0x7F) {
    s.start_line = static_cast<std::uint8_t>(command & 0x3F);
    return;
  }
  if (command >= 0xB0 && command <= 0xB7) {
    s.page = static_cast<std::uint8_t>(command & 0x07);
    return;
  }
  switch (command) {
    case 0x2E:
      s.scrolling_active = false;
      break;
    case 0x2F:
      s.scrolling_active = true;
      break;
    case 0xA0:
      s.segment_remap = false;
      break;
    case 0xA1:
      s.segment_remap = true;
      break;
    case 0xA4:
      s.entire_on = false;
      break;
    case 0xA5:
      s.entire_on = true;
      break;
    case 0xA6:
      s.inverse = false;
      break;
    case 0xA7:
      s.inverse = true;
      break;
    case 0xAE:
      s.display_on = false;
      break;
    case 0xAF:
      s.display_on = true;
      break;
    case 0xC0:
      s.com_scan_remapped = false;
      break;
    case 0xC8:
      s.com_scan_remapped = true;
      break;
    case 0xE3:
      break;  // NOP
    default:
      ++counters_.unknown_commands;
      break;
  }
}

namespace {

// Settings whose one argument the panel keeps as sent, within the bits the
// register has: contrast, display offset, clock, pre-charge, COM pins, VCOMH.
struct ByteSetting {
  std::uint8_t command;
  std::uint8_t bits;
  std::uint8_t Ssd1306::State::*field;
};
constexpr std::array<ByteSetting, 6> kByteSettings{{
    {0x81, 0xFF, &Ssd1306::State::contrast},
    {0xD3, 0x3F, &Ssd1306::State::display_offset},
    {0xD5, 0xFF, &Ssd1306::State::clock_div},
    {0xD9, 0xFF, &Ssd1306::State::precharge},
    {0xDA, 0xFF, &Ssd1306::State::com_pins},
    {0xDB, 0xFF, &Ssd1306::State::vcomh},
}};

}  // namespace

void Ssd1306::finish_command() {
  State& s = state_;
  const auto& a = pending_args_;
  for (const ByteSetting& setting : kByteSettings) {
    if (setting.command == pending_command_) {
      s.*setting.field = static_cast<std::uint8_t>(a[0] & setting.bits);
      return;
    }
  }
  switch (pending_command_) {
    case 0x20:
      // 11b is an invalid mode: the register keeps its value.
      if ((a[0] & 0x03) != 0x03) s.addressing_mode = static_cast<AddressingMode>(a[0] & 0x03);
      break;
    case 0x21:
      s.column_start = static_cast<std::uint8_t>(a[0] & 0x7F);
      s.column_end = static_cast<std::uint8_t>(a[1] & 0x7F);
      s.column = s.column_start;
      break;
    case 0x22:
      s.page_start = static_cast<std::uint8_t>(a[0] & 0x07);
      s.page_end = static_cast<std::uint8_t>(a[1] & 0x07);
      s.page = s.page_start;
      break;
    case 0x8D:
      s.charge_pump = (a[0] & kChargePumpEnable) != 0;
      break;
    case 0xA8:
      // Ratios below 16 (register 0..14) are invalid entries and change nothing.
      if ((a[0] & 0x3F) >= kMinMuxRegister) s.multiplex = (a[0] & 0x3F) + 1;
      break;
    case 0x26:
    case 0x27:
    case 0x29:
    case 0x2A:
    case 0xA3:
      // Scroll set-up is accepted and not animated: the glass shows RAM
      // unscrolled. The datasheet has the set-up commands issued with
      // scrolling stopped; taking them does not start it.
    default:
      break;
  }
}

bool Ssd1306::glass_dark() const {
  // The module has no VCC supply of its own: the panel voltage comes from the
  // charge pump, so with the pump off nothing lights even with the display on.
  return !running_ || !state_.display_on || !state_.charge_pump;
}

int Ssd1306::ram_row_for_glass_row(int y) const {
  const State& s = state_;
  const int com = com_for_row_pin(row_pin_for_glass_row(y), (s.com_pins & kComPinsAlternative) != 0,
                                  (s.com_pins & kComPinsLeftRightRemap) != 0);
  // Normal scan drives COM0 first, remapped scan COM[N-1] first. The offset
  // counts along the scan, so like the start line it moves the picture up in
  // either scan direction; unlike the start line it also moves the band of
  // unscanned rows when fewer than 64 rows are multiplexed.
  const int scan = s.com_scan_remapped ? s.multiplex - 1 - com : com;
  const int display_row = (scan + s.display_offset + 2 * kRows) % kRows;
  if (display_row >= s.multiplex) return -1;  // not scanned at this ratio: dark
  return (display_row + s.start_line) % kRows;
}

bool Ssd1306::lit(int x, int y) const {
  if (x < 0 || x >= kColumns || y < 0 || y >= kRows) return false;
  if (glass_dark()) return false;
  const int row = ram_row_for_glass_row(y);
  if (row < 0) return false;
  // Entire-on ignores RAM and so also the inverse setting, which acts on RAM data.
  if (state_.entire_on) return true;
  // SEG0 sits at the right-hand edge of the glass; the remap sends column 127 to it.
  const int column = state_.segment_remap ? x : kLastColumn - x;
  const bool bit = ((ram_[static_cast<std::size_t>(row / 8)][static_cast<std::size_t>(column)] >> (row % 8)) & 1) != 0;
  return bit != state_.inverse;
}

std::uint8_t Ssd1306::brightness() const {
  if (glass_dark()) return 0;
  // Contrast sets the segment current; even contrast 0 leaves a pixel visibly lit.
  return static_cast<std::uint8_t>(60 + state_.contrast * 195 / 255);
}

}  // namespace sim
