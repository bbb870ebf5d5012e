/*
 * Checks the text that video encoding hands to others, without starting ffmpeg or writing a file:
 * the format picked from a file name, the ffmpeg argument lists, the chapters metadata and the
 * progress line. The argument tests follow one recording: a first run writes the picture file,
 * then a join run, lossless or H.264, reads that file with the raw sound and, if given, the
 * chapters. Both joins go through the same expectations, so a change to one that the other lacks
 * shows up here.
 */
#include "hosts/record/video/encoding.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "hosts/record/video/progress.h"

namespace kakka {
namespace {

// Only the last extension counts, in either case: a directory called dir.mkv decides nothing, and
// show.mp4.txt is refused. A name that is nothing but a dot and an extension is refused too, even
// behind a directory.
TEST(VideoFormatFor, ChoosesByExtensionAndRefusesOthers) {
  struct Case {
    const char* file;
    std::optional<VideoFormat> format;
  };
  for (const Case& c :
       {Case{"show.mp4", VideoFormat::h264_mp4}, Case{"SHOW.MP4", VideoFormat::h264_mp4},
        Case{"dir.mkv/show.mkv", VideoFormat::ffv1_mkv}, Case{"show.Mkv", VideoFormat::ffv1_mkv},
        Case{"show.avi", std::nullopt}, Case{"show.mp4.txt", std::nullopt},
        Case{"mp4", std::nullopt}, Case{"", std::nullopt}, Case{".mp4", std::nullopt},
        Case{"out/.MKV", std::nullopt}, Case{"a.mp4", VideoFormat::h264_mp4},
        Case{"out/a.mkv", VideoFormat::ffv1_mkv}}) {
    EXPECT_EQ(video_format_for(c.file), c.format) << c.file;
  }
}

TEST(FfmpegArguments, GiveEveryFileAsAPlainFileUrl) {
  // Names that ffmpeg would otherwise read as an option or as a protocol.
  const std::string output = "-odd:name.mp4";
  const std::string work = "-work:picture.mkv";
  const std::string sound = "-s:x";
  const CardOutput card{44100, 16, 2};
  EXPECT_EQ(ffv1_picture_arguments(work).back(), "file:" + work);
  for (const auto& join : {lossless_join_arguments(work, card, sound, output),
                           h264_join_arguments(work, card, sound, output)}) {
    EXPECT_EQ(join.back(), "file:" + output);
    // Whole arguments are compared, so a name passed without its prefix counts as 0 and fails.
    EXPECT_EQ(std::count(join.begin(), join.end(), "file:" + work), 1);
    EXPECT_EQ(std::count(join.begin(), join.end(), "file:" + sound), 1);
  }
}

TEST(FfmpegArguments, DescribeTheCardsSoundAsItIs) {
  struct Case {
    CardOutput card;
    std::vector<std::string> input;
  };
  for (const Case& c :
       {Case{{22050, 8, 1}, {"-f", "u8", "-ar", "22050", "-ac", "1", "-i", "file:s.raw"}},
        Case{{44100, 16, 2}, {"-f", "s16le", "-ar", "44100", "-ac", "2", "-i", "file:s.raw"}}}) {
    for (const auto& arguments : {lossless_join_arguments("p.mkv", c.card, "s.raw", "v.mkv"),
                                  h264_join_arguments("p.h264", c.card, "s.raw", "v.mp4")}) {
      // The run must be unbroken and in this order: ffmpeg applies options to the input that
      // follows them, and raw sound has no header to tell its format.
      EXPECT_NE(std::search(arguments.begin(), arguments.end(), c.input.begin(), c.input.end()),
                arguments.end())
          << c.card.rate;
    }
  }
}

TEST(FfmpegArguments, TakeTheChaptersFileAsAThirdInputOnlyWhenGiven) {
  const CardOutput card{44100, 16, 2};
  const std::vector<std::string> ffmetadata = {"-f", "ffmetadata", "-i", "file:-c:h.txt"};
  // ffmpeg numbers inputs from 0: picture 0, sound 1, chapters 2.
  const std::vector<std::string> mapping = {"-map_chapters", "2"};
  for (const auto& arguments : {lossless_join_arguments("p.mkv", card, "s.raw", "v.mkv", "-c:h.txt"),
                                h264_join_arguments("p.h264", card, "s.raw", "v.mp4", 70, "-c:h.txt")}) {
    EXPECT_NE(std::search(arguments.begin(), arguments.end(), ffmetadata.begin(), ffmetadata.end()),
              arguments.end());
    EXPECT_NE(std::search(arguments.begin(), arguments.end(), mapping.begin(), mapping.end()),
              arguments.end());
  }
  // Without the file there is no input 2, and a mapping to it would make ffmpeg fail.
  for (const auto& arguments : {lossless_join_arguments("p.mkv", card, "s.raw", "v.mkv"),
                                h264_join_arguments("p.h264", card, "s.raw", "v.mp4")}) {
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "ffmetadata"), 0);
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "-map_chapters"), 0);
  }
}

TEST(FfmetadataChapters, WritesEachChapterWithItsTitleEscaped) {
  EXPECT_EQ(ffmetadata_chapters({}), ";FFMETADATA1\n");
  // Times pass through unconverted, since the time base carries the unit: 700/70000 is 10 ms. A
  // line break in a title stays a real one, with a backslash before it.
  EXPECT_EQ(ffmetadata_chapters({{0, 700, "Words"}, {700, 1400, "a=b;c#d\\e\nf"}}),
            ";FFMETADATA1\n"
            "[CHAPTER]\nTIMEBASE=1/70000\nSTART=0\nEND=700\ntitle=Words\n"
            "[CHAPTER]\nTIMEBASE=1/70000\nSTART=700\nEND=1400\ntitle=a\\=b\\;c\\#d\\\\e\\\nf\n");
}

TEST(ProgressLine, TellsShareOfSongFramesAndSpeed) {
  // Order 4 of 16 is 25%, and 10 virtual seconds in 2 real ones is 5.0x.
  EXPECT_EQ(progress_line({.order = 4, .frames = 700, .virtual_seconds = 10, .wall_seconds = 2}),
            "video:  25% of the song (order 4 of 16), 700 frames, 5.0x real time");
  // With no wall time yet there is nothing to divide by, so a dash replaces the speed.
  EXPECT_EQ(progress_line({.order = 16, .frames = 1, .virtual_seconds = 0, .wall_seconds = 0}),
            "video: 100% of the song (order 16 of 16), 1 frames, - real time");
  // A song with more orders than the show awaits never reads over 100%.
  EXPECT_EQ(progress_line({.order = 40, .frames = 9, .virtual_seconds = 3, .wall_seconds = 1}),
            "video: 100% of the song (order 16 of 16), 9 frames, 3.0x real time");
}

}  // namespace
}  // namespace kakka
