// How every program of the project reads what a user gives it: numbers,
// files and text to echo back in messages. One set of rules for all of them:
//   - numbers are finite; whole numbers take no sign where none belongs, no
//     trailing characters, and are never cut silently to fit a narrower type;
//     a range is checked on the value parsed, never on the text;
//   - input files are regular files below a size limit, so that a device
//     (/dev/zero), a FIFO or a folder is refused instead of read forever;
//   - output paths are checked before a run spends its time;
//   - user text in a message is escaped and cut to a readable length.
// Each parser returns nothing on bad input and sets `error` (when not null)
// to the message a user sees, without the program's name.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Characters of user text a message shows before it cuts the rest off.
inline constexpr std::size_t kShownLength = 40;

// `text` as a message may show it: printable ASCII as it is, a backslash,
// control and non-ASCII bytes as C escapes (\n, \t, \x7F), and cut after
// `limit` characters with "..." and the number of bytes left out.
std::string shown(std::string_view text, std::size_t limit = kShownLength);
// The same in single quotes: 'abc'.
std::string quoted(std::string_view text, std::size_t limit = kShownLength);

// A whole number in decimal digits only, in [min, max]. Errors:
// "'abc' is not a number", "'-1' is not a number: a whole number without a
// sign is expected", "70 is out of range (1 to 64)".
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t min, std::uint64_t max,
                                            std::string* error);
// A finite decimal number ("12", "-0.5", "1e3") in [min, max]; no NaN, no
// infinity, no hexadecimal.
std::optional<double> parse_finite(std::string_view text, double min, double max, std::string* error);

// std::from_chars for a double in the general format, also where the C++
// library lacks it (the web build's): the longest prefix of [first, last)
// that is a decimal number, without infinities, NaNs or hexadecimal.
std::from_chars_result decimal_from_chars(const char* first, const char* last, double& value);

// The system's reason for an error number (strerror).
std::string system_reason(int error_number);

// Input files larger than this are refused (scripts and other text).
inline constexpr std::uintmax_t kMaxTextFileBytes = 1u << 20;
// Firmware images with their symbols and debug sections.
inline constexpr std::uintmax_t kMaxImageFileBytes = 64u << 20;

// Checks that `path` names a regular file of at most `limit` bytes that can
// be read, without opening it for long or reading it.
bool check_input_file(const std::string& path, std::uintmax_t limit, std::string* error);
// The whole content of the regular file `path`, at most `limit` bytes. A
// FIFO, device or folder is refused without blocking; so is a larger file.
std::optional<std::string> read_input_file(const std::string& path, std::uintmax_t limit, std::string* error);

// Checks, before a run, that a file can be written at `path`: the folder it
// goes in exists and is writable, and `path` is not a folder. Creates
// nothing.
bool check_output_file(const std::string& path, std::string* error);
// Creates the folder `path` (and its parents) when missing and checks that it
// is a writable folder.
bool make_output_folder(const std::string& path, std::string* error);
// Opens `out` on `path` for writing from the start (binary when asked), with
// "cannot open PATH for writing: REASON" as the error.
bool open_output_stream(std::ofstream& out, const std::string& path, bool binary, std::string* error);

}  // namespace base
