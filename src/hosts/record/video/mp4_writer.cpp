// The .mp4: H.264 from the encoders inside this program and the card's raw sound, both
// piped to one run of ffmpeg as the show goes on, so that the finished file is written
// while the show runs and nothing is left to join at the end.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "hosts/record/video/child_process.h"
#include "hosts/record/video/ffmpeg_writer.h"
#include "hosts/record/video/h264_encoder.h"

namespace kakka {

namespace {

class H264Mp4Writer final : public FfmpegVideoWriter {
 public:
  H264Mp4Writer(std::string ffmpeg_path, std::string output_file, int frames_per_second)
      : ffmpeg_path_(std::move(ffmpeg_path)),
        output_file_(std::move(output_file)),
        frames_per_second_(frames_per_second) {}
  ~H264Mp4Writer() override;

  // ffmpeg opens the output only once the first pictures are encoded, seconds in: a file
  // that cannot be written is told at once instead.
  bool claim_output(std::string& error);
  bool start_encoder(std::string& error);

  bool write_frame(const DisplayMemory& memory, const Palette& palette) override;
  bool write_sound(const CardOutput& card, std::span<const std::uint8_t> bytes) override;
  bool finish(std::string& error) override;

 private:
  bool start_muxer(const CardOutput& card);
  // The encoders' sink: one encoder thread at a time, in stream order.
  bool take_picture_stream(std::span<const std::uint8_t> bytes);
  // The sound thread: hands the queued sound to ffmpeg. ffmpeg reads it only as far as
  // the picture lets it interleave the two, so the show must never wait on this pipe:
  // the encoders, a few seconds behind the show, wait for the show's pictures.
  void feed_sound();
  void end_sound();
  void remove_output();

  const std::string ffmpeg_path_;
  const std::string output_file_;
  const int frames_per_second_;
  bool output_made_here_ = false;  // it did not exist before
  bool finished_ = false;
  std::unique_ptr<H264Encoder> encoder_;

  // The muxer is started with the first sound, when the card's format is known; the
  // picture stream that comes before (none, as the show runs) waits in `early_picture_`.
  std::mutex picture_mutex_;
  std::optional<ChildProcess> muxer_;  // set under `picture_mutex_`, once
  std::vector<std::uint8_t> early_picture_;
  bool picture_failed_ = false;
  bool muxer_started_ = false;  // the show's own view of `muxer_`

