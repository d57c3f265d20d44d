// Files through the C library's streams: fopen creates the file with the
// permissions the user's umask leaves, and errno gives the system's reason.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/render/output_file.hpp"

namespace sim {

struct OutputFile::Handle {
  std::FILE* file = nullptr;
};

OutputFile::~OutputFile() { close(); }

bool OutputFile::open(const std::string& path, std::string* error) {
  close();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    if (error != nullptr) *error = "cannot open " + path + " for writing: " + std::strerror(errno);
    return false;
  }
  handle_ = new Handle{file};
  path_ = path;
  return true;
}

bool OutputFile::write(const void* data, std::size_t bytes) {
  return handle_ != nullptr && std::fwrite(data, 1, bytes, handle_->file) == bytes;
}

bool OutputFile::close() {
  if (handle_ == nullptr) return false;
  const bool closed = std::fclose(handle_->file) == 0;
  delete handle_;
  handle_ = nullptr;
  return closed;
}

void OutputFile::discard() {
  close();
  if (!path_.empty()) std::remove(path_.c_str());
  path_.clear();
}

}  // namespace sim
