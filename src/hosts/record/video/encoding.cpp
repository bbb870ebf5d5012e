#include "hosts/record/video/encoding.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "machine/display.h"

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

std::string ffmetadata_chapters(const std::vector<VideoChapter>& chapters) {
  std::string text = ";FFMETADATA1\n";
  for (const VideoChapter& chapter : chapters) {
    text += "[CHAPTER]\nTIMEBASE=1/70000\nSTART=" + std::to_string(chapter.start) +
            "\nEND=" + std::to_string(chapter.end) + "\ntitle=";
    // The file's own characters stand escaped in a value.
    for (const char c : chapter.title) {
      if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n') text += '\\';
      text += c;
    }
    text += '\n';
  }
  return text;
}

std::vector<std::string> ffv1_picture_arguments(const std::string& picture_file,
                                                int frames_per_second) {
  std::vector<std::string> arguments = common_start();
  arguments.insert(arguments.end(),
                   {"-f", "rawvideo", "-pix_fmt", "bgr0", "-video_size",
                    std::to_string(kPictureWidth) + "x" + std::to_string(kPictureHeight),
                    "-framerate", std::to_string(frames_per_second), "-i", "pipe:0"});
  // Slices coded side by side; their number, not the threads', decides the bytes.
  arguments.insert(arguments.end(), {"-c:v", "ffv1", "-level", "3", "-slices", "4", "-threads",
                                     "2", "-aspect", "4:3", "-an"});
  add_bit_exact_output(arguments);
  arguments.insert(arguments.end(), {"-f", "matroska", ffmpeg_file_url(picture_file)});
  return arguments;
}

namespace {

// The card's sound as it leaves the program: 8-bit unsigned or 16-bit signed
// little-endian, channels interleaved, in the work file `sound_file`.
void add_sound_input(std::vector<std::string>& arguments, const CardOutput& card,
                     const std::string& sound_file) {
  arguments.insert(arguments.end(),
                   {"-f", card.bits == 8 ? "u8" : "s16le", "-ar", std::to_string(card.rate), "-ac",
                    std::to_string(card.channels), "-i", ffmpeg_file_url(sound_file)});
}

// The chapters' metadata file as the third input, its chapters (and nothing else of it)
// into the output.
void add_chapters_input(std::vector<std::string>& arguments, const std::string& chapters_file) {
  if (chapters_file.empty()) return;
  arguments.insert(arguments.end(), {"-f", "ffmetadata", "-i", ffmpeg_file_url(chapters_file)});
}
void map_chapters(std::vector<std::string>& arguments, const std::string& chapters_file) {
  if (chapters_file.empty()) return;
  arguments.insert(arguments.end(), {"-map_chapters", "2"});
}

// Interleaves the two streams by time stamp alone, waiting for both at every step (no
// time limit), so that each run gives the same bytes however the inputs are read.
void add_time_order(std::vector<std::string>& arguments) {
  arguments.insert(arguments.end(), {"-max_interleave_delta", "0"});
}

}  // namespace

std::vector<std::string> lossless_join_arguments(const std::string& picture_file,
                                                 const CardOutput& card,
                                                 const std::string& sound_file,
                                                 const std::string& output_file,
                                                 const std::string& chapters_file) {
  std::vector<std::string> arguments = common_start();
  arguments.insert(arguments.end(), {"-i", ffmpeg_file_url(picture_file)});
  add_sound_input(arguments, card, sound_file);
  add_chapters_input(arguments, chapters_file);
  arguments.insert(arguments.end(),
                   {"-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "flac"});
  map_chapters(arguments, chapters_file);
  add_time_order(arguments);
  arguments.insert(arguments.end(), {"-f", "matroska"});
  add_bit_exact_output(arguments);
  arguments.push_back(ffmpeg_file_url(output_file));
  return arguments;
}

std::vector<std::string> h264_join_arguments(const std::string& picture_file,
                                             const CardOutput& card,
                                             const std::string& sound_file,
                                             const std::string& output_file,
                                             int frames_per_second,
                                             const std::string& chapters_file) {
  std::vector<std::string> arguments = common_start();
  // A raw H.264 stream has no time stamps: its frame rate is told to the reader.
  arguments.insert(arguments.end(), {"-f", "h264", "-r", std::to_string(frames_per_second), "-i",
                                     ffmpeg_file_url(picture_file)});
  add_sound_input(arguments, card, sound_file);
  add_chapters_input(arguments, chapters_file);
  // The constant-quantiser AAC coder: at this bit rate as good as the default search,
  // and much faster.
  arguments.insert(arguments.end(), {"-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a",
                                     "aac", "-aac_coder", "fast", "-b:a", "192k"});
  map_chapters(arguments, chapters_file);
  add_time_order(arguments);
  arguments.insert(arguments.end(), {"-movflags", "+faststart", "-f", "mp4"});
  add_bit_exact_output(arguments);
  arguments.push_back(ffmpeg_file_url(output_file));
  return arguments;
}

}  // namespace kakka
