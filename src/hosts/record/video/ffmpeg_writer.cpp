/*
 * Makes one finished video out of a show's frames and raw card sound by running ffmpeg. In the
 * lossless writer, frames go through a pipe to an encoder that writes a picture file, while the
 * base class puts the sound into a raw file in the same work directory. finish() collects the
 * encoder, then has a second run join picture, sound and chapters under a working name in the
 * target's folder, which takes the target's name last. The output must be claimed before the first
 * frame or sound, since the work directory's place is derived from the claimed name.
 */
#include "hosts/record/video/ffmpeg_writer.h"

#include <cstdio>
#include <filesystem>
#include <memory>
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

// The lossless picture: FFV1 of the 320 x 200 picture, encoded by a run of ffmpeg into a
// work file while the show runs.
class LosslessVideoWriter final : public FfmpegVideoWriter {
 public:
  LosslessVideoWriter(std::string ffmpeg_path, VideoWriterSettings settings)
      : FfmpegVideoWriter(std::move(ffmpeg_path), std::move(settings)) {}
  // The watch goes before the child, because it holds a pointer to it. All this runs ahead of the
  // base destructor, which deletes the directory the encoder writes into.
  ~LosslessVideoWriter() override {
    // Unfinished: what the encoder wrote is no whole picture, and nothing waits for it.
    watch_.reset();
    if (encoder_) encoder_->kill();
    encoder_.reset();
  }

  bool prepare(const std::string& output_file, std::string& error) {
    return claim_output(output_file, error);
  }

  bool write_frame(const DisplayMemory& memory, const Palette& palette) override;

 private:
  bool start_encoder();
  bool finish_picture(std::string& error) override;
  std::vector<std::string> join_arguments(const CardOutput& sound, const std::string& sound_file,
                                          const std::string& output,
                                          const std::string& chapters_file) const override {
    return lossless_join_arguments(utf8_text(picture_file()), sound, sound_file, output,
                                   chapters_file);
  }
  std::filesystem::path picture_file() const { return work_dir() / "picture.mkv"; }

  // Empty until the first frame, and again once finish_picture() has collected the run.
  std::optional<ChildProcess> encoder_;
  // Ends an encoder that hangs, or one given up on (a second Ctrl+C), while the show runs
  // and until it is collected.
  std::unique_ptr<ChildWatch> watch_;
  // Set by the first start or write that fails; later frames are then refused without starting
  // ffmpeg again.
  bool failed_ = false;
  std::vector<std::uint8_t> bgr0_;
};

bool LosslessVideoWriter::start_encoder() {
  if (!make_work_dir()) return false;
  // The fixed-size span in write_frame() needs the buffer to have exactly this size.
  bgr0_.resize(kBgr0PictureBytes);
  encoder_ = ChildProcess::start(
      ffmpeg_path_, ffv1_picture_arguments(utf8_text(picture_file()), settings_.frames_per_second),
      /*feed_stdin=*/true, /*feed_extra=*/false, ffmpeg_messages_fd());
  if (!encoder_) {
    note_failure("cannot start " + ffmpeg_path_);
    return false;
  }
  // The watch keeps the address of the child inside `encoder_`, so it is built after that is
  // filled and must be gone before it is reset.
  watch_ = std::make_unique<ChildWatch>(std::vector<ChildProcess*>{&*encoder_},
                                        settings_.give_up, kLongestFfmpegStall);
  return true;
}

// The first frame starts the encoder. Raw video has no frame marks: ffmpeg cuts the stream by size
// alone, 320 x 200 x 4 = 256000 bytes a frame, so a frame written in part would shift all that
// follow.
bool LosslessVideoWriter::write_frame(const DisplayMemory& memory, const Palette& palette) {
  if (failed_) return false;
  if (!encoder_ && !start_encoder()) {
    failed_ = true;
    return false;
  }
  picture_to_bgr0(memory, palette, std::span<std::uint8_t, kBgr0PictureBytes>(bgr0_));
  // No reason is noted here: finish() prefers a noted failure to the picture's own error, so a
  // note would hide what ffmpeg said.
  if (!encoder_->write_all(bgr0_.data(), bgr0_.size())) {
    failed_ = true;
    return false;
  }
  ++frames_written_;
  return true;
}

