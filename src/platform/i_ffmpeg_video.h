// A video file written by the ffmpeg program: while the show runs, its frames are piped
// to one run that encodes the picture and its sound to another, each into a work file;
// once the show has ended, a third run copies both streams into the finished file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/card_format.h"
#include "platform/i_ffmpeg_process.h"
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

  // One raw frame, as picture_encode_arguments describes it for the format. False once
  // ffmpeg has stopped taking frames.
  bool write_frame(std::span<const std::uint8_t> frame);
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
  std::optional<ChildProcess> picture_encoder_;
  std::optional<ChildProcess> sound_encoder_;
  bool sound_failed_ = false;
  std::int64_t frames_written_ = 0;
};

}  // namespace kakka
