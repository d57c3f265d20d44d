// GIF output through giflib 5: a global 256-colour map (the gap colour and
// 255 light levels of the glass), the NETSCAPE2.0 extension for looping, and
// per frame a graphic control extension with the delay in hundredths of a
// second. giflib hands its bytes to a function of ours, which writes them to
// the file (sim/render/output_file.hpp).
#include "sim/render/gif.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sim/render/output_file.hpp"

namespace sim {
namespace {

constexpr int kColours = 256;
constexpr int kGapIndex = 0;
// Shorter delays are stretched to 100 ms by common viewers.
constexpr SimTime kShortestFrame = 20 * kPicosPerMilli;
constexpr SimTime kCentisecond = 10 * kPicosPerMilli;

GifByteType colour_index(std::uint8_t level) { return static_cast<GifByteType>(1 + level * 254 / 255); }

std::string gif_error(const std::string& what, int code) {
  const char* text = GifErrorString(code);
  return what + ": " + (text != nullptr ? text : "unknown giflib error");
}

// giflib's output: the bytes go to the file, and a short count tells it the
// write failed.
int write_bytes(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<OutputFile*>(gif->UserData);
  return count >= 0 && out->write(bytes, static_cast<std::size_t>(count)) ? count : 0;
}

}  // namespace

struct GifWriter::File {
  GifFileType* gif = nullptr;
  std::string path;
  OutputFile out;
};

GifWriter::GifWriter() = default;

GifWriter::~GifWriter() {
  if (file_ && file_->gif != nullptr) {
    int code = 0;
    EGifCloseFile(file_->gif, &code);
  }
}

bool GifWriter::is_open() const { return file_ && file_->gif != nullptr; }

bool GifWriter::open(const std::string& path, int scale, std::string* error) {
  if (scale < 1 || scale > kMaxScale) {
    *error = "GIF scale " + std::to_string(scale) + " is outside 1.." + std::to_string(kMaxScale);
    return false;
  }
  // Opened here rather than by giflib, which would make the file private
  // (mode 0600) and drop the system's reason for a failure.
  auto file = std::make_unique<File>();
  if (!file->out.open(path, error)) return false;
  int code = 0;
  GifFileType* gif = EGifOpen(&file->out, &write_bytes, &code);
  if (gif == nullptr) {
    *error = gif_error("cannot write GIF " + path, code);
    return false;
  }
  file_ = std::move(file);
  file_->gif = gif;
  file_->path = path;
  scale_ = scale;
  pending_.reset();
  written_ = 0;

  ColorMapObject* map = GifMakeMapObject(kColours, nullptr);
  if (map == nullptr) {
    *error = "cannot write GIF " + path + ": out of memory";
    return false;
  }
  const Rgb gap = gap_colour();
  map->Colors[kGapIndex] = GifColorType{gap.r, gap.g, gap.b};
  for (int i = 1; i < kColours; ++i) {
    const Rgb c = glass_colour(static_cast<std::uint8_t>((i - 1) * 255 / 254));
    map->Colors[i] = GifColorType{c.r, c.g, c.b};
  }
  EGifSetGifVersion(gif, true);
  const int width = GlassFrame::kWidth * scale;
  const int height = GlassFrame::kHeight * scale;
  const bool described = EGifPutScreenDesc(gif, width, height, 8, colour_index(0), map) == GIF_OK;
  GifFreeMapObject(map);
  // Loop for ever: NETSCAPE2.0, sub-block 1, loop count 0.
  static const GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoop[] = {1, 0, 0};
  const bool looped = described && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                      EGifPutExtensionBlock(gif, sizeof kNetscape, kNetscape) == GIF_OK &&
                      EGifPutExtensionBlock(gif, sizeof kLoop, kLoop) == GIF_OK &&
                      EGifPutExtensionTrailer(gif) == GIF_OK;
  if (!looped) {
    *error = gif_error("cannot write GIF " + path, gif->Error);
    return false;
  }
  return true;
}

bool GifWriter::add(const GlassFrame& frame, SimTime at, std::string* error) {
  if (!is_open()) return false;
  if (pending_ && *pending_ == frame) return true;  // still the same picture
  if (pending_ && at - pending_at_ >= kShortestFrame) {
    if (!write_pending(at, error)) return false;
    pending_at_ = at;
  } else if (!pending_) {
    pending_at_ = at;
  }
  // A frame too short to show is replaced by this one, from the same time on.
  pending_ = frame;
  return true;
}

bool GifWriter::write_pending(SimTime until, std::string* error) {
  GifFileType* gif = file_->gif;
  // Delays from rounded times, so that rounding errors do not add up over a long run.
  const auto centiseconds = [](SimTime t) { return (t + kCentisecond / 2) / kCentisecond; };
  const SimTime delay = std::clamp<SimTime>(centiseconds(until) - centiseconds(pending_at_), 2, 65535);
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = static_cast<int>(delay);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&control, extension);

  const int width = GlassFrame::kWidth * scale_;
  const int height = GlassFrame::kHeight * scale_;
  bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> line(static_cast<std::size_t>(width));
  const bool gaps = scale_ >= kGapFromScale;
  for (int py = 0; ok && py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      const bool in_gap = gaps && (px % scale_ == scale_ - 1 || py % scale_ == scale_ - 1);
      line[static_cast<std::size_t>(px)] =
          in_gap ? static_cast<GifPixelType>(kGapIndex) : colour_index(pending_->at(px / scale_, py / scale_));
    }
    ok = EGifPutLine(gif, line.data(), width) == GIF_OK;
  }
  if (!ok) {
    *error = gif_error("cannot write GIF " + file_->path, gif->Error);
    return false;
  }
  ++written_;
  return true;
}

bool GifWriter::close(SimTime end, std::string* error) {
  if (!is_open()) return false;
  bool ok = true;
  if (pending_) ok = write_pending(std::max(end, pending_at_), error);
  pending_.reset();
  int code = 0;
  bool closed = EGifCloseFile(file_->gif, &code) == GIF_OK;
  file_->gif = nullptr;
  if (!file_->out.close() && closed) {
    closed = false;
    code = E_GIF_ERR_CLOSE_FAILED;
  }
  if (ok && !closed) {
    *error = gif_error("cannot write GIF " + file_->path, code);
    ok = false;
  }
  return ok;
}

}  // namespace sim
