#include "hosts/record/video/ffmpeg_writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "hosts/record/video/child_process.h"
#include "hosts/record/video/sampler.h"

namespace kakka {

namespace {

// FFV1 and FLAC, each encoded by a run of ffmpeg into a work file while the show runs,
// joined at the end.
class LosslessVideoWriter final : public FfmpegVideoWriter {
 public:
  ~LosslessVideoWriter() override {
    picture_encoder_.reset();
    sound_encoder_.reset();
    remove_work_dir();
  }

  static std::unique_ptr<FfmpegVideoWriter> start(const std::string& ffmpeg_path,
                                                  const std::string& output_file,
                                                  int frames_per_second, std::string& error);

  bool write_frame(const DisplayMemory& memory, const Palette& palette) override;
  bool write_sound(const CardOutput& card, std::span<const std::uint8_t> bytes) override;
  bool finish(std::string& error) override;

 private:
  std::filesystem::path picture_file() const { return work_dir_ / "picture.mkv"; }
  std::filesystem::path sound_file() const { return work_dir_ / "sound.mka"; }
  void remove_work_dir();

  std::string ffmpeg_path_;
  std::string output_file_;
  std::filesystem::path work_dir_;
  std::optional<ChildProcess> picture_encoder_;
  std::vector<std::uint8_t> rgb_;
  std::optional<ChildProcess> sound_encoder_;
  bool sound_failed_ = false;
};

std::unique_ptr<FfmpegVideoWriter> LosslessVideoWriter::start(const std::string& ffmpeg_path,
                                                              const std::string& output_file,
                                                              int frames_per_second,
                                                              std::string& error) {
  std::unique_ptr<LosslessVideoWriter> writer(new LosslessVideoWriter());
  writer->ffmpeg_path_ = ffmpeg_path;
  writer->output_file_ = output_file;

  std::filesystem::path parent = std::filesystem::path(output_file).parent_path();
  if (parent.empty()) parent = ".";
  const std::string pattern = (parent / ".kakkademo-video-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    error = "cannot make a work directory beside \"" + output_file + "\": " + std::strerror(errno);
    return nullptr;
  }
  writer->work_dir_ = buffer.data();

  writer->rgb_.resize(kRgbPictureBytes);
  writer->picture_encoder_ = ChildProcess::start(
      ffmpeg_path, ffv1_picture_arguments(writer->picture_file().string(), frames_per_second),
      /*feed_stdin=*/true);
  if (!writer->picture_encoder_) {
    error = "cannot start " + ffmpeg_path;
    return nullptr;
  }
  return writer;
}

bool LosslessVideoWriter::write_frame(const DisplayMemory& memory, const Palette& palette) {
  if (!picture_encoder_) return false;
  picture_to_rgb24(memory, palette, std::span<std::uint8_t, kRgbPictureBytes>(rgb_));
  if (!picture_encoder_->write_all(rgb_.data(), rgb_.size())) return false;
  ++frames_written_;
  return true;
}

bool LosslessVideoWriter::write_sound(const CardOutput& card, std::span<const std::uint8_t> bytes) {
  if (sound_failed_) return false;
  if (!sound_encoder_) {
    sound_encoder_ =
        ChildProcess::start(ffmpeg_path_, lossless_sound_arguments(card, sound_file().string()),
                            /*feed_stdin=*/true);
    if (!sound_encoder_) {
      sound_failed_ = true;
      return false;
    }
  }
  if (bytes.empty()) return true;
  sound_failed_ = !sound_encoder_->write_all(bytes.data(), bytes.size());
  return !sound_failed_;
}

bool LosslessVideoWriter::finish(std::string& error) {
  if (!picture_encoder_ || !sound_encoder_) {
    error = "the show gave no picture or no sound to encode";
    return false;
  }
  // Both encoders see their end at once and finish side by side.
  sound_encoder_->close_input();
  picture_encoder_->close_input();
  const int picture = picture_encoder_->finish();
  picture_encoder_.reset();
  const int sound = sound_encoder_->finish();
  sound_encoder_.reset();
  if (picture != 0 || sound != 0 || sound_failed_) {
    error = "ffmpeg failed while encoding the " + std::string(picture != 0 ? "picture" : "sound") +
            " (exit code " + std::to_string(picture != 0 ? picture : sound) + ")";
    return false;
  }
  std::optional<ChildProcess> joiner = ChildProcess::start(
      ffmpeg_path_,
      lossless_join_arguments(picture_file().string(), sound_file().string(), output_file_),
      /*feed_stdin=*/false);
  if (!joiner) {
    error = "cannot start " + ffmpeg_path_;
    return false;
  }
  const int joined = joiner->finish();
  if (joined != 0) {
    error =
        "ffmpeg failed while joining picture and sound (exit code " + std::to_string(joined) + ")";
    std::error_code ignored;
    std::filesystem::remove(output_file_, ignored);  // a half-written file is no video
    return false;
  }
  return true;
}

void LosslessVideoWriter::remove_work_dir() {
  if (work_dir_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(work_dir_, ignored);
  work_dir_.clear();
}

}  // namespace

std::unique_ptr<FfmpegVideoWriter> FfmpegVideoWriter::start(const std::string& ffmpeg_path,
                                                            VideoFormat format,
                                                            const std::string& output_file,
                                                            int frames_per_second,
                                                            std::string& error) {
  if (format == VideoFormat::h264_mp4) {
    return start_h264_mp4_writer(ffmpeg_path, output_file, frames_per_second, error);
  }
  return LosslessVideoWriter::start(ffmpeg_path, output_file, frames_per_second, error);
}

}  // namespace kakka
