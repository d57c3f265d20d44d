#include "font_tables.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <stdexcept>

namespace fontgen {
namespace {

constexpr std::string_view kTerminusLicence =
    "SIL Open Font License, Version 1.1, Reserved Font Name \"Terminus Font\".\n"
    "This table is a modified version of Terminus Font (its glyphs placed in the\n"
    "cell described above) and is distributed under that same licence, whose\n"
    "full text is in LumbrixFont.LICENSE beside this header.";

constexpr std::string_view kMiscFixedLicence =
    "public domain (X.Org font-misc-misc: \"Public domain font.  Share and\n"
    "enjoy.\"); see LumbrixFont.LICENSE beside this header.";

// misc-fixed 6x10 draws the classic 5x7 character set (5x7 capitals and
// digits, two-row descenders) in a 6-column cell. Its colon is made of
// plus-shaped dots that read as a double dagger at this size; misc-fixed 5x7
// draws ':' and ';' with 2x2 dots that fall exactly where the house point is.
constexpr FontSource kMiscFixed6x10{{"--font-0806", "/usr/share/fonts/X11/misc/6x10.pcf.gz", "xfonts-base"},
                                    kMiscFixedLicence};
constexpr FontSource kMiscFixed5x7{{"--font-0806-dots", "/usr/share/fonts/X11/misc/5x7.pcf.gz", "xfonts-base"},
                                   kMiscFixedLicence};
constexpr FontSource kTerminus12{
    {"--font-1206", "/usr/share/fonts/X11/misc/ter-u12n_unicode.pcf.gz", "xfonts-terminus"}, kTerminusLicence};
constexpr FontSource kTerminus16{
    {"--font-1608", "/usr/share/fonts/X11/misc/ter-u16n_unicode.pcf.gz", "xfonts-terminus"}, kTerminusLicence};
constexpr FontSource kTerminus24Bold{
    {"--font-2412", "/usr/share/fonts/X11/misc/ter-u24b_unicode.pcf.gz", "xfonts-terminus"}, kTerminusLicence};

// Cell geometry, source fonts and placement. The baseline rows put the bottom
// of every digit on the row the house digits stand on; the 6x8 cell keeps its
// leftmost column blank as the character gap.
constexpr std::array<TableSpec, 4> kTables{{
    {"asc2_0806", kMiscFixed6x10, kMiscFixed5x7, ":;", "2x2 dots like the house point", 6, 8, 8, 0x7B, 6, 1},
    {"asc2_1206", kTerminus12, {}, "", "", 6, 16, 12, 0x7E, 9, 0},
    {"asc2_1608", kTerminus16, {}, "", "", 8, 16, 16, 0x7E, 13, 0},
    {"asc2_2412", kTerminus24Bold, {}, "", "", 12, 24, 24, 0x7E, 20, 0},
}};

// House glyphs: the reference shapes that the product's numeric read-outs and
// decimal layout were tuned to. They replace the font's glyph byte for byte.
constexpr std::uint8_t k0806Zero[] = {0x00, 0x3E, 0x51, 0x49, 0x45, 0x3E};
constexpr std::uint8_t k0806Point[] = {0x00, 0x00, 0x60, 0x60, 0x00, 0x00};
constexpr std::uint8_t k0806DoubleBar[] = {0x14, 0x14, 0x14, 0x14, 0x14, 0x14};
constexpr std::uint8_t k1206Zero[] = {0xF8, 0x04, 0x04, 0x04, 0xF8, 0x00, 0x01, 0x02, 0x02, 0x02, 0x01, 0x00};
constexpr std::uint8_t k1206Point[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
constexpr std::uint8_t k1608Zero[] = {0x00, 0xE0, 0x10, 0x08, 0x08, 0x10, 0xE0, 0x00,
                                      0x00, 0x0F, 0x10, 0x20, 0x20, 0x10, 0x0F, 0x00};
constexpr std::uint8_t k1608CapitalA[] = {0x00, 0x00, 0xC0, 0x38, 0xE0, 0x00, 0x00, 0x00,
                                          0x20, 0x3C, 0x23, 0x02, 0x02, 0x27, 0x38, 0x20};
constexpr std::uint8_t k1608Point[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0x00, 0x30, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::uint8_t k2412Zero[] = {0x00, 0x00, 0x80, 0xC0, 0x60, 0x20, 0x20, 0x60, 0xC0, 0x80, 0x00, 0x00,
                                      0x00, 0xFE, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFE, 0x00,
                                      0x00, 0x01, 0x07, 0x0E, 0x18, 0x10, 0x10, 0x18, 0x0E, 0x07, 0x01, 0x00};
constexpr std::uint8_t k2412Point[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 0x1C, 0x1C, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

const std::array<HouseGlyph, 10> kHouseGlyphs{{
    {"asc2_0806", U'0', "", "slashed zero of the classic 5x7 set", k0806Zero},
    {"asc2_0806", U'.', "", "2x2 point in columns 2..3", k0806Point},
    {"asc2_0806", U'{', "double bar", "two full-width bars in place of the brace", k0806DoubleBar},
    {"asc2_1206", U'0', "", "zero without a slash", k1206Zero},
    {"asc2_1206", U'.', "", "one-pixel point in column 1", k1206Point},
    {"asc2_1608", U'0', "", "oval zero without a slash", k1608Zero},
    {"asc2_1608", U'A', "", "serif capital A", k1608CapitalA},
    {"asc2_1608", U'.', "", "2x2 point in columns 1..2", k1608Point},
    {"asc2_2412", U'0', "", "oval zero without a slash", k2412Zero},
    {"asc2_2412", U'.', "", "3x3 point in columns 2..4", k2412Point},
}};

std::string code_text(char32_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(code));
  return text;
}

// How a character is named in the header's comments.
std::string char_name(char32_t code) {
  if (code == U'\\') return "'\\\\'";
  if (code == U'\'') return "'\\''";
  if (code >= 0x20 && code <= 0x7E) return std::string("'") + static_cast<char>(code) + "'";
  return code_text(code);
}

const HouseGlyph* house_glyph_for(const TableSpec& spec, char32_t code) {
  for (const HouseGlyph& glyph : kHouseGlyphs) {
    if (glyph.table == spec.name && glyph.code == code) return &glyph;
  }
  return nullptr;
}

// A house glyph must fit its table exactly as the font glyphs do.
void check_house_glyph(const HouseGlyph& glyph, const TableSpec& spec) {
  if (static_cast<int>(glyph.bytes.size()) != spec.bytes_per_glyph()) {
    throw FontgenError("house glyph " + char_name(glyph.code) + " of " + std::string(spec.name) +
                       " has the wrong number of bytes");
  }
  const Cell cell = unpack_glyph(glyph.bytes, spec);
  for (int row = spec.glyph_rows; row < spec.rows; ++row) {
    for (int column = 0; column < spec.columns; ++column) {
      if (cell.lit(column, row)) {
        throw FontgenError("house glyph " + char_name(glyph.code) + " of " + std::string(spec.name) +
                           " lights a row the cell keeps empty");
      }
    }
  }
}

void append_comment_lines(std::string& out, std::string_view prefix, std::string_view text) {
  bool first = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    out += "// ";
    if (first) {
      out += prefix;
    } else {
      out.append(prefix.size(), ' ');
    }
    out += text.substr(start, end - start);
    out += '\n';
    first = false;
    start = end + 1;
  }
}

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += separator;
    text += word;
  }
  return text;
}

std::string rows_text(int rows) { return std::to_string(rows) + (rows == 1 ? " row" : " rows"); }

void append_font(std::string& out, std::string_view heading, const FontRecord& record, const FontSource& source) {
  out += "// " + std::string(heading) + record.path + "\n";
  out += "//   (Debian package " + std::string(source.package) + ")\n";
  if (!record.name.empty()) out += "//   " + record.name + "\n";
  if (!record.copyright.empty()) out += "//   " + record.copyright + "\n";
  if (!record.notice.empty()) out += "//   " + record.notice + "\n";
}

void append_table(std::string& out, const GeneratedTable& table) {
  const TableSpec& spec = *table.spec;
  out += "\n// ---- " + std::string(spec.name) + ": " + std::to_string(spec.columns) + "x" + std::to_string(spec.rows) +
         " cell, characters " + code_text(kFirstCode) + ".." + code_text(spec.last_code) + ", " +
         std::to_string(spec.bytes_per_glyph()) + " bytes per glyph\n";
  out += "//\n";
  append_font(out, "Source: ", table.font, spec.font);
  if (spec.companion.present()) {
    std::vector<std::string> names;
    for (char character : spec.companion_chars) names.push_back(char_name(static_cast<unsigned char>(character)));
    append_font(out, joined(names, " ") + " from: ", table.companion, spec.companion);
    out += "//   (" + std::string(spec.companion_why) + ")\n";
  }
  append_comment_lines(out, "Licence: ", spec.font.licence);
  if (spec.companion.present() && spec.companion.licence != spec.font.licence) {
    append_comment_lines(out, "Licence of the second font: ", spec.companion.licence);
  }
  out += "//\n";
  out += "// Placement: font column 0 goes to cell column " + std::to_string(spec.column_offset) +
         "; the font's baseline row\n// (the bottom row of the digits) goes to cell row " +
         std::to_string(spec.baseline_row) + ".\n";
  if (spec.glyph_rows < spec.rows) {
    out += "// Glyphs use rows 0.." + std::to_string(spec.glyph_rows - 1) + "; rows " +
           std::to_string(spec.glyph_rows) + ".." + std::to_string(spec.rows - 1) + " of every cell are empty.\n";
  }
  for (const std::string& note : table.notes) out += "// " + note + "\n";

  out += "inline constexpr unsigned char " + std::string(spec.name) + "[" + std::to_string(spec.glyph_count()) + "][" +
         std::to_string(spec.bytes_per_glyph()) + "] = {\n";
  for (char32_t code = kFirstCode; code <= spec.last_code; ++code) {
    const std::span<const std::uint8_t> glyph = table.glyph(code);
    for (int band = 0; band < spec.bands(); ++band) {
      out += band == 0 ? "    {" : "     ";
      for (int column = 0; column < spec.columns; ++column) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X",
                      static_cast<unsigned>(glyph[static_cast<std::size_t>(band * spec.columns + column)]));
        out += byte;
        if (column + 1 < spec.columns) out += ',';
      }
      out += band + 1 < spec.bands() ? "," : "},";
      if (band == 0) {
        const HouseGlyph* house = house_glyph_for(spec, code);
        const bool renamed = house != nullptr && !house->name.empty();
        out += "  // " + code_text(code) + " " + (renamed ? std::string(house->name) : char_name(code));
      }
      out += '\n';
    }
  }
  out += "};\n";
  out += "static_assert(sizeof " + std::string(spec.name) + " == " + std::to_string(spec.table_bytes()) + ");\n";
}

}  // namespace

