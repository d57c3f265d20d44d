#pragma once

// The preview pictures of the table generators: a canvas of grey levels and
// the 8-bit greyscale PNG file it is saved as.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bitmap_tables {

class GreyCanvas {
 public:
  // Every pixel starts at `background`.
  GreyCanvas(int width, int height, std::uint8_t background);
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  // A pixel outside the canvas is left out.
  void set(int x, int y, std::uint8_t value);
  [[nodiscard]] std::uint8_t at(int x, int y) const;
  [[nodiscard]] const std::uint8_t* row(int y) const;
  // Every pixel as a `factor` x `factor` block.
  [[nodiscard]] GreyCanvas scaled(int factor) const;

 private:
  [[nodiscard]] std::size_t index(int x, int y) const;
  int width_;
  int height_;
  std::vector<std::uint8_t> pixels_;
};

// Where writing a PNG file stopped.
struct PngFailure {
  enum class Step {
    kOpen,   // the file could not be created
    kStart,  // libpng could not start
    kWrite,  // libpng failed while writing
    kClose,  // the file could not be closed (its last bytes not written)
  };
  Step step = Step::kOpen;
  int error_number = 0;  // errno of kOpen and kClose
};

// Writes `canvas` to `path` as an 8-bit greyscale PNG; nothing on success.
std::optional<PngFailure> write_grey_png(const std::string& path, const GreyCanvas& canvas);

}  // namespace bitmap_tables
