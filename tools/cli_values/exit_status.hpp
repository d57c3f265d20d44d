// The exit statuses every program of the project returns, in one place so
// that a script or CI job can rely on them whatever program it runs.
#pragma once

namespace cli_values {

enum ExitStatus : int {
  kOk = 0,                 // the run ended as expected
  kOutputError = 1,        // an output could not be written, or the run could not be completed
  kBadArguments = 2,       // bad command line or input file (nothing was run)
  kExpectationFailed = 3,  // the run went against what was expected of it
};

}  // namespace cli_values
