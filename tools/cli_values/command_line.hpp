// The command line of the project's programs on CLI11, with the rules of
// values.hpp: validators for numbers and files, one way to end a program
// with a status, and the frame every `main` runs in, so that nothing escapes
// it as an abort.
//
//   int main(int argc, char** argv) {
//     return cli_values::run_main("talvik-sim", [&] {
//       CLI::App app{...};
//       app.add_option("--passes", passes)->transform(cli_values::whole_number(1, 1u << 20));
//       cli_values::parse(app, argc, argv, "talvik-sim");
//       ...
//       return cli_values::kOk;
//     });
//   }
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/cli_values/exit_status.hpp"
#include "base/values.hpp"

namespace cli_values {

// A bad command line or input file: the message, then a pointer to --help;
// exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An output that could not be written; exit status 1.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ends the program with `status`; whatever it had to say is printed already.
struct Exit {
  ExitStatus status = kOk;
};

// Validators for CLI11 options. The number validators check the text of one
// value and rewrite it in plain decimal, so that CLI11's own conversion
// cannot read "010" as octal: add them with ->transform(), since ->check()
// throws the rewritten text away.
CLI::Validator whole_number(std::uint64_t min, std::uint64_t max);
CLI::Validator finite_number(double min, double max);
// A regular, readable file of at most `limit` bytes.
CLI::Validator input_file(std::uintmax_t limit);
// A path a file can be written at (checked before the run).
CLI::Validator output_file();

// Parses the command line. --help prints the help and ends with status 0; a
// bad command line prints one message and ends with status 2.
void parse(CLI::App& app, int argc, char** argv, std::string_view program);

// Runs a program's body and returns its status. Whatever escapes the body
// becomes one line on stderr, prefixed with the program's name, and a status:
// UsageError 2, OutputError 1, Exit its own, anything else (out of memory, an
// engine that gave up) 1.
int run_main(std::string_view program, const std::function<int()>& body);

}  // namespace cli_values
