// How a video file is encoded by the ffmpeg program: the container chosen by the file's
// extension, and the argument vectors of the two runs (picture, then picture and sound).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kakka {

enum class VideoFormat {
  h264_mp4,  // widely playable: H.264, yuv420p, AAC sound
  ffv1_mkv,  // lossless: FFV1 in RGB, FLAC sound
};

// By the file's extension (".mp4" or ".mkv", in any letter case); empty for any other.
std::optional<VideoFormat> video_format_for(std::string_view file_name);

// The picture leaves the demo at 320 x 200 and ffmpeg widens each pixel to 5 x 6
// (nearest neighbour, exact at whole factors), the 4:3 shape of the monitor. Piping the
// small picture keeps the pipe light.
inline constexpr int kVideoWidth = 1600;
inline constexpr int kVideoHeight = 1200;
inline constexpr int kVideoFramesPerSecond = 70;

// ffmpeg reads its arguments as options and as "protocol:" URLs; a path given as
// "file:PATH" is always taken as a plain file name (even "-x.mp4" or "a:b.mkv").
std::string ffmpeg_file_url(const std::string& path);

// First run: raw RGB24 frames of 320 x 200 on standard input, encoded without sound
// into the Matroska file `picture_file`.
std::vector<std::string> picture_encode_arguments(VideoFormat format,
                                                  const std::string& picture_file);

// Second run: the encoded picture copied as it is, the sound (a WAV file) encoded
// beside it, into `output_file`.
std::vector<std::string> sound_mux_arguments(VideoFormat format, const std::string& picture_file,
                                             const std::string& sound_file,
                                             const std::string& output_file);

}  // namespace kakka
