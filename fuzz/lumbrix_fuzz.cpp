// Fuzzer of the display driver on the simulated transmitter board: every
// drawing call, the panel controls, the transport and the driver's creation,
// with arbitrary arguments in arbitrary order and SPI transfers that fail
// where the input says.
//
// After each call the frame buffer is compared pixel by pixel with a model
// of its own: each operation is described as the list of points it hands to
// the point rule (written from the documented behaviour, not from the
// driver's loops), and the point rule drops what falls outside the 144 x 64
// store. The bytes on the wire are compared with the stream the call must
// give: D/C written before every byte, the byte, and the status the injected
// fault (if any) gives that transfer; the transport calls must return it too.
//
// Input: a fault plan first (up to four transfer patterns with a status),
// then one call after another until the bytes run out.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Lumbrix.h"
#include "LumbrixFont.h"
#include "LumbrixGlyphs.h"
#include "fuzz/fuzz_fail.hpp"
#include "host/board_record.hpp"
#include "main.h"
#include "sim/boards/transmitter_board.hpp"
#include "sim/boards/vector_table.hpp"
#include "tests/support/panel_set_up.hpp"
#include "tests/support/talvik_bring_up.hpp"

extern "C" const IsrVector __Vectors[59];

namespace {

constexpr int kColumns = ABS_OLED_COLUMNS;
constexpr int kRows = ABS_OLED_PAGES * 8;
constexpr std::uint16_t kDcPin = 0x1000;     // PB12
constexpr std::uint16_t kResetPin = 0x4000;  // PB14

std::uint64_t driver_calls = 0;

[[noreturn]] void mismatch(const char* call, const std::string& what) {
  fuzz::fail(std::string("after ") + call + ": " + what);
}

// ------------------------------------------------------------------ model --

// Pixels one by one, kept in the store's own layout so that a comparison
// after every call is one memcmp.
struct Model {
  std::uint8_t pixels[ABS_OLED_COLUMNS][ABS_OLED_PAGES] = {};

  bool lit(int x, int y) const { return ((pixels[x][y / 8] >> (y % 8)) & 1) != 0; }

  // The point rule: coordinates are 8-bit, a point outside the store is dropped.
  void point(int x, int y, bool on) {
    const int px = x & 0xFF, py = y & 0xFF;
    if (px >= kColumns || py >= kRows) return;
    const auto bit = static_cast<std::uint8_t>(1 << (py % 8));
    std::uint8_t& b = pixels[px][py / 8];
    b = on ? static_cast<std::uint8_t>(b | bit) : static_cast<std::uint8_t>(b & ~bit);
  }

  // A page bitmap painted whole: one byte per column, bit 0 the band's top
  // row, `width` columns per band; 1 bits get `mode`, 0 bits its opposite.
  void bitmap(int x, int y, int width, const unsigned char* bytes, int count, std::uint8_t mode) {
    for (int i = 0; i < count; ++i) {
      const int column = x + i % width, top = y + 8 * (i / width);
      for (int bit = 0; bit < 8; ++bit) point(column, top + bit, ((bytes[i] >> bit) & 1) != 0 ? mode != 0 : mode == 0);
    }
  }

  void load(const std::uint8_t (&gram)[ABS_OLED_COLUMNS][ABS_OLED_PAGES]) { std::memcpy(pixels, gram, sizeof pixels); }

