/*
 * Lumbrix: the SSD1306 panel driver of the transmitter. It owns the 1-bit
 * frame buffer, the byte transport over SPI2 with the D/C and reset lines,
 * the panel's reset and set-up, the full-frame refresh, the point rule that
 * every drawing keeps to (bitmaps write its pixels a byte at a time), the
 * driver object, the ASCII text and number drawing in the four fonts of
 * LumbrixFont.h, lines and circles, the Chinese glyphs of LumbrixGlyphs.h
 * and caller-supplied pictures, the glyph marquee and the panel controls
 * (inverse video, 180-degree turn, on and off).
 *
 * Drawing only changes the frame buffer. Bytes reach the panel from the
 * initialisation, Clear, Refresh, the marquee and the panel controls, one
 * blocking single-byte transfer at a time, with the D/C line written before
 * every byte. Transfer statuses are
 * reported by the two public transport calls and looked at nowhere else: a
 * failed byte is lost and the work goes on with the next one.
 */
#include "Lumbrix.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#include "LumbrixFont.h"
#include "LumbrixGlyphs.h"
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
[[gnu::always_inline]] inline Lumbrix_STATE AbsOledWriteByte(uint8_t* data, uint8_t size) {
  return HAL_SPI_Transmit(&hspi2, data, size, kTransferTimeoutMs) == HAL_OK ? ABS_OLED_OK : ABS_OLED_ERROR;
}

[[gnu::always_inline]] inline void Lumbrix_DC(uint8_t electrical_level) {
  HAL_GPIO_WritePin(GPIOB, kDcPin, electrical_level != 0U ? GPIO_PIN_SET : GPIO_PIN_RESET);
}

