// The panel as an animated GIF: the frames of a run, each shown for as long
// as it was on the glass in simulated time. Frames come in with the time they
// appeared; a frame is written once the next different one arrives, so its
// delay is known. Unchanged frames only lengthen the one on show, and a
// frame that lasts less than 20 ms of simulated time gives way to the next
// one (viewers show anything shorter than 20 ms for 100 ms, which would slow
// the animation down). The animation loops.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sim/core/sim_time.hpp"
#include "sim/render/glass.hpp"

namespace sim {

class GifWriter {
 public:
  GifWriter();
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // Creates the file; each panel pixel becomes a scale x scale block, drawn
  // as in the PNG. On failure returns false and sets `error`.
  bool open(const std::string& path, int scale, std::string* error);
  bool is_open() const;
  // The glass showed `frame` from simulated time `at` on (times never go back).
  bool add(const GlassFrame& frame, SimTime at, std::string* error);
  // Writes the last frame, shown until `end`, and closes the file.
  bool close(SimTime end, std::string* error);
  // Frames written so far.
  int frames_written() const { return written_; }

 private:
  bool write_pending(SimTime until, std::string* error);

  struct File;
  std::unique_ptr<File> file_;
  int scale_ = 1;
  std::optional<GlassFrame> pending_;
  SimTime pending_at_ = 0;
  int written_ = 0;
};

}  // namespace sim
