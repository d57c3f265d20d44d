// Files and texts in tests: a file read whole, and where two texts part, for
// the failure message of a test that compares a generated file with the
// committed one.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace test_support {

// The whole file, or an empty string when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Where two texts part, line by line, for a failure message.
inline std::string first_difference(const std::string& committed, const std::string& generated) {
  std::istringstream committed_lines(committed);
  std::istringstream generated_lines(generated);
  std::string committed_line;
  std::string generated_line;
  for (int line = 1;; ++line) {
    const bool more_committed = static_cast<bool>(std::getline(committed_lines, committed_line));
    const bool more_generated = static_cast<bool>(std::getline(generated_lines, generated_line));
    if (!more_committed && !more_generated) return "only in the line ends";
    if (!more_committed) committed_line = "(end of file)";
    if (!more_generated) generated_line = "(end of file)";
    if (!more_committed || !more_generated || committed_line != generated_line) {
      return "line " + std::to_string(line) + "\n  committed: " + committed_line + "\n  generated: " + generated_line;
    }
  }
}

}  // namespace test_support
