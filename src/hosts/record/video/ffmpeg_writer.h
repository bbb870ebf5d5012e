// A video file written with the ffmpeg program while the show runs. The picture is encoded
// as it comes into a work file: the lossless one (.mkv) by a run of ffmpeg fed through a
// pipe, the H.264 one (.mp4) inside this program. The sound goes raw into a work file of
// its own. Once the show has ended, a last run of ffmpeg encodes the sound and joins both
// into the finished file. So no ffmpeg runs beside the H.264 encoder, and the sound waits
// in a file, not in memory.
// Either way the video is written under a hidden name beside the output and renamed over
// it only once complete: a file that was there stays until a whole video replaces it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kit/card_format.h"
#include "machine/display.h"
#include "hosts/record/video/encoding.h"
#include "hosts/record/video/work_files.h"

namespace kakka {

// How long a pipe to ffmpeg may take nothing before ffmpeg is taken for hung.
inline constexpr std::chrono::minutes kLongestFfmpegStall{2};

struct VideoWriterSettings {
  int frames_per_second = kVideoFramesPerSecond;
  // ffmpeg's own messages go to standard error; otherwise they are kept and the last one
  // is told when ffmpeg fails (default: kept).
  bool verbose = false;
  // The .mp4's pictures with the look of a VGA monitor (the .mkv's keep their pixels).
  bool crt = false;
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
  // output (same disk). On failure: empty, and `error` says why.
  static std::unique_ptr<FfmpegVideoWriter> start(const std::string& ffmpeg_path,
                                                  VideoFormat format,
                                                  const std::string& output_file,
                                                  std::string& error,
                                                  VideoWriterSettings settings = {});

  // The next frame: the screen as it stands at a sampling instant. False once its encoder has
  // stopped taking frames.
  virtual bool write_frame(const DisplayMemory& memory, const Palette& palette) = 0;
  std::int64_t frames_written() const { return frames_written_; }

  // The next bytes of the card's sound, in its format (the same on every call), into the
  // sound's work file. False once it cannot be written.
  bool write_sound(const CardOutput& card, std::span<const std::uint8_t> bytes);

  // Ends the picture's encoding, joins picture and sound into the finished file. `error`
  // says why not.
  bool finish(std::string& error);

  // Before finish: the chapters the finished video carries (none by default).
  void set_chapters(std::vector<VideoChapter> chapters) { chapters_ = std::move(chapters); }

  // Before finish: the finished video goes to this file (beside the one it was started
  // for, on the same disk) instead.
  void finish_as(const std::string& file) { output_file_ = file; }

 protected:
  FfmpegVideoWriter(std::string ffmpeg_path, VideoWriterSettings settings);
  // Makes the hidden file beside the output that the video is written to; false with the
  // reason when it cannot be.
  bool claim_output(const std::string& output_file, std::string& error);
  // The hidden directory of the work files, made at the first frame or sound; false when
  // it cannot be (the reason is kept for finish).
  bool make_work_dir();
  const std::filesystem::path& work_dir() const { return work_dir_; }
  // The descriptor that ffmpeg's standard error goes to (-1: this program's own).
  int ffmpeg_messages_fd();
  // A reason, with what ffmpeg said about it if anything.
  std::string with_ffmpeg_message(std::string reason);
  // Keeps the first reason why the video cannot be made, for finish to tell.
  void note_failure(std::string reason);

  // Ends the picture's encoding with its work file whole; false with the reason.
  virtual bool finish_picture(std::string& error) = 0;
  // The last run: the picture's work file and the raw sound (`sound` its format, in
  // `sound_file`) joined into `output`, with the chapters of `chapters_file` (none when
  // empty).
  virtual std::vector<std::string> join_arguments(const CardOutput& sound,
                                                  const std::string& sound_file,
                                                  const std::string& output,
                                                  const std::string& chapters_file) const = 0;

  const std::string ffmpeg_path_;
  VideoWriterSettings settings_;
  std::int64_t frames_written_ = 0;

 private:
  // ffmpeg's last message, when it kept them; empty otherwise.
  std::string ffmpeg_said();
  // Puts the finished video in place of the output; false with the reason.
  bool commit_output(std::string& error);
  void remove_work_dir();

  std::string output_file_;
  std::string working_output_;  // removed by the destructor unless committed
  std::FILE* messages_ = nullptr;
  std::filesystem::path work_dir_;
  bool work_dir_failed_ = false;
  std::string failure_;  // the first reason why the video cannot be made
  std::optional<CardOutput> sound_format_;  // from the first sound on
  std::vector<VideoChapter> chapters_;
  WorkFile sound_;
};

// The .mp4 writer (its own file).
std::unique_ptr<FfmpegVideoWriter> start_h264_mp4_writer(const std::string& ffmpeg_path,
                                                         const std::string& output_file,
                                                         std::string& error,
                                                         VideoWriterSettings settings);

}  // namespace kakka