  std::uint8_t byte(int x, int page) const { return pixels[x][page]; }
};

Model model;

// Font sizes: cell width, and the glyph of a code (the space for a code the
// table does not have), or nullptr for a size without a font.
int pitch_of(std::uint8_t size) { return size == 8 ? 6 : size / 2; }

template <std::size_t N, std::size_t B>
const unsigned char* glyph(const unsigned char (&table)[N][B], std::uint8_t code, int* bytes) {
  *bytes = static_cast<int>(B);
  const int index = code - 0x20;
  return table[index >= 0 && index < static_cast<int>(N) ? index : 0];
}

const unsigned char* font_glyph(std::uint8_t code, std::uint8_t size, int* bytes) {
  switch (size) {
    case 8:
      return glyph(asc2_0806, code, bytes);
    case 12:
      return glyph(asc2_1206, code, bytes);
    case 16:
      return glyph(asc2_1608, code, bytes);
    case 24:
      return glyph(asc2_2412, code, bytes);
    default:
      return nullptr;
  }
}

void model_char(int x, int y, std::uint8_t code, std::uint8_t size, std::uint8_t mode) {
  int bytes = 0;
  const unsigned char* g = font_glyph(code, size, &bytes);
  if (g != nullptr) model.bitmap(x, y, pitch_of(size), g, bytes, mode);
}

// Cells of text left to right; cell i at x + offset + i * pitch.
void model_text(int x, int y, const std::string& text, int offset, std::uint8_t size, std::uint8_t mode) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    model_char(x + offset + static_cast<int>(i) * pitch_of(size), y, static_cast<std::uint8_t>(text[i]), size, mode);
  }
}

