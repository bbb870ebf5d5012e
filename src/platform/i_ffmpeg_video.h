// A video file written with the ffmpeg program: while the show runs, its sound is piped to
// one run and its picture encoded into a work file (H.264 inside this program, FFV1 by a
// second run of ffmpeg fed through a pipe); once the show has ended, a last run copies
// both streams into the finished file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/card_format.h"
#include "platform/display.h"
#include "platform/i_ffmpeg_process.h"
#include "platform/i_h264_encoder.h"
#include "platform/video_encoding.h"
#include "platform/video_sampler.h"

namespace kakka {

class FfmpegVideoWriter {
 public:
  FfmpegVideoWriter(const FfmpegVideoWriter&) = delete;
  FfmpegVideoWriter& operator=(const FfmpegVideoWriter&) = delete;
  // Stops the encoders if they still run and removes the work files.
  ~FfmpegVideoWriter();

  // Starts encoding into `output_file` with the ffmpeg at `ffmpeg_path`. The work files go
  // into a hidden directory beside the output (same disk, and the FFV1 picture can be
  // large). On failure: empty, and `error` says why.
  static std::unique_ptr<FfmpegVideoWriter> start(const std::string& ffmpeg_path,
                                                  VideoFormat format,
                                                  const std::string& output_file,
                                                  std::string& error);

  // The next frame: the screen as it stands at a refresh. False once its encoder has
  // stopped taking frames.
  bool write_frame(const DisplayMemory& memory, const Palette& palette);
  std::int64_t frames_written() const { return frames_written_; }

  // The next bytes of the card's sound, in its format (the same on every call); the sound
  // encoder starts with the first. False once it has stopped taking them.
  bool write_sound(const CardOutput& card, std::span<const std::uint8_t> bytes);

  // Ends both encoders and joins their streams into the output file. `error` says why not.
  bool finish(std::string& error);

 private:
  FfmpegVideoWriter() = default;
  std::filesystem::path picture_file() const;
  std::filesystem::path sound_file() const;
  void remove_work_dir();

  std::string ffmpeg_path_;
  VideoFormat format_ = VideoFormat::h264_mp4;
  std::string output_file_;
  std::filesystem::path work_dir_;
  std::optional<ChildProcess> picture_encoder_;  // FFV1
  std::unique_ptr<H264Encoder> h264_encoder_;
  std::vector<std::uint8_t> rgb_;
  std::optional<ChildProcess> sound_encoder_;
  bool sound_failed_ = false;
  std::int64_t frames_written_ = 0;
};

}  // namespace kakka
