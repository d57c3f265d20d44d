// lumbrix-showcase: shows what the Lumbrix display driver draws, as a person
// sees it on the simulated transmitter's panel. The transmitter firmware's
// own bring-up and driver run on the simulated board from a reset body of
// this program's: lines, circles, the Chinese glyphs at all four sizes, a
// picture, inverse video, the 180-degree turn and display off, then the
// glyph marquee, which never returns. Each scene and every few marquee steps
// become a PNG of the glass in the output folder.
#include "main.h"

#include <CLI/CLI.hpp>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "Lumbrix.h"
#include "platform_runtime.h"
#include "sim/boards/transmitter_board.hpp"
#include "sim/boards/vector_table.hpp"
#include "sim/render/gif.hpp"
#include "sim/render/glass.hpp"
#include "tests/support/talvik_bring_up.hpp"
#include "tools/cli_values/command_line.hpp"

extern "C" const IsrVector __Vectors[59];

namespace {

constexpr std::uint64_t kStepTransfers = 8 * (3 + 128);  // one marquee step: a full refresh

// A hand-held transmitter: antenna, two gimbals, a screen and switches; 48x32.
constexpr int kIconWidth = 48;
constexpr int kIconHeight = 32;
constexpr std::array<std::string_view, kIconHeight> kIconArt{
    "............................................##..", "...........................................###..",
    "..........................................#.....", ".........................................#......",
    ".........................................#......", "........................................#.......",
    ".......................................#........", "......##.......................##.....#.........",
    "......##.......................##.....#.........", "...##########################################...",
    "..#..........................................#..", ".#............................................#.",
    ".#............................................#.", ".#.................##########.................#.",
    ".#......#####......#........#......#####......#.", ".#....###...###....#.#.#.#..#....###...###....#.",
    ".#...##.......##...#.#.#.#..#...##.......##...#.", ".#...#.........#...#........#...#.........#...#.",
    ".#..##.........##..##########..##.........##..#.", ".#..#.....#.....#..............#.....#.....#..#.",
    ".#..#....###....#..............#....###....#..#.", ".#..#.....#.....#..............#.....#.....#..#.",
    ".#..##.........##..............##.........##..#.", ".#...#.........#................#.........#...#.",
    ".#...##.......##....##....##....##.......##...#.", ".#....###...###.....##....##.....###...###....#.",
    ".#......#####......................#####......#.", ".#............................................#.",
    ".#............................................#.", ".#............................................#.",
    "..#..........................................#..", "...##########################################...",
};

// The icon as the driver takes a picture: bands of 8 rows, one byte per
// column, bit 0 the band's top row.
std::array<std::uint8_t, kIconWidth * kIconHeight / 8> icon_bitmap() {
  std::array<std::uint8_t, kIconWidth * kIconHeight / 8> bytes{};
  for (int y = 0; y < kIconHeight; ++y) {
    for (int x = 0; x < kIconWidth; ++x) {
      if (kIconArt[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] != '#') continue;
      bytes[static_cast<std::size_t>(y / 8 * kIconWidth + x)] |= static_cast<std::uint8_t>(1U << (y % 8));
    }
  }
  return bytes;
}

// What the reset body tells the host. Host memory, not the firmware's RAM.
struct Show {
  int scenes_done = 0;
  std::uint8_t marquee_glyphs = 11;
  std::uint8_t marquee_space = 2;
} g_show;

// End of a scene: the frame is on the glass. The delay is a HAL call, where
// the host's run stops to take its picture.
void scene_done() {
  ++g_show.scenes_done;
  HAL_Delay(1);
}

void draw_lines(const ABS_OLED_Drive& oled) {
  oled.Clear();
  // A frame round the screen, a fan from its bottom-left corner, and a star
  // whose spokes a cleared line (mode 0) cuts through.
  oled.DrawLine(0, 0, 127, 0, 1);
  oled.DrawLine(127, 0, 127, 63, 1);
  oled.DrawLine(127, 63, 0, 63, 1);
  oled.DrawLine(0, 63, 0, 0, 1);
  for (int i = 0; i < 6; ++i) oled.DrawLine(2, 61, static_cast<std::uint8_t>(8 + i * 12), 2, 1);
  oled.DrawLine(2, 61, 70, 30, 1);
  oled.DrawLine(2, 61, 70, 50, 1);
  for (int i = 0; i < 12; ++i) {
    const std::uint8_t x = static_cast<std::uint8_t>(i < 6 ? 76 + i * 8 : 124);
    const std::uint8_t y = static_cast<std::uint8_t>(i < 6 ? 4 : 4 + (i - 6) * 11);
    oled.DrawLine(100, 40, x, y, 1);
  }
  oled.DrawLine(80, 30, 126, 30, 0);
  oled.Refresh();
}

void draw_circles(const ABS_OLED_Drive& oled) {
  oled.Clear();
  for (std::uint8_t r = 4; r <= 28; r = static_cast<std::uint8_t>(r + 4)) oled.DrawCircle(32, 32, r);
  // Radii 1..6 side by side, and one running off the bottom of the screen.
  // (Nothing is drawn right of column 127: the off-screen columns keep what
  // is drawn there, and the marquee would smear it across the screen.)
  std::uint8_t x = 60;
  for (std::uint8_t r = 1; r <= 6; ++r) {
    x = static_cast<std::uint8_t>(x + r + 2);
    oled.DrawCircle(x, 12, r);
    x = static_cast<std::uint8_t>(x + r);
  }
  oled.DrawCircle(100, 42, 14);
  oled.DrawCircle(72, 63, 8);
  oled.Refresh();
}

void draw_glyphs(const ABS_OLED_Drive& oled) {
  oled.Clear();
  oled.ShowChinese(0, 0, 0, 64, 1);
  oled.ShowChinese(64, 0, 0, 32, 1);
  oled.ShowChinese(100, 4, 0, 24, 1);
  for (std::uint8_t g = 0; g < 4; ++g) oled.ShowChinese(static_cast<std::uint8_t>(64 + 16 * g), 40, g, 16, 1);
  oled.Refresh();
}

void draw_picture(const ABS_OLED_Drive& oled) {
  oled.Clear();
  std::array<std::uint8_t, kIconWidth* kIconHeight / 8> icon = icon_bitmap();
  oled.ShowImage(4, 8, kIconWidth, kIconHeight, icon.data(), 1);
  char ready[] = "TX READY";
  char link[] = "LINK OK";
  oled.ShowString(60, 12, ready, 16, 1);
  oled.ShowString(60, 32, link, 12, 1);
  oled.Refresh();
}

// The reset body: main's bring-up and driver, the scenes, then the marquee.
void showcase_reset() {
  talvik_bring_up();
  const ABS_OLED_Drive oled = Create_OLED();

  draw_lines(oled);
  scene_done();
  draw_circles(oled);
  scene_done();
  draw_glyphs(oled);
  scene_done();
  draw_picture(oled);
  scene_done();
  ABS_OLED_ColorTurn(1);
  scene_done();
  ABS_OLED_ColorTurn(0);
  ABS_OLED_DisplayTurn(1);
  scene_done();
  ABS_OLED_DisPlay_Off();
  scene_done();
  ABS_OLED_DisplayTurn(0);
  ABS_OLED_DisPlay_On();
  oled.Clear();
  scene_done();
  ABS_OLED_ScrollDisplay(g_show.marquee_glyphs, g_show.marquee_space, 1);
}

constexpr std::array<const char*, 8> kScenes{
    "01-lines", "02-circles", "03-glyphs", "04-picture", "05-inverse", "06-turned", "07-display-off", "08-cleared",
};

struct Options {
  std::string out_dir;
  std::uint64_t steps = 336;
  std::uint64_t every = 4;
  int scale = 4;
  std::string gif_path;
};

void write_frame(const sim::TransmitterBoard& board, const std::filesystem::path& path, int scale) {
  std::string error;
  if (!sim::write_png(sim::capture(board.panel()), path.string(), scale, &error)) throw cli_values::OutputError(error);
}

}  // namespace

