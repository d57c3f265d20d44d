// Glyph cells and their page bitmap bytes.

#include "tools/bitmap_tables/cell.h"

#include <stdexcept>

namespace bitmap_tables {

Cell::Cell(int columns, int rows)
    : columns_(columns), rows_(rows), pixels_(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)) {
  if (columns <= 0 || rows <= 0) throw std::invalid_argument("empty cell");
}

std::size_t Cell::index(int column, int row) const {
  if (column < 0 || column >= columns_ || row < 0 || row >= rows_) {
    throw std::out_of_range("pixel outside the cell");
  }
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column);
}

bool Cell::lit(int column, int row) const { return pixels_[index(column, row)] != 0; }

void Cell::set(int column, int row, bool on) { pixels_[index(column, row)] = on ? 1 : 0; }

std::vector<std::uint8_t> pack_cell(const Cell& cell) {
  const int bands = (cell.rows() + kBandRows - 1) / kBandRows;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(page_bytes(cell.columns(), cell.rows())));
  for (int band = 0; band < bands; ++band) {
    for (int column = 0; column < cell.columns(); ++column) {
      unsigned byte = 0;
      for (int bit = 0; bit < kBandRows; ++bit) {
        const int row = band * kBandRows + bit;
        if (row < cell.rows() && cell.lit(column, row)) byte |= 1U << bit;
      }
      bytes[static_cast<std::size_t>(band * cell.columns() + column)] = static_cast<std::uint8_t>(byte);
    }
  }
  return bytes;
}

Cell unpack_cell(std::span<const std::uint8_t> bytes, int columns, int rows) {
  if (static_cast<int>(bytes.size()) != page_bytes(columns, rows)) {
    throw std::invalid_argument("glyph size does not match its cell");
  }
  Cell cell(columns, rows);
  const int bands = (rows + kBandRows - 1) / kBandRows;
  for (int band = 0; band < bands; ++band) {
    for (int column = 0; column < columns; ++column) {
      const unsigned byte = bytes[static_cast<std::size_t>(band * columns + column)];
      for (int bit = 0; bit < kBandRows && band * kBandRows + bit < rows; ++bit) {
        cell.set(column, band * kBandRows + bit, ((byte >> bit) & 1U) != 0);
      }
    }
  }
  return cell;
}

}  // namespace bitmap_tables
