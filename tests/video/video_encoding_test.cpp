/*
 * Checks the text side of video output without running ffmpeg: which format a file name selects,
 * how file names enter the argument lists, and how a progress line reads.
 */
#include "platform/video_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/video_progress.h"

namespace kakka {
namespace {

TEST(VideoFormatFor, ChoosesByExtensionAndRefusesOthers) {
  struct Case {
    const char* file;
    std::optional<VideoFormat> format;
  };
  // Only the last extension counts, in either letter case: `show.mp4.txt` gives nothing, and
  // neither does `mp4`, which has no dot.
  for (const Case& c :
       {Case{"show.mp4", VideoFormat::h264_mp4}, Case{"SHOW.MP4", VideoFormat::h264_mp4},
        Case{"dir.mkv/show.mkv", VideoFormat::ffv1_mkv}, Case{"show.Mkv", VideoFormat::ffv1_mkv},
        Case{"show.avi", std::nullopt}, Case{"show.mp4.txt", std::nullopt},
        Case{"mp4", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(video_format_for(c.file), c.format) << c.file;
  }
}

TEST(FfmpegArguments, GiveEveryFileAsAPlainFileUrl) {
  // A name that ffmpeg would otherwise read as an option or as a protocol.
  const std::string output = "-odd:name.mp4";
  for (const VideoFormat format : {VideoFormat::h264_mp4, VideoFormat::ffv1_mkv}) {
    const auto encode = picture_encode_arguments(format, "-work:picture.mkv");
    // The output comes last, and the `file:` prefix keeps the leading dash and the colon from
    // being interpreted.
    EXPECT_EQ(encode.back(), "file:-work:picture.mkv");
    const auto mux = sound_mux_arguments(format, "-work:picture.mkv", "s.wav", output);
    EXPECT_EQ(mux.back(), "file:" + output);
    // Exactly one match also shows that each input is passed once.
    EXPECT_EQ(std::count(mux.begin(), mux.end(), "file:-work:picture.mkv"), 1);
    EXPECT_EQ(std::count(mux.begin(), mux.end(), "file:s.wav"), 1);
  }
}

TEST(ProgressLine, TellsShareOfSongFramesAndSpeed) {
  // Order 4 of 16 is 25%, and 10 seconds of video in 2 seconds of work is 5.0x.
  EXPECT_EQ(progress_line({.order = 4, .frames = 700, .virtual_seconds = 10, .wall_seconds = 2}),
            "video:  25% of the song (order 4 of 16), 700 frames, 5.0x real time");
  // With no time elapsed there is no speed to divide out, so a dash stands in its place.
  EXPECT_EQ(progress_line({.order = 16, .frames = 1, .virtual_seconds = 0, .wall_seconds = 0}),
            "video: 100% of the song (order 16 of 16), 1 frames, - real time");
  // A song with more orders than the show awaits never reads over 100%.
  EXPECT_EQ(progress_line({.order = 40, .frames = 9, .virtual_seconds = 3, .wall_seconds = 1}),
            "video: 100% of the song (order 16 of 16), 9 frames, 3.0x real time");
}

}  // namespace
}  // namespace kakka
