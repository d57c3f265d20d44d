#pragma once

// A glyph cell of the display driver's tables, lit or dark pixels, and the
// page bitmap the tables store it as: band by band from the top (a band is 8
// pixel rows); in a band one byte per column, left to right; bit 0 is the
// band's top row.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bitmap_tables {

inline constexpr int kBandRows = 8;

// Bytes of one glyph of `columns` x `rows` pixels: a partial band takes a
// whole one.
[[nodiscard]] constexpr int page_bytes(int columns, int rows) { return (rows + kBandRows - 1) / kBandRows * columns; }

// Row 0 at the top. Throws std::invalid_argument for an empty cell.
class Cell {
 public:
  Cell(int columns, int rows);
  [[nodiscard]] int columns() const { return columns_; }
  [[nodiscard]] int rows() const { return rows_; }
  // Both throw std::out_of_range outside the cell.
  [[nodiscard]] bool lit(int column, int row) const;
  void set(int column, int row, bool on);

 private:
  [[nodiscard]] std::size_t index(int column, int row) const;
  int columns_;
  int rows_;
  std::vector<std::uint8_t> pixels_;
};

std::vector<std::uint8_t> pack_cell(const Cell& cell);
// The inverse, for a cell of `columns` x `rows`; throws std::invalid_argument
// when `bytes` is not page_bytes(columns, rows) long.
Cell unpack_cell(std::span<const std::uint8_t> bytes, int columns, int rows);

}  // namespace bitmap_tables
