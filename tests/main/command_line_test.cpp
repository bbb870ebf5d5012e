// The command line: what each option sets, and which command lines end at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/command_line.h"

namespace kakka {
namespace {

ParsedCommandLine parse(std::vector<std::string> words) {
  words.insert(words.begin(), "kakkademo");
  return parse_command_line(words);
}

TEST(CommandLine, NoArgumentsRunsTheShowInTheWindowAt70Fps) {
  const ParsedCommandLine parsed = parse({});
  EXPECT_FALSE(parsed.exit_now);
  EXPECT_EQ(parsed.options.fps, 70.0);
  EXPECT_FALSE(parsed.options.capture_dir);
  EXPECT_FALSE(parsed.options.video_file);
  EXPECT_FALSE(parsed.options.song);
  EXPECT_FALSE(parsed.options.card);
  EXPECT_FALSE(parsed.options.gentle);
  EXPECT_FALSE(parsed.options.crt);
  EXPECT_FALSE(parsed.options.clean_sound);
  EXPECT_EQ(parsed.options.video_fps, 70);
}

TEST(CommandLine, OptionsSetWhatTheySay) {
  const ParsedCommandLine parsed = parse({"--fps", "0", "--card", "3"});
  ASSERT_FALSE(parsed.exit_now);
  EXPECT_EQ(parsed.options.fps, 0.0);
  EXPECT_EQ(parse({"--capture", "out"}).options.capture_dir, "out");
  EXPECT_FALSE(parsed.options.verbose);
  EXPECT_EQ(parsed.options.card, 3);
  EXPECT_EQ(parse({"--fps", "35.5"}).options.fps, 35.5);
  EXPECT_EQ(parse({"--fps", "10000"}).options.fps, 10000.0);
  EXPECT_EQ(parse({"--fps", "1"}).options.fps, 1.0);
  EXPECT_EQ(parse({"--fps", "0.0"}).options.fps, 0.0);
  EXPECT_EQ(parse({"--video", "V.MP4"}).options.video_file, "V.MP4");
  EXPECT_TRUE(parse({"--gentle"}).options.gentle);
  EXPECT_TRUE(parse({"--clean-sound"}).options.clean_sound);
  EXPECT_TRUE(parse({"--clean-sound", "--video", "v.mp4"}).options.clean_sound);
  EXPECT_TRUE(parse({"--gentle", "--capture", "out"}).options.gentle);
  EXPECT_TRUE(parse({"--crt"}).options.crt);
  EXPECT_TRUE(parse({"--crt", "--gentle", "--video", "v.mp4"}).options.crt);
  EXPECT_TRUE(parse({"--crt", "--capture", "out"}).options.crt);
  const ParsedCommandLine video =
      parse({"--video", "v.mkv", "--video-fps", "60", "--gentle", "--verbose"});
  ASSERT_FALSE(video.exit_now);
  EXPECT_EQ(video.options.video_file, "v.mkv");
  EXPECT_EQ(video.options.video_fps, 60);
  EXPECT_TRUE(video.options.gentle);
  EXPECT_TRUE(video.options.verbose);
  EXPECT_EQ(parse({}).options.scene, 1);
  EXPECT_EQ(parse({"--scene", "7", "--capture", "out"}).options.scene, 7);
  EXPECT_EQ(parse({"--scene", "4", "--video", "v.mp4"}).options.scene, 4);
  EXPECT_TRUE(parse({"--loop"}).options.loop);
  EXPECT_FALSE(parse({}).options.loop);
  // The window's options all together.
  const ParsedCommandLine window =
      parse({"--scene", "5", "--loop", "--crt", "--gentle", "--clean-sound", "--card", "3"});
  ASSERT_FALSE(window.exit_now);
  EXPECT_EQ(window.options.scene, 5);
  EXPECT_EQ(window.options.card, 3);
  EXPECT_TRUE(window.options.loop && window.options.crt && window.options.gentle &&
              window.options.clean_sound);
}

// The one plain argument is the song, wherever it stands among the options; a name that
// begins with a dash follows "--".
TEST(CommandLine, APlainArgumentIsTheSong) {
  struct Case {
    std::vector<std::string> words;
    std::string song;
  };
  const Case cases[] = {
      {{"oma biisi.gdm"}, "oma biisi.gdm"},
      {{"--capture", "out", "song.gdm"}, "song.gdm"},
      {{"song.gdm", "--card", "5"}, "song.gdm"},
      {{"--video", "v.mp4", "--", "-odd.gdm"}, "-odd.gdm"},
      // Any file: what it holds is the kit's matter.
      {{"notes.txt"}, "notes.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    const ParsedCommandLine parsed = parse(c.words);
    ASSERT_FALSE(parsed.exit_now);
    ASSERT_TRUE(parsed.options.song);
    EXPECT_EQ(parsed.options.song->native(), c.song);
  }
}

// Paths are the argument's bytes: names beyond ASCII, and on Linux names that are not
// valid UTF-8 at all, reach the file system as they were given.
TEST(CommandLine, PathsKeepTheBytesOfTheArguments) {
  for (const std::string name : {"T\xC3\xA4m\xC3\xA4 kansio/ulos", "\xFF\xFE-raw"}) {
    const ParsedCommandLine parsed = parse({"--capture", name, name + ".gdm"});
    ASSERT_FALSE(parsed.exit_now);
    EXPECT_EQ(parsed.options.capture_dir->native(), name);
    EXPECT_EQ(parsed.options.song->native(), name + ".gdm");
    EXPECT_EQ(parse({"--video", name + ".mp4"}).options.video_file->native(), name + ".mp4");
  }
}

struct EndingCase {
  std::vector<std::string> words;
  int exit_code;
  std::string said = "";  // part of the message on standard error
};

class EndingCommandLineTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(EndingCommandLineTest, EndsAtOnceWithTheExitCode) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const ParsedCommandLine parsed = parse(GetParam().words);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(parsed.exit_now);
  EXPECT_EQ(*parsed.exit_now, GetParam().exit_code) << out << err;
  if (GetParam().words == std::vector<std::string>{"--help"}) {
    EXPECT_NE(out.find("--fps N"), std::string::npos) << out;
    EXPECT_NE(out.find("--capture DIR"), std::string::npos) << out;
    EXPECT_NE(out.find("--verbose"), std::string::npos) << out;
    EXPECT_NE(out.find("--gentle"), std::string::npos) << out;
    EXPECT_NE(out.find("--crt"), std::string::npos) << out;
    EXPECT_NE(out.find("--video-fps N"), std::string::npos) << out;
    EXPECT_NE(out.find("SONG.gdm"), std::string::npos) << out;
    // The scenes by their names, from the one list.
    EXPECT_NE(out.find("--scene N"), std::string::npos) << out;
    EXPECT_NE(out.find("3 Strobe"), std::string::npos) << out;
    EXPECT_NE(out.find("7 Closing words"), std::string::npos) << out;
  }
  EXPECT_NE(err.find(GetParam().said), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EndingCommandLineTest,
    ::testing::Values(EndingCase{{"--help"}, 0}, EndingCase{{"--version"}, 0},
                      EndingCase{{"--fps", "-1"}, 2, "1 to 10000"},
                      EndingCase{{"--fps", "fast"}, 2, "not a number"},
                      EndingCase{{"--card", "6"}, 2}, EndingCase{{"--card", "0"}, 2},
                      EndingCase{{"--scene", "0"}, 2, "1 to 7"},
                      EndingCase{{"--scene", "8"}, 2, "1 to 7"},
                      EndingCase{{"--scene", "strobe"}, 2, "not a number"},
                      // The recordings end with the show, as their files do.
                      EndingCase{{"--loop", "--capture", "out"}, 2, "--loop"},
                      EndingCase{{"--loop", "--video", "v.mp4"}, 2, "--loop"},
                      EndingCase{{"--fullscreen"}, 2},
                      // One song at most, and it names a file.
                      EndingCase{{"a.gdm", "b.gdm"}, 2, "b.gdm"}, EndingCase{{""}, 2},
                      EndingCase{{"--video", "v.mp4", "--video-fps", "0"}, 2},
                      EndingCase{{"--video", "v.mp4", "--video-fps", "71"}, 2},
                      EndingCase{{"--video", "v.mp4", "--video-fps", "59.94"}, 2, "not a whole number"},
                      // Numbers are written in decimal digits alone.
                      EndingCase{{"--video", "v.mp4", "--video-fps", "1e1"}, 2, "not a number"},
                      EndingCase{{"--video", "v.mp4", "--video-fps", "60abc"}, 2, "not a number"},
                      EndingCase{{"--video", "v.mp4", "--video-fps", "0x3c"}, 2, "not a number"},
                      EndingCase{{"--card", "0x3"}, 2, "not a number"},
                      EndingCase{{"--fps", "6e1"}, 2, "not a number"},
                      // Below one frame a second the picture would stand still.
                      EndingCase{{"--fps", "0.0001"}, 2, "1 to 10000"},
                      EndingCase{{"--fps", "0.999"}, 2, "1 to 10000"},
                      // The recordings have their own clock.
                      EndingCase{{"--fps", "60", "--video", "v.mp4"}, 2, "--video-fps"},
                      EndingCase{{"--capture", "out", "--fps", "0"}, 2, "--video-fps"},
                      EndingCase{{"--video", "v.avi"}, 2, "use .mp4 or .mkv"},
                      EndingCase{{"--video", "mp4"}, 2, "use .mp4 or .mkv"},
                      // The lossless video keeps the picture's own pixels.
                      EndingCase{{"--video", "v.mkv", "--crt"}, 2, "needs the .mp4"},
                      EndingCase{{"--video-fps", "60"}, 2},
                      // Not a number, no end, just beyond the range.
                      EndingCase{{"--fps", "nan"}, 2, "not a number"},
                      EndingCase{{"--fps", "inf"}, 2, "not a number"},
                      EndingCase{{"--fps", "10000.5"}, 2, "1 to 10000"},
                      // Both recordings at once cannot be honoured; an empty path names
                      // no place.
                      EndingCase{{"--capture", "out", "--video", "show.mp4"}, 2},
                      EndingCase{{"--capture", ""}, 2}, EndingCase{{"--video", ""}, 2}));

}  // namespace
}  // namespace kakka
