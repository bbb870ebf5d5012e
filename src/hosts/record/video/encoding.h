// How a video file is encoded by the ffmpeg program: the container chosen by the file's
// extension, and the argument vectors of its runs. Lossless: the picture and the sound
// each encoded while the show runs, then both joined into the finished file. H.264: one
// run takes the picture stream (encoded inside the program) and the raw sound as they
// come, encodes the sound and writes the finished file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/card_format.h"

namespace kakka {

enum class VideoFormat {
  h264_mp4,  // widely playable: H.264, yuv420p, AAC sound
  ffv1_mkv,  // lossless: FFV1 in RGB, FLAC sound
};

// By the file's extension (".mp4" or ".mkv", in any letter case); empty for any other.
std::optional<VideoFormat> video_format_for(std::string_view file_name);

// Each pixel of the picture is widened to 5 x 6, the 4:3 shape of the monitor. For FFV1
// the picture leaves the demo at 320 x 200 in RGB, which keeps the pipe light, and ffmpeg
// widens it (nearest neighbour, exact at whole factors); H.264 frames are made and encoded
// inside the program.
inline constexpr int kVideoWidth = 1600;
inline constexpr int kVideoHeight = 1200;
// The default frame rate: one frame per VGA refresh.
inline constexpr int kVideoFramesPerSecond = 70;

// ffmpeg reads its arguments as options and as "protocol:" URLs; a path given as
// "file:PATH" is always taken as a plain file name (even "-x.mp4" or "a:b.mkv").
std::string ffmpeg_file_url(const std::string& path);

// The lossless picture: raw RGB24 frames of 320 x 200 on standard input, encoded as FFV1
// without sound into the Matroska file `picture_file`.
std::vector<std::string> ffv1_picture_arguments(
    const std::string& picture_file, int frames_per_second = kVideoFramesPerSecond);

// The card's sound, fed raw on standard input while the show runs, encoded as FLAC into
// the Matroska file `sound_file`.
std::vector<std::string> lossless_sound_arguments(const CardOutput& card,
                                                  const std::string& sound_file);

// The two lossless streams copied, as they are, side by side into `output_file`.
std::vector<std::string> lossless_join_arguments(const std::string& picture_file,
                                                 const std::string& sound_file,
                                                 const std::string& output_file);

// The .mp4 in one run: the raw H.264 stream on descriptor 3 (it carries no time stamps of
// its own: `frames_per_second` is told to the reader) copied as it is, the card's raw sound on standard input
// encoded as AAC, both written into `output_file` with the index at its start.
std::vector<std::string> h264_mux_arguments(const CardOutput& card, const std::string& output_file,
                                            int frames_per_second = kVideoFramesPerSecond);

}  // namespace kakka
