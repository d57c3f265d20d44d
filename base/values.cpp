// The parsers and file checks every program of the project shares.

#include "base/values.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace base {
namespace {

// Paths are shown longer than other text: the folder often tells them apart.
constexpr std::size_t kShownPathLength = 160;

std::string shown_path(const std::string& path) { return shown(path, kShownPathLength); }

bool fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// What a file that is not a regular one is, for the message.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The checks of an input file on what stat or fstat says of it.
bool check_input_status(const std::string& path, const struct stat& status, std::uintmax_t limit, std::string* error) {
  if (!S_ISREG(status.st_mode)) {
    return fail(error,
                "cannot read " + shown_path(path) + ": it is " + kind_of(status.st_mode) + ", not a regular file");
  }
  if (static_cast<std::uintmax_t>(status.st_size) > limit) {
    return fail(error, "cannot read " + shown_path(path) + ": it is " + std::to_string(status.st_size) +
                           " bytes, more than the " + std::to_string(limit) + " this program reads");
  }
  return true;
}

}  // namespace

std::string shown(std::string_view text, std::size_t limit) {
  std::string out;
  const std::size_t used = text.size() > limit ? limit : text.size();
  for (std::size_t i = 0; i < used; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (used < text.size()) out += "... (" + std::to_string(text.size() - used) + " more bytes)";
  return out;
}

std::string quoted(std::string_view text, std::size_t limit) { return "'" + shown(text, limit) + "'"; }

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t min, std::uint64_t max,
                                            std::string* error) {
  const std::string expected =
      "(expected a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ")";
  const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  if (!digits_only) {
    fail(error, (text.empty() ? std::string("an empty value") : quoted(text)) + " is not a number " + expected);
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status == std::errc::result_out_of_range || value < min || value > max) {
    fail(error, quoted(text) + " is out of range " + expected);
    return std::nullopt;
  }
  return value;
}

std::from_chars_result decimal_from_chars(const char* first, const char* last, double& value) {
#if defined(__cpp_lib_to_chars)
  return std::from_chars(first, last, value, std::chars_format::general);
#else
  // The same grammar by hand: -? digits [. digits] [(e|E) [+-] digits],
  // at least one digit before the exponent; then strtod on that prefix
  // alone (the C locale's decimal point).
  const char* p = first;
  if (p != last && *p == '-') ++p;
  const auto digits = [&] {
    const char* start = p;
    while (p != last && *p >= '0' && *p <= '9') ++p;
    return p - start;
  };
  auto mantissa = digits();
  if (p != last && *p == '.') {
    ++p;
    mantissa += digits();
  }
  if (mantissa == 0) return {first, std::errc::invalid_argument};
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* before_exponent = p;
    ++p;
    if (p != last && (*p == '+' || *p == '-')) ++p;
    if (digits() == 0) p = before_exponent;  // no exponent after all
  }
  const std::string number(first, p);
  errno = 0;
  const double parsed = std::strtod(number.c_str(), nullptr);
  if (errno == ERANGE && (parsed > 1.0 || parsed < -1.0)) return {p, std::errc::result_out_of_range};
  value = parsed;
  return {p, std::errc{}};
#endif
}

std::optional<double> parse_finite(std::string_view text, double min, double max, std::string* error) {
  const std::string expected = "(expected a number from " + number_text(min) + " to " + number_text(max) + ")";
  std::string_view digits = text;
  // from_chars takes no '+'; a user may write one.
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-' && digits[1] != '+') digits.remove_prefix(1);
  double value = 0;
  const auto [end, status] = decimal_from_chars(digits.data(), digits.data() + digits.size(), value);
  const bool whole = status != std::errc::invalid_argument && end == digits.data() + digits.size() && !digits.empty();
  if (!whole) {
    fail(error, (text.empty() ? std::string("an empty value") : quoted(text)) + " is not a number " + expected);
    return std::nullopt;
  }
  if (status == std::errc::result_out_of_range) {
    fail(error, quoted(text) + " is out of range " + expected);
    return std::nullopt;
  }
  if (!std::isfinite(value)) {
    fail(error, quoted(text) + " is not a finite number " + expected);
    return std::nullopt;
  }
  if (!(value >= min && value <= max)) {
    fail(error, quoted(text) + " is out of range " + expected);
    return std::nullopt;
  }
  return value;
}

std::string system_reason(int error_number) { return std::strerror(error_number); }

bool check_input_file(const std::string& path, std::uintmax_t limit, std::string* error) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return fail(error, "cannot read " + shown_path(path) + ": " + system_reason(errno));
  if (!check_input_status(path, status, limit, error)) return false;
  if (::access(path.c_str(), R_OK) != 0)
    return fail(error, "cannot read " + shown_path(path) + ": " + system_reason(errno));
  return true;
}

std::optional<std::string> read_input_file(const std::string& path, std::uintmax_t limit, std::string* error) {
  // Non-blocking, so that opening a FIFO with no writer returns at once; the
  // type is then checked on what was opened, not on the name.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    fail(error, "cannot read " + shown_path(path) + ": " + system_reason(errno));
    return std::nullopt;
  }
  std::optional<std::string> content;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    fail(error, "cannot read " + shown_path(path) + ": " + system_reason(errno));
  } else if (check_input_status(path, status, limit, error)) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        fail(error, "cannot read " + shown_path(path) + ": " + system_reason(errno));
        break;
      }
      if (n == 0) {
        content = std::move(bytes);
        break;
      }
      // The file may have grown since fstat.
      if (bytes.size() + static_cast<std::size_t>(n) > limit) {
        fail(error, "cannot read " + shown_path(path) + ": it is more than the " + std::to_string(limit) +
                        " bytes this program reads");
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return content;
}

bool check_output_file(const std::string& path, std::string* error) {
  if (path.empty()) return fail(error, "an empty output path");
  const std::string cannot = "cannot write " + shown_path(path) + ": ";
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return fail(error, cannot + "it is a folder");
    if (::access(path.c_str(), W_OK) != 0) return fail(error, cannot + system_reason(errno));
    return true;
  }
  if (errno != ENOENT) return fail(error, cannot + system_reason(errno));
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  if (::stat(folder.c_str(), &status) != 0) {
    return fail(error, cannot + "the folder " + shown_path(folder.string()) + ": " + system_reason(errno));
  }
  if (!S_ISDIR(status.st_mode)) return fail(error, cannot + shown_path(folder.string()) + " is not a folder");
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return fail(error, cannot + "the folder " + shown_path(folder.string()) + ": " + system_reason(errno));
  }
  return true;
}

bool make_output_folder(const std::string& path, std::string* error) {
  if (path.empty()) return fail(error, "an empty output folder");
  const std::string cannot = "cannot use " + shown_path(path) + " as the output folder: ";
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) return fail(error, cannot + "it is not a folder");
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fail(error, cannot + ec.message());
  if (::stat(path.c_str(), &status) != 0) return fail(error, cannot + system_reason(errno));
  if (!S_ISDIR(status.st_mode)) return fail(error, cannot + "it is not a folder");
  if (::access(path.c_str(), W_OK | X_OK) != 0) return fail(error, cannot + system_reason(errno));
  return true;
}

bool open_output_stream(std::ofstream& out, const std::string& path, bool binary, std::string* error) {
  errno = 0;
  out.open(path, binary ? std::ios::binary | std::ios::trunc : std::ios::trunc);
  if (out) return true;
  const int reason = errno;
  return fail(error,
              "cannot open " + shown_path(path) + " for writing" + (reason != 0 ? ": " + system_reason(reason) : ""));
}

}  // namespace base
