// The whole road of `--video`: the built program captures the short fixture song into a
// lossless .mkv, and ffprobe/ffmpeg read it back. The same show captured with --capture
// gives the PNG pictures that the decoded frames must equal (the .mkv's as they are, the
// .mp4's widened 5 x 6 and within a tolerance).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "flash_counter.h"
#include "hosts/record/video/child_process.h"
#include "machine/virtual_clock.h"
#include "sound/card_output_stage.h"

namespace kakka {
namespace {

namespace fs = std::filesystem;

struct Ran {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `arguments` (argv[0] a path) in `directory`, with PATH replaced when given.
Ran run_program(const std::vector<std::string>& arguments, const fs::path& directory,
                const std::optional<std::string>& path_variable = std::nullopt) {
  Ran ran;
  const fs::path err_file = directory / ".stderr";
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) return ran;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    const int err_fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err_fd, STDERR_FILENO);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, STDIN_FILENO);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    if (path_variable) ::setenv("PATH", path_variable->c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  char buffer[1 << 16];
  ssize_t got = 0;
  while ((got = ::read(out_pipe[0], buffer, sizeof buffer)) > 0) ran.out.append(buffer, got);
  ::close(out_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ran.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(err_file);
  ran.err.assign(std::istreambuf_iterator<char>(err), {});
  return ran;
}

std::string tool(const char* name) {
  const auto path = find_program_on_path(name);
  return path ? *path : std::string(name);
}

// The lowest-numbered core this process may run on, as taskset names it.
std::string first_allowed_core() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
    for (int core = 0; core < CPU_SETSIZE; ++core) {
      if (CPU_ISSET(core, &cores)) return std::to_string(core);
    }
  }
  return "0";
}

// A run directory of its own (of this process too, so that two test runs at once do not
// share it): the driver files and the fixture song as kakka.gdm.
fs::path make_run_directory(const std::string& name) {
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("kakka_video_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& entry : fs::directory_iterator(KAKKA_RUN_DIR)) {
    if (entry.path().extension() == ".MSE")
      fs::copy_file(entry.path(), dir / entry.path().filename());
  }
  fs::copy_file(KAKKA_FIXTURE_SONG_PATH, dir / "kakka.gdm");
  return dir;
}

// An indexed PNG of the capture as RGB bytes, 320 x 200.
std::vector<std::uint8_t> read_png_rgb(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

std::vector<std::uint8_t> widen_5x6(const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint8_t> wide(1600 * 1200 * 3);
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1600; ++x) {
      const std::size_t from = (static_cast<std::size_t>(y / 6) * 320 + x / 5) * 3;
      const std::size_t to = (static_cast<std::size_t>(y) * 1600 + x) * 3;
      for (int c = 0; c < 3; ++c) wide[to + c] = rgb[from + c];
    }
  }
  return wide;
}

struct CopyLine {
  int frame;
  int scene;
  std::int64_t time;  // virtual units
};

std::vector<CopyLine> read_timeline(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // header
  std::vector<CopyLine> copies;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int frame = 0, scene = 0, scene_frame = 0;
    double time_ms = 0;
    fields >> frame >> scene >> scene_frame >> time_ms;
    copies.push_back({frame, scene, std::llround(time_ms * VirtualClock::kUnitsPerMillisecond)});
  }
  return copies;
}

// The end of a show in virtual units: its last copy, plus the refresh that copy takes.
std::int64_t show_end(const std::vector<CopyLine>& copies) {
  return copies.back().time + VirtualClock::kUnitsPerRefresh;
}

