#include "glyph_tables.h"

#include <array>
#include <cstdio>
#include <stdexcept>

#include "licences.h"

namespace glyphgen {
namespace {

constexpr std::string_view kGuobiaoLicence =
    "public domain. The Debian package's copyright file: \"guob16.bdf GB2312 + "
    "GB8565-88 by Koichi Yasuoka. This file is in public domain.\"";

constexpr std::string_view kNotoLicence =
    "SIL Open Font License, Version 1.1 (full text below). These tables are a "
    "Modified Version of the Font Software (glyphs rendered to 1-bit bitmaps and "
    "placed in the cells described above), distributed under that same licence; "
    "they are not named after the font. Anything that ships them must carry the "
    "copyright notice above and this licence.";

// GuoBiao Song 16: a 16x16 GB 2312 bitmap Song face, drawn for the pixel grid,
// so it reads better at 16 pixels than any outline rendered that small. Its
// glyphs keep the cell's left column blank and may use the right one; moving
// them one column left keeps our right column empty as the gap instead.
constexpr FontSource kGuobiao16{{"--font-16", "/usr/share/fonts/X11/misc/guob16.pcf.gz", "xfonts-intl-chinese"},
                                FontKind::kBitmap,
                                "GB2312",
                                kGuobiaoLicence,
                                false};
// Debian ships no GB 2312 bitmap face larger than 16 pixels (its 24-pixel
// Chinese bitmap fonts are Big5 and CNS faces that fill all 24 columns), so
// the larger sizes are rendered from Noto Serif CJK SC, a Song face like the
// 16-pixel one, hinted for monochrome.
constexpr FontSource kNotoSerifSc{
    {"--font-outline", "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", "fonts-noto-cjk"},
    FontKind::kOutline,
    "Noto Serif CJK SC",
    kNotoLicence,
    true};

// The ideographic em box of Noto CJK runs from 0.12 em below the baseline to
// 0.88 em above it; the baseline rows put that box on the cell, so the
// rendered glyph sits where its designer centred it. GuoBiao 16 has a
// 2-row descent.
constexpr std::array<TableLayout, 4> kTables{{
    {"Hzk1", 16, kPhrase, &kGuobiao16, -1, 13},
    {"Hzk2", 24, kPhrase.substr(0, 1), &kNotoSerifSc, 0, 20},
    {"Hzk3", 32, kPhrase.substr(0, 1), &kNotoSerifSc, 0, 27},
    {"Hzk4", 64, kPhrase.substr(0, 1), &kNotoSerifSc, 0, 55},
}};

std::string hex_byte(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// Each line of `text` as a comment line.
std::string comment_lines(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    out += "//";
    if (!line.empty()) out += " " + std::string(line);
    out += "\n";
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// `text` wrapped into comment lines of at most 79 characters after `label`:
// beside a short label, indented to match it; under a long one, indented by
// two.
std::string wrapped_comment(std::string_view label, std::string_view text) {
  constexpr std::size_t kWidth = 79;
  constexpr std::size_t kLongLabel = 12;
  const bool below = label.size() > kLongLabel;
  const std::string indent = "//" + std::string(below ? 3 : label.size() + 2, ' ');
  std::string out;
  std::string line = "// " + std::string(label);
  if (below) {
    out += line + "\n";
    line = indent;
  }
  bool line_has_words = false;
  bool first_line = true;
  while (!text.empty()) {
    const auto space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    if (word.empty()) continue;
    if (line_has_words && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line = indent;
      line_has_words = false;
      first_line = false;
    }
    if (line_has_words || (first_line && !label.empty() && !below)) line += " ";
    line += std::string(word);
    line_has_words = true;
  }
  return out + line + "\n";
}

std::string declared_name(const TableLayout& layout) {
  return std::string(layout.name) + "[" + std::to_string(layout.glyph_count()) + "][" +
         std::to_string(layout.bytes_per_glyph()) + "]";
}

void append_table(std::string& out, const GeneratedTable& table, bool with_licence_text,
                  std::string_view licence_table) {
  const TableLayout& layout = *table.layout;
  const FontSource& source = *layout.font;
  const std::string size = std::to_string(layout.size);
  out += "\n// ---- " + std::string(layout.name) + ": " + size + "x" + size + " cell, " +
         std::to_string(layout.glyph_count()) + (layout.glyph_count() == 1 ? " glyph, " : " glyphs, ") +
         std::to_string(layout.bytes_per_glyph()) + " bytes per glyph\n//\n";
  out += "// Source: " + table.font_path + "\n";
  out += "//   (Debian package " + std::string(source.package) + ")\n";
  if (!table.font.name.empty()) out += "//   " + table.font.name + "\n";
  if (!table.font.version.empty()) out += "//   " + table.font.version + "\n";
  if (source.kind == FontKind::kOutline) {
    out += "//   rendered with FreeType at " + size + " pixels per em, hinted, monochrome\n";
  }
  if (!table.font.copyright.empty()) out += wrapped_comment("Copyright:", table.font.copyright);
  if (!table.font.licence.empty()) out += wrapped_comment("The font's licence record:", table.font.licence);
  if (licence_table.empty()) {
    out += wrapped_comment("Licence:", source.licence);
  } else {
    out += "// Licence: as for " + std::string(licence_table) + " above (same font).\n";
  }
  out += "//\n" +
         wrapped_comment("Placement:", "font column " + std::to_string(-layout.column_offset) +
                                           " goes to cell column 0; the font's lowest row above the "
                                           "baseline goes to cell row " +
                                           std::to_string(layout.baseline_row) + ". The rightmost column stays empty.");
  if (with_licence_text) out += "//\n" + comment_lines(kSilOflText);

  out += "inline constexpr unsigned char " + declared_name(layout) + " = {\n";
  for (int glyph = 0; glyph < layout.glyph_count(); ++glyph) {
    const char32_t code = layout.chars[static_cast<std::size_t>(glyph)];
    out += "    {  // " + std::to_string(glyph) + " " + utf8(code) + " " + code_text(code) + "\n";
    const auto bytes = table.glyph(glyph);
    constexpr std::size_t kPerLine = 16;
    for (std::size_t first = 0; first < bytes.size(); first += kPerLine) {
      out += "        ";
      for (std::size_t i = first; i < first + kPerLine && i < bytes.size(); ++i) {
        out += hex_byte(bytes[i]);
        if (i + 1 < bytes.size()) out += ",";
      }
      out += "\n";
    }
    out += glyph + 1 < layout.glyph_count() ? "    },\n" : "    }\n";
  }
  out += "};\n";
}

}  // namespace

std::span<const TableLayout> table_layouts() { return kTables; }

std::vector<const FontSource*> font_sources() {
  std::vector<const FontSource*> sources;
  for (const TableLayout& layout : kTables) {
    bool seen = false;
    for (const FontSource* source : sources) seen = seen || source == layout.font;
    if (!seen) sources.push_back(layout.font);
  }
  return sources;
}

Cell place_glyph(std::span<const InkPixel> ink, const TableLayout& layout, char32_t code) {
  Cell cell(layout.size, layout.size);
  for (const InkPixel& pixel : ink) {
    const int column = layout.column_offset + pixel.x;
    const int row = layout.baseline_row - pixel.y;
    if (column < 0 || column > layout.size - 2 || row < 0 || row >= layout.size) {
      throw GlyphgenError(utf8(code) + " " + code_text(code) + " of " + std::string(layout.name) +
                          " has ink at column " + std::to_string(column) + ", row " + std::to_string(row) +
                          ", outside columns 0.." + std::to_string(layout.size - 2) + " and rows 0.." +
                          std::to_string(layout.size - 1) + " of its cell");
    }
    cell.set(column, row, true);
  }
  return cell;
}

Cell unpack_glyph(std::span<const std::uint8_t> bytes, int size) {
  return bitmap_tables::unpack_cell(bytes, size, size);
}

std::span<const std::uint8_t> GeneratedTable::glyph(int index) const {
  if (layout == nullptr || index < 0 || index >= layout->glyph_count())
    throw std::out_of_range("glyph outside the table");
  const auto size = static_cast<std::size_t>(layout->bytes_per_glyph());
  return std::span<const std::uint8_t>(bytes).subspan(static_cast<std::size_t>(index) * size, size);
}

GeneratedTable build_table(const TableLayout& layout, const GlyphFont& font, const std::string& font_path) {
  GeneratedTable table;
  table.layout = &layout;
  table.font_path = font_path;
  table.font = font.facts();
  for (const char32_t code : layout.chars) {
    const std::vector<std::uint8_t> bytes = pack_cell(place_glyph(font.ink(code, layout.size), layout, code));
    table.bytes.insert(table.bytes.end(), bytes.begin(), bytes.end());
  }
  return table;
}

std::string header_text(std::span<const GeneratedTable> tables) {
  std::string phrase;
  for (const char32_t code : kPhrase) phrase += utf8(code);
  std::string out;
  out +=
      "// LumbrixGlyphs.h - Chinese glyph tables of the Lumbrix display driver.\n"
      "//\n"
      "// GENERATED FILE: do not edit. Made by lumbrix_glyphgen (tools/glyphgen) from\n"
      "// fonts shipped by Debian packages; see tools/glyphgen/README.md.\n"
      "//\n"
      "// Hzk1 holds the " +
      std::to_string(kPhrase.size()) +
      " characters of the marquee phrase, glyph 0 first:\n"
      "//\n"
      "//   " +
      phrase +
      "\n"
      "//   " +
      std::string(kPhraseReading) +
      "\n"
      "//   \"" +
      std::string(kPhraseMeaning) +
      "\"\n"
      "//\n"
      "// Hzk2, Hzk3 and Hzk4 hold its first character, " +
      utf8(kPhrase[0]) +
      ", at 24, 32 and 64 pixels.\n"
      "//\n"
      "// Every glyph is a square cell stored as a page bitmap: band by band from the\n"
      "// top (a band is 8 pixel rows); within a band one byte per column from left\n"
      "// to right; bit 0 of a byte is the top row of its band, bit 7 the bottom. The\n"
      "// rightmost column of every glyph is empty, so glyphs painted side by side at\n"
      "// the pitch of their size never touch.\n"
      "//\n"
      "// The notice of each source font stands above the table made from it.\n"
      "\n"
      "#pragma once\n";
  std::vector<const FontSource*> licensed;
  std::vector<std::string_view> licensed_in;
  for (const GeneratedTable& table : tables) {
    const FontSource* source = table.layout->font;
    std::string_view earlier;
    for (std::size_t i = 0; i < licensed.size(); ++i) {
      if (licensed[i] == source) earlier = licensed_in[i];
    }
    if (earlier.empty()) {
      licensed.push_back(source);
      licensed_in.push_back(table.layout->name);
    }
    append_table(out, table, earlier.empty() && source->full_licence_text, earlier);
  }
  return out;
}

}  // namespace glyphgen
