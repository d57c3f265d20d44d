// lumbrix_fontgen: writes Talvik/Core/Src/LumbrixFont.h, the four ASCII glyph
// tables of the Lumbrix display driver, from bitmap fonts that Debian
// packages install, and optionally a PNG preview of them. The command line,
// the font check and the header writing are those of every table generator
// (tools/bitmap_tables).
//
// Exit status: 0 done, 1 generation failed, 2 bad command line,
// 3 a source font file is not there (package not installed).

#include <memory>
#include <string>
#include <vector>

#include "bitmap_font.h"
#include "font_tables.h"
#include "preview.h"
#include "tools/bitmap_tables/generator.h"

namespace {

// One font file the run reads: a table's main font or its companion.
struct FontSlot {
  const fontgen::TableSpec* table = nullptr;
  const fontgen::FontSource* source = nullptr;

  [[nodiscard]] std::string purpose() const {
    std::string table_name(table->name);
    if (source != &table->companion) return table_name;
    return "the characters " + std::string(table->companion_chars) + " of " + table_name;
  }
};

std::vector<FontSlot> font_slots() {
  std::vector<FontSlot> slots;
  for (const fontgen::TableSpec& spec : fontgen::table_specs()) {
    slots.push_back({&spec, &spec.font});
    if (spec.companion.present()) slots.push_back({&spec, &spec.companion});
  }
  return slots;
}

std::string generate(const std::vector<FontSlot>& slots, const bitmap_tables::GeneratorRun& run) {
  std::vector<fontgen::GeneratedTable> tables;
  for (const fontgen::TableSpec& spec : fontgen::table_specs()) {
    std::unique_ptr<fontgen::BitmapFont> font;
    std::unique_ptr<fontgen::BitmapFont> companion;
    for (std::size_t index = 0; index < slots.size(); ++index) {
      const std::string& path = run.font_paths[index];
      if (slots[index].source == &spec.font) font = std::make_unique<fontgen::BitmapFont>(path);
      if (slots[index].source == &spec.companion) companion = std::make_unique<fontgen::BitmapFont>(path);
    }
    tables.push_back(fontgen::build_table(spec, *font, companion.get()));
  }
  // The preview first: the header is written only when everything else worked.
  if (run.preview_path.has_value()) fontgen::write_preview(*run.preview_path, tables);
  return fontgen::header_text(tables);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<FontSlot> slots = font_slots();
  bitmap_tables::GeneratorProgram program{
      .name = "lumbrix_fontgen",
      .font_synopsis = "[--font-NNNN <font file>]...",
      .description = "Writes the Lumbrix ASCII glyph tables (LumbrixFont.h) from bitmap fonts.",
      .preview_help = "also draw every table, plain and inverted, into a PNG",
      .fonts = {},
  };
  for (const FontSlot& slot : slots) program.fonts.push_back({slot.source, slot.purpose()});
  return bitmap_tables::generator_main(
      program, argc, argv, [&slots](const bitmap_tables::GeneratorRun& run) { return generate(slots, run); });
}