std::string probe(const fs::path& dir, const std::string& stream, const std::string& entries,
                  const std::string& file = "out.mkv") {
  return run_program(
             {tool("ffprobe"), "-v", "error", "-select_streams", stream, "-count_packets",
              "-show_entries", "stream=" + entries, "-of", "default=noprint_wrappers=1", file},
             dir)
      .out;
}

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One capture of the fixture song both ways (each takes a while), then every check of the
// file against the show.
TEST(VideoFile, HoldsTheShowFrameForFrameWithItsSound) {
  const fs::path dir = make_run_directory("fixture");
  const Ran video = run_program({KAKKADEMO_PROGRAM, "--card", "5", "--video", "out.mkv"}, dir);
  ASSERT_EQ(video.exit_code, 0) << video.err;
  const Ran capture = run_program({KAKKADEMO_PROGRAM, "--card", "5", "--capture", "cap"}, dir);
  ASSERT_EQ(capture.exit_code, 0) << capture.err;
  const std::vector<CopyLine> copies = read_timeline(dir / "cap" / "timeline.tsv");
  ASSERT_FALSE(copies.empty());
  const std::int64_t refreshes = (show_end(copies) + 999) / 1000;  // virtual duration x 70

  {
    SCOPED_TRACE("the picture stream");
    // The picture's own pixels, each shown 5 wide to 6 high: 4:3 on the screen.
    const std::string stream = probe(
        dir, "v", "codec_name,width,height,sample_aspect_ratio,display_aspect_ratio,r_frame_rate");
    for (const char* expected :
         {"codec_name=ffv1\n", "width=320\n", "height=200\n", "sample_aspect_ratio=5:6\n",
          "display_aspect_ratio=4:3\n", "r_frame_rate=70/1\n"}) {
      EXPECT_NE(stream.find(expected), std::string::npos) << expected << stream;
    }
    EXPECT_EQ(probe(dir, "v", "nb_read_packets"),
              "nb_read_packets=" + std::to_string(refreshes) + "\n");
  }
  {
    SCOPED_TRACE("the sound stream");
    const std::string stream = probe(dir, "a", "codec_name,sample_rate");
    EXPECT_NE(stream.find("codec_name=flac"), std::string::npos) << stream;
    // The card's output stage at 48 kHz.
    EXPECT_NE(stream.find("sample_rate=48000"), std::string::npos) << stream;
    const std::string pcm = run_program({tool("ffmpeg"), "-v", "error", "-i", "out.mkv", "-map",
                                         "0:a", "-f", "s16le", "-ac", "1", "-"},
                                        dir)
                                .out;
    const double sound_seconds = static_cast<double>(pcm.size() / 2) / 48000.0;
    EXPECT_NEAR(sound_seconds, static_cast<double>(refreshes) / 70.0, 1.0 / 70.0);
  }
  {
    SCOPED_TRACE("the pictures");
    // One copy from the middle of each scene that copies (the strobe makes none of its
    // own). Its picture stands from the copy for a refresh at least, so the video frame of
    // the first refresh instant at or after the copy shows it.
    std::map<int, std::vector<CopyLine>> by_scene;
    for (const CopyLine& copy : copies) by_scene[copy.scene].push_back(copy);
    std::vector<CopyLine> chosen;
    for (const auto& [scene, lines] : by_scene) chosen.push_back(lines[lines.size() / 2]);
    ASSERT_GE(chosen.size(), 6u);
    // Each frame decoded on its own (FFV1 frames stand alone), by seeking to just before
    // its time: the container keeps milliseconds, a frame lasts 1000/70 of them.
    std::string decoded;
    for (const CopyLine& copy : chosen) {
      const std::int64_t frame = (copy.time + 999) / 1000;
      char seek[32];
      std::snprintf(seek, sizeof seek, "%.6f",
                    std::max(0.0, (static_cast<double>(frame) * 1000.0 / 70.0 - 1.0) / 1000.0));
      decoded += run_program({tool("ffmpeg"), "-v", "error", "-ss", seek, "-i", "out.mkv", "-map",
                              "0:v", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                             dir)
                     .out;
    }
    const std::size_t frame_bytes = 320 * 200 * 3;
    ASSERT_EQ(decoded.size(), chosen.size() * frame_bytes);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%06d.png", chosen[i].frame);
      const std::vector<std::uint8_t> picture = read_png_rgb(dir / "cap" / "frames" / name);
      ASSERT_EQ(picture.size(), frame_bytes) << name;
      const auto* frame = reinterpret_cast<const std::uint8_t*>(decoded.data()) + i * frame_bytes;
      EXPECT_TRUE(std::equal(picture.begin(), picture.end(), frame))
          << "scene " << chosen[i].scene << ", " << name;
    }
  }
  // No work file is left behind.
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_NE(entry.path().filename().string().rfind(".kakkademo-video", 0), 0u) << entry.path();
  }
  fs::remove_all(dir);
}

