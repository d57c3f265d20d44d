// lumbrix_glyphgen: writes Talvik/Core/Src/LumbrixGlyphs.h, the four Chinese
// glyph tables of the Lumbrix display driver (the marquee phrase at 16 pixels,
// its first character at 24, 32 and 64), from fonts that Debian packages
// install, and optionally a PNG preview of them.
//
// Exit status: 0 done, 1 generation failed, 2 bad command line,
// 3 a source font file is not there (package not installed).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "glyph_font.h"
#include "glyph_tables.h"
#include "preview.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFontMissing = 3;
constexpr const char* kProgram = "lumbrix_glyphgen";

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One font file the run reads, with the path the command line gave it.
struct FontSlot {
  const glyphgen::FontSource* source = nullptr;
  std::optional<std::string> path;  // empty: the Debian path

  [[nodiscard]] std::string effective_path() const { return path.value_or(std::string(source->default_path)); }
  // "Hzk1" or "Hzk2, Hzk3, Hzk4".
  [[nodiscard]] std::string tables() const {
    std::string names;
    for (const glyphgen::TableLayout& layout : glyphgen::table_layouts()) {
      if (layout.font != source) continue;
      if (!names.empty()) names += ", ";
      names += std::string(layout.name);
    }
    return names;
  }
};

std::vector<FontSlot> font_slots() {
  std::vector<FontSlot> slots;
  for (const glyphgen::FontSource* source : glyphgen::font_sources()) slots.push_back({source, std::nullopt});
  return slots;
}

std::string text(std::string_view view) { return std::string(view); }

struct Options {
  bool help = false;
  std::optional<std::string> out_path;
  std::optional<std::string> preview_path;
  std::vector<FontSlot> fonts = font_slots();
};

void print_usage(std::FILE* stream) {
  std::fprintf(stream,
               "Usage: %s --out <header> [--preview <png>] [--font-16 <file>] [--font-outline <file>]\n"
               "\n"
               "Writes the Lumbrix Chinese glyph tables (LumbrixGlyphs.h) from Debian's CJK fonts.\n"
               "\n"
               "  --out <header>      header to write (replaced whole)\n"
               "  --preview <png>     also draw every glyph, plain and inverted, into a PNG\n",
               kProgram);
  for (const FontSlot& slot : font_slots()) {
    std::fprintf(stream, "  %s <file>\n      font for %s (default %s, package %s)\n", text(slot.source->option).c_str(),
                 slot.tables().c_str(), text(slot.source->default_path).c_str(), text(slot.source->package).c_str());
  }
  std::fprintf(stream,
               "  -h, --help          show this text\n"
               "\n"
               "Exit status: 0 done, 1 generation failed, 2 bad command line, 3 a font file is missing.\n");
}

void store(std::optional<std::string>& slot, std::string_view option, std::string value) {
  if (slot.has_value()) throw UsageError(std::string(option) + " given twice");
  if (value.empty()) throw UsageError(std::string(option) + " needs a non-empty value");
  slot = std::move(value);
}

Options parse_command_line(int argc, char** argv) {
  Options options;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument == "-h" || argument == "--help") {
      options.help = true;
      continue;
    }
    std::string_view option = argument;
    std::optional<std::string> inline_value;
    if (const auto equals = argument.find('='); argument.starts_with("--") && equals != std::string_view::npos) {
      option = argument.substr(0, equals);
      inline_value = std::string(argument.substr(equals + 1));
    }

    std::optional<std::string>* slot = nullptr;
    if (option == "--out") {
      slot = &options.out_path;
    } else if (option == "--preview") {
      slot = &options.preview_path;
    } else {
      for (FontSlot& font : options.fonts) {
        if (option == font.source->option) slot = &font.path;
      }
    }
    if (slot == nullptr) throw UsageError("unknown option '" + std::string(argument) + "'");

    if (inline_value.has_value()) {
      store(*slot, option, std::move(*inline_value));
    } else if (index + 1 < argc) {
      store(*slot, option, argv[++index]);
    } else {
      throw UsageError(std::string(option) + " needs a value");
    }
  }
  if (!options.help && !options.out_path.has_value()) throw UsageError("--out <header> is required");
  return options;
}

// Writes through a temporary file beside the target so that a failed run
// never leaves half a header behind.
void write_text_file(const std::string& path, const std::string& content) {
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) throw glyphgen::GlyphgenError("cannot write " + path + ": " + std::strerror(errno));
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::remove(temporary.c_str());
    throw glyphgen::GlyphgenError("cannot write " + path + ": " + std::strerror(written ? errno : write_errno));
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int rename_errno = errno;
    std::remove(temporary.c_str());
    throw glyphgen::GlyphgenError("cannot write " + path + ": " + std::strerror(rename_errno));
  }
}

glyphgen::GlyphFont open_font(const FontSlot& slot) {
  const glyphgen::FontSource& source = *slot.source;
  if (source.kind == glyphgen::FontKind::kBitmap)
    return glyphgen::GlyphFont::bitmap(slot.effective_path(), source.selector);
  return glyphgen::GlyphFont::outline(slot.effective_path(), source.selector);
}

int run(const Options& options) {
  bool missing = false;
  for (const FontSlot& slot : options.fonts) {
    const std::string path = slot.effective_path();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
      std::fprintf(stderr,
                   "%s: source font for %s not found: %s\n"
                   "  install the Debian package %s, or name the file with %s <file>\n",
                   kProgram, slot.tables().c_str(), path.c_str(), text(slot.source->package).c_str(),
                   text(slot.source->option).c_str());
      missing = true;
    }
  }
  if (missing) return kExitFontMissing;

  std::vector<glyphgen::GeneratedTable> tables;
  for (const glyphgen::TableLayout& layout : glyphgen::table_layouts()) {
    for (const FontSlot& slot : options.fonts) {
      if (slot.source != layout.font) continue;
      const glyphgen::GlyphFont font = open_font(slot);
      tables.push_back(glyphgen::build_table(layout, font, slot.effective_path()));
    }
  }
  // The preview first: the header is written only when everything else worked.
  if (options.preview_path.has_value()) glyphgen::write_preview(*options.preview_path, tables);
  write_text_file(*options.out_path, glyphgen::header_text(tables));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = parse_command_line(argc, argv);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, error.what(), kProgram);
    return kExitUsage;
  }
  if (options.help) {
    print_usage(stdout);
    return 0;
  }
  try {
    return run(options);
  } catch (const glyphgen::GlyphgenError& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: internal error: %s\n", kProgram, error.what());
  }
  return kExitFailure;
}