std::span<const TableSpec> table_specs() { return kTables; }

std::span<const HouseGlyph> house_glyphs() { return kHouseGlyphs; }

Placement place_glyph(std::span<const InkPixel> ink, const TableSpec& spec, char32_t code) {
  Placement placement{Cell(spec.columns, spec.rows)};
  if (ink.empty()) return placement;

  struct Spot {
    int column;
    int row;
  };
  std::vector<Spot> spots;
  spots.reserve(ink.size());
  for (const InkPixel& pixel : ink) {
    spots.push_back({spec.column_offset + pixel.x, spec.baseline_row - pixel.y});
  }
  const auto lowest_row = [&spots] {
    int row = std::numeric_limits<int>::min();
    for (const Spot& spot : spots) row = std::max(row, spot.row);
    return row;
  };
  const auto highest_row = [&spots] {
    int row = std::numeric_limits<int>::max();
    for (const Spot& spot : spots) row = std::min(row, spot.row);
    return row;
  };
  const std::string where = char_name(code) + " (" + code_text(code) + ") of " + std::string(spec.name);

  // Descenders deeper than the cell: take out the rows right under the baseline.
  const int overflow = lowest_row() - (spec.glyph_rows - 1);
  if (overflow > 0) {
    const int first_removed = spec.baseline_row + 1;
    const int last_removed = spec.baseline_row + overflow;
    std::vector<Spot> kept;
    for (const Spot& spot : spots) {
      if (spot.row < first_removed) {
        kept.push_back(spot);
      } else if (spot.row > last_removed) {
        kept.push_back({spot.column, spot.row - overflow});
      }
    }
    spots = std::move(kept);
    placement.descender_rows_removed = overflow;
  }
  // Ink above the cell: move the glyph down.
  if (!spots.empty() && highest_row() < 0) {
    placement.rows_moved_down = -highest_row();
    for (Spot& spot : spots) spot.row += placement.rows_moved_down;
  }
  for (const Spot& spot : spots) {
    if (spot.row < 0 || spot.row >= spec.glyph_rows) {
      throw FontgenError("glyph " + where + " is taller than the " + std::to_string(spec.glyph_rows) +
                         " rows a glyph may use");
    }
    if (spot.column < 0 || spot.column >= spec.columns) {
      throw FontgenError("glyph " + where + " reaches outside the " + std::to_string(spec.columns) + "-column cell");
    }
    placement.cell.set(spot.column, spot.row, true);
  }
  return placement;
}