// The .mp4 is lossy: its frames are checked against the capture within a tolerance, and
// the stream for what it says of itself.
TEST(VideoFile, Mp4HoldsTheShowAsH264WithAacSoundTheSameEveryRun) {
  const fs::path dir = make_run_directory("mp4");
  const Ran video = run_program({KAKKADEMO_PROGRAM, "--card", "5", "--video", "out.mp4"}, dir);
  ASSERT_EQ(video.exit_code, 0) << video.err;
  // The encoders are as many as the cores: the same bytes must come from one core alone.
  std::vector<std::string> again_arguments = {KAKKADEMO_PROGRAM, "--card", "5", "--video",
                                              "again.mp4"};
  if (const auto taskset = find_program_on_path("taskset")) {
    again_arguments.insert(again_arguments.begin(), {*taskset, "-c", first_allowed_core()});
  }
  const Ran again = run_program(again_arguments, dir);
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_TRUE(file_bytes(dir / "out.mp4") == file_bytes(dir / "again.mp4"));
  const Ran capture = run_program({KAKKADEMO_PROGRAM, "--card", "5", "--capture", "cap"}, dir);
  ASSERT_EQ(capture.exit_code, 0) << capture.err;
  const std::vector<CopyLine> copies = read_timeline(dir / "cap" / "timeline.tsv");
  ASSERT_FALSE(copies.empty());
  const std::int64_t refreshes = (show_end(copies) + 999) / 1000;

  const std::string stream = probe(dir, "v",
                                   "codec_name,pix_fmt,width,height,r_frame_rate,color_space,"
                                   "color_primaries,color_transfer,color_range",
                                   "out.mp4");
  for (const char* expected :
       {"codec_name=h264\n", "pix_fmt=yuv420p\n", "width=1600\n", "height=1200\n",
        "r_frame_rate=70/1\n", "color_space=bt709\n", "color_primaries=bt709\n",
        "color_transfer=bt709\n", "color_range=tv\n"}) {
    EXPECT_NE(stream.find(expected), std::string::npos) << expected << stream;
  }
  EXPECT_EQ(probe(dir, "v", "nb_read_packets", "out.mp4"),
            "nb_read_packets=" + std::to_string(refreshes) + "\n");
  // Within what browsers and phones decode: High profile at most, level 5.1 at most.
  const std::string profile = probe(dir, "v", "profile,level", "out.mp4");
  EXPECT_TRUE(profile.find("profile=High\n") != std::string::npos ||
              profile.find("profile=Main\n") != std::string::npos)
      << profile;
  const std::size_t level_at = profile.find("level=");
  ASSERT_NE(level_at, std::string::npos) << profile;
  EXPECT_LE(std::stoi(profile.substr(level_at + 6)), 51) << profile;
  EXPECT_NE(probe(dir, "a", "codec_name", "out.mp4").find("codec_name=aac"), std::string::npos);

  // Copies from the middle and from near the end of the show (seconds apart, so from
  // different key frames); each frame decoded and read back as BT.709 limited range must
  // be close to the captured picture.
  ASSERT_GT(copies.size(), 20u);
  for (const std::size_t at : {copies.size() / 2, copies.size() - 10}) {
    const CopyLine& copy = copies[at];
    const std::int64_t frame = (copy.time + 999) / 1000;
    char seek[32];
    std::snprintf(seek, sizeof seek, "%.6f",
                  std::max(0.0, (static_cast<double>(frame) * 1000.0 / 70.0 - 1.0) / 1000.0));
    const std::string decoded =
        run_program({tool("ffmpeg"), "-v", "error", "-ss", seek, "-i", "out.mp4", "-map", "0:v",
                     "-frames:v", "1", "-vf", "scale=in_color_matrix=bt709:in_range=tv", "-f",
                     "rawvideo", "-pix_fmt", "rgb24", "-"},
                    dir)
            .out;
    char name[32];
    std::snprintf(name, sizeof name, "%06d.png", copy.frame);
    const std::vector<std::uint8_t> picture = read_png_rgb(dir / "cap" / "frames" / name);
    ASSERT_EQ(picture.size(), 320u * 200u * 3u) << name;
    const std::vector<std::uint8_t> expected = widen_5x6(picture);
    ASSERT_EQ(decoded.size(), expected.size());
    double error_sum = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      error_sum += std::abs(static_cast<int>(static_cast<std::uint8_t>(decoded[i])) - expected[i]);
    }
    // Chroma at half resolution blurs the edges of coloured blocks; the rest is quantiser
    // noise. A wrong matrix, range or frame is far above this.
    EXPECT_LT(error_sum / static_cast<double>(expected.size()), 4.0) << name;
  }
  fs::remove_all(dir);
}

// Every frame of a lossless video, 320 x 200 as it holds them.
std::string decoded_frames(const fs::path& dir, const std::string& file) {
  return run_program({tool("ffmpeg"), "-v", "error", "-i", file, "-map", "0:v", "-f", "rawvideo",
                      "-pix_fmt", "rgb24", "-"},
                     dir)
      .out;
}

