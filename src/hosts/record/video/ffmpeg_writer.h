// A video file written with the ffmpeg program while the show runs.
// - .mkv (lossless): the sound is piped to one run of ffmpeg and the picture to another,
//   each into a work file; once the show has ended, a last run copies both streams into
//   the finished file.
// - .mp4: the picture is encoded as H.264 inside this program and piped, with the raw
//   sound, to one run of ffmpeg that encodes the sound and writes the finished file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "kit/card_format.h"
#include "machine/display.h"
#include "hosts/record/video/encoding.h"

namespace kakka {

class FfmpegVideoWriter {
 public:
  FfmpegVideoWriter() = default;
  FfmpegVideoWriter(const FfmpegVideoWriter&) = delete;
  FfmpegVideoWriter& operator=(const FfmpegVideoWriter&) = delete;
  // Stops the encoders if they still run and removes the work files.
  virtual ~FfmpegVideoWriter() = default;

  // Starts encoding a video of `frames_per_second` into `output_file` with the ffmpeg at
  // `ffmpeg_path`. Work files go
  // into a hidden directory beside the output (same disk, and the FFV1 picture can be
  // large). On failure: empty, and `error` says why.
  static std::unique_ptr<FfmpegVideoWriter> start(const std::string& ffmpeg_path,
                                                  VideoFormat format,
                                                  const std::string& output_file,
                                                  int frames_per_second, std::string& error);

  // The next frame: the screen as it stands at a sampling instant. False once its encoder has
  // stopped taking frames.
  virtual bool write_frame(const DisplayMemory& memory, const Palette& palette) = 0;
  std::int64_t frames_written() const { return frames_written_; }

  // The next bytes of the card's sound, in its format (the same on every call); the sound
  // encoder starts with the first. False once it has stopped taking them.
  virtual bool write_sound(const CardOutput& card, std::span<const std::uint8_t> bytes) = 0;

  // Ends the encoders and finishes the output file. `error` says why not.
  virtual bool finish(std::string& error) = 0;

 protected:
  std::int64_t frames_written_ = 0;
};

// The .mp4 writer (its own file).
std::unique_ptr<FfmpegVideoWriter> start_h264_mp4_writer(const std::string& ffmpeg_path,
                                                         const std::string& output_file,
                                                         int frames_per_second,
                                                         std::string& error);

}  // namespace kakka
