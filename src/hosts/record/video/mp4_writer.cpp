// The .mp4: H.264 from the encoders inside this program and the card's raw sound, both
// piped to one run of ffmpeg as the show goes on, so that the finished file is written
// while the show runs and nothing is left to join at the end.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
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
  H264Mp4Writer(std::string ffmpeg_path, VideoWriterSettings settings)
      : FfmpegVideoWriter(std::move(settings)), ffmpeg_path_(std::move(ffmpeg_path)) {}
  ~H264Mp4Writer() override;

  // ffmpeg opens the output only once the first pictures are encoded, seconds in: a file
  // that cannot be written is told at once instead, and the encoder is tried.
  bool prepare(const std::string& output_file, std::string& error);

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

  const std::string ffmpeg_path_;
  bool finished_ = false;
  std::unique_ptr<H264Encoder> encoder_;  // from the first frame on
  bool encoder_failed_ = false;

  // The muxer is started with the first sound, when the card's format is known; the
  // picture stream that comes before (none, as the show runs) waits in `early_picture_`.
  std::mutex picture_mutex_;
  std::optional<ChildProcess> muxer_;  // set under `picture_mutex_`, once
  std::vector<std::uint8_t> early_picture_;
  bool picture_failed_ = false;
  bool muxer_started_ = false;  // the show's own view of `muxer_`
  // Ends a hung ffmpeg: from its start to the end of the finish.
  std::unique_ptr<ChildWatch> watch_;

  std::mutex sound_mutex_;
  std::condition_variable sound_changed_;
  std::deque<std::vector<std::uint8_t>> sound_queue_;
  bool sound_ended_ = false;
  bool sound_failed_ = false;
  std::thread sound_feeder_;
};

H264Mp4Writer::~H264Mp4Writer() {
  if (!finished_ && muxer_) {
    // Unfinished: what ffmpeg wrote is no whole video, and whoever waits on its pipes is
    // let go at once. The hidden file goes; the output stays as it was.
    watch_.reset();
    muxer_->kill();
  }
  encoder_.reset();
  end_sound();
  watch_.reset();
  if (muxer_) muxer_->finish();
}

bool H264Mp4Writer::prepare(const std::string& output_file, std::string& error) {
  if (!claim_output(output_file, error)) return false;
  return H264Encoder::check(settings_.frames_per_second, error);
}

bool H264Mp4Writer::start_muxer(const CardOutput& card) {
  std::lock_guard lock(picture_mutex_);
  muxer_started_ = true;
  muxer_ = ChildProcess::start(
      ffmpeg_path_, h264_mux_arguments(card, working_output(), settings_.frames_per_second),
      /*feed_stdin=*/true, /*feed_extra=*/true, ffmpeg_messages_fd());
  if (!muxer_) {
    picture_failed_ = true;
    return false;
  }
  watch_ = std::make_unique<ChildWatch>(std::vector<ChildProcess*>{&*muxer_}, settings_.give_up,
                                        kLongestFfmpegStall);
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
  if (encoder_failed_) return false;
  if (!encoder_) {
    std::string error;
    encoder_ = H264Encoder::start(
        [this](std::span<const std::uint8_t> bytes) { return take_picture_stream(bytes); },
        settings_.frames_per_second, error);
    if (!encoder_) {
      std::fprintf(stderr, "kakkademo: %s\n", error.c_str());
      encoder_failed_ = true;
      return false;
    }
  }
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
  if (!encoder_) {
    error = encoder_failed_ ? "the H.264 encoder did not start"
                            : "the show gave no picture or no sound to encode";
    return false;
  }
  if (!muxer_started_) {
    // The picture's encoder may have failed before any sound came.
    std::string picture_error;
    error = encoder_->finish(picture_error) ? "the show gave no sound to encode" : picture_error;
    encoder_.reset();
    return false;
  }
  finished_ = true;  // from here on the finish clears up for itself
  // The picture first: ffmpeg interleaves by time, so it reads the last seconds of sound
  // only as the last pictures come; the sound thread, with all the sound queued, goes on
  // feeding meanwhile. Then the end of the picture, and last the end of the sound, which
  // ffmpeg can then take whole, however small the pipe.
  std::string picture_error;
  const bool encoded = encoder_->finish(picture_error);
  encoder_.reset();
  {
    std::lock_guard lock(picture_mutex_);
    if (muxer_) muxer_->close_input(ChildProcess::Input::extra);
  }
  end_sound();
  int muxed = -1;
  bool hung = false;
  if (muxer_) {
    muxer_->wait_until_ended();
    hung = watch_ && watch_->fired();
    watch_.reset();
    muxed = muxer_->finish();
    muxer_.reset();
  }
  if (hung) {
    error = "ffmpeg did not finish the video and was ended";
    return false;
  }
  if (!encoded) {
    error = with_ffmpeg_message(picture_error);
    return false;
  }
  if (muxed != 0) {
    error = with_ffmpeg_message("ffmpeg failed while writing the video (exit code " +
                                std::to_string(muxed) + ")");
    return false;
  }
  if (sound_failed_) {
    error = with_ffmpeg_message("ffmpeg stopped taking the sound");
    return false;
  }
  return commit_output(error);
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
