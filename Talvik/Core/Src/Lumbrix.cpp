/*
 * Lumbrix: the SSD1306 panel driver of the transmitter. It owns the 1-bit
 * frame buffer, the byte transport over SPI2 with the D/C and reset lines,
 * the panel's reset and set-up, the full-frame refresh, the point rule that
 * every drawing goes through, the driver object, and the ASCII text and
 * number drawing in the four fonts of LumbrixFont.h.
 *
 * Drawing only changes the frame buffer. Bytes reach the panel from the
 * initialisation, Clear and Refresh, one blocking single-byte transfer at a
 * time, with the D/C line written before every byte. Transfer statuses are
 * reported by the two public transport calls and looked at nowhere else: a
 * failed byte is lost and the work goes on with the next one.
 */
#include "Lumbrix.h"

#include <cstddef>
#include <cstdint>

#include "LumbrixFont.h"
#include "main.h"
#include "spi.h"

extern "C" {
uint8_t ABS_OLED_GRAM[ABS_OLED_COLUMNS][ABS_OLED_PAGES];
}

namespace {

// ---------------------------------------------------------------- wiring --

constexpr uint16_t kDcPin = GPIO_PIN_12;     // PB12: low = command byte, high = display data
constexpr uint16_t kResetPin = GPIO_PIN_14;  // PB14: low holds the controller in reset
constexpr uint32_t kTransferTimeoutMs = 1000U;

constexpr uint8_t kRows = ABS_OLED_PAGES * 8U;
static_assert(ABS_OLED_COLUMNS <= 256 && kRows <= 256, "coordinates are 8-bit");

// One blocking SPI transfer. The HAL returns only once the byte has left the
// shift register, so the D/C line may change right after.
Lumbrix_STATE AbsOledWriteByte(uint8_t* data, uint8_t size) {
  return HAL_SPI_Transmit(&hspi2, data, size, kTransferTimeoutMs) == HAL_OK ? ABS_OLED_OK : ABS_OLED_ERROR;
}

void Lumbrix_DC(uint8_t electrical_level) {
  HAL_GPIO_WritePin(GPIOB, kDcPin, electrical_level != 0U ? GPIO_PIN_SET : GPIO_PIN_RESET);
}

void Lumbrix_RES(uint8_t electrical_level) {
  HAL_GPIO_WritePin(GPIOB, kResetPin, electrical_level != 0U ? GPIO_PIN_SET : GPIO_PIN_RESET);
}

// ------------------------------------------------------------ panel set-up --

// Sent once after reset, every byte as a command (the arguments of two-byte
// commands too: the controller takes them with D/C low).
constexpr uint8_t kInitSequence[] = {
    0xAE,        // display off while it is being set up
    0x20, 0x10,  // memory addressing mode. The mode field is bits 1:0, so 0x10
                 // selects horizontal addressing, not page addressing (that
                 // would be 0x02). The picture comes out right all the same:
                 // the refresh places every page with B0h+page and the column
                 // nibbles, which the datasheet lists for page mode but the
                 // controller obeys in any mode, and even without them 8 x 128
                 // bytes from (page 0, column 0) fill RAM in the same order.
    0xB0,        // page start address: page 0
    0xC8,        // COM scan remapped, COM63 down to COM0 (with A1h: picture upright)
    0x00,        // column start address, lower nibble: 0
    0x10,        // column start address, upper nibble: 0
    0x40,        // display start line: RAM row 0
    0x81, 0xFF,  // contrast: 255, the brightest
    0xA1,        // segment remap: column 127 drives SEG0
    0xA6,        // normal video: a set bit is a lit pixel
    0xA8, 0x3F,  // multiplex ratio 64: all rows scanned
    0xA4,        // display follows RAM (not entire-on)
    0xD3, 0x00,  // display offset: none
    0xD5, 0xF0,  // display clock: divide ratio 1, oscillator setting 15 (fastest)
    0xD9, 0x22,  // pre-charge: phase 1 two clocks, phase 2 two clocks
    0xDA, 0x12,  // COM pins: alternative configuration, no left/right remap
    0xDB, 0x20,  // VCOMH deselect level 0x20, about 0.77 x VCC
    0x8D, 0x14,  // charge pump on: the module has no panel supply of its own
    0xAF,        // display on
};
static_assert(sizeof kInitSequence == 28, "the panel set-up is 28 command bytes");

// Page addressing commands of the refresh.
constexpr uint8_t kSetPage0 = 0xB0;
constexpr uint8_t kColumnLowNibble0 = 0x00;
constexpr uint8_t kColumnHighNibble0 = 0x10;

// ------------------------------------------------------------------- text --

constexpr uint8_t kFirstCode = 0x20;  // the space, first glyph of every table
constexpr uint8_t kLastCode = 0x7E;
constexpr uint8_t kPointChar = '.';
constexpr uint8_t kMinusChar = '-';
constexpr uint8_t kOverflowChar = '#';

// Glyph size in bytes for a font size: one 8-row band of 6 columns at size
// 8, otherwise size/2 columns in bands of 8 rows, the last one partial.
constexpr uint8_t glyph_bytes(uint8_t size) {
  return size == 8U ? 6U : static_cast<uint8_t>((size / 8U + (size % 8U != 0U ? 1U : 0U)) * (size / 2U));
}
static_assert(glyph_bytes(8) == sizeof asc2_0806[0]);
static_assert(glyph_bytes(12) == sizeof asc2_1206[0]);
static_assert(glyph_bytes(16) == sizeof asc2_1608[0]);
static_assert(glyph_bytes(24) == sizeof asc2_2412[0]);
static_assert(sizeof asc2_0806 / sizeof asc2_0806[0] == '{' - kFirstCode + 1, "size 8 ends at 0x7B");
static_assert(sizeof asc2_1206 / sizeof asc2_1206[0] == kLastCode - kFirstCode + 1);
static_assert(sizeof asc2_1608 / sizeof asc2_1608[0] == kLastCode - kFirstCode + 1);
static_assert(sizeof asc2_2412 / sizeof asc2_2412[0] == kLastCode - kFirstCode + 1);
// The overflow marker and the minus sign must exist at every size.
static_assert(kOverflowChar - kFirstCode < sizeof asc2_0806 / sizeof asc2_0806[0]);
static_assert(kMinusChar - kFirstCode < sizeof asc2_0806 / sizeof asc2_0806[0]);

// The glyph of `chr` in `table`. A code the table has no glyph for (below
// 0x20, 0x7F and up, and 0x7C..0x7E in the 92-glyph size-8 table) gets the
// space glyph, so nothing is read past a table and the cell is still painted
// blank, erasing what lay under it like any other character.
template <std::size_t Glyphs, std::size_t Bytes>
const unsigned char* glyph_in(const unsigned char (&table)[Glyphs][Bytes], uint8_t chr) {
  const uint8_t index = static_cast<uint8_t>(chr - kFirstCode);
  return table[index < Glyphs ? index : 0U];
}

// The glyph of `chr` at a font size, or nullptr for a size without a font.
const unsigned char* glyph_of(uint8_t chr, uint8_t size) {
  switch (size) {
    case 8:
      return glyph_in(asc2_0806, chr);
    case 12:
      return glyph_in(asc2_1206, chr);
    case 16:
      return glyph_in(asc2_1608, chr);
    case 24:
      return glyph_in(asc2_2412, chr);
    default:
      return nullptr;
  }
}

// Distance between character cells: the cell width.
constexpr uint8_t text_pitch(uint8_t size) { return size == 8U ? 6U : static_cast<uint8_t>(size / 2U); }

// Column of cell `index` counted from x at the given pitch (plus `offset`
// columns); positions wrap modulo 256 like every coordinate.
constexpr uint8_t cell_x(uint8_t x, unsigned index, uint8_t pitch, unsigned offset = 0U) {
  return static_cast<uint8_t>(x + offset + index * pitch);
}

// m to the power n in unsigned 32-bit arithmetic; wraps past 32 bits, which
// is why the digit code below never asks for 10 to the power 10 or more.
uint32_t ABS_OLED_Pow(uint8_t m, uint8_t n) {
  uint32_t result = 1U;
  while (n-- != 0U) result *= m;
  return result;
}

// A uint32 has at most 10 decimal digits (4294967295), and 10^9 is the
// largest power of ten it holds.
constexpr uint8_t kMaxDigits = 10U;
constexpr uint8_t kMaxFractionDigits = 9U;

// Decimal digit of `value` at `place` (0 = units). Places of 10 and more lie
// beyond 32 bits, where the value has no digit: they are 0.
uint8_t digit_at(uint32_t value, unsigned place) {
  if (place >= kMaxDigits) return 0U;
  return static_cast<uint8_t>(value / ABS_OLED_Pow(10U, static_cast<uint8_t>(place)) % 10U);
}

// Draws `count` cells holding the low `count` decimal digits of `value`,
// most significant first, leading zeros included, from cell `first_cell`
// on. Cell i starts at column x + offset + i * pitch.
void draw_digits(uint8_t x, uint8_t y, uint32_t value, unsigned first_cell, unsigned count, unsigned offset,
                 uint8_t size, uint8_t mode) {
  const uint8_t pitch = text_pitch(size);
  for (unsigned t = 0; t < count; ++t) {
    const auto digit = static_cast<uint8_t>('0' + digit_at(value, count - 1U - t));
    ABS_OLED_ShowChar(cell_x(x, first_cell + t, pitch, offset), y, digit, size, mode);
  }
}

// Fills `count` cells with one character.
void draw_run(uint8_t x, uint8_t y, uint8_t chr, unsigned first_cell, unsigned count, unsigned offset, uint8_t size,
              uint8_t mode) {
  const uint8_t pitch = text_pitch(size);
  for (unsigned t = 0; t < count; ++t) ABS_OLED_ShowChar(cell_x(x, first_cell + t, pitch, offset), y, chr, size, mode);
}

// The first fraction digit starts 5 columns into the point's cell, whatever
// the size: every font keeps its point within those 5 columns, so the dot
// survives and the number reads tighter than with a full cell for it.
constexpr unsigned kPointColumns = 5U;

constexpr float kTwoPow31 = 2147483648.0f;

}  // namespace