// The transport of every byte the panel gets: D/C to its level, then the
// byte at `data` on its own. The refresh sends the frame buffer's bytes from
// where they lie, a thousand a frame, so this is kept inline.
[[gnu::always_inline]] inline Lumbrix_STATE send_byte(uint8_t dc_level, uint8_t* data) {
  Lumbrix_DC(dc_level);
  return AbsOledWriteByte(data, 1);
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

// ---------------------------------------------------------- panel controls --

constexpr uint8_t kNormalVideo = 0xA6;      // a set bit is a lit pixel
constexpr uint8_t kInverseVideo = 0xA7;     // a set bit is a dark pixel
constexpr uint8_t kComScanRemapped = 0xC8;  // COM63 down to COM0: rows bottom-up in RAM, upright on this module
constexpr uint8_t kComScanNormal = 0xC0;
constexpr uint8_t kSegmentRemapped = 0xA1;  // column 127 drives SEG0: upright on this module
constexpr uint8_t kSegmentNormal = 0xA0;
constexpr uint8_t kChargePump = 0x8D;  // charge pump setting, its argument byte next
constexpr uint8_t kChargePumpOn = 0x14;
constexpr uint8_t kChargePumpOff = 0x10;
constexpr uint8_t kDisplayOn = 0xAF;
constexpr uint8_t kDisplayOff = 0xAE;

// ------------------------------------------------------------ page bitmaps --

// The one place that writes the frame buffer's bytes on behalf of drawing:
// the bits of `mask` in byte [column][page] take the values of `bits`, the
// others keep theirs. What lies outside the store (column >= 144, page >= 8)
// is dropped, never written past the buffer.
[[gnu::always_inline]] inline void put_bits(uint8_t column, unsigned page, unsigned bits, unsigned mask) {
  if (column >= ABS_OLED_COLUMNS || page >= ABS_OLED_PAGES) return;
  uint8_t& byte = ABS_OLED_GRAM[column][page];
  byte = static_cast<uint8_t>((byte & ~mask) | (bits & mask));
}

// Paints `bands` bands of a page bitmap `width` columns wide with its
// top-left pixel at (x, y): one byte per column, left to right, bit 0 the
// band's top row, each band 8 rows below the one before. Every pixel of the
// bands is written, a 1 bit with `mode` and a 0 bit with its opposite, so the
// bitmap replaces what lay under it (mode 0 paints it inverted): the pixels
// of eight point-rule calls per byte, written a byte at a time. On a page
// boundary a band is whole frame-buffer bytes; elsewhere its upper rows go
// into the lower part of one page and its lower rows into the upper part of
// the next. Positions wrap modulo 256 like every coordinate (the rows past
// 255 of a band near the bottom of the range land in page 0, the columns
// past 255 in column 0 on), and what falls outside the store is dropped.
void paint_page_bitmap(uint8_t x, uint8_t y, uint8_t width, uint8_t bands, const uint8_t* bytes, uint8_t mode) {
  const unsigned invert = mode != 0U ? 0U : 0xFFU;
  const unsigned shift = y % 8U;  // the same for every band: bands are 8 rows apart
  unsigned page = y / 8U;         // 0..31; pages 8 and up lie outside the store
  for (uint8_t band = 0; band < bands; ++band, bytes += width) {
    const unsigned next_page = (page + 1U) % 32U;
    uint8_t column = x;
    if (shift == 0U) {
      if (page < ABS_OLED_PAGES) {
        for (uint8_t i = 0; i < width; ++i, ++column) put_bits(column, page, bytes[i] ^ invert, 0xFFU);
      }
    } else {
      for (uint8_t i = 0; i < width; ++i, ++column) {
        const unsigned line = (bytes[i] ^ invert) << shift;
        put_bits(column, page, line, 0xFFU << shift);
        put_bits(column, next_page, line >> 8U, 0xFFU >> (8U - shift));
      }
    }
    page = next_page;
  }
}

// Bands of 8 rows that `rows` pixel rows take, the last one partial.
constexpr uint8_t bands_of(uint8_t rows) { return static_cast<uint8_t>(rows / 8U + (rows % 8U != 0U ? 1U : 0U)); }

// ---------------------------------------------------------- Chinese glyphs --

// A square glyph of `size` pixels is `size` columns in ceil(size / 8) bands.
constexpr uint16_t chinese_glyph_bytes(uint8_t size) { return static_cast<uint16_t>(bands_of(size) * size); }
static_assert(chinese_glyph_bytes(16) == sizeof Hzk1[0]);
static_assert(chinese_glyph_bytes(24) == sizeof Hzk2[0]);
static_assert(chinese_glyph_bytes(32) == sizeof Hzk3[0]);
static_assert(chinese_glyph_bytes(64) == sizeof Hzk4[0]);
static_assert(sizeof Hzk1 / sizeof Hzk1[0] == 11, "the marquee phrase is 11 glyphs");
static_assert(sizeof Hzk2 / sizeof Hzk2[0] == 1 && sizeof Hzk3 / sizeof Hzk3[0] == 1 &&
              sizeof Hzk4 / sizeof Hzk4[0] == 1);

// Glyph `num` of `table`, or nullptr past the table's end: a glyph number the
// table does not have paints nothing rather than bytes from beyond it.
template <std::size_t Glyphs, std::size_t Bytes>
const unsigned char* glyph_number(const unsigned char (&table)[Glyphs][Bytes], uint8_t num) {
  return num < Glyphs ? table[num] : nullptr;
}

// Glyph `num` at a glyph size, or nullptr for a size without a table or a
// number past its table.
const unsigned char* chinese_glyph(uint8_t num, uint8_t size) {
  switch (size) {
    case 16:
      return glyph_number(Hzk1, num);
    case 24:
      return glyph_number(Hzk2, num);
    case 32:
      return glyph_number(Hzk3, num);
    case 64:
      return glyph_number(Hzk4, num);
    default:
      return nullptr;
  }
}

// ----------------------------------------------------------------- marquee --

// Each glyph is drawn into the 16 off-screen columns right of the screen and
// shifted in from there, in the band of rows 24..39 (pages 3 and 4), the
// middle of the 64 rows.
constexpr uint8_t kMarqueeX = ABS_OLED_VISIBLE_COLUMNS;
constexpr uint8_t kMarqueeY = 24;
constexpr uint8_t kMarqueeGlyphSize = 16;
constexpr uint8_t kMarqueeCellColumns = 16;
constexpr uint8_t kMarqueeGlyphs = sizeof Hzk1 / sizeof Hzk1[0];
static_assert(kMarqueeX + kMarqueeCellColumns == ABS_OLED_COLUMNS, "a glyph cell fills the off-screen columns");
static_assert(sizeof Hzk1[0] == chinese_glyph_bytes(kMarqueeGlyphSize));
// The longest gap, 16 columns for each of 255 spaces, fits the 16-bit counter.
static_assert(kMarqueeCellColumns * 255U <= UINT16_MAX);

// Moves the whole store one column to the left, every page and the
// off-screen columns too: column i goes to i - 1 for i = 1..143, the old
// column 0 is lost and column 143 keeps its bytes (so 142 and 143 end up
// equal). Whole bytes move within the store's bounds; no pixel is drawn.
void shift_store_left() {
  for (uint8_t i = 1; i < ABS_OLED_COLUMNS; ++i) {
    for (uint8_t n = 0; n < ABS_OLED_PAGES; ++n) ABS_OLED_GRAM[i - 1U][n] = ABS_OLED_GRAM[i][n];
  }
}

// One marquee step: the store one column to the left, then the whole screen
// sent, so the glass moves one column per refresh.
void marquee_step() {
  shift_store_left();
  ABS_OLED_Refresh();
}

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

// Distance between character cells: the cell width.
constexpr uint8_t text_pitch(uint8_t size) { return size == 8U ? 6U : static_cast<uint8_t>(size / 2U); }

// The four fonts, found by their size argument: cell width (also the pitch),
// bands of 8 rows, glyph count and the first glyph, glyph after glyph.
struct Font {
  uint8_t size;
  uint8_t width;
  uint8_t bands;
  uint8_t glyphs;
  const unsigned char* table;
};

template <std::size_t Glyphs, std::size_t Bytes>
constexpr Font font(uint8_t size, uint8_t width, const unsigned char (&table)[Glyphs][Bytes]) {
  return {size, width, static_cast<uint8_t>(Bytes / width), static_cast<uint8_t>(Glyphs), table[0]};
}

constexpr Font kFonts[] = {
    font(8, 6, asc2_0806),
    font(12, 6, asc2_1206),
    font(16, 8, asc2_1608),
    font(24, 12, asc2_2412),
};

// Each font's cell is the pitch wide and its glyphs are whole bands of it.
constexpr bool fonts_fit() {
  for (const Font& f : kFonts) {
    if (f.width != text_pitch(f.size) || f.width * f.bands != glyph_bytes(f.size)) return false;
  }
  return true;
}
static_assert(sizeof kFonts / sizeof kFonts[0] == 4 && fonts_fit());

// The font of a size, or nullptr for a size without one.
const Font* font_of(uint8_t size) {
  for (const Font& f : kFonts) {
    if (f.size == size) return &f;
  }
  return nullptr;
}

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

// The character of the digit of `value` at `place` (0 = units).
uint8_t digit_char(uint32_t value, unsigned place) { return static_cast<uint8_t>('0' + digit_at(value, place)); }

// The first fraction digit starts 5 columns into the point's cell, whatever
// the size: every font keeps its point within those 5 columns, so the dot
// survives and the number reads tighter than with a full cell for it.
constexpr unsigned kPointColumns = 5U;

constexpr uint32_t kSignBit = 0x80000000U;
constexpr uint32_t kTwoPow31Bits = 0x4F000000U;  // 2^31 as a float: exponent 31 + 127, no fraction bits
static_assert(std::bit_cast<float>(kTwoPow31Bits) == 2147483648.0f);

}  // namespace

