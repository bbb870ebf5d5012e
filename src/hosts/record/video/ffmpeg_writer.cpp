#include "hosts/record/video/ffmpeg_writer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "hosts/record/video/child_process.h"
#include "hosts/record/video/sampler.h"
#include "hosts/record/video/work_files.h"
#include "kit/path_text.h"

namespace kakka {

namespace {

// FFV1 and FLAC, each encoded by a run of ffmpeg into a work file while the show runs,
// joined at the end.
class LosslessVideoWriter final : public FfmpegVideoWriter {
 public:
  LosslessVideoWriter(std::string ffmpeg_path, VideoWriterSettings settings)
      : FfmpegVideoWriter(std::move(settings)), ffmpeg_path_(std::move(ffmpeg_path)) {}
  ~LosslessVideoWriter() override {
    picture_encoder_.reset();
    sound_encoder_.reset();
    remove_work_dir();
  }

  bool prepare(const std::string& output_file, std::string& error) {
    return claim_output(output_file, error);
  }

  bool write_frame(const DisplayMemory& memory, const Palette& palette) override;
  bool write_sound(const CardOutput& card, std::span<const std::uint8_t> bytes) override;
  bool finish(std::string& error) override;

 private:
  // The work directory and the picture's encoder, at the first frame.
  bool start_picture();
  std::filesystem::path picture_file() const { return work_dir_ / "picture.mkv"; }
  std::filesystem::path sound_file() const { return work_dir_ / "sound.mka"; }
  void remove_work_dir();
  // Runs one ffmpeg to its end under the watch; its exit code.
  int run_to_end(std::optional<ChildProcess>& child);