std::string decoded_sound(const fs::path& dir, const std::string& file) {
  return run_program({tool("ffmpeg"), "-v", "error", "-i", file, "-map", "0:a", "-f", "s16le", "-"},
                     dir)
      .out;
}

// The gentle video at 70 and at 60 frames a second: at 60 each frame is the 70 Hz picture
// at or before its instant, the sound is the same at both rates and the same as without
// --gentle, and the flash counter over the 70 Hz frames finds no second above the
// threshold (as drawn, the short show's strobe has 16 transitions in one).
TEST(VideoFile, GentleAt70And60FramesASecondWithTheSameSound) {
  const fs::path dir = make_run_directory("rates");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--video", "g70.mkv", "--gentle", "--clean-sound"},
        std::vector<std::string>{"--video", "g60.mkv", "--video-fps", "60", "--gentle"},
        std::vector<std::string>{"--capture", "cap"}}) {
    std::vector<std::string> command = {KAKKADEMO_PROGRAM, "--card", "5"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const Ran ran = run_program(command, dir);
    ASSERT_EQ(ran.exit_code, 0) << arguments[1] << ran.err;
  }

  const std::string at_70 = decoded_frames(dir, "g70.mkv");
  const std::string at_60 = decoded_frames(dir, "g60.mkv");
  const std::size_t frame_bytes = 320 * 200 * 3;
  ASSERT_EQ(at_70.size() % frame_bytes, 0u);
  ASSERT_EQ(at_60.size() % frame_bytes, 0u);
  const std::size_t frames_70 = at_70.size() / frame_bytes;
  const std::size_t frames_60 = at_60.size() / frame_bytes;
  // The show lasts as long as its video at 70: one frame per refresh.
  EXPECT_NEAR(static_cast<double>(frames_60), static_cast<double>(frames_70) * 60 / 70, 1.0);
  EXPECT_NE(probe(dir, "v", "r_frame_rate", "g60.mkv").find("r_frame_rate=60/1"),
            std::string::npos);
  std::size_t differing = 0;
  for (std::size_t k = 0; k < frames_60; ++k) {
    const std::size_t refresh = k * 70 / 60;
    ASSERT_LT(refresh, frames_70);
    if (at_60.compare(k * frame_bytes, frame_bytes, at_70, refresh * frame_bytes, frame_bytes) !=
        0) {
      ++differing;
    }
  }
  EXPECT_EQ(differing, 0u) << "of " << frames_60 << " frames";

  flash::FlashCounter counter;
  for (std::size_t j = 0; j < frames_70; ++j) {
    const auto* frame = reinterpret_cast<const std::uint8_t*>(at_70.data()) + j * frame_bytes;
    counter.add(static_cast<double>(j) / 70, flash::measure_rgb24({frame, frame_bytes}));
  }
  EXPECT_TRUE(counter.within_thresholds()) << counter.most_transitions_per_window();
  EXPECT_TRUE(counter.no_red_flash());

  // The capture's sound, without --gentle, after its 44-byte header: the clean sound is
  // the card's own, and the card's output stage over it is the other video's, to the bit.
  const std::string wav = file_bytes(dir / "cap" / "audio.wav");
  ASSERT_GT(wav.size(), 44u);
  const std::string sound = decoded_sound(dir, "g70.mkv");
  EXPECT_TRUE(sound == wav.substr(44)) << sound.size() << " bytes against " << wav.size() - 44;
  const std::string staged = decoded_sound(dir, "g60.mkv");
  const std::size_t card_frames = (wav.size() - 44) / 4;
  const std::size_t frames = card_frames * 48000 / 44100;
  CardOutputStage stage(card_sound(CardModel::sb_16), 44100, 2, 48000);
  std::vector<std::uint8_t> input(wav.begin() + 44, wav.end());
  input.resize(stage.card_frames_needed(frames) * 4, 0);  // silence after the show's end
  stage.push_card_bytes(input, 16);
  std::vector<double> out(2 * frames);
  stage.render(out.data(), frames);
  std::string expected(out.size() * 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto word = static_cast<std::uint16_t>(output_sample_to_pcm16(out[i]));
    expected[2 * i] = static_cast<char>(word & 0xFF);
    expected[2 * i + 1] = static_cast<char>(word >> 8);
  }
  EXPECT_EQ(staged.size(), expected.size());
  EXPECT_TRUE(staged == expected);
  fs::remove_all(dir);
}

