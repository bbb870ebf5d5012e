// How a video file is encoded by the ffmpeg program: the container chosen by the file's
// extension, and the argument vectors of its runs. The picture is encoded while the show
// runs into a work file (lossless: by a run of ffmpeg fed through a pipe; H.264: inside the
// program), the sound goes raw into another, and a last run joins both into the finished
// file, encoding the sound.
#pragma once

#include <cstdint>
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

// Each pixel of the picture is 5 wide to 6 high, the 4:3 shape of the monitor. The H.264
// picture is widened so inside the program, to 1600 x 1200, since players smooth what they
// widen themselves; the lossless picture keeps its 320 x 200 pixels as they are, marked as
// 5 to 6, and a player shows it at 4:3.
inline constexpr int kVideoWidth = 1600;
inline constexpr int kVideoHeight = 1200;
// The default frame rate: one frame per VGA refresh.
inline constexpr int kVideoFramesPerSecond = 70;

// ffmpeg reads its arguments as options and as "protocol:" URLs; a path given as
// "file:PATH" is always taken as a plain file name (even "-x.mp4" or "a:b.mkv").
std::string ffmpeg_file_url(const std::string& path);

// The lossless picture: raw BGR0 frames of 320 x 200 on standard input, encoded as FFV1
// without sound into the Matroska file `picture_file`.
std::vector<std::string> ffv1_picture_arguments(
    const std::string& picture_file, int frames_per_second = kVideoFramesPerSecond);

// A chapter of the video: from `start` to `end` in virtual time units (1/70000 s) from the
// video's first frame, and its title.
struct VideoChapter {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string title;
};

// The chapters as ffmpeg's metadata file reads them ("FFMETADATA1"), titles escaped.
std::string ffmetadata_chapters(const std::vector<VideoChapter>& chapters);

// The finished .mkv: the FFV1 picture of `picture_file` copied as it is, the card's raw
// sound of `sound_file` encoded as FLAC, both into `output_file`.
// With `chapters_file` (an ffmetadata file), its chapters go into the video; none when
// it is empty (the same for the .mp4 below).
std::vector<std::string> lossless_join_arguments(const std::string& picture_file,
                                                 const CardOutput& card,
                                                 const std::string& sound_file,
                                                 const std::string& output_file,
                                                 const std::string& chapters_file = {});

// The finished .mp4: the raw H.264 stream of `picture_file` (it carries no time stamps of
// its own: `frames_per_second` is told to the reader) copied as it is, the card's raw sound
// of `sound_file` encoded as AAC, both into `output_file` with the index at its start.
std::vector<std::string> h264_join_arguments(const std::string& picture_file,
                                             const CardOutput& card,
                                             const std::string& sound_file,
                                             const std::string& output_file,
                                             int frames_per_second = kVideoFramesPerSecond,
                                             const std::string& chapters_file = {});

}  // namespace kakka