bool LosslessVideoWriter::finish_picture(std::string& error) {
  if (!encoder_) {
    error = "the show gave no picture or no sound to encode";
    return false;
  }
  // The end of its input tells ffmpeg that the last frame has come; without it the wait below
  // would last until the watch steps in.
  encoder_->close_input();
  encoder_->wait_until_ended();
  const bool hung = watch_->fired();
  watch_.reset();
  // Gives up the child's handle, hence only after the watch is gone. A killed child gives -1 here,
  // so `hung` is tested before the code.
  const int code = encoder_->finish();
  encoder_.reset();
  if (hung) {
    error = "ffmpeg did not finish the picture and was ended";
    return false;
  }
  if (code != 0) {
    error = with_ffmpeg_message("ffmpeg failed while encoding the picture (exit code " +
                                std::to_string(code) + ")");
    return false;
  }
  return true;
}

// The sound's work file: the card's bytes as they leave the program.
constexpr const char* kSoundFileName = "sound.raw";

}  // namespace

FfmpegVideoWriter::FfmpegVideoWriter(std::string ffmpeg_path, VideoWriterSettings settings)
    : ffmpeg_path_(std::move(ffmpeg_path)), settings_(std::move(settings)) {}

// The sound file is closed before its directory is removed, as Windows may refuse to delete an
// open file. A working name still set means the video was not put in place, and that file is
// deleted.
FfmpegVideoWriter::~FfmpegVideoWriter() {
  sound_.close();
  remove_work_dir();
  if (!working_output_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(path_from_utf8(working_output_), ignored);
  }
  if (messages_ != nullptr) std::fclose(messages_);
}

// Keeps the first reason, since later failures often just follow from it.
void FfmpegVideoWriter::note_failure(std::string reason) {
  if (failure_.empty()) failure_ = std::move(reason);
}

// Called for picture and sound alike: whichever comes first makes the directory. A failure is
// remembered, so it is not tried again at each frame.
bool FfmpegVideoWriter::make_work_dir() {
  if (!work_dir_.empty()) return true;
  if (work_dir_failed_) return false;
  std::filesystem::path parent = path_from_utf8(working_output_).parent_path();
  if (parent.empty()) parent = ".";
  std::string reason;
  const std::optional<std::filesystem::path> made =
      make_unique_directory(parent, ".kakkademo-video-", reason);
  if (!made) {
    work_dir_failed_ = true;
    note_failure("cannot make a work directory in \"" + utf8_text(parent) + "\": " + reason);
    return false;
  }
  work_dir_ = *made;
  return true;
}

bool FfmpegVideoWriter::write_sound(const CardOutput& card, std::span<const std::uint8_t> bytes) {
  if (!sound_format_) {
    if (!make_work_dir()) return false;
    if (!sound_.open(work_dir_ / kSoundFileName)) {
      note_failure("cannot write the video's sound: " + sound_.reason());
      return false;
    }
    // Set only once the file is open, so a format present also tells finish() that there is a
    // sound file to close and join.
    sound_format_ = card;
  }
  if (!sound_.write(bytes.data(), bytes.size())) {
    note_failure("cannot write the video's sound: " + sound_.reason());
    return false;
  }
  return true;
}

