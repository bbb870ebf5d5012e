// What the command line asks of a run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "show/frame_rate.h"

namespace kakka {

struct Options {
  // Frames per second of the emulated machine in the window; 0 runs unpaced.
  double fps = kDefaultFramesPerSecond;
  // Headless capture of every frame into this directory.
  std::optional<std::filesystem::path> capture_dir;
  // Headless capture into a finished video file (.mp4 or .mkv).
  std::optional<std::filesystem::path> video_file;
  // The song to play in place of kakka.gdm: the one plain argument (a file dropped on the
  // program arrives so), with the driver files where they are looked for.
  std::optional<std::filesystem::path> song;
  // The menu key ('1'..'5') to answer without a terminal.
  std::optional<int> card;
  // The messages of ffmpeg and of the audio system on standard error (default: kept off
  // it, and ffmpeg's last one told when it fails).
  bool verbose = false;
  // The window and the video through the gentle scanout: no more than three flashes a
  // second, no saturated red flashes. The capture's frames stay the demo's own.
  bool gentle = false;
  // The window and the .mp4 with the look of a VGA monitor (picture/crt_look.h), after
  // the gentle scanout if both are asked; the capture's frames stay the demo's own.
  bool crt = false;
  // The window and the video with the kit's samples as they are, converted to the output
  // rate; by default through the card's output stage. The capture's sound stays the kit's.
  bool clean_sound = false;
  // Frames per second of --video, 1 to 70, each the refresh at or before its instant;
  // default one per VGA refresh.
  int video_fps = 70;
  // The scene (1 to 7) to start the show at, in the window, --capture and --video: the
  // menu is asked as always, the scenes before it run unseen and unheard.
  int scene = 1;
  // The window's show starts again from the menu's answer at its end, until closed.
  bool loop = false;
  // Where the driver files and the song are looked for, each file on its own, in this
  // order (set from where the program was started and where it lies, not by an option).
  std::vector<std::filesystem::path> data_directories{"."};
  // The directory of the program's own executable (empty when the system cannot tell);
  // on Windows --video looks for ffmpeg.exe there first.
  std::filesystem::path program_directory;
};

}  // namespace kakka