extern "C" {

// -------------------------------------------------------------- transport --

Lumbrix_STATE AbsOledWriteCMD(uint8_t ABScmd) {
  Lumbrix_DC(0);
  return AbsOledWriteByte(&ABScmd, 1);
}

Lumbrix_STATE AbsOledWriteDATA(uint8_t ABSdata) {
  Lumbrix_DC(1);
  return AbsOledWriteByte(&ABSdata, 1);
}

// ----------------------------------------------------------- frame buffer --

// The bring-up has held reset low since it configured the pin, which is the
// reset pulse; releasing it is enough. Statuses are not looked at: a lost
// set-up byte shows on the glass, and there is no one to tell at run time.
void ABS_OLED_Init(void) {
  Lumbrix_RES(0);
  Lumbrix_RES(1);
  for (const uint8_t command : kInitSequence) AbsOledWriteCMD(command);
  ABS_OLED_Clear();
}

// The whole visible frame, always: 8 x (3 + 128) = 1048 transfers. Each page
// is addressed anew, so a byte lost on the bus spoils at most its own page
// until the next refresh.
void ABS_OLED_Refresh(void) {
  for (uint8_t page = 0; page < ABS_OLED_PAGES; ++page) {
    AbsOledWriteCMD(static_cast<uint8_t>(kSetPage0 + page));
    AbsOledWriteCMD(kColumnLowNibble0);
    AbsOledWriteCMD(kColumnHighNibble0);
    for (uint8_t column = 0; column < ABS_OLED_VISIBLE_COLUMNS; ++column) AbsOledWriteDATA(ABS_OLED_GRAM[column][page]);
  }
}

// Clears the visible columns only: the off-screen columns 128..143 belong to
// the marquee, which keeps its text there while the screen is wiped.
void ABS_OLED_Clear(void) {
  for (uint8_t column = 0; column < ABS_OLED_VISIBLE_COLUMNS; ++column) {
    for (uint8_t page = 0; page < ABS_OLED_PAGES; ++page) ABS_OLED_GRAM[column][page] = 0U;
  }
  ABS_OLED_Refresh();
}

// The point rule, and the only code that indexes the frame buffer. Callers
// do not clip (a character cell may run past the edges, and positions wrap
// modulo 256), so a point outside the store (x >= 144 or y >= 64) is dropped
// here rather than written past the buffer.
void ABS_OLED_DrawPoint(uint8_t x, uint8_t y, uint8_t mode) {
  if (x >= ABS_OLED_COLUMNS || y >= kRows) return;
  uint8_t& byte = ABS_OLED_GRAM[x][y / 8U];
  const auto bit = static_cast<uint8_t>(1U << (y % 8U));
  byte = mode != 0U ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

// --------------------------------------------------------- driver object --

// Lines, circles, Chinese glyphs and pictures are not part of this driver
// yet: their slots stay empty and nothing calls them.
ABS_OLED_Drive Create_OLED(void) {
  const ABS_OLED_Drive drive = {
      .ShowString = ABS_OLED_ShowString,
      .ShowNum = ABS_OLED_ShowNum,
      .Showdecimal = ABS_OLED_Showdecimal,
      .ShowChinese = nullptr,
      .DrawPoint = ABS_OLED_DrawPoint,
      .DrawLine = nullptr,
      .DrawCircle = nullptr,
      .ShowImage = nullptr,
      .Clear = ABS_OLED_Clear,
      .Refresh = ABS_OLED_Refresh,
  };
  ABS_OLED_Init();
  return drive;
}

// ------------------------------------------------------------------- text --

// Paints every pixel of the cell: glyph pixels with `mode`, background with
// the opposite, so a character erases what lay under it (mode 0 inverts the
// cell). The glyph runs band by band from the top, one byte per column, bit
// 0 the band's top row. Sizes without a font draw nothing; codes without a
// glyph draw a blank cell.
void ABS_OLED_ShowChar(uint8_t x, uint8_t y, uint8_t chr, uint8_t size1, uint8_t mode) {
  const uint8_t bytes = glyph_bytes(size1);
  const unsigned char* const glyph = glyph_of(chr, size1);
  if (bytes == 0U || glyph == nullptr) return;
  const uint8_t background = mode != 0U ? 0U : 1U;
  const uint8_t width = text_pitch(size1);
  uint8_t column = x;
  uint8_t band_top = y;
  for (uint8_t i = 0; i < bytes; ++i) {
    const uint8_t line = glyph[i];
    for (uint8_t k = 0; k < 8U; ++k) {
      ABS_OLED_DrawPoint(column, static_cast<uint8_t>(band_top + k), ((line >> k) & 1U) != 0U ? mode : background);
    }
    column = static_cast<uint8_t>(column + 1U);
    // A band is done after `width` columns. At size 8 that is the last byte
    // of the glyph, its only band, so the step changes nothing there.
    if (static_cast<uint8_t>(column - x) == width) {
      column = x;
      band_top = static_cast<uint8_t>(band_top + 8U);
    }
  }
}

// Stops at the first byte outside 0x20..0x7E (the terminator, a control
// character such as a line feed, 0x7F and up). No wrapping; y stays.
void ABS_OLED_ShowString(uint8_t x, uint8_t y, char* chr, uint8_t size1, uint8_t mode) {
  const uint8_t pitch = text_pitch(size1);
  for (; *chr != '\0'; ++chr) {
    const auto code = static_cast<uint8_t>(*chr);
    if (code < kFirstCode || code > kLastCode) break;
    ABS_OLED_ShowChar(x, y, code, size1, mode);
    x = static_cast<uint8_t>(x + pitch);
  }
}

// Exactly `len` digits, leading zeros shown: num modulo 10^len. Digit places
// beyond the 10 a uint32 can have show 0, so a len of 12 gives two leading
// zeros and never a power of ten that wrapped past 32 bits.
void ABS_OLED_ShowNum(uint8_t x, uint8_t y, uint32_t num, uint8_t len, uint8_t size1, uint8_t mode) {
  draw_digits(x, y, num, 0U, len, 0U, size1, mode);
}

// Layout: z_len integer cells at x + t * pitch, the point's cell after them,
// and f_len fraction cells from 5 columns into the point's cell on. The
// cells drawn never depend on the value, so a value drawn over another in
// the same place always replaces it entirely.
//
// What the cells show:
// - 0 <= num < 2^31: the integer part modulo 10^z_len, the point, then the
//   first f_len fraction digits, truncated (never rounded) from the fraction
//   scaled in single precision: 2.3f shows 2.2, since it is 2.2999999.
// - num < 0 (-0.0 is not; it shows as 0): '-' in the first integer cell,
//   then the magnitude's integer part in the remaining z_len - 1 cells,
//   leading zeros included (-0.5 with 3 integer cells: "-00.5"), then the
//   point and the magnitude's fraction as above (-99.9 shows "-99.9").
// - Overflow: a negative value whose integer part needs more than z_len - 1
//   digits (any negative value when z_len is 0), and every value that is
//   NaN, infinite or of magnitude 2^31 and more. Every integer and fraction
//   cell shows '#' and the point is drawn ("###.#"): a wrong number is never
//   passed off as right. Positive values are shown modulo 10^z_len instead.
// - Integer places beyond 10 digits and fraction digits beyond the 9th show
//   0: the fraction is scaled by at most 10^9, which keeps the scaled value
//   within int32 (single precision holds far fewer digits anyway).
void ABS_OLED_Showdecimal(uint8_t x, uint8_t y, float num, uint8_t z_len, uint8_t f_len, uint8_t size2, uint8_t mode) {
  const uint8_t pitch = text_pitch(size2);
  const bool negative = num < 0.0f;
  const float magnitude = negative ? -num : num;
  const unsigned sign_cells = negative ? 1U : 0U;
  const unsigned digit_cells = z_len > sign_cells ? z_len - sign_cells : 0U;

  // Also true for NaN, which fails every comparison.
  bool overflow = !(magnitude < kTwoPow31) || (negative && z_len == 0U);
  int32_t whole = 0;
  if (!overflow) {
    whole = static_cast<int32_t>(magnitude);  // in range: 0 <= magnitude < 2^31
    const auto whole_bits = static_cast<uint32_t>(whole);
    overflow =
        negative && digit_cells < kMaxDigits && whole_bits >= ABS_OLED_Pow(10U, static_cast<uint8_t>(digit_cells));
  }

  if (overflow) {
    draw_run(x, y, kOverflowChar, 0U, z_len, 0U, size2, mode);
    ABS_OLED_ShowChar(cell_x(x, z_len, pitch), y, kPointChar, size2, mode);
    draw_run(x, y, kOverflowChar, z_len, f_len, kPointColumns, size2, mode);
    return;
  }

  if (negative) ABS_OLED_ShowChar(x, y, kMinusChar, size2, mode);
  draw_digits(x, y, static_cast<uint32_t>(whole), sign_cells, digit_cells, 0U, size2, mode);
  ABS_OLED_ShowChar(cell_x(x, z_len, pitch), y, kPointChar, size2, mode);
  if (f_len == 0U) return;

  // Single precision throughout, step by step, so the chip's software float
  // and the host give the same digits: the fraction is exact (the magnitude
  // minus its integer part), the scaled fraction lies in [0, 10^9].
  const uint8_t scaled_digits = f_len < kMaxFractionDigits ? f_len : kMaxFractionDigits;
  const float fraction = magnitude - static_cast<float>(whole);
  const float scale = static_cast<float>(ABS_OLED_Pow(10U, scaled_digits));
  const float scaled = fraction * scale;
  const auto fraction_digits = static_cast<uint32_t>(static_cast<int32_t>(scaled));
  draw_digits(x, y, fraction_digits, z_len, scaled_digits, kPointColumns, size2, mode);
  draw_run(x, y, '0', static_cast<unsigned>(z_len) + scaled_digits, f_len - scaled_digits, kPointColumns, size2, mode);
}

}  // extern "C"