Cell unpack_glyph(std::span<const std::uint8_t> bytes, const TableSpec& spec) {
  if (static_cast<int>(bytes.size()) != spec.bytes_per_glyph()) {
    throw std::invalid_argument("glyph size does not match its table");
  }
  return bitmap_tables::unpack_cell(bytes, spec.columns, spec.rows);
}

std::span<const std::uint8_t> GeneratedTable::glyph(char32_t code) const {
  if (spec == nullptr || code < kFirstCode || code > spec->last_code) {
    throw std::out_of_range("character outside the table");
  }
  const auto size = static_cast<std::size_t>(spec->bytes_per_glyph());
  return std::span<const std::uint8_t>(bytes).subspan(static_cast<std::size_t>(code - kFirstCode) * size, size);
}

GeneratedTable build_table(const TableSpec& spec, const BitmapFont& font, const BitmapFont* companion) {
  if (spec.companion.present() && companion == nullptr) {
    throw FontgenError(std::string(spec.name) + " needs its second font (" + std::string(spec.companion.option) + ")");
  }
  const auto record = [](const BitmapFont& source) {
    return FontRecord{source.path(), source.property("FONT"), source.property("COPYRIGHT"), source.property("NOTICE")};
  };
  GeneratedTable table;
  table.spec = &spec;
  table.font = record(font);
  if (spec.companion.present()) table.companion = record(*companion);
  table.bytes.reserve(static_cast<std::size_t>(spec.table_bytes()));

  std::map<int, std::vector<std::string>> trimmed;  // by rows taken out
  std::map<int, std::vector<std::string>> moved;    // by rows moved down
  std::vector<std::string> house;
  for (char32_t code = kFirstCode; code <= spec.last_code; ++code) {
    std::vector<std::uint8_t> bytes;
    if (const HouseGlyph* glyph = house_glyph_for(spec, code)) {
      check_house_glyph(*glyph, spec);
      bytes.assign(glyph->bytes.begin(), glyph->bytes.end());
      house.push_back(code_text(code) + " " + std::string(glyph->why));
    } else {
      const bool from_companion =
          spec.companion.present() && spec.companion_chars.find(static_cast<char>(code)) != std::string_view::npos;
      const std::vector<InkPixel> ink = (from_companion ? *companion : font).ink(code);
      const Placement placement = place_glyph(ink, spec, code);
      if (placement.descender_rows_removed > 0) trimmed[placement.descender_rows_removed].push_back(char_name(code));
      if (placement.rows_moved_down > 0) moved[placement.rows_moved_down].push_back(char_name(code));
      bytes = pack_cell(placement.cell);
    }
    table.bytes.insert(table.bytes.end(), bytes.begin(), bytes.end());
  }
  for (const auto& [rows, names] : trimmed) {
    table.notes.push_back("Descenders shortened by " + rows_text(rows) +
                          " taken out under the baseline: " + joined(names, " ") + ".");
  }
  for (const auto& [rows, names] : moved) {
    table.notes.push_back("Moved down " + rows_text(rows) + " to fit the cell: " + joined(names, " ") + ".");
  }
  if (!house.empty()) {
    table.notes.push_back("House glyphs in place of the font's, the reference shapes that the numeric");
    table.notes.push_back("read-outs are tuned to:");
    for (const std::string& line : house) table.notes.push_back("  " + line);
  }
  return table;
}

std::string header_text(std::span<const GeneratedTable> tables) {
  std::string out;
  out +=
      "// LumbrixFont.h - ASCII glyph tables of the Lumbrix display driver.\n"
      "//\n"
      "// GENERATED FILE: do not edit. Made by lumbrix_fontgen (tools/fontgen) from\n"
      "// bitmap fonts shipped by Debian packages; see tools/fontgen/README.md.\n"
      "//\n"
      "// Every table holds one glyph per character, indexed by (code - 0x20), then\n"
      "// by byte. A glyph is stored as a page bitmap: band by band from the top of\n"
      "// its cell (a band is 8 pixel rows); within a band one byte per column from\n"
      "// left to right; bit 0 of a byte is the top row of its band, bit 7 the bottom.\n"
      "//\n"
      "// The notice of each source font stands above the table made from it.\n"
      "\n"
      "#pragma once\n";
  for (const GeneratedTable& table : tables) append_table(out, table);
  return out;
}

}  // namespace fontgen
