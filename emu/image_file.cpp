// Image files read with POSIX calls: opened without blocking, so that a FIFO
// with no writer returns at once, and checked on what was opened rather than
// on the name.

#include "emu/image_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace emu {
namespace {

// Paths are shown longer than other text: the folder often tells them apart.
constexpr std::size_t kShownPathLength = 160;

// What a file that is not a regular one is, for the message.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::optional<std::vector<std::uint8_t>> fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return std::nullopt;
}

}  // namespace

std::string shown_path(std::string_view path) {
  std::string out;
  const std::size_t used = path.size() > kShownPathLength ? kShownPathLength : path.size();
  for (std::size_t i = 0; i < used; ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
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
  if (used < path.size()) out += "... (" + std::to_string(path.size() - used) + " more bytes)";
  return out;
}

std::optional<std::vector<std::uint8_t>> read_image_file(const std::string& path, std::string* error) {
  const std::string cannot = "cannot read " + shown_path(path) + ": ";
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(error, cannot + std::strerror(errno));
  std::optional<std::vector<std::uint8_t>> content;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    fail(error, cannot + std::strerror(errno));
  } else if (!S_ISREG(status.st_mode)) {
    fail(error, cannot + "it is " + kind_of(status.st_mode) + ", not a regular file");
  } else if (static_cast<std::uintmax_t>(status.st_size) > kMaxImageFileBytes) {
    fail(error, cannot + "it is " + std::to_string(status.st_size) + " bytes, more than the " +
                    std::to_string(kMaxImageFileBytes) + " this program reads");
  } else {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        fail(error, cannot + std::strerror(errno));
        break;
      }
      if (n == 0) {
        content = std::move(bytes);
        break;
      }
      // The file may have grown since fstat.
      if (bytes.size() + static_cast<std::size_t>(n) > kMaxImageFileBytes) {
        fail(error, cannot + "it is more than the " + std::to_string(kMaxImageFileBytes) + " bytes this program reads");
        break;
      }
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
  }
  ::close(fd);
  return content;
}

}  // namespace emu
