#pragma once

// The frame of a table generator (lumbrix_fontgen, lumbrix_glyphgen): the
// error that stops a run, the font files a run reads and the options that
// name them, the command line, the check that every font file is there, and
// the header written whole or not at all.
//
// Exit status of a generator: 0 done, 1 generation failed, 2 bad command
// line, 3 a source font file is not there (package not installed).

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bitmap_tables {

// Anything that stops a generator: the message is meant for the person at
// the terminal.
class GeneratorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A font file tables are drawn from, where a Debian package installs it.
struct FontFile {
  std::string_view option;        // command-line option that overrides the path
  std::string_view default_path;  // where the Debian package installs it
  std::string_view package;       // the Debian package that ships it
};

// One font file a run reads, with what it is drawn into ("asc2_1206",
// "Hzk2, Hzk3, Hzk4") for the usage text and the messages.
struct FontChoice {
  const FontFile* file = nullptr;
  std::string purpose;
};

// What tells one generator's command line from the other's.
struct GeneratorProgram {
  const char* name = "";
  std::string_view font_synopsis;  // the font options on the usage line
  std::string_view description;    // the sentence under the usage line
  std::string_view preview_help;   // what --preview draws
  std::vector<FontChoice> fonts;   // in the order of the usage text and the checks
};

// A run as the command line asked for it, every font file present.
struct GeneratorRun {
  std::string out_path;
  std::optional<std::string> preview_path;
  std::vector<std::string> font_paths;  // one per FontChoice, in their order
};

// Builds the tables of a run, writes the preview when one is asked for and
// returns the text of the header. Throws GeneratorError when it cannot.
using Generate = std::function<std::string(const GeneratorRun&)>;

// The whole program: reads the command line (--out, --preview, one option per
// font file, -h/--help; a value after the option or after '='), checks that
// every font file is there, calls `generate` and writes the header it
// returns. Messages go to stderr prefixed with the program's name; returns
// the exit status.
int generator_main(const GeneratorProgram& program, int argc, char** argv, const Generate& generate);

// Writes through a temporary file beside the target so that a failed run
// never leaves half a file behind. Throws GeneratorError.
void write_text_file(const std::string& path, const std::string& content);

}  // namespace bitmap_tables