  std::string ffmpeg_path_;
  std::filesystem::path work_dir_;
  std::optional<ChildProcess> picture_encoder_;
  bool picture_failed_ = false;
  std::vector<std::uint8_t> rgb_;
  std::optional<ChildProcess> sound_encoder_;
  bool sound_failed_ = false;
};

bool LosslessVideoWriter::start_picture() {
  std::filesystem::path parent = path_from_utf8(working_output()).parent_path();
  if (parent.empty()) parent = ".";
  std::string reason;
  const std::optional<std::filesystem::path> made =
      make_unique_directory(parent, ".kakkademo-video-", reason);
  if (!made) {
    std::fprintf(stderr, "kakkademo: cannot make a work directory in \"%s\": %s\n",
                 utf8_text(parent).c_str(), reason.c_str());
    return false;
  }
  work_dir_ = *made;
  rgb_.resize(kRgbPictureBytes);
  picture_encoder_ = ChildProcess::start(
      ffmpeg_path_, ffv1_picture_arguments(utf8_text(picture_file()), settings_.frames_per_second),
      /*feed_stdin=*/true, /*feed_extra=*/false, ffmpeg_messages_fd());
  if (!picture_encoder_) {
    std::fprintf(stderr, "kakkademo: cannot start %s\n", ffmpeg_path_.c_str());
    return false;
  }
  return true;
}

bool LosslessVideoWriter::write_frame(const DisplayMemory& memory, const Palette& palette) {
  if (picture_failed_) return false;
  if (!picture_encoder_ && !start_picture()) {
    picture_failed_ = true;
    return false;
  }
  picture_to_rgb24(memory, palette, std::span<std::uint8_t, kRgbPictureBytes>(rgb_));
  if (!picture_encoder_->write_all(rgb_.data(), rgb_.size())) {
    picture_failed_ = true;
    return false;
  }
  ++frames_written_;
  return true;
}

bool LosslessVideoWriter::write_sound(const CardOutput& card, std::span<const std::uint8_t> bytes) {
  if (sound_failed_) return false;
  if (!sound_encoder_) {
    if (!picture_encoder_ && !picture_failed_ && !start_picture()) picture_failed_ = true;
    if (picture_failed_) {
      sound_failed_ = true;
      return false;
    }
    sound_encoder_ =
        ChildProcess::start(ffmpeg_path_, lossless_sound_arguments(card, utf8_text(sound_file())),
                            /*feed_stdin=*/true, /*feed_extra=*/false, ffmpeg_messages_fd());
    if (!sound_encoder_) {
      sound_failed_ = true;
      return false;
    }
  }
  if (bytes.empty()) return true;
  sound_failed_ = !sound_encoder_->write_all(bytes.data(), bytes.size());
  return !sound_failed_;
}

int LosslessVideoWriter::run_to_end(std::optional<ChildProcess>& child) {
  {
    // The joining run takes no input: it shows its progress by the file it writes.
    const ChildWatch watch({&*child}, settings_.give_up, kLongestFfmpegStall,
                           [this] { return file_size_or_zero(working_output()); });
    child->wait_until_ended();
  }
  const int code = child->finish();
  child.reset();
  return code;
}

bool LosslessVideoWriter::finish(std::string& error) {
  if (picture_failed_ || sound_failed_) {
    error = with_ffmpeg_message(std::string("ffmpeg stopped taking the ") +
                                (picture_failed_ ? "picture" : "sound"));
    return false;
  }
  if (!picture_encoder_ || !sound_encoder_) {
    error = "the show gave no picture or no sound to encode";
    return false;
  }
  // Both encoders see their end at once and finish side by side.
  sound_encoder_->close_input();
  picture_encoder_->close_input();
  int picture = 0;
  int sound = 0;
  {
    const ChildWatch watch({&*picture_encoder_, &*sound_encoder_}, settings_.give_up,
                           kLongestFfmpegStall);
    picture_encoder_->wait_until_ended();
    sound_encoder_->wait_until_ended();
  }
  picture = picture_encoder_->finish();
  picture_encoder_.reset();
  sound = sound_encoder_->finish();
  sound_encoder_.reset();
  if (picture != 0 || sound != 0 || sound_failed_) {
    error = with_ffmpeg_message("ffmpeg failed while encoding the " +
                                std::string(picture != 0 ? "picture" : "sound") + " (exit code " +
                                std::to_string(picture != 0 ? picture : sound) + ")");
    return false;
  }
  std::optional<ChildProcess> joiner = ChildProcess::start(
      ffmpeg_path_,
      lossless_join_arguments(utf8_text(picture_file()), utf8_text(sound_file()), working_output()),
      /*feed_stdin=*/false, /*feed_extra=*/false, ffmpeg_messages_fd());
  if (!joiner) {
    error = "cannot start " + ffmpeg_path_;
    return false;
  }
  const int joined = run_to_end(joiner);
  if (joined != 0) {
    error = with_ffmpeg_message("ffmpeg failed while joining picture and sound (exit code " +
                                std::to_string(joined) + ")");
    return false;
  }
  remove_work_dir();
  return commit_output(error);
}

void LosslessVideoWriter::remove_work_dir() {
  if (work_dir_.empty()) return;
  std::error_code ignored;
  try {
    std::filesystem::remove_all(work_dir_, ignored);
  } catch (const std::bad_alloc&) {
    // Called from the destructor too: nothing may leave it.
  }
  work_dir_.clear();
}

}  // namespace

FfmpegVideoWriter::FfmpegVideoWriter(VideoWriterSettings settings)
    : settings_(std::move(settings)) {}

FfmpegVideoWriter::~FfmpegVideoWriter() {
  if (!working_output_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(path_from_utf8(working_output_), ignored);
  }
  if (messages_ != nullptr) std::fclose(messages_);
}

bool FfmpegVideoWriter::claim_output(const std::string& output_file, std::string& error) {
  output_file_ = output_file;
  const std::string what = "cannot write the video \"" + output_file + "\": ";
  const std::string refusal = output_refusal(output_file);
  if (!refusal.empty()) {
    error = what + refusal;
    return false;
  }
  const std::filesystem::path output = path_from_utf8(output_file);
  std::filesystem::path parent = output.parent_path();
  if (parent.empty()) parent = ".";
  std::string reason;
  const std::optional<std::filesystem::path> claimed =
      make_unique_file(parent, ".kakkademo-video-", utf8_text(output.extension()), reason);
  if (!claimed) {
    error = what + reason;
    return false;
  }
  working_output_ = utf8_text(*claimed);
  return true;
}

bool FfmpegVideoWriter::commit_output(std::string& error) {
  std::string reason;
  if (!replace_file(working_output_, output_file_, reason)) {
    error = "cannot put the video in place as \"" + output_file_ + "\": " + reason;
    return false;
  }
  working_output_.clear();
  return true;
}

int FfmpegVideoWriter::ffmpeg_messages_fd() {
  if (settings_.verbose) return -1;
  if (messages_ == nullptr) messages_ = open_scratch_file();
  return messages_ != nullptr ? descriptor_of(messages_) : -1;
}

std::string FfmpegVideoWriter::ffmpeg_said() {
  if (messages_ == nullptr) return {};
  std::string all;
  char chunk[4096];
  std::size_t count = 0;
  std::rewind(messages_);
  while ((count = std::fread(chunk, 1, sizeof chunk, messages_)) > 0) all.append(chunk, count);
  while (!all.empty() && (all.back() == '\n' || all.back() == '\r' || all.back() == ' '))
    all.pop_back();
  const std::size_t line_start = all.find_last_of('\n');
  return line_start == std::string::npos ? all : all.substr(line_start + 1);
}

std::string FfmpegVideoWriter::with_ffmpeg_message(std::string reason) {
  const std::string said = ffmpeg_said();
  if (!said.empty()) reason += "; ffmpeg said: " + said;
  return reason;
}

std::unique_ptr<FfmpegVideoWriter> FfmpegVideoWriter::start(const std::string& ffmpeg_path,
                                                            VideoFormat format,
                                                            const std::string& output_file,
                                                            std::string& error,
                                                            VideoWriterSettings settings) {
  if (format == VideoFormat::h264_mp4) {
    return start_h264_mp4_writer(ffmpeg_path, output_file, error, std::move(settings));
  }
  auto writer = std::make_unique<LosslessVideoWriter>(ffmpeg_path, std::move(settings));
  if (!writer->prepare(output_file, error)) return nullptr;
  return writer;
}

}  // namespace kakka
