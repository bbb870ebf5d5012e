#include "platform/video_encoding.h"

#include <algorithm>
#include <cctype>

namespace kakka {

namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

// Quiet unless something fails, never reading the terminal, overwriting the target, and
// leaving out every time stamp and random identifier so that each run gives the same bytes.
std::vector<std::string> common_start() {
  return {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
}

void add_bit_exact_output(std::vector<std::string>& arguments) {
  arguments.insert(arguments.end(),
                   {"-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact"});
}

}  // namespace

std::optional<VideoFormat> video_format_for(std::string_view file_name) {
  if (ends_with_ignoring_case(file_name, ".mp4")) return VideoFormat::h264_mp4;
  if (ends_with_ignoring_case(file_name, ".mkv")) return VideoFormat::ffv1_mkv;
  return std::nullopt;
}

std::string ffmpeg_file_url(const std::string& path) {
  return "file:" + path;
}

std::vector<std::string> ffv1_picture_arguments(const std::string& picture_file) {
  std::vector<std::string> arguments = common_start();
  arguments.insert(arguments.end(),
                   {"-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", "320x200", "-framerate",
                    std::to_string(kVideoFramesPerSecond), "-i", "pipe:0"});
  const std::string scale = "scale=" + std::to_string(kVideoWidth) + ":" +
                            std::to_string(kVideoHeight) + ":flags=neighbor";
  arguments.insert(arguments.end(), {"-vf", scale, "-c:v", "ffv1", "-level", "3", "-pix_fmt",
                                     "bgr0", "-slices", "4", "-threads", "4"});
  arguments.insert(arguments.end(), {"-an"});
  add_bit_exact_output(arguments);
  arguments.insert(arguments.end(), {"-f", "matroska", ffmpeg_file_url(picture_file)});
  return arguments;
}

std::vector<std::string> sound_encode_arguments(VideoFormat format, const CardOutput& card,
                                                const std::string& sound_file) {
  std::vector<std::string> arguments = common_start();
  arguments.insert(arguments.end(),
                   {"-f", card.bits == 8 ? "u8" : "s16le", "-ar", std::to_string(card.rate), "-ac",
                    std::to_string(card.channels), "-i", "pipe:0"});
  if (format == VideoFormat::h264_mp4) {
    // An MP4 work file keeps the encoder's start delay, so that the join keeps the sound
    // in step with the picture.
    // The constant-quantiser coder: at this bit rate as good as the default search and
    // much faster.
    arguments.insert(arguments.end(),
                     {"-c:a", "aac", "-aac_coder", "fast", "-b:a", "192k", "-f", "mp4"});
  } else {
    arguments.insert(arguments.end(), {"-c:a", "flac", "-f", "matroska"});
  }
  add_bit_exact_output(arguments);
  arguments.push_back(ffmpeg_file_url(sound_file));
  return arguments;
}

const char* sound_file_extension(VideoFormat format) {
  return format == VideoFormat::h264_mp4 ? ".m4a" : ".mka";
}

std::vector<std::string> join_arguments(VideoFormat format, const std::string& picture_file,
                                        const std::string& sound_file,
                                        const std::string& output_file) {
  std::vector<std::string> arguments = common_start();
  if (format == VideoFormat::h264_mp4) {
    // A raw H.264 stream has no time stamps: one frame per refresh, told to the reader.
    const std::string frame_rate = std::to_string(kVideoFramesPerSecond);
    arguments.insert(arguments.end(), {"-f", "h264", "-r", frame_rate});
  }
  arguments.insert(arguments.end(),
                   {"-i", ffmpeg_file_url(picture_file), "-i", ffmpeg_file_url(sound_file), "-map",
                    "0:v:0", "-map", "1:a:0", "-c", "copy"});
  if (format == VideoFormat::h264_mp4) {
    arguments.insert(arguments.end(), {"-movflags", "+faststart", "-f", "mp4"});
  } else {
    arguments.insert(arguments.end(), {"-f", "matroska"});
  }
  add_bit_exact_output(arguments);
  arguments.push_back(ffmpeg_file_url(output_file));
  return arguments;
}

}  // namespace kakka