// The low `len` decimal places of a value, most significant first; places
// beyond the ten a 32-bit value has are 0.
std::string places(std::uint64_t value, unsigned len) {
  std::string out(len, '0');
  for (unsigned p = 0; p < len && p < 20; ++p) {
    out[len - 1 - p] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out;
}

std::uint64_t pow10(unsigned n) {
  std::uint64_t r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

// Showdecimal: z_len integer cells, the point's cell, then f_len fraction
// cells from 5 columns into the point's cell on. Negative values take '-' in
// the first cell; what the cells cannot hold honestly is '#' in every digit
// cell; fraction digits past the ninth are 0.
void model_decimal(int x, int y, float num, std::uint8_t z_len, std::uint8_t f_len, std::uint8_t size,
                   std::uint8_t mode) {
  const int pitch = pitch_of(size);
  const bool negative = num < 0.0f;
  const float magnitude = negative ? -num : num;
  const unsigned digit_cells = negative ? (z_len > 0 ? z_len - 1U : 0U) : z_len;
  bool overflow = std::isnan(magnitude) || magnitude >= 2147483648.0f || (negative && z_len == 0);
  std::uint64_t whole = 0;
  if (!overflow) {
    whole = static_cast<std::uint64_t>(magnitude);
    overflow = negative && digit_cells < 10 && whole >= pow10(digit_cells);
  }
  if (overflow) {
    model_text(x, y, std::string(z_len, '#'), 0, size, mode);
    model_char(x + z_len * pitch, y, '.', size, mode);
    model_text(x, y, std::string(f_len, '#'), z_len * pitch + 5, size, mode);
    return;
  }
  std::string integer = places(whole, digit_cells);
  if (negative) integer.insert(0, "-");
  model_text(x, y, integer, 0, size, mode);
  model_char(x + z_len * pitch, y, '.', size, mode);
  const unsigned scaled_places = f_len < 9 ? f_len : 9U;
  // Truncated, from the fraction scaled in single precision.
  const float fraction = magnitude - static_cast<float>(whole);
  const float scaled = fraction * static_cast<float>(pow10(scaled_places));
  std::string digits = places(static_cast<std::uint64_t>(scaled), scaled_places);
  digits.append(f_len - scaled_places, '0');
  model_text(x, y, digits, z_len * pitch + 5, size, mode);
}

// Line: with d the major-axis length, the points t = 0..d of the stepper,
// where each axis has moved max(0, ceil(t * delta / d) - 1) steps.
void model_line(int x1, int y1, int x2, int y2, std::uint8_t mode) {
  const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  const int sx = x2 > x1 ? 1 : (x2 < x1 ? -1 : 0), sy = y2 > y1 ? 1 : (y2 < y1 ? -1 : 0);
  const int d = dx > dy ? dx : dy;
  const auto steps = [d](int t, int delta) { return d == 0 ? 0 : std::max(0, (t * delta + d - 1) / d - 1); };
  for (int t = 0; t <= d; ++t) model.point(x1 + sx * steps(t, dx), y1 + sy * steps(t, dy), mode != 0);
}

int isqrt(int v) {
  int r = 0;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// Circle: the octant from (0, r) along the outer edge of the disc: row b
// covers the columns from the end of row b + 1 to the last column inside the
// circle, for every row with 2b^2 >= r^2; each point mirrored eightfold.
void model_circle(int x, int y, int r) {
  if (r == 0) return;
  int from = 0;
  for (int b = r; 2 * b * b >= r * r; --b) {
    const int to = isqrt(r * r - b * b);
    for (int a = from; a <= to; ++a) {
      for (const auto& [px, py] : {std::pair{a, b}, std::pair{b, a}}) {
        model.point(x + px, y + py, true);
        model.point(x - px, y + py, true);
        model.point(x + px, y - py, true);
        model.point(x - px, y - py, true);
      }
    }
    from = to;
  }
}

}  // namespace

namespace {

// ------------------------------------------------------------------ wires --

sim::TransmitterBoard* board = nullptr;
std::vector<host_hal::SpiFault> plan;
std::uint64_t next_transfer = 0;
std::uint8_t reset_level = 0;

struct Sent {
  std::uint8_t value, dc, status;
};
std::vector<Sent> expected;
bool expect_reset_pulse = false;

// The status the fault plan gives the next transfer: the first pattern that
// matches it, else sent.
std::uint8_t expect_byte(std::uint8_t value, std::uint8_t dc) {
  std::uint8_t status = HAL_OK;
  for (const host_hal::SpiFault& f : plan) {
    if (f.transfers.matches(next_transfer)) {
      status = f.status;
      break;
    }
  }
  ++next_transfer;
  expected.push_back({value, dc, status});
  return status;
}

void expect_refresh() {
  for (int page = 0; page < ABS_OLED_PAGES; ++page) {
    for (const std::uint8_t command :
         {static_cast<std::uint8_t>(0xB0 + page), std::uint8_t{0x00}, std::uint8_t{0x10}}) {
      expect_byte(command, 0);
    }
    for (int x = 0; x < ABS_OLED_VISIBLE_COLUMNS; ++x) expect_byte(model.byte(x, page), 1);
  }
}

void expect_clear() {
  for (int x = 0; x < ABS_OLED_VISIBLE_COLUMNS; ++x) std::memset(model.pixels[x], 0, sizeof model.pixels[x]);
  expect_refresh();
}

void expect_init() {
  expect_reset_pulse = true;
  for (const std::uint8_t command : test_support::kPanelSetUp) expect_byte(command, 0);
  reset_level = 1;
  expect_clear();
}

std::string describe(const sim::WireEvent& e) {
  char text[96];
  if (e.kind == sim::WireEvent::Kind::kSpiByte) {
    std::snprintf(text, sizeof text, "byte 0x%02X dc %u reset %u status %u", e.value, e.dc, e.reset, e.status);
  } else {
    std::snprintf(text, sizeof text, "pin write port %u pins 0x%04X level %u", e.port, e.pins, e.level);
  }
  return text;
}

// The wires since the last check against what the call had to send, then
// the frame buffer against the model.
void check(const char* call) {
  const std::vector<sim::WireEvent> events = board->wires().events();
  std::size_t i = 0;
  const auto next = [&]() -> const sim::WireEvent& {
    if (i >= events.size()) mismatch(call, "fewer wire events than expected");
    return events[i++];
  };
  if (expect_reset_pulse) {
    for (const std::uint8_t level : {0, 1}) {
      const sim::WireEvent& e = next();
      if (e.kind != sim::WireEvent::Kind::kPinWrite || e.port != 1 || e.pins != kResetPin || e.level != level) {
        mismatch(call, "expected the reset line written " + std::to_string(level) + ", saw " + describe(e));
      }
    }
  }
  for (std::size_t n = 0; n < expected.size(); ++n) {
    const Sent& s = expected[n];
    const sim::WireEvent& dc = next();
    if (dc.kind != sim::WireEvent::Kind::kPinWrite || dc.port != 1 || dc.pins != kDcPin || dc.level != s.dc) {
      mismatch(call, "byte " + std::to_string(n) + ": expected D/C written " + std::to_string(s.dc) + ", saw " +
                         describe(dc));
    }
    const sim::WireEvent& b = next();
    if (b.kind != sim::WireEvent::Kind::kSpiByte || b.value != s.value || b.dc != s.dc || b.reset != reset_level ||
        b.status != s.status) {
      char want[80];
      std::snprintf(want, sizeof want, "byte 0x%02X dc %u reset %u status %u", s.value, s.dc, reset_level, s.status);
      mismatch(call, "byte " + std::to_string(n) + ": expected " + want + ", saw " + describe(b));
    }
  }
  if (i != events.size()) mismatch(call, "unexpected wire event " + describe(events[i]));
  board->wires().clear();
  expected.clear();
  expect_reset_pulse = false;

  if (std::memcmp(ABS_OLED_GRAM, model.pixels, sizeof model.pixels) == 0) return;
  for (int x = 0; x < kColumns; ++x) {
    for (int y = 0; y < kRows; ++y) {
      const bool lit = ((ABS_OLED_GRAM[x][y / 8] >> (y % 8)) & 1) != 0;
      if (lit != model.lit(x, y)) {
        mismatch(call, "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + (lit ? "lit" : "dark") +
                           ", the model has it " + (lit ? "dark" : "lit"));
      }
    }
  }
}

void check_status(const char* call, Lumbrix_STATE got, std::uint8_t status) {
  if (got != (status == HAL_OK ? ABS_OLED_OK : ABS_OLED_ERROR)) mismatch(call, "wrong transport status");
}

// The sizes the callers use, and now and then any byte.
std::uint8_t some_size(FuzzedDataProvider& in, std::initializer_list<std::uint8_t> sizes) {
  const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, sizes.size());
  return pick < sizes.size() ? *(sizes.begin() + pick) : in.ConsumeIntegral<std::uint8_t>();
}

// How often each call comes, by its case below: the drawing calls often,
// the calls that send a whole frame (1048 bytes) seldom, as they take most
// of the time.
constexpr std::uint8_t kOperation[] = {0,  0,  0,  0,  0,  0,  2,  2,  2,  2,  2,  2,  4,  4,  4, 5,
                                       5,  5,  5,  6,  6,  6,  7,  7,  7,  8,  8,  8,  8,  9,  9, 9,
                                       10, 10, 10, 13, 13, 14, 14, 15, 15, 16, 16, 16, 17, 17, 17};
constexpr std::uint8_t kFrameOperation[] = {11, 12, 18, 19};
constexpr std::size_t kFrameOneIn = 128;

// A length or count: mostly as the callers use them, now and then any byte
// (a call with 255 cells of the largest font takes as long as hundreds of
// ordinary ones).
std::uint8_t some_count(FuzzedDataProvider& in, std::uint8_t usual) {
  return in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegral<std::uint8_t>()
                                              : in.ConsumeIntegralInRange<std::uint8_t>(0, usual);
}

void print_calls() {
  std::fprintf(stderr, "lumbrix_fuzz: %llu driver calls\n", static_cast<unsigned long long>(driver_calls));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  board = new sim::TransmitterBoard;  // lives as long as the process, as the board does
  std::atexit(print_calls);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::array<sim::Handler, 59> vectors = sim::handlers_of(__Vectors);
  FuzzedDataProvider in(data, size);

  board->power_on_direct(vectors);
  // Failed transfers with a time-out wait a second of simulated time each.
  board->set_direct_limit(std::numeric_limits<sim::SimTime>::max());
  talvik_bring_up();
  board->wires().clear();
  plan.clear();
  const int patterns = in.ConsumeIntegralInRange(0, 4);
  for (int p = 0; p < patterns; ++p) {
    host_hal::SpiFault f;
    f.transfers.first = host_hal::board_record().spi_transfers() + in.ConsumeIntegralInRange<std::uint64_t>(0, 4000);
    f.transfers.every = in.ConsumeIntegralInRange<std::uint64_t>(0, 64);
    f.transfers.count = in.ConsumeIntegralInRange<std::uint64_t>(0, 8);
    // HAL_ERROR and HAL_BUSY: the driver sees a time-out as any other
    // failure, and the board lets the whole time-out pass tick by tick,
    // which would cost the fuzzer seconds per failed byte.
    f.status = in.ConsumeIntegralInRange<std::uint8_t>(HAL_ERROR, HAL_BUSY);
    plan.push_back(f);
  }
  host_hal::board_record().faults().spi_faults = plan;
  next_transfer = host_hal::board_record().spi_transfers();
  reset_level = board->line_level(sim::TransmitterBoard::kPortB, 14) ? 1 : 0;
  model.load(ABS_OLED_GRAM);
  expected.clear();
  expect_reset_pulse = false;

  for (int calls = 0; calls < 1024 && in.remaining_bytes() > 0; ++calls) {
    const auto x = in.ConsumeIntegral<std::uint8_t>();
    const auto y = in.ConsumeIntegral<std::uint8_t>();
    const auto mode = in.ConsumeIntegral<std::uint8_t>();
    const char* call = "?";
    ++driver_calls;
    const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, kFrameOneIn * sizeof kOperation - 1);
    const std::uint8_t operation = pick < sizeof kOperation ? kFrameOperation[pick % sizeof kFrameOperation]
                                                            : kOperation[pick % sizeof kOperation];
    switch (operation) {
      case 0:
        call = "DrawPoint";
        ABS_OLED_DrawPoint(x, y, mode);
        model.point(x, y, mode != 0);
        break;
      case 2: {
        call = "DrawLine";
        const auto x2 = in.ConsumeIntegral<std::uint8_t>(), y2 = in.ConsumeIntegral<std::uint8_t>();
        ABS_OLED_DrawLine(x, y, x2, y2, mode);
        model_line(x, y, x2, y2, mode);
        break;
      }
      case 4: {
        call = "DrawCircle";
        const auto r = in.ConsumeIntegral<std::uint8_t>();
        ABS_OLED_DrawCircle(x, y, r);
        model_circle(x, y, r);
        break;
      }
      case 5: {
        call = "ShowChar";
        const auto code = in.ConsumeIntegral<std::uint8_t>();
        const std::uint8_t font = some_size(in, {8, 12, 16, 24});
        ABS_OLED_ShowChar(x, y, code, font, mode);
        model_char(x, y, code, font, mode);
        break;
      }
      case 6: {
        call = "ShowString";
        const std::uint8_t font = some_size(in, {8, 12, 16, 24});
        std::string text = in.ConsumeRandomLengthString(48);
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        ABS_OLED_ShowString(x, y, buffer.data(), font, mode);
        std::string shown;
        for (const char c : text) {
          if (static_cast<std::uint8_t>(c) < 0x20 || static_cast<std::uint8_t>(c) > 0x7E) break;
          shown += c;
        }
        model_text(x, y, shown, 0, font, mode);
        break;
      }
      case 7: {
        call = "ShowNum";
        const auto num = in.ConsumeIntegral<std::uint32_t>();
        const auto len = some_count(in, 12);
        const std::uint8_t font = some_size(in, {8, 12, 16, 24});
        ABS_OLED_ShowNum(x, y, num, len, font, mode);
        model_text(x, y, places(num, len), 0, font, mode);
        break;
      }
      case 8: {
        call = "Showdecimal";
        float num = 0;
        if (in.ConsumeBool()) {
          const auto bits = in.ConsumeIntegral<std::uint32_t>();
          std::memcpy(&num, &bits, sizeof num);  // NaNs, infinities and denormals too
        } else {
          num = static_cast<float>(in.ConsumeIntegralInRange<std::int32_t>(-100000, 100000)) / 100.0f;
        }
        const auto z_len = some_count(in, 12);
        const auto f_len = some_count(in, 12);
        const std::uint8_t font = some_size(in, {8, 12, 16, 24});
        ABS_OLED_Showdecimal(x, y, num, z_len, f_len, font, mode);
        model_decimal(x, y, num, z_len, f_len, font, mode);
        break;
      }
      case 9: {
        call = "ShowChinese";
        const auto num = in.ConsumeIntegralInRange<std::uint8_t>(0, in.ConsumeBool() ? 255 : 12);
        const std::uint8_t glyph_size = some_size(in, {16, 24, 32, 64});
        ABS_OLED_ShowChinese(x, y, num, glyph_size, mode);
        const unsigned char* g = nullptr;
        int bytes = 0;
        if (glyph_size == 16 && num < 11) g = Hzk1[num];
        if (glyph_size == 24 && num < 1) g = Hzk2[num];
        if (glyph_size == 32 && num < 1) g = Hzk3[num];
        if (glyph_size == 64 && num < 1) g = Hzk4[num];
        if (g != nullptr) bytes = glyph_size * ((glyph_size + 7) / 8);
        if (g != nullptr) model.bitmap(x, y, glyph_size, g, bytes, mode);
        break;
      }
      case 10: {
        call = "ShowPicture";
        const auto width = some_count(in, 32), height = some_count(in, 32);
        const int bytes = width * ((height + 7) / 8);
        // Exactly the bytes the picture has: a read past them is a sanitizer report.
        std::vector<std::uint8_t> picture = in.ConsumeBytes<std::uint8_t>(static_cast<std::size_t>(bytes));
        picture.resize(static_cast<std::size_t>(bytes), 0xA5);
        ABS_OLED_ShowPicture(x, y, width, height, bytes == 0 ? nullptr : picture.data(), mode);
        if (bytes > 0) model.bitmap(x, y, width, picture.data(), bytes, mode);
        break;
      }
      case 11:
        call = "Refresh";
        ABS_OLED_Refresh();
        expect_refresh();
        break;
      case 12:
        call = "Clear";
        ABS_OLED_Clear();
        expect_clear();
        break;
      case 13:
        call = "ColorTurn";
        ABS_OLED_ColorTurn(mode % 4);
        if (mode % 4 < 2) expect_byte(mode % 4 == 0 ? 0xA6 : 0xA7, 0);
        break;
      case 14:
        call = "DisplayTurn";
        ABS_OLED_DisplayTurn(mode % 4);
        if (mode % 4 == 0) {
          expect_byte(0xC8, 0);
          expect_byte(0xA1, 0);
        } else if (mode % 4 == 1) {
          expect_byte(0xC0, 0);
          expect_byte(0xA0, 0);
        }
        break;
      case 15:
        call = mode % 2 == 0 ? "DisPlay_On" : "DisPlay_Off";
        if (mode % 2 == 0) {
          ABS_OLED_DisPlay_On();
        } else {
          ABS_OLED_DisPlay_Off();
        }
        expect_byte(0x8D, 0);
        expect_byte(mode % 2 == 0 ? 0x14 : 0x10, 0);
        expect_byte(mode % 2 == 0 ? 0xAF : 0xAE, 0);
        break;
      case 16:
        call = "AbsOledWriteCMD";
        check_status(call, AbsOledWriteCMD(x), expect_byte(x, 0));
        break;
      case 17:
        call = "AbsOledWriteDATA";
        check_status(call, AbsOledWriteDATA(x), expect_byte(x, 1));
        break;
      case 18: {
        call = "Create_OLED";
        const ABS_OLED_Drive drive = Create_OLED();
        expect_init();
        if (drive.ShowImage != &ABS_OLED_ShowPicture || drive.DrawPoint != &ABS_OLED_DrawPoint ||
            drive.Refresh != &ABS_OLED_Refresh || drive.Clear != &ABS_OLED_Clear) {
          mismatch(call, "a slot of the driver object holds the wrong operation");
        }
        break;
      }
      case 19:
        call = "Init";
        ABS_OLED_Init();
        expect_init();
        break;
    }
    check(call);
  }
  return 0;
}
