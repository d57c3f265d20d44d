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
#include <string>
#include <string_view>

#include "tools/cli_values/errors.hpp"
#include "base/values.hpp"

namespace cli_values {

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

}  // namespace cli_values
