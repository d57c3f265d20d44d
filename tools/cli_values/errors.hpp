// How a program of the project ends: the errors its body throws and the
// frame its main runs in, without the command-line parser (a file that only
// reports or ends a run needs no more).
#pragma once

#include <functional>
#include <stdexcept>
#include <string_view>

#include "tools/cli_values/exit_status.hpp"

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

// Runs a program's body and returns its status. Whatever escapes the body
// becomes one line on stderr, prefixed with the program's name, and a status:
// UsageError 2, OutputError 1, Exit its own, anything else (out of memory, an
// engine that gave up) 1.
int run_main(std::string_view program, const std::function<int()>& body);

}  // namespace cli_values