  std::mutex sound_mutex_;
  std::condition_variable sound_changed_;
  std::deque<std::vector<std::uint8_t>> sound_queue_;
  bool sound_ended_ = false;
  bool sound_failed_ = false;
  std::thread sound_feeder_;
};

H264Mp4Writer::~H264Mp4Writer() {
  end_sound();
  encoder_.reset();
  if (finished_) return;
  // Unfinished: ffmpeg sees both inputs end; what it wrote is no whole video. A file that
  // was there before and that ffmpeg never touched stays.
  const bool written = muxer_.has_value();
  if (muxer_) muxer_->finish();
  if (written || output_made_here_) remove_output();
}

bool H264Mp4Writer::claim_output(std::string& error) {
  if (::access(output_file_.c_str(), F_OK) == 0) {
    if (::access(output_file_.c_str(), W_OK) == 0) return true;
  } else {
    const int fd = ::open(output_file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      output_made_here_ = true;
      return true;
    }
  }
  error = "cannot write the video \"" + output_file_ + "\": " + std::strerror(errno);
  return false;
}

bool H264Mp4Writer::start_encoder(std::string& error) {
  encoder_ = H264Encoder::start(
      [this](std::span<const std::uint8_t> bytes) { return take_picture_stream(bytes); },
      frames_per_second_, error);
  return encoder_ != nullptr;
}

bool H264Mp4Writer::start_muxer(const CardOutput& card) {
  std::lock_guard lock(picture_mutex_);
  muxer_started_ = true;
  muxer_ = ChildProcess::start(ffmpeg_path_, h264_mux_arguments(card, output_file_, frames_per_second_),
                               /*feed_stdin=*/true, /*feed_extra=*/true);
  if (!muxer_) {
    picture_failed_ = true;
    return false;
  }
  sound_feeder_ = std::thread([this] { feed_sound(); });
  if (!early_picture_.empty()) {
    picture_failed_ = !muxer_->write_all(early_picture_.data(), early_picture_.size(),
                                         ChildProcess::Input::extra);
    early_picture_ = std::vector<std::uint8_t>();  // its memory back
  }
  return !picture_failed_;
}

bool H264Mp4Writer::take_picture_stream(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(picture_mutex_);
  if (picture_failed_) return false;
  if (!muxer_) {
    early_picture_.insert(early_picture_.end(), bytes.begin(), bytes.end());
    return true;
  }
  picture_failed_ = !muxer_->write_all(bytes.data(), bytes.size(), ChildProcess::Input::extra);
  return !picture_failed_;
}

bool H264Mp4Writer::write_frame(const DisplayMemory& memory, const Palette& palette) {
  if (!encoder_->encode(memory, palette)) return false;
  ++frames_written_;
  return true;
}

bool H264Mp4Writer::write_sound(const CardOutput& card, std::span<const std::uint8_t> bytes) {
  if (!muxer_started_ && !start_muxer(card)) return false;
  std::lock_guard lock(sound_mutex_);
  if (sound_failed_ || sound_ended_) return false;
  if (!bytes.empty()) sound_queue_.emplace_back(bytes.begin(), bytes.end());
  sound_changed_.notify_one();
  return true;
}

void H264Mp4Writer::feed_sound() {
  for (;;) {
    std::vector<std::uint8_t> next;
    {
      std::unique_lock lock(sound_mutex_);
      sound_changed_.wait(lock, [&] { return !sound_queue_.empty() || sound_ended_; });
      if (sound_queue_.empty()) break;
      next = std::move(sound_queue_.front());
      sound_queue_.pop_front();
    }
    // Only this thread writes the sound's pipe; the picture's has a pipe of its own.
    if (!muxer_->write_all(next.data(), next.size(), ChildProcess::Input::standard)) {
      std::lock_guard lock(sound_mutex_);
      sound_failed_ = true;
      sound_queue_.clear();
      break;
    }
  }
  muxer_->close_input(ChildProcess::Input::standard);
}

void H264Mp4Writer::end_sound() {
  {
    std::lock_guard lock(sound_mutex_);
    sound_ended_ = true;
  }
  sound_changed_.notify_all();
  if (sound_feeder_.joinable()) sound_feeder_.join();
}

bool H264Mp4Writer::finish(std::string& error) {
  if (!muxer_started_) {
    error = "the show gave no picture or no sound to encode";
    return false;
  }
  // All the sound is queued by now: ffmpeg takes the rest of it while the encoders finish
  // the picture.
  end_sound();
  std::string picture_error;
  const bool encoded = encoder_->finish(picture_error);
  encoder_.reset();
  int muxed = -1;
  {
    std::lock_guard lock(picture_mutex_);
    if (muxer_) {
      muxed = muxer_->finish();
      muxer_.reset();
    }
  }
  if (!encoded || sound_failed_ || muxed != 0) {
    if (!encoded) {
      error = picture_error;
    } else if (muxed != 0) {
      error = "ffmpeg failed while writing the video (exit code " + std::to_string(muxed) + ")";
    } else {
      error = "ffmpeg stopped taking the sound";
    }
    remove_output();
    finished_ = true;  // and cleared up
    return false;
  }
  finished_ = true;
  return true;
}

void H264Mp4Writer::remove_output() {
  std::error_code ignored;
  std::filesystem::remove(output_file_, ignored);  // a half-written file is no video
}

}  // namespace

std::unique_ptr<FfmpegVideoWriter> start_h264_mp4_writer(const std::string& ffmpeg_path,
                                                         const std::string& output_file,
                                                         int frames_per_second,
                                                         std::string& error) {
  auto writer = std::make_unique<H264Mp4Writer>(ffmpeg_path, output_file, frames_per_second);
  if (!writer->claim_output(error) || !writer->start_encoder(error)) return nullptr;
  return writer;
}

}  // namespace kakka
