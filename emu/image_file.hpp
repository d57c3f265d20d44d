// Reading a firmware image from the user's disk. The file must be a regular
// file below a size limit, so that a device (/dev/zero), a FIFO or a folder
// named by mistake is refused at once instead of read until memory runs out
// or for ever. The messages name the file as every program of the project
// does: "cannot read PATH: REASON", the path escaped and cut to a readable
// length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

// Image files larger than this are refused: an image with its symbols and
// debug sections stays well below it.
inline constexpr std::uintmax_t kMaxImageFileBytes = 64u << 20;

// The whole content of the regular file `path`, at most kMaxImageFileBytes;
// nothing, with the reason in `error` (when not null), otherwise.
std::optional<std::vector<std::uint8_t>> read_image_file(const std::string& path, std::string* error);

// `path` as a message shows it: printable ASCII as it is, a backslash,
// control and non-ASCII bytes as C escapes, cut after 160 characters with
// "..." and the number of bytes left out.
std::string shown_path(std::string_view path);

}  // namespace emu