// The gentle scanout is the display's: the capture, the demo's own frames, stays the same
// to the byte, its sound too.
TEST(VideoFile, GentleLeavesTheCaptureAsItIs) {
  const fs::path dir = make_run_directory("gentle_capture");
  const Ran plain = run_program({KAKKADEMO_PROGRAM, "--card", "5", "--capture", "plain"}, dir);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const Ran gentle =
      run_program({KAKKADEMO_PROGRAM, "--card", "5", "--capture", "gentle", "--gentle"}, dir);
  ASSERT_EQ(gentle.exit_code, 0) << gentle.err;
  std::size_t compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "plain")) {
    if (!entry.is_regular_file()) continue;
    const fs::path twin = dir / "gentle" / fs::relative(entry.path(), dir / "plain");
    EXPECT_TRUE(file_bytes(entry.path()) == file_bytes(twin)) << twin;
    ++compared;
  }
  EXPECT_GT(compared, 100u);  // the frames, the timeline and audio.wav
  EXPECT_TRUE(fs::exists(dir / "gentle" / "audio.wav"));
  std::size_t gentle_files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "gentle")) {
    gentle_files += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(gentle_files, compared);
  fs::remove_all(dir);
}

class VideoRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_run_directory(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(VideoRefusal, WithoutFfmpegSaysHowToGetOne) {
  const fs::path empty = dir_ / "no_programs";
  fs::create_directories(empty);
  const Ran ran =
      run_program({KAKKADEMO_PROGRAM, "--card", "5", "--video", "out.mp4"}, dir_, empty.string());
  EXPECT_EQ(ran.exit_code, 1);
  EXPECT_NE(ran.err.find("ffmpeg"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("--capture DIR"), std::string::npos) << ran.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.mp4"));
}

// An ffmpeg that gives up at once: the run must end (not wait on a pipe nobody reads),
// say so, and leave no file that looks like a video.
TEST_F(VideoRefusal, EndsWithAnErrorWhenFfmpegFails) {
  const fs::path programs = dir_ / "failing_programs";
  fs::create_directories(programs);
  {
    std::ofstream script(programs / "ffmpeg");
    script << "#!/bin/sh\nexit 1\n";
  }
  fs::permissions(programs / "ffmpeg", fs::perms::owner_all);
  for (const char* name : {"out.mp4", "out.mkv"}) {
    const Ran ran =
        run_program({KAKKADEMO_PROGRAM, "--card", "5", "--video", name}, dir_, programs.string());
    EXPECT_EQ(ran.exit_code, 1) << name << ran.err;
    EXPECT_NE(ran.err.find("no video was written"), std::string::npos) << name << ran.err;
    EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      EXPECT_NE(entry.path().filename().string().rfind(".kakkademo-video", 0), 0u) << entry.path();
    }
  }
}

// A place that cannot be written is told before the show, for either kind; a video that
// was there before and cannot be replaced stays as it was.
TEST_F(VideoRefusal, TellsAtOnceWhenTheFileCannotBeWritten) {
  const fs::path kept = dir_ / "kept.mp4";
  std::ofstream(kept) << "an older video";
  fs::permissions(kept, fs::perms::owner_read);
  const bool can_refuse = ::access(kept.c_str(), W_OK) != 0;  // not so for root
  for (const std::string name : {"missing/out.mp4", "missing/out.mkv", "kept.mp4"}) {
    if (name == "kept.mp4" && !can_refuse) continue;
    const Ran ran = run_program({KAKKADEMO_PROGRAM, "--card", "5", "--video", name}, dir_);
    EXPECT_EQ(ran.exit_code, 1) << name;
    EXPECT_NE(ran.err.find(name), std::string::npos) << name << ran.err;
    EXPECT_TRUE(ran.out.empty()) << name << ran.out;  // before the menu
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_TRUE(fs::exists(kept));
}

// A command line that cannot be honoured: exit code 2, as for every other option.
TEST_F(VideoRefusal, RefusesOtherFileKinds) {
  for (const char* name : {"out.avi", "out", "out.mp4.part"}) {
    const Ran ran = run_program({KAKKADEMO_PROGRAM, "--card", "5", "--video", name}, dir_);
    EXPECT_EQ(ran.exit_code, 2) << name;
    EXPECT_NE(ran.err.find("use .mp4 or .mkv"), std::string::npos) << ran.err;
    EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    EXPECT_TRUE(ran.out.empty()) << ran.out;  // refused before the menu
  }
}

}  // namespace
}  // namespace kakka