extern "C" {

// -------------------------------------------------------------- transport --

Lumbrix_STATE AbsOledWriteCMD(uint8_t ABScmd) { return send_byte(0, &ABScmd); }

Lumbrix_STATE AbsOledWriteDATA(uint8_t ABSdata) { return send_byte(1, &ABSdata); }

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
    // AbsOledWriteDATA of each byte, without the copy of it.
    for (uint8_t column = 0; column < ABS_OLED_VISIBLE_COLUMNS; ++column) send_byte(1, &ABS_OLED_GRAM[column][page]);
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

// The point rule: one bit of the frame buffer. Lines and circles plot
// through it; text, glyphs and pictures write the same bits a byte at a time
// (paint_page_bitmap), Refresh and Clear read and zero whole bytes of the
// visible columns, and the marquee moves whole bytes within the store.
// Callers do not clip (a circle's mirror points wrap below 0 to 255,
// positions wrap modulo 256), so a point outside the store (x >= 144 or
// y >= 64) is dropped rather than written past the buffer.
void ABS_OLED_DrawPoint(uint8_t x, uint8_t y, uint8_t mode) {
  put_bits(x, y / 8U, mode != 0U ? 0xFFU : 0U, 1U << (y % 8U));
}

// --------------------------------------------------------- driver object --

// The slot ShowImage holds ABS_OLED_ShowPicture.
ABS_OLED_Drive Create_OLED(void) {
  const ABS_OLED_Drive drive = {
      .ShowString = ABS_OLED_ShowString,
      .ShowNum = ABS_OLED_ShowNum,
      .Showdecimal = ABS_OLED_Showdecimal,
      .ShowChinese = ABS_OLED_ShowChinese,
      .DrawPoint = ABS_OLED_DrawPoint,
      .DrawLine = ABS_OLED_DrawLine,
      .DrawCircle = ABS_OLED_DrawCircle,
      .ShowImage = ABS_OLED_ShowPicture,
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
  const Font* const f = font_of(size1);
  if (f == nullptr) return;
  // A code the font has no glyph for (below 0x20, 0x7F and up, and
  // 0x7C..0x7E in the 92-glyph size-8 font) gets the space glyph, so nothing
  // is read past a table and the cell is still painted blank, erasing what
  // lay under it like any other character.
  const auto index = static_cast<uint8_t>(chr - kFirstCode);
  const unsigned glyph = index < f->glyphs ? index : 0U;
  paint_page_bitmap(x, y, f->width, f->bands, f->table + glyph * f->width * f->bands, mode);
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
  const uint8_t pitch = text_pitch(size1);
  for (unsigned t = 0; t < len; ++t) {
    ABS_OLED_ShowChar(cell_x(x, t, pitch), y, digit_char(num, len - 1U - t), size1, mode);
  }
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
  // Sign and magnitude straight from the IEEE 754 bits, with no call into
  // the software floating point: the sign bit with a non-zero magnitude is
  // num < 0 (-0.0 is not negative), and a magnitude's bits compare as its
  // value does, infinity and NaN above every finite one.
  const auto bits = std::bit_cast<uint32_t>(num);
  const uint32_t magnitude_bits = bits & ~kSignBit;
  const bool negative = (bits & kSignBit) != 0U && magnitude_bits != 0U;
  const auto magnitude = std::bit_cast<float>(magnitude_bits);
  const unsigned sign_cells = negative ? 1U : 0U;
  const unsigned digit_cells = z_len > sign_cells ? z_len - sign_cells : 0U;

  // Also true for infinity and NaN. A negative NaN is not below zero, but it
  // overflows all the same, so its sign does not matter.
  bool overflow = magnitude_bits >= kTwoPow31Bits || (negative && z_len == 0U);
  // Conversions to unsigned: every value converted here is non-negative, where
  // they truncate exactly as the signed ones would.
  uint32_t whole = 0;
  if (!overflow) {
    whole = static_cast<uint32_t>(magnitude);  // in range: 0 <= magnitude < 2^31
    overflow = negative && digit_cells < kMaxDigits && whole >= ABS_OLED_Pow(10U, static_cast<uint8_t>(digit_cells));
  }

  // Single precision throughout, step by step, so the chip's software float
  // and the host give the same digits: the fraction is exact (the magnitude
  // minus its integer part), the scaled fraction lies in [0, 10^9].
  const uint8_t scaled_digits = f_len < kMaxFractionDigits ? f_len : kMaxFractionDigits;
  uint32_t fraction_digits = 0;
  if (!overflow && f_len != 0U) {
    const float fraction = magnitude - static_cast<float>(whole);
    const float scale = static_cast<float>(ABS_OLED_Pow(10U, scaled_digits));
    fraction_digits = static_cast<uint32_t>(fraction * scale);
  }

  // Cells in drawing order: the integer cells, the point, the fraction cells
  // (the first of which overwrites the point's cell from 5 columns on).
  const unsigned cells = static_cast<unsigned>(z_len) + 1U + f_len;
  for (unsigned t = 0; t < cells; ++t) {
    uint8_t chr = kOverflowChar;
    unsigned slot = t;
    unsigned offset = 0U;
    if (t > z_len) {
      slot = t - 1U;
      offset = kPointColumns;
    }
    if (t == z_len) {
      chr = kPointChar;
    } else if (!overflow) {
      if (t < sign_cells) {
        chr = kMinusChar;
      } else if (t < z_len) {
        chr = digit_char(whole, z_len - 1U - t);
      } else {
        const unsigned digit = slot - z_len;  // 0 for the first fraction digit
        chr = digit < scaled_digits ? digit_char(fraction_digits, scaled_digits - 1U - digit) : '0';
      }
    }
    ABS_OLED_ShowChar(cell_x(x, slot, pitch, offset), y, chr, size2, mode);
  }
}

// ------------------------------------------------------- lines and circles --

// A Bresenham-type stepper with both error terms against the major axis: a
// point is plotted before each step and the tests are strict, so the start
// point is plotted twice and the end point (x2, y2) not at all; a line of
// major-axis length d is d pixels (one pixel when both ends coincide).
// Swapped ends give a different pixel set. Every point lies within the
// rectangle of the two ends, so no coordinate leaves 0..255.
void ABS_OLED_DrawLine(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t mode) {
  int delta_x = x2 - x1;
  int delta_y = y2 - y1;
  const int step_x = delta_x > 0 ? 1 : (delta_x == 0 ? 0 : -1);
  const int step_y = delta_y > 0 ? 1 : (delta_y == 0 ? 0 : -1);
  if (delta_x < 0) delta_x = -delta_x;
  if (delta_y < 0) delta_y = -delta_y;
  const int distance = delta_x > delta_y ? delta_x : delta_y;

  int column = x1;
  int row = y1;
  int x_error = 0;
  int y_error = 0;
  for (uint16_t t = 0; t <= distance; ++t) {
    ABS_OLED_DrawPoint(static_cast<uint8_t>(column), static_cast<uint8_t>(row), mode);
    x_error += delta_x;
    y_error += delta_y;
    // Independent tests: one pass may step along both axes.
    if (x_error > distance) {
      x_error -= distance;
      column += step_x;
    }
    if (y_error > distance) {
      y_error -= distance;
      row += step_y;
    }
  }
}

// One octant from (0, r) down to the 45-degree diagonal, mirrored eightfold,
// always set (the circle has no mode). Each pass moves the octant point one
// column out while (a + 1, b) lies on or inside the circle, else one row in;
// the centre is not plotted. Mirror points left of column 0 or above row 0
// wrap to 255 and below, which the point rule drops.
//
// A radius of 0 draws nothing: the loop's end test 2b^2 >= r^2 would hold for
// ever as b fell below zero.
void ABS_OLED_DrawCircle(uint8_t x, uint8_t y, uint8_t r) {
  if (r == 0U) return;
  const auto plot = [](int px, int py) { ABS_OLED_DrawPoint(static_cast<uint8_t>(px), static_cast<uint8_t>(py), 1U); };
  const int radius_squared = r * r;
  int a = 0;
  int b = r;
  while (2 * b * b >= radius_squared) {
    plot(x + a, y - b);
    plot(x - a, y - b);
    plot(x - a, y + b);
    plot(x + a, y + b);
    plot(x + b, y + a);
    plot(x + b, y - a);
    plot(x - b, y - a);
    plot(x - b, y + a);
    a += 1;
    const int num = a * a + b * b - radius_squared;
    if (num > 0) {
      b -= 1;
      a -= 1;
    }
  }
}

// ------------------------------------------------ Chinese glyphs and pictures --

// Sizes 16, 24, 32 and 64 have a table; any other size paints nothing, and
// so does a glyph number past its table (11 glyphs at 16, one at the other
// sizes): nothing is read beyond a table.
void ABS_OLED_ShowChinese(uint8_t x, uint8_t y, uint8_t num, uint8_t size1, uint8_t mode) {
  const unsigned char* const glyph = chinese_glyph(num, size1);
  if (glyph == nullptr) return;
  paint_page_bitmap(x, y, size1, bands_of(size1), glyph, mode);
}

// Reads exactly sizex * ceil(sizey / 8) bytes. The last band is painted whole:
// rows below sizey up to the next multiple of 8 come from the upper bits of
// its bytes. A width or height of 0 reads and paints nothing, and so does a
// null bitmap.
void ABS_OLED_ShowPicture(uint8_t x, uint8_t y, uint8_t sizex, uint8_t sizey, uint8_t* BMP, uint8_t mode) {
  const uint8_t bands = bands_of(sizey);
  if (bands == 0U || sizex == 0U || BMP == nullptr) return;
  paint_page_bitmap(x, y, sizex, bands, BMP, mode);
}

// ---------------------------------------------------------- panel controls --

// These act on the controller only: the frame buffer is neither changed nor
// sent again. Any argument but 0 or 1 sends nothing.
void ABS_OLED_ColorTurn(uint8_t i) {
  if (i == 0U) {
    AbsOledWriteCMD(kNormalVideo);
  } else if (i == 1U) {
    AbsOledWriteCMD(kInverseVideo);
  }
}

// 0 restores the orientation the set-up chose; 1 reverses both the row and
// the column order, which turns the picture by 180 degrees.
void ABS_OLED_DisplayTurn(uint8_t i) {
  if (i == 0U) {
    AbsOledWriteCMD(kComScanRemapped);
    AbsOledWriteCMD(kSegmentRemapped);
  } else if (i == 1U) {
    AbsOledWriteCMD(kComScanNormal);
    AbsOledWriteCMD(kSegmentNormal);
  }
}

// The module draws its panel supply from the controller's charge pump, so
// the pump goes on before the display and off with it.
void ABS_OLED_DisPlay_On(void) {
  AbsOledWriteCMD(kChargePump);
  AbsOledWriteCMD(kChargePumpOn);
  AbsOledWriteCMD(kDisplayOn);
}

void ABS_OLED_DisPlay_Off(void) {
  AbsOledWriteCMD(kChargePump);
  AbsOledWriteCMD(kChargePumpOff);
  AbsOledWriteCMD(kDisplayOff);
}

// --------------------------------------------------------------- marquee --

// Glyphs 0..num-1 of the 16-pixel table scroll in from the right, one column
// per step, each drawn into the off-screen columns 128..143 whenever the one
// before has moved fully onto the screen, so they follow each other without
// spacing. After the last one, 16 * space steps of gap pass before glyph 0
// comes again: the sequence repeats every 16 * (num + space) steps. The gap
// shows whatever the shift copies in from column 143, the last glyph's empty
// right column: dark, or lit in rows 24..39 with mode 0.
//
// Arguments past their limits: num 0 runs as 1 and num above 11 as 11, the
// glyphs there are. Every space 0..255 gives a gap of 16 * space columns: the
// gap counter is 16-bit, the other counters 8-bit.
//
// Never returns; every step ends in a full refresh.
void ABS_OLED_ScrollDisplay(uint8_t num, uint8_t space, uint8_t mode) {
  const uint8_t glyphs = num == 0U ? 1U : (num > kMarqueeGlyphs ? kMarqueeGlyphs : num);
  const auto gap_steps = static_cast<uint16_t>(kMarqueeCellColumns * space);
  uint8_t m = 0;  // column of the current glyph cell that enters the screen next
  uint8_t t = 0;  // next glyph to draw
  for (;;) {
    if (m == 0U) {
      ABS_OLED_ShowChinese(kMarqueeX, kMarqueeY, t, kMarqueeGlyphSize, mode);
      t = static_cast<uint8_t>(t + 1U);
    }
    if (t == glyphs) {
      for (uint16_t r = 0; r < gap_steps; ++r) marquee_step();
      t = 0;
    }
    m = static_cast<uint8_t>(m + 1U);
    if (m == kMarqueeCellColumns) m = 0;
    marquee_step();
  }
}

}  // extern "C"
