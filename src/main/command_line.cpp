// The command line, parsed with CLI11.
#include <CLI/CLI.hpp>

#include <cmath>
#include <string>

#include "main/options.h"

#ifndef KAKKA_VERSION
#define KAKKA_VERSION "0"
#endif

namespace kakka {

ParsedCommandLine parse_command_line(int argc, char** argv) {
  ParsedCommandLine parsed;
  Options& options = parsed.options;
  CLI::App app{
      "kakkademo: a Christmas demo in 320 x 200, 256 colours, with its own music.\n"
      "Without options it asks for the sound card in the terminal and plays the show "
      "in a window.",
      "kakkademo"};
  app.set_version_flag("--version", std::string("kakkademo ") + KAKKA_VERSION);
  app.add_option("--fps", options.fps,
                 "Frames per second of the emulated machine in the window, 0 to 10000 "
                 "(default 70, one per VGA refresh; 0 runs unpaced)")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) {
            // Not a number ("nan") is no rate at all, and "inf" is no rate either.
            double value = 0;
            if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) ||
                value < 0 || value > 10000)
              return std::string("Value " + text + " not in range 0 to 10000");
            return std::string();
          },
          "", "frame rate"));
  const CLI::Validator not_empty(
      [](std::string& text) { return text.empty() ? std::string("an empty path") : std::string(); },
      "", "not empty");
  CLI::Option* capture =
      app.add_option("--capture", options.capture_dir,
                     "Run headless and write every frame as PNG, the timeline and the sound "
                     "into DIR")
          ->type_name("DIR")
          ->check(not_empty);
  CLI::Option* video =
      app.add_option("--video", options.video_file,
                     "Run headless and write a video with the music (FILE.mp4 or FILE.mkv)")
          ->type_name("FILE")
          ->check(not_empty);
  // One run records one way: both at once cannot be honoured.
  capture->excludes(video);
  app.add_option("--video-fps", options.video_fps,
                 "Frames per second of the video, 1 to 70 (default 70, one per VGA refresh; "
                 "60 or 50 show what a monitor of that rate would have shown)")
      ->type_name("N")
      ->check(CLI::Range(1, 70).description(""));
  app.add_flag("--gentle", options.gentle,
               "Show the window or the video with no more than three flashes a second and "
               "no saturated red flashes (for viewers sensitive to flashing light)");
  app.add_flag("--clean-sound", options.clean_sound,
               "Play the kit's samples as they are, without the card's output stage (its "
               "held samples and filters), in the window and the video");
  app.add_option("--card", options.card,
                 "Answer the sound-card menu with this key (1 GUS, 2 SB 1.0, 3 SB 2.0, "
                 "4 SB Pro, 5 SB 16)")
      ->type_name("N")
      ->check(CLI::Range(1, 5).description(""));
  app.add_flag("--verbose", options.verbose,
               "Show the messages of ffmpeg, SDL and the audio system on standard error");
  app.get_formatter()->column_width(22);
  try {
    app.parse(argc, argv);
    if (app.count("--video-fps") > 0 && !options.video_file) {
      throw CLI::ValidationError("--video-fps", "is the frame rate of --video FILE, which is missing");
    }
  } catch (const CLI::ParseError& error) {
    // --help and --version end with 0; a wrong command line with the usual usage code 2.
    parsed.exit_now = app.exit(error) == 0 ? 0 : 2;
  }
  return parsed;
}

}  // namespace kakka
