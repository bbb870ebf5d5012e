// The .mp4: H.264 from the encoder inside this program into a work file as the show goes
// on; once it has ended, one run of ffmpeg encodes the sound as AAC and copies both into
// the finished file.
#include <memory>
#include <span>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "hosts/record/video/ffmpeg_writer.h"
#include "hosts/record/video/h264_encoder.h"
#include "hosts/record/video/work_files.h"
#include "kit/path_text.h"

namespace kakka {

namespace {

class H264Mp4Writer final : public FfmpegVideoWriter {
 public:
  H264Mp4Writer(std::string ffmpeg_path, VideoWriterSettings settings)
      : FfmpegVideoWriter(std::move(ffmpeg_path), std::move(settings)) {}
  ~H264Mp4Writer() override { encoder_.reset(); }

  // A file that cannot be written is told at once, and the encoder is tried.
  bool prepare(const std::string& output_file, std::string& error) {
    if (!claim_output(output_file, error)) return false;
    return H264Encoder::check(settings_.frames_per_second, error);
  }

  bool write_frame(const DisplayMemory& memory, const Palette& palette) override;

 private:
  bool start_encoder();
  bool finish_picture(std::string& error) override;
  std::vector<std::string> join_arguments(const CardOutput& sound, const std::string& sound_file,
                                          const std::string& output,
                                          const std::string& chapters_file) const override {
    return h264_join_arguments(utf8_text(picture_file()), sound, sound_file, output,
                               settings_.frames_per_second, chapters_file);
  }
  std::filesystem::path picture_file() const { return work_dir() / "picture.h264"; }

  std::unique_ptr<H264Encoder> encoder_;  // from the first frame on
  bool failed_ = false;
  WorkFile picture_;  // written by the encoder's thread only
};

bool H264Mp4Writer::start_encoder() {
  if (!make_work_dir()) return false;
  if (!picture_.open(picture_file())) {
    note_failure("cannot write the video's picture: " + picture_.reason());
    return false;
  }
  std::string error;
  encoder_ = H264Encoder::start(
      [this](std::span<const std::uint8_t> bytes) {
        return picture_.write(bytes.data(), bytes.size());
      },
      settings_.frames_per_second, error, settings_.crt);
  if (!encoder_) {
    note_failure(error);
    return false;
  }
  return true;
}

bool H264Mp4Writer::write_frame(const DisplayMemory& memory, const Palette& palette) {
  if (failed_) return false;
  if (!encoder_ && !start_encoder()) {
    failed_ = true;
    return false;
  }
  if (!encoder_->encode(memory, palette)) {
    failed_ = true;
    return false;
  }
  ++frames_written_;
  return true;
}

bool H264Mp4Writer::finish_picture(std::string& error) {
  if (!encoder_) {
    error = "the show gave no picture or no sound to encode";
    return false;
  }
  std::string encoder_error;
  const bool encoded = encoder_->finish(encoder_error);
  encoder_.reset();
#ifdef __GLIBC__
  // The pictures' and the encoders' memory back to the system before ffmpeg starts, not
  // only to this program's heap.
  malloc_trim(0);
#endif
  const bool written = picture_.close();
  if (!written) {
    error = "cannot write the video's picture: " + picture_.reason();
    return false;
  }
  if (!encoded) {
    error = encoder_error;
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<FfmpegVideoWriter> start_h264_mp4_writer(const std::string& ffmpeg_path,
                                                         const std::string& output_file,
                                                         std::string& error,
                                                         VideoWriterSettings settings) {
  auto writer = std::make_unique<H264Mp4Writer>(ffmpeg_path, std::move(settings));
  if (!writer->prepare(output_file, error)) return nullptr;
  return writer;
}

}  // namespace kakka
