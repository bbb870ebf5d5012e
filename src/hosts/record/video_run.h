// kakkademo --video FILE: the show headless on the virtual clock, recorded as a finished
// video with its music.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hosts/record/show_kit.h"
#include "hosts/record/video/encoding.h"
#include "machine/console.h"

namespace kakka {

struct VideoRunSettings {
  // The song's kit, which must put its sound out (ShowKit::sound); required.
  ShowKitFactory make_kit;
  std::filesystem::path output_file;  // FILE.mp4 (H.264 and AAC) or FILE.mkv (FFV1 and FLAC)
  // The directory of this program: on Windows ffmpeg.exe is looked for there before PATH.
  std::filesystem::path program_directory;
  Console* console = nullptr;  // the menu's text screen and key; required
  // Asked between frames whether to end the show early (Ctrl+C, kill): the exit code to
  // end with, or 0; the video of what was shown is still finished. Never when empty.
  std::function<int()> interrupted;
  // Asked while ffmpeg runs: true ends it at once, and the video with it (a second
  // Ctrl+C when the finish hangs). Never when empty.
  std::function<bool()> give_up;
  // ffmpeg's own messages on standard error as they come (default: only its last one,
  // when it fails).
  bool verbose = false;
  // Frames a second, 1 to 70: frame k is the refresh at or before k / N seconds. Default:
  // one per VGA refresh.
  int frames_per_second = 70;
  // The picture through the gentle scanout (no more than three flashes a second).
  bool gentle = false;
  // The .mp4's pictures with the look of a VGA monitor, baked in at 1600 x 1200.
  bool crt = false;
  // The card's sound as it is, in its format and at its rate (ffmpeg converts it as the
  // encoder needs); by default the card's output stage, 16-bit at 48 kHz.
  bool clean_sound = false;
  // The scene (1 to 7) the video starts at: the scenes before it run unseen and unheard,
  // and the video begins with the first refresh at or after the running order hands over
  // to that scene.
  int first_scene = 1;
};

// Whether the name ends in .mp4 or .mkv (in any case), the two videos that can be written.
bool is_video_file_name(const std::string& file_name);
// Whether it is the lossless one (.mkv).
bool is_lossless_video_file_name(const std::string& file_name);

// The chapters of a video: one per scene shown, from its start (`scene_starts`, in
// virtual time from the video's first frame, in the order they came) to the next one's,
// the last to the video's end (`video_end`), each named by its scene. A start before the
// video's first frame counts as 0.
struct SceneStart {
  int scene = 0;
  std::int64_t time = 0;
};
std::vector<VideoChapter> scene_chapters(const std::vector<SceneStart>& scene_starts,
                                         std::int64_t video_end);

// Runs the show once into the video; returns the program's exit code, or 1 when the video
// could not be written or the show did not start (a file that was there stays as it was).
int record_video(const VideoRunSettings& settings);

}  // namespace kakka
