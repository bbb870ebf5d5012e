#include "hosts/record/video/encoding.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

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
  // A name that is only the extension (".mp4", "out/.mkv") would be a hidden file.
  if (std::filesystem::path(file_name).filename().native().size() <= 4) return std::nullopt;
  if (ends_with_ignoring_case(file_name, ".mp4")) return VideoFormat::h264_mp4;
  if (ends_with_ignoring_case(file_name, ".mkv")) return VideoFormat::ffv1_mkv;
  return std::nullopt;
}

std::string ffmpeg_file_url(const std::string& path) {
  return "file:" + path;
}

std::vector<std::string> ffv1_picture_arguments(const std::string& picture_file,
                                                int frames_per_second) {
  std::vector<std::string> arguments = common_start();
  arguments.insert(arguments.end(),
                   {"-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", "320x200", "-framerate",
                    std::to_string(frames_per_second), "-i", "pipe:0"});
  const std::string scale = "scale=" + std::to_string(kVideoWidth) + ":" +
                            std::to_string(kVideoHeight) + ":flags=neighbor";
  arguments.insert(arguments.end(), {"-vf", scale, "-c:v", "ffv1", "-level", "3", "-pix_fmt",
                                     "bgr0", "-slices", "4", "-threads", "4"});
  arguments.insert(arguments.end(), {"-an"});
  add_bit_exact_output(arguments);
  arguments.insert(arguments.end(), {"-f", "matroska", ffmpeg_file_url(picture_file)});
  return arguments;
}

namespace {

// The card's sound as it leaves the program: 8-bit unsigned or 16-bit signed
// little-endian, channels interleaved, on the child's descriptor `pipe`.
void add_sound_input(std::vector<std::string>& arguments, const CardOutput& card,
                     const char* pipe) {
  arguments.insert(arguments.end(),
                   {"-f", card.bits == 8 ? "u8" : "s16le", "-ar", std::to_string(card.rate), "-ac",
                    std::to_string(card.channels), "-i", pipe});
}

}  // namespace

std::vector<std::string> lossless_sound_arguments(const CardOutput& card,
                                                  const std::string& sound_file) {
  std::vector<std::string> arguments = common_start();
  add_sound_input(arguments, card, "pipe:0");
  arguments.insert(arguments.end(), {"-c:a", "flac", "-f", "matroska"});
  add_bit_exact_output(arguments);
  arguments.push_back(ffmpeg_file_url(sound_file));
  return arguments;
}

std::vector<std::string> lossless_join_arguments(const std::string& picture_file,
                                                 const std::string& sound_file,
                                                 const std::string& output_file) {
  std::vector<std::string> arguments = common_start();
  arguments.insert(arguments.end(),
                   {"-i", ffmpeg_file_url(picture_file), "-i", ffmpeg_file_url(sound_file), "-map",
                    "0:v:0", "-map", "1:a:0", "-c", "copy", "-f", "matroska"});
  add_bit_exact_output(arguments);
  arguments.push_back(ffmpeg_file_url(output_file));
  return arguments;
}

std::vector<std::string> h264_mux_arguments(const CardOutput& card,
                                            const std::string& output_file,
                                            int frames_per_second) {
  std::vector<std::string> arguments = common_start();
  // A raw H.264 stream has no time stamps: its frame rate is told to the reader.
  arguments.insert(arguments.end(),
                   {"-f", "h264", "-r", std::to_string(frames_per_second), "-i", "pipe:3"});
  add_sound_input(arguments, card, "pipe:0");
  // The constant-quantiser AAC coder: at this bit rate as good as the default search,
  // and much faster.
  arguments.insert(arguments.end(), {"-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a",
                                     "aac", "-aac_coder", "fast", "-b:a", "192k"});
  // The sound comes seconds ahead of the picture. Waiting for both streams at every step
  // (no time limit) interleaves them by time stamp alone, the same on every run, however
  // the two pipes happen to be read.
  arguments.insert(arguments.end(),
                   {"-max_interleave_delta", "0", "-movflags", "+faststart", "-f", "mp4"});
  add_bit_exact_output(arguments);
  arguments.push_back(ffmpeg_file_url(output_file));
  return arguments;
}

}  // namespace kakka