bool FfmpegVideoWriter::finish(std::string& error) {
  // The picture's encoder is finished first, so that what stopped it is told.
  std::string picture_error;
  const bool picture_done = finish_picture(picture_error);
  if (sound_format_ && !sound_.close()) {
    note_failure("cannot write the video's sound: " + sound_.reason());
  }
  // A noted reason outranks the picture's error. If ffmpeg could not be started, finish_picture()
  // only sees that there is no encoder, while `failure_` holds the real cause.
  if (!failure_.empty()) {
    error = failure_;
    return false;
  }
  if (!picture_done) {
    error = picture_error;
    return false;
  }
  // Past this check the work directory exists, as the sound format is set only after it was made.
  if (frames_written_ == 0 || !sound_format_) {
    error = "the show gave no picture or no sound to encode";
    return false;
  }
  // Left empty, it makes the join leave out both the chapters input and its mapping.
  std::string chapters_file;
  if (!chapters_.empty()) {
    const std::filesystem::path chapters_path = work_dir_ / "chapters.txt";
    WorkFile chapters;
    const std::string text = ffmetadata_chapters(chapters_);
    if (!chapters.open(chapters_path) || !chapters.write(text.data(), text.size()) ||
        !chapters.close()) {
      error = "cannot write the video's chapters: " + chapters.reason();
      return false;
    }
    chapters_file = utf8_text(chapters_path);
  }
  // The working output already exists from claim_output(); the "-y" among the arguments lets
  // ffmpeg overwrite it.
  std::optional<ChildProcess> joiner = ChildProcess::start(
      ffmpeg_path_,
      join_arguments(*sound_format_, utf8_text(work_dir_ / kSoundFileName), working_output_,
                     chapters_file),
      /*feed_stdin=*/false, /*feed_extra=*/false, ffmpeg_messages_fd());
  if (!joiner) {
    error = "cannot start " + ffmpeg_path_;
    return false;
  }
  bool hung = false;
  {
    // The joining run takes no input: it shows its progress by the file it writes.
    const ChildWatch watch({&*joiner}, settings_.give_up, kLongestFfmpegStall,
                           [this] { return file_size_or_zero(working_output_); });
    joiner->wait_until_ended();
    hung = watch.fired();
  }
  // The watch's scope has ended by now, so it cannot touch the handle released here.
  const int joined = joiner->finish();
  joiner.reset();
  if (hung) {
    error = "ffmpeg did not finish the video and was ended";
    return false;
  }
  if (joined != 0) {
    error = with_ffmpeg_message("ffmpeg failed while writing the video (exit code " +
                                std::to_string(joined) + ")");
    return false;
  }
  // The joined file lies beside the work directory, not in it, so this leaves it alone.
  remove_work_dir();
  return commit_output(error);
}

void FfmpegVideoWriter::remove_work_dir() {
  if (work_dir_.empty()) return;
  std::error_code ignored;
  try {
    std::filesystem::remove_all(work_dir_, ignored);
  } catch (const std::bad_alloc&) {
    // Called from the destructor too: nothing may leave it.
  }
  work_dir_.clear();
}

// Sets the working name only on success, so the destructor deletes no file but one claimed here.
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
  // A bare name such as "show.mkv" has an empty parent, which stands for the current directory.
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
  // Takes the finished video out of the destructor's reach. After a failed replacement the name
  // stays set and the working file is removed.
  working_output_.clear();
  return true;
}

// With -1 the child writes to this program's own error output, which is also the fallback when no
// scratch file can be opened. Both runs share one scratch file.
int FfmpegVideoWriter::ffmpeg_messages_fd() {
  if (settings_.verbose) return -1;
  if (messages_ == nullptr) messages_ = open_scratch_file();
  return messages_ != nullptr ? descriptor_of(messages_) : -1;
}

// The last line of the messages. Line ends and spaces at the end are cut first, or that line would
// be empty: "a\nb\r\n" gives "b".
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

// Adds nothing in verbose mode, where no messages are collected.
std::string FfmpegVideoWriter::with_ffmpeg_message(std::string reason) {
  const std::string said = ffmpeg_said();
  if (!said.empty()) reason += "; ffmpeg said: " + said;
  return reason;
}

// Returns null with `error` set when the output cannot be claimed.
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
