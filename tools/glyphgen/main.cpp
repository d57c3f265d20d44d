// lumbrix_glyphgen: writes Talvik/Core/Src/LumbrixGlyphs.h, the four Chinese
// glyph tables of the Lumbrix display driver (the marquee phrase at 16 pixels,
// its first character at 24, 32 and 64), from fonts that Debian packages
// install, and optionally a PNG preview of them. The command line, the font
// check and the header writing are those of every table generator
// (tools/bitmap_tables).
//
// Exit status: 0 done, 1 generation failed, 2 bad command line,
// 3 a source font file is not there (package not installed).

#include <string>
#include <vector>

#include "glyph_font.h"
#include "glyph_tables.h"
#include "preview.h"
#include "tools/bitmap_tables/generator.h"

namespace {

// The tables drawn from `source`: "Hzk1" or "Hzk2, Hzk3, Hzk4".
std::string tables_of(const glyphgen::FontSource* source) {
  std::string names;
  for (const glyphgen::TableLayout& layout : glyphgen::table_layouts()) {
    if (layout.font != source) continue;
    if (!names.empty()) names += ", ";
    names += std::string(layout.name);
  }
  return names;
}

glyphgen::GlyphFont open_font(const glyphgen::FontSource& source, const std::string& path) {
  if (source.kind == glyphgen::FontKind::kBitmap) return glyphgen::GlyphFont::bitmap(path, source.selector);
  return glyphgen::GlyphFont::outline(path, source.selector);
}

std::string generate(const std::vector<const glyphgen::FontSource*>& sources, const bitmap_tables::GeneratorRun& run) {
  std::vector<glyphgen::GeneratedTable> tables;
  for (const glyphgen::TableLayout& layout : glyphgen::table_layouts()) {
    for (std::size_t index = 0; index < sources.size(); ++index) {
      if (sources[index] != layout.font) continue;
      const std::string& path = run.font_paths[index];
      const glyphgen::GlyphFont font = open_font(*sources[index], path);
      tables.push_back(glyphgen::build_table(layout, font, path));
    }
  }
  // The preview first: the header is written only when everything else worked.
  if (run.preview_path.has_value()) glyphgen::write_preview(*run.preview_path, tables);
  return glyphgen::header_text(tables);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<const glyphgen::FontSource*> sources = glyphgen::font_sources();
  bitmap_tables::GeneratorProgram program{
      .name = "lumbrix_glyphgen",
      .font_synopsis = "[--font-16 <file>] [--font-outline <file>]",
      .description = "Writes the Lumbrix Chinese glyph tables (LumbrixGlyphs.h) from Debian's CJK fonts.",
      .preview_help = "also draw every glyph, plain and inverted, into a PNG",
      .fonts = {},
  };
  for (const glyphgen::FontSource* source : sources) program.fonts.push_back({source, tables_of(source)});
  return bitmap_tables::generator_main(
      program, argc, argv, [&sources](const bitmap_tables::GeneratorRun& run) { return generate(sources, run); });
}
