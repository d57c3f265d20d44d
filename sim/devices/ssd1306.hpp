// SSD1306 OLED controller on a 128x64 module, seen from its wires: the RES#
// line and the bytes clocked in with the level of D/C#. It keeps the
// controller's registers and display RAM as the datasheet describes them and
// answers what the glass shows, so a test or a renderer can look at the panel
// the way a user looks at the board. It knows nothing of any HAL or MCU.
//
// Glass coordinates: x 0..127 left to right, y 0..63 top to bottom, as the
// user looks at the module with its connector at the top.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace sim {

class Ssd1306 {
 public:
  static constexpr int kColumns = 128;
  static constexpr int kRows = 64;
  static constexpr int kPages = kRows / 8;

  enum class AddressingMode : std::uint8_t { kHorizontal = 0, kVertical = 1, kPage = 2 };

  // The argument bytes that follow `command` on the bus (D/C low); 0 for a
  // single-byte command.
  static int argument_bytes(std::uint8_t command);

  // Registers as the controller holds them. Values are the decoded fields,
  // not raw command bytes, except where noted.
  struct State {
    bool display_on = false;
    bool charge_pump = false;  // 8Dh argument bit 2
    std::uint8_t contrast = 0x7F;
    bool inverse = false;             // A7h
    bool entire_on = false;           // A5h
    bool segment_remap = false;       // A1h: column 127 drives SEG0
    bool com_scan_remapped = false;   // C8h: scan from COM[N-1] down to COM0
    int multiplex = 64;               // rows scanned (A8h argument + 1), 16..64
    std::uint8_t display_offset = 0;  // D3h, 0..63
    std::uint8_t start_line = 0;      // 40h..7Fh, 0..63
    std::uint8_t clock_div = 0x80;    // D5h argument as sent
    std::uint8_t precharge = 0x22;    // D9h argument as sent
    std::uint8_t com_pins = 0x12;     // DAh argument as sent
    std::uint8_t vcomh = 0x20;        // DBh argument as sent
    AddressingMode addressing_mode = AddressingMode::kPage;
    std::uint8_t page = 0;  // RAM write pointer
    std::uint8_t column = 0;
    std::uint8_t column_start = 0;  // 21h range, horizontal / vertical modes
    std::uint8_t column_end = kColumns - 1;
    std::uint8_t page_start = 0;  // 22h range, horizontal / vertical modes
    std::uint8_t page_end = kPages - 1;
    bool scrolling_active = false;  // 2Fh after a scroll set-up; 2Eh clears

    bool operator==(const State&) const = default;
  };

  struct Counters {
    std::uint64_t bytes_received = 0;  // every byte clocked in, ignored or not
    std::uint64_t bytes_ignored_in_reset = 0;
    std::uint64_t unknown_commands = 0;  // command bytes outside the command set
  };

  Ssd1306() { power_on(); }

  // Supply applied: RAM zero, RES# taken as held low until the first release.
  void power_on();

  // RES#. Low holds the controller in reset; the rising edge restarts it
  // from its power-on register values. RAM survives a reset.
  void set_reset_line(bool high);

  // One byte with D/C# high (`data`: display RAM) or low (command or a
  // command's argument).
  void receive(std::uint8_t byte, bool data);
  void receive(std::span<const std::uint8_t> bytes, bool data);

  // True until the first release after power-on and while RES# is low.
  bool held_in_reset() const { return !running_; }

  const State& state() const { return state_; }
  const Counters& counters() const { return counters_; }
  bool scrolling_active() const { return state_.scrolling_active; }

  // Display RAM byte; bit n is row page*8+n. Out of range reads 0.
  std::uint8_t ram(int page, int column) const;

  // What the glass shows. The whole glass is dark while the controller is
  // held in reset, with the display off, or with the charge pump off (the
  // module has no panel supply of its own). Rows beyond the multiplex ratio
  // are dark even under inverse or entire-on. Outside the glass: false.
  bool lit(int x, int y) const;

  // Light level of a lit pixel: 0 while the glass is dark, otherwise rising
  // with the contrast setting.
  std::uint8_t brightness() const;

 private:
  void restart();
  void execute(std::uint8_t command);
  void finish_command();
  void write_data(std::uint8_t byte);
  bool glass_dark() const;
  // The RAM row a glass row shows, or -1 when no COM drives it this frame.
  int ram_row_for_glass_row(int y) const;

  State state_{};
  Counters counters_{};
  std::array<std::array<std::uint8_t, kColumns>, kPages> ram_{};
  bool reset_line_high_ = false;
  bool running_ = false;

  // Multi-byte command being collected: its opcode, the arguments still
  // expected and those already in.
  std::uint8_t pending_command_ = 0;
  int pending_args_left_ = 0;
  int pending_args_count_ = 0;
  std::array<std::uint8_t, 6> pending_args_{};
};

}  // namespace sim
