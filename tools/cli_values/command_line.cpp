// CLI11 validators and the frame of every program's main.

#include "tools/cli_values/command_line.hpp"

#include <cstdio>
#include <iostream>
#include <new>

namespace cli_values {
namespace {

// A message as it goes to the terminal: CLI11's own messages carry the raw
// argument, so control and non-ASCII bytes are escaped once more here (the
// parts our own messages quote are escaped already, and their backslashes
// stay as they are), and a generous limit keeps the rest of a message intact.
constexpr std::size_t kMessageLength = 400;

std::string printable(std::string_view message) {
  std::string out;
  for (std::size_t i = 0; i < message.size() && i < kMessageLength; ++i) {
    const auto c = static_cast<unsigned char>(message[i]);
    if (c < 0x20 || c >= 0x7F) {
      out += base::shown(message.substr(i, 1));
    } else {
      out += static_cast<char>(c);
    }
  }
  if (message.size() > kMessageLength) out += "...";
  return out;
}

std::string program_text(std::string_view program) { return std::string(program); }

void print_usage_error(std::string_view program, const std::string& message) {
  std::cerr << program_text(program) << ": " << printable(message) << "\nRun " << program_text(program)
            << " --help for the options.\n";
}

}  // namespace

CLI::Validator whole_number(std::uint64_t min, std::uint64_t max) {
  return CLI::Validator(
      [min, max](std::string& text) -> std::string {
        std::string error;
        const auto value = base::parse_unsigned(text, min, max, &error);
        if (!value) return error;
        text = std::to_string(*value);
        return {};
      },
      "", "whole number");
}

CLI::Validator finite_number(double min, double max) {
  return CLI::Validator(
      [min, max](std::string& text) -> std::string {
        std::string error;
        const auto value = base::parse_finite(text, min, max, &error);
        if (!value) return error;
        char canonical[40];
        std::snprintf(canonical, sizeof canonical, "%.17g", *value);
        text = canonical;
        return {};
      },
      "", "finite number");
}

CLI::Validator input_file(std::uintmax_t limit) {
  return CLI::Validator(
      [limit](std::string& path) -> std::string {
        std::string error;
        return base::check_input_file(path, limit, &error) ? std::string() : error;
      },
      "FILE", "input file");
}

CLI::Validator output_file() {
  return CLI::Validator(
      [](std::string& path) -> std::string {
        std::string error;
        return base::check_output_file(path, &error) ? std::string() : error;
      },
      "", "output file");
}

void parse(CLI::App& app, int argc, char** argv, std::string_view program) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    app.exit(e);
    throw Exit{kOk};
  } catch (const CLI::CallForAllHelp& e) {
    app.exit(e);
    throw Exit{kOk};
  } catch (const CLI::CallForVersion& e) {
    app.exit(e);
    throw Exit{kOk};
  } catch (const CLI::ParseError& e) {
    print_usage_error(program, e.what());
    throw Exit{kBadArguments};
  }
}

int run_main(std::string_view program, const std::function<int()>& body) {
  try {
    return body();
  } catch (const Exit& exit) {
    return exit.status;
  } catch (const UsageError& e) {
    print_usage_error(program, e.what());
    return kBadArguments;
  } catch (const OutputError& e) {
    std::cerr << program_text(program) << ": " << printable(e.what()) << "\n";
    return kOutputError;
  } catch (const CLI::ParseError& e) {
    print_usage_error(program, e.what());
    return kBadArguments;
  } catch (const std::bad_alloc&) {
    std::cerr << program_text(program) << ": out of memory\n";
    return kOutputError;
  } catch (const std::exception& e) {
    std::cerr << program_text(program) << ": stopped: " << printable(e.what()) << "\n";
    return kOutputError;
  } catch (...) {
    std::cerr << program_text(program) << ": stopped by an unexpected error\n";
    return kOutputError;
  }
}

}  // namespace cli_values
