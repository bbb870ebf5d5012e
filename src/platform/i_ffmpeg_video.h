// A video file written by the ffmpeg program: the frames are piped to a first run that
// encodes the picture into a work file; once the show has ended and its sound is known,
// a second run copies the picture and adds the sound into the finished file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/i_ffmpeg_process.h"
#include "platform/video_encoding.h"
#include "platform/video_sampler.h"

namespace kakka {

class FfmpegVideoWriter {
 public:
  FfmpegVideoWriter(const FfmpegVideoWriter&) = delete;
  FfmpegVideoWriter& operator=(const FfmpegVideoWriter&) = delete;
  // Stops ffmpeg if it still runs and removes the work files.
  ~FfmpegVideoWriter();

  // Starts encoding into `output_file` with the ffmpeg at `ffmpeg_path`. The work files go
  // into a hidden directory beside the output (same disk, and the FFV1 picture can be
  // large). On failure: empty, and `error` says why.
  static std::unique_ptr<FfmpegVideoWriter> start(const std::string& ffmpeg_path,
                                                  VideoFormat format,
                                                  const std::string& output_file,
                                                  std::string& error);

  // False once ffmpeg has stopped taking frames.
  bool write_frame(std::span<const std::uint8_t, kRgbPictureBytes> rgb);
  std::int64_t frames_written() const { return frames_written_; }

  // Where the sound of the show is to be written (a WAV file) before `finish`.
  std::filesystem::path sound_file() const { return work_dir_ / "sound.wav"; }

  // Ends the picture, adds the sound from `sound_file()` and writes the output file.
  bool finish(std::string& error);

 private:
  FfmpegVideoWriter() = default;
  void remove_work_dir();

  std::string ffmpeg_path_;
  VideoFormat format_ = VideoFormat::h264_mp4;
  std::string output_file_;
  std::filesystem::path work_dir_;
  std::optional<ChildProcess> encoder_;
  std::int64_t frames_written_ = 0;
};

}  // namespace kakka