int run_showcase(int argc, char** argv) {
  Options o;
  CLI::App app{
      "Runs the Lumbrix display driver on the simulated transmitter board and writes what its panel shows as PNG "
      "pictures: lines, circles, Chinese glyphs at 16, 24, 32 and 64 pixels, a picture, inverse video, the "
      "180-degree turn, display off, then the glyph marquee as numbered frames (marquee-NNNN.png, NNNN the step)."};
  app.add_option("out", o.out_dir, "folder for the PNG files (created if missing)")->required();
  app.add_option("-n,--steps", o.steps,
                 "marquee steps to run (1..100000, default 336: the phrase across the screen and in again)")
      ->transform(cli_values::whole_number(1, 100000));
  app.add_option("--every", o.every, "marquee steps between frames (1..1000, default 4)")
      ->transform(cli_values::whole_number(1, 1000));
  app.add_option("--scale", o.scale, "PNG pixels per panel pixel (1..16, default 4)")
      ->transform(cli_values::whole_number(1, 16));
  app.add_option(
         "--gif", o.gif_path,
         "also write the marquee's frames as an animated GIF, each shown for its simulated time (size from --scale)")
      ->check(cli_values::output_file());
  app.footer("Exit status: 0 done, 1 a file could not be written or the firmware stopped, 2 bad arguments.");
  cli_values::parse(app, argc, argv, "lumbrix-showcase");
  if (o.every > o.steps) {
    throw cli_values::UsageError("--every " + std::to_string(o.every) + " is beyond the " + std::to_string(o.steps) +
                                 " marquee steps of the run: no marquee frame would be written");
  }

  const std::filesystem::path out(o.out_dir);
  std::string error;
  if (!base::make_output_folder(o.out_dir, &error)) throw cli_values::UsageError(error);

  sim::TransmitterBoard board;
  std::array<sim::Handler, 59> vectors = sim::handlers_of(__Vectors);
  vectors[sim::kResetVector] = &showcase_reset;
  g_show = Show{};
  board.power_on(vectors);

  const auto stopped_as_planned = [](const sim::StopInfo& stop, const char* what) {
    if (stop.reason == sim::StopReason::kCondition) return true;
    std::cerr << "lumbrix-showcase: the firmware stopped before " << what << " (" << sim::to_string(stop.reason)
              << ")\n";
    return false;
  };

  for (std::size_t scene = 0; scene < kScenes.size(); ++scene) {
    sim::Budget budget;
    budget.stop_when = [scene] { return g_show.scenes_done > static_cast<int>(scene); };
    budget.until = board.now() + 10 * sim::kPicosPerSecond;
    if (!stopped_as_planned(board.run(budget), kScenes[scene])) return cli_values::kOutputError;
    write_frame(board, out / (std::string(kScenes[scene]) + ".png"), o.scale);
  }

  // From here on every byte is the marquee's: one full refresh per step.
  const std::uint64_t start = board.wires().total_spi_bytes();
  sim::GifWriter gif;
  if (!o.gif_path.empty() && !gif.open(o.gif_path, o.scale, &error)) throw cli_values::OutputError(error);
  std::uint64_t frames = 0;
  for (std::uint64_t step = o.every; step <= o.steps; step += o.every) {
    sim::Budget budget;
    const std::uint64_t target = start + step * kStepTransfers;
    budget.stop_when = [&board, target] { return board.wires().total_spi_bytes() >= target; };
    budget.until = board.now() + 10 * sim::kPicosPerSecond;
    if (!stopped_as_planned(board.run(budget), "the marquee step")) return cli_values::kOutputError;
    char name[32];
    std::snprintf(name, sizeof name, "marquee-%04llu.png", static_cast<unsigned long long>(step));
    write_frame(board, out / name, o.scale);
    if (gif.is_open() && !gif.add(sim::capture(board.panel()), board.now(), &error))
      throw cli_values::OutputError(error);
    ++frames;
  }
  if (gif.is_open() && !gif.close(board.now(), &error)) throw cli_values::OutputError(error);
  board.power_off();
  std::printf("lumbrix-showcase: %zu scenes and %llu marquee frame%s in %s\n", kScenes.size(),
              static_cast<unsigned long long>(frames), frames == 1 ? "" : "s", out.string().c_str());
  return 0;
}

int main(int argc, char** argv) {
  return cli_values::run_main("lumbrix-showcase", [&] { return run_showcase(argc, argv); });
}
