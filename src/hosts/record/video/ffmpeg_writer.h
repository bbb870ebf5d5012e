// A video file written with the ffmpeg program while the show runs.
// - .mkv (lossless): the sound is piped to one run of ffmpeg and the picture to another,
//   each into a work file; once the show has ended, a last run copies both streams into
//   the finished file.
// - .mp4: the picture is encoded as H.264 inside this program and piped, with the raw
//   sound, to one run of ffmpeg that encodes the sound and writes the finished file.
// Either way the video is written under a hidden name beside the output and renamed over
// it only once complete: a file that was there stays until a whole video replaces it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "kit/card_format.h"
#include "machine/display.h"
#include "hosts/record/video/encoding.h"

namespace kakka {

// How long a pipe to ffmpeg may take nothing before ffmpeg is taken for hung.
inline constexpr std::chrono::minutes kLongestFfmpegStall{2};

struct VideoWriterSettings {
  int frames_per_second = kVideoFramesPerSecond;
  // ffmpeg's own messages go to standard error; otherwise they are kept and the last one
  // is told when ffmpeg fails (default: kept).
  bool verbose = false;
  // Asked a few times a second while ffmpeg runs: true ends it at once (a second Ctrl+C),
  // as does a pipe that takes nothing for two minutes. Never when empty.
  std::function<bool()> give_up;
};

class FfmpegVideoWriter {
 public:
  FfmpegVideoWriter(const FfmpegVideoWriter&) = delete;
  FfmpegVideoWriter& operator=(const FfmpegVideoWriter&) = delete;
  // Stops the encoders if they still run and removes the work files; an unfinished video
  // leaves the output as it was.
  virtual ~FfmpegVideoWriter();

  // Prepares a video into `output_file` with the ffmpeg at `ffmpeg_path`: claims the
  // hidden name beside it, so that an output that cannot be written is told now. The
  // encoders start with the first frame. Work files go into a hidden directory beside the
  // output (same disk, and the FFV1 picture can be large). On failure: empty, and `error`
  // says why.
  static std::unique_ptr<FfmpegVideoWriter> start(const std::string& ffmpeg_path,
                                                  VideoFormat format,
                                                  const std::string& output_file,
                                                  std::string& error,
                                                  VideoWriterSettings settings = {});

  // The next frame: the screen as it stands at a sampling instant. False once its encoder has
  // stopped taking frames.
  virtual bool write_frame(const DisplayMemory& memory, const Palette& palette) = 0;
  std::int64_t frames_written() const { return frames_written_; }

  // The next bytes of the card's sound, in its format (the same on every call); the sound
  // encoder starts with the first. False once it has stopped taking them.
  virtual bool write_sound(const CardOutput& card, std::span<const std::uint8_t> bytes) = 0;

  // Ends the encoders and finishes the output file. `error` says why not.
  virtual bool finish(std::string& error) = 0;

  // Before finish: the finished video goes to this file (beside the one it was started
  // for, on the same disk) instead.
  void finish_as(const std::string& file) { output_file_ = file; }

 protected:
  explicit FfmpegVideoWriter(VideoWriterSettings settings);
  // Makes the hidden file beside the output that the video is written to; false with the
  // reason when it cannot be.
  bool claim_output(const std::string& output_file, std::string& error);
  // Where ffmpeg writes: the hidden file.
  const std::string& working_output() const { return working_output_; }
  // Puts the finished video in place of the output; false with the reason.
  bool commit_output(std::string& error);
  // The descriptor that ffmpeg's standard error goes to (-1: this program's own).
  int ffmpeg_messages_fd();
  // ffmpeg's last message, when it kept them; empty otherwise.
  std::string ffmpeg_said();
  // A reason, with what ffmpeg said about it if anything.
  std::string with_ffmpeg_message(std::string reason);

  VideoWriterSettings settings_;
  std::int64_t frames_written_ = 0;

 private:
  std::string output_file_;
  std::string working_output_;  // removed by the destructor unless committed
  std::FILE* messages_ = nullptr;
};

// The .mp4 writer (its own file).
std::unique_ptr<FfmpegVideoWriter> start_h264_mp4_writer(const std::string& ffmpeg_path,
                                                         const std::string& output_file,
                                                         std::string& error,
                                                         VideoWriterSettings settings);

}  // namespace kakka
