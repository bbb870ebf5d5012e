/*
 * Makes a video in two runs of ffmpeg: the first takes raw RGB frames through a pipe and encodes
 * them into a work file, the second joins that file with the sound file into the output. Frames
 * are accepted only between a successful start and finish, which must see the first run end well
 * before it starts the second. The work directory lasts as long as the writer, whose destructor
 * removes it after success and failure alike.
 */
#include "platform/i_ffmpeg_video.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace kakka {

namespace {

std::filesystem::path picture_file_in(const std::filesystem::path& work_dir) {
  return work_dir / "picture.mkv";
}

}  // namespace

FfmpegVideoWriter::~FfmpegVideoWriter() {
  // Closes the pipe and waits for the child first, so that it no longer writes into the directory
  // being removed.
  encoder_.reset();
  remove_work_dir();
}

std::unique_ptr<FfmpegVideoWriter> FfmpegVideoWriter::start(const std::string& ffmpeg_path,
                                                            VideoFormat format,
                                                            const std::string& output_file,
                                                            std::string& error) {
  // Owned from the start, so that each early return below also clears away whatever was already
  // made.
  std::unique_ptr<FfmpegVideoWriter> writer(new FfmpegVideoWriter());
  writer->ffmpeg_path_ = ffmpeg_path;
  writer->format_ = format;
  writer->output_file_ = output_file;

  std::filesystem::path parent = std::filesystem::path(output_file).parent_path();
  // A bare file name has an empty parent, which stands for the current directory.
  if (parent.empty()) parent = ".";
  std::string pattern = (parent / ".kakkademo-video-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in a
  // null.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    error = "cannot make a work directory beside \"" + output_file + "\": " + std::strerror(errno);
    return nullptr;
  }
  writer->work_dir_ = buffer.data();

  writer->encoder_ = ChildProcess::start(
      ffmpeg_path, picture_encode_arguments(format, picture_file_in(writer->work_dir_).string()),
      /*feed_stdin=*/true);
  if (!writer->encoder_) {
    error = "cannot start " + ffmpeg_path;
    return nullptr;
  }
  return writer;
}

bool FfmpegVideoWriter::write_frame(std::span<const std::uint8_t, kRgbPictureBytes> rgb) {
  if (!encoder_ || !encoder_->write_all(rgb.data(), rgb.size())) return false;
  // Counted only once the pipe has taken the whole frame.
  ++frames_written_;
  return true;
}

bool FfmpegVideoWriter::finish(std::string& error) {
  if (!encoder_) {
    error = "the picture encoder is not running";
    return false;
  }
  // Closing the pipe tells ffmpeg that the picture is complete; the wait makes sure the work file
  // is finished before it is read.
  const int encoded = encoder_->finish();
  encoder_.reset();
  if (encoded != 0) {
    error = "ffmpeg failed while encoding the picture (exit code " + std::to_string(encoded) + ")";
    return false;
  }
  std::optional<ChildProcess> muxer =
      ChildProcess::start(ffmpeg_path_,
                          sound_mux_arguments(format_, picture_file_in(work_dir_).string(),
                                              sound_file().string(), output_file_),
                          /*feed_stdin=*/false);
  if (!muxer) {
    error = "cannot start " + ffmpeg_path_;
    return false;
  }
  const int muxed = muxer->finish();
  if (muxed != 0) {
    error = "ffmpeg failed while adding the sound (exit code " + std::to_string(muxed) + ")";
    // Keeps a failed removal from throwing; the message about the sound stands.
    std::error_code ignored;
    std::filesystem::remove(output_file_, ignored);  // a half-written file is no video
    return false;
  }
  return true;
}

void FfmpegVideoWriter::remove_work_dir() {
  if (work_dir_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(work_dir_, ignored);
  work_dir_.clear();
}

}  // namespace kakka
