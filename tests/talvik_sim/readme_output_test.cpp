// The README's example outputs are what the programs print today. Each block
// that shows a program's output follows a comment naming the command,
//   <!-- output of: talvik-sim --passes 40 --stick 25%,-60% --no-panel -->
// and this test runs that command and compares, so a changed figure or line
// shows up here instead of drifting silently in the README.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/subprocess.hpp"

namespace {

struct Example {
  int line = 0;                      // of the comment in README.md
  std::vector<std::string> command;  // program name, then its arguments
  std::string shown;                 // the block's text, each line ending in '\n'
};

std::vector<Example> examples_in(const std::string& path) {
  std::ifstream in(path);
  std::vector<Example> examples;
  std::string text;
  const std::string marker = "<!-- output of: ";
  for (int number = 1; std::getline(in, text); ++number) {
    if (text.rfind(marker, 0) != 0) continue;
    Example example;
    example.line = number;
    std::istringstream words(text.substr(marker.size(), text.rfind(" -->") - marker.size()));
    for (std::string word; words >> word;) example.command.push_back(word);
    std::string fence;
    ++number;
    if (!std::getline(in, fence) || fence != "```") {
      example.command.clear();  // reported by the test below
    } else {
      for (++number; std::getline(in, text) && text != "```"; ++number) example.shown += text + "\n";
    }
    examples.push_back(example);
  }
  return examples;
}

TEST(ReadmeOutput, ExamplesMatchWhatTheProgramsPrint) {
  const std::map<std::string, std::string> programs{{"talvik-sim", TALVIK_SIM}, {"skelmar-sim", SKELMAR_SIM}};
  const auto examples = examples_in(README);
  ASSERT_GE(examples.size(), 2u) << "README.md should mark its example outputs with <!-- output of: COMMAND -->";
  test_support::ScratchFolder scratch("readme_output");
  ASSERT_TRUE(scratch.made());
  for (const Example& example : examples) {
    SCOPED_TRACE("README.md line " + std::to_string(example.line));
    ASSERT_FALSE(example.command.empty()) << "the comment must be followed by a ``` block";
    const auto program = programs.find(example.command.front());
    ASSERT_NE(program, programs.end()) << "unknown program " << example.command.front();
    const std::vector<std::string> arguments(example.command.begin() + 1, example.command.end());
    const auto result = test_support::run_program(program->second, arguments, scratch.path() / "output.txt");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, example.shown) << "update the block in README.md to what the command prints now";
  }
}

}  // namespace
