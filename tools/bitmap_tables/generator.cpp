// The command line, font check and header writing of the table generators.

#include "tools/bitmap_tables/generator.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "tools/cli_values/command_line.hpp"

namespace bitmap_tables {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFontMissing = 3;

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  bool help = false;
  std::optional<std::string> out_path;
  std::optional<std::string> preview_path;
  std::vector<std::optional<std::string>> font_paths;  // one per FontChoice; empty: the Debian path
};

std::string text(std::string_view view) { return std::string(view); }

void print_usage(const GeneratorProgram& program, std::FILE* stream) {
  std::fprintf(stream,
               "Usage: %s --out <header> [--preview <png>] %s\n"
               "\n"
               "%s\n"
               "\n"
               "  --out <header>      header to write (replaced whole)\n"
               "  --preview <png>     %s\n",
               program.name, text(program.font_synopsis).c_str(), text(program.description).c_str(),
               text(program.preview_help).c_str());
  for (const FontChoice& font : program.fonts) {
    std::fprintf(stream, "  %s <file>\n      font for %s (default %s, package %s)\n", text(font.file->option).c_str(),
                 font.purpose.c_str(), text(font.file->default_path).c_str(), text(font.file->package).c_str());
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

Options parse_command_line(const GeneratorProgram& program, int argc, char** argv) {
  Options options;
  options.font_paths.resize(program.fonts.size());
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
      for (std::size_t font = 0; font < program.fonts.size(); ++font) {
        if (option == program.fonts[font].file->option) slot = &options.font_paths[font];
      }
    }
    if (slot == nullptr) throw UsageError("unknown option " + base::quoted(argument));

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

int run(const GeneratorProgram& program, const Options& options, const Generate& generate) {
  GeneratorRun run{*options.out_path, options.preview_path, {}};
  bool missing = false;
  for (std::size_t index = 0; index < program.fonts.size(); ++index) {
    const FontChoice& font = program.fonts[index];
    const std::string path = options.font_paths[index].value_or(std::string(font.file->default_path));
    std::error_code error;
    std::string unreadable;
    if (std::filesystem::exists(path, error) && !base::check_input_file(path, base::kMaxImageFileBytes, &unreadable)) {
      // There, but a device, a FIFO, a folder or far too large for a font.
      std::fprintf(stderr, "%s: source font for %s: %s\n", program.name, font.purpose.c_str(), unreadable.c_str());
      return kExitUsage;
    }
    if (!std::filesystem::is_regular_file(path, error)) {
      std::fprintf(stderr,
                   "%s: source font for %s not found: %s\n"
                   "  install the Debian package %s, or name the file with %s <file>\n",
                   program.name, font.purpose.c_str(), path.c_str(), text(font.file->package).c_str(),
                   text(font.file->option).c_str());
      missing = true;
    }
    run.font_paths.push_back(path);
  }
  if (missing) return kExitFontMissing;

  write_text_file(run.out_path, generate(run));
  return 0;
}

}  // namespace

namespace {

int run_generator(const GeneratorProgram& program, int argc, char** argv, const Generate& generate) {
  Options options;
  try {
    options = parse_command_line(program, argc, argv);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.name, error.what(), program.name);
    return kExitUsage;
  }
  if (options.help) {
    print_usage(program, stdout);
    return 0;
  }
  try {
    return run(program, options, generate);
  } catch (const GeneratorError& error) {
    std::fprintf(stderr, "%s: %s\n", program.name, error.what());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: internal error: %s\n", program.name, error.what());
  }
  return kExitFailure;
}

}  // namespace

int generator_main(const GeneratorProgram& program, int argc, char** argv, const Generate& generate) {
  // What escapes the run (out of memory while reading the command line) is
  // one line and status 1 too, never an abort.
  return cli_values::run_main(program.name, [&] { return run_generator(program, argc, argv, generate); });
}

void write_text_file(const std::string& path, const std::string& content) {
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) throw GeneratorError("cannot write " + path + ": " + std::strerror(errno));
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::remove(temporary.c_str());
    throw GeneratorError("cannot write " + path + ": " + std::strerror(written ? errno : write_errno));
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int rename_errno = errno;
    std::remove(temporary.c_str());
    throw GeneratorError("cannot write " + path + ": " + std::strerror(rename_errno));
  }
}

}  // namespace bitmap_tables
