// A file the renderers write (PNG, GIF): the one place that knows how the
// platform creates files. The build picks the implementation:
// output_file_stdio.cpp, the C library's streams, everywhere there are
// files. A file is created (or emptied) when opened, readable by others as
// the user's files are.
#pragma once

#include <cstddef>
#include <string>

namespace sim {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // closes a file still open, keeping what was written
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates `path`; false with "cannot open PATH for writing: REASON".
  bool open(const std::string& path, std::string* error);
  bool is_open() const { return handle_ != nullptr; }
  // Appends `bytes`; false when they could not be written.
  bool write(const void* data, std::size_t bytes);
  // Closes the file; false when what was written did not reach it.
  bool close();
  // Deletes the file, closing it first if it is open: what was written is
  // not to be kept.
  void discard();

 private:
  struct Handle;
  Handle* handle_ = nullptr;
  std::string path_;
};

}  // namespace sim
