// The command line, parsed with CLI11.
#include "main/command_line.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <regex>
#include <string>

#include "hosts/record/video_run.h"
#include "kit/path_text.h"
#include "show/frame_rate.h"
#include "show/scene_names.h"

#ifndef KAKKA_VERSION
// Turns the argument list into Options, or into an exit code when the program is not to go on.
// Flags, numbers and the scene are bound straight to their fields and filled by CLI11 during the
// parse. The frame rate and the paths are held as text in GivenText until take_given converts them
// and refuses options that contradict each other. Both stages report a wrong command line by
// throwing a CLI11 parse error, so the single catch in parse_command_line prints the message and
// sets the exit code.
#define KAKKA_VERSION "0"
#endif

namespace kakka {

namespace {

// Rates and keys are written as whole numbers or decimals: no exponent, no hexadecimal,
// nothing after the digits (CLI11 alone would take "0x3c" as 60 and "1e1" as 10).
bool is_decimal(const std::string& text) {
  // A dot needs a digit after it: "60.5" and ".5" match, "60." does not. The regex is static so
  // that it is built once.
  static const std::regex decimal(R"([+-]?([0-9]+(\.[0-9]+)?|\.[0-9]+))");
  return std::regex_match(text, decimal);
}

// Makes a check for a whole number from lowest to highest, both included. CLI11 takes an empty
// answer as acceptance and any other text as the error message to show.
CLI::Validator whole_number_in(int lowest, int highest) {
  return CLI::Validator(
      [lowest, highest](std::string& text) {
        // "12.5" is answered with "is not a whole number" and "abc" with "is not a number", so the
        // viewer learns which rule was broken.
        static const std::regex whole("[+-]?[0-9]+");
        if (!std::regex_match(text, whole)) {
          return is_decimal(text) ? text + " is not a whole number" : text + " is not a number";
        }
        // The length is tested first because std::stoi throws on a number too large for int. Six
        // characters, sign included, always fit; "1000000" is refused by its length alone, before
        // any conversion.
        const bool in_range =
            text.size() <= 6 && std::stoi(text) >= lowest && std::stoi(text) <= highest;
        return in_range ? std::string()
                        : "Value " + text + " not in range " + std::to_string(lowest) + " to " +
                              std::to_string(highest);
      },
      "", "whole number");
}

// Cuts off the fraction, so a limit of 70.0 reads "70" in the help and the messages, where
// std::to_string on the double would give "70.000000".
std::string whole(double value) {
  return std::to_string(static_cast<long long>(value));
}

// The options' text as given, made into the options once parsed.
struct GivenText {
  // Each member stays empty when its option was not given, which keeps an absent --fps apart from
  // "--fps 0", a valid request for an unpaced run.
  std::optional<std::string> fps;
  std::optional<std::string> capture_dir;
  std::optional<std::string> video_file;
  std::optional<std::string> song;
};

const CLI::Validator& not_empty() {
  static const CLI::Validator validator(
      [](std::string& text) { return text.empty() ? std::string("an empty path") : std::string(); },
      "", "not empty");
  return validator;
}

// The window's frame rate, by the rule that the page shares.
void add_frame_rate_option(CLI::App& app, GivenText& given) {
  app.add_option("--fps", given.fps,
                 "Frames per second of the emulated machine in the window: 0 runs unpaced, "
                 "else " +
                     whole(kLeastPacedFramesPerSecond) + " to " + whole(kMostFramesPerSecond) +
                     " (default " + whole(kDefaultFramesPerSecond) + ", one per VGA refresh)")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) {
            // take_given reads the same text again with read_frame_rate and uses the rate without
            // looking at the verdict. That holds only because every verdict other than rate is
            // turned into an error here.
            switch (read_frame_rate(text).verdict) {
              case FrameRateVerdict::not_a_number:
                return text + " is not a number";
              case FrameRateVerdict::out_of_range:
                return "Value " + text + " not 0 (unpaced) or in range " +
                       whole(kLeastPacedFramesPerSecond) + " to " + whole(kMostFramesPerSecond);
              case FrameRateVerdict::rate:
                break;
            }
            return std::string();
          },
          "", "frame rate"));
}

// How the show is watched and heard, and the menu's answer.
void add_viewer_options(CLI::App& app, Options& options) {
  app.add_flag("--gentle", options.gentle,
               "Show the window or the video with no more than three flashes a second and "
               "no saturated red flashes (for viewers sensitive to flashing light)");
  // Whether this goes with --video depends on the ending of the file's name, so the clash is
  // tested in take_given instead of being declared here with excludes.
  app.add_flag("--crt", options.crt,
               "Show the window or the .mp4 video with the look of a VGA monitor: "
               "scanlines, an aperture grille and a slight glow, after --gentle when both "
               "are given (the window: where the picture is at least 1200 pixels high)");
  app.add_flag("--clean-sound", options.clean_sound,
               "Play the kit's samples as they are, without the card's output stage (its "
               "held samples and filters), in the window and the video");
  app.add_option("--card", options.card,
                 "Answer the sound-card menu with this key (1 GUS, 2 SB 1.0, 3 SB 2.0, "
                 "4 SB Pro, 5 SB 16)")
      ->type_name("N")
      ->check(whole_number_in(1, 5));
}

// --capture and --video, one at a time.
void add_recording_options(CLI::App& app, Options& options, GivenText& given) {
  // The app owns both options; the pointers are kept so that the exclusion can be declared once
  // both exist. CLI11 applies it in either order on the command line.
  CLI::Option* capture =
      app.add_option("--capture", given.capture_dir,
                     "Run headless and write every frame as PNG, the timeline and the sound "
                     "into DIR")
          ->type_name("DIR")
          ->check(not_empty());
  CLI::Option* video =
      app.add_option("--video", given.video_file,
                     "Run headless and write a video with the music (FILE.mp4 or FILE.mkv)")
          ->type_name("FILE")
          ->check(not_empty());
  video->check(CLI::Validator(
      [](std::string& text) {
        if (is_video_file_name(text)) return std::string();
        const std::string base = std::filesystem::path(text).filename().string();
        // For "out/.mp4" the last part is ".mp4", four characters long, and "show.mp4" would be a
        // video name, so the message proposes that. A name such as "film.avi" gets the general
        // message below.
        if (base.size() == 4 && is_video_file_name("show" + base))
          return "\"" + text + "\" is only an extension: give the video a name (show" + base + ")";
        return "\"" + text + "\": use .mp4 or .mkv at the end of the name";
      },
      "", "video file"));
  // One run records one way: both at once cannot be honoured.
  capture->excludes(video);
  app.add_option("--video-fps", options.video_fps,
                 "Frames per second of the video, 1 to 70 (default 70, one per VGA refresh; "
                 "60 or 50 show what a monitor of that rate would have shown)")
      ->type_name("N")
      ->check(whole_number_in(1, 70));
}

// The blank line at the end sets this block apart from the exit codes, which follow it directly in
// the footer.
constexpr const char* kWindowKeys =
    "Keys in the window:\n"
    "  Space, P  during the show: pause it, picture and sound together; again to go on\n"
    "  F12       save the picture on the screen as a PNG in the pictures folder\n"
    "  F11       fullscreen (also Alt+Enter)\n"
    "\n";
// Where the show starts, by the scenes' names.
void add_scene_option(CLI::App& app, Options& options) {
  // Builds the list for the help text in the form "1 A, 2 B", with the separator before each scene
  // but the first. The list and the range check use the same two constants, so they agree when
  // scenes are added.
  std::string names;
  for (int scene = kFirstScene; scene <= kLastScene; ++scene) {
    names += (scene > kFirstScene ? ", " : "") + std::to_string(scene) + " " +
             std::string(scene_name(scene));
  }
  app.add_option("--scene", options.scene,
                 "Start the show at scene N (" + names +
                     "), in step with the song; the menu is still asked")
      ->type_name("N")
      ->check(whole_number_in(kFirstScene, kLastScene));
  app.add_flag("--loop", options.loop,
               "Start the window's show again from the menu's answer at its end, until the "
               "window is closed");
}

// Of these codes, parse_command_line itself gives only 0 and 2.
constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0      the show ran to its end or the window was closed; also after a setup\n"
    "         failure shown in the window\n"
    "  1      no display for the window; a recording that made nothing, could not write\n"
    "         or found its song stalled; memory or a thread refused\n"
    "  2      a command line that cannot be honoured\n"
    "  128+N  ended by signal N (130 Ctrl+C, 131 Ctrl+\\, 129 SIGHUP, 143 SIGTERM)\n"
    "  203    the frame buffer's memory refused";

// The parsed text into the options, and the options that cannot go together.
void take_given(const CLI::App& app, const GivenText& given, Options& options) {
  // The conversions come before the tests, as some of those read options.video_file and
  // options.capture_dir. The first test that fails throws, so the viewer sees one message at a
  // time.
  if (given.fps) options.fps = read_frame_rate(*given.fps).frames_per_second;
  if (given.capture_dir) options.capture_dir = path_from_utf8(*given.capture_dir);
  if (given.video_file) options.video_file = path_from_utf8(*given.video_file);
  if (given.song) options.song = path_from_utf8(*given.song);
  // The count is asked because video_fps has a value even when the option is absent. "--video-fps
  // 70" without --video is therefore refused too, although 70 is the default.
  if (app.count("--video-fps") > 0 && !options.video_file) {
    throw CLI::ValidationError("--video-fps",
                               "is the frame rate of --video FILE, which is missing");
  }
  // The .mkv keeps the picture's own 320 x 200 pixels, where no line pattern fits.
  if (options.crt && given.video_file && is_lossless_video_file_name(*given.video_file)) {
    throw CLI::ValidationError(
        "--crt", "needs the .mp4's 1600 x 1200 pictures; the .mkv keeps the 320 x 200 pixels "
                 "as they are");
  }
  // A recording ends with the show, as its files do.
  if (options.loop && (given.video_file || given.capture_dir)) {
    throw CLI::ValidationError("--loop",
                               "is for the window; --capture and --video record the show once");
  }
  // The recordings run on a virtual clock whose frames are the VGA refreshes.
  if (given.fps && (options.video_file || options.capture_dir)) {
    throw CLI::ValidationError(
        "--fps",
        "is the window's frame rate; --video and --capture record one frame per VGA "
        "refresh on a clock of their own (--video-fps sets the video's rate)");
  }
}

}  // namespace

// The first argument must be the program's name: CLI11 skips argv[0] and parses from the second
// on. When exit_now is set, the options may be filled only in part and are not to be used.
ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  // The app keeps references to these options and to given and writes through them while parsing,
  // so both are declared before it and outlive it.
  Options& options = parsed.options;
  // Paths are taken as text and made paths once parsed (path_from_utf8): CLI11 would make
  // them with the narrow constructor, which on Windows reads the C runtime's code page.
  GivenText given;
  CLI::App app{
      "kakkademo: a Christmas demo in 320 x 200, 256 colours, with its own music.\n"
      "Without options it asks for the sound card in the terminal and plays the show "
      "in a window. Given a song (SONG.gdm, or a song dropped on the program), it plays "
      "that one in place of its own.",
      "kakkademo"};
  app.set_version_flag("--version", std::string("kakkademo ") + KAKKA_VERSION);
  add_frame_rate_option(app, given);
  add_recording_options(app, options, given);
  add_viewer_options(app, options);
  add_scene_option(app, options);
  app.add_flag("--verbose", options.verbose,
               "Show the messages of ffmpeg, SDL and the audio system on standard error");
  // A name without dashes makes this a positional argument for CLI11, so a bare path on the
  // command line lands here.
  app.add_option("SONG.gdm", given.song,
                 "A GDM song to play in place of kakka.gdm, with the same driver files (a "
                 "file dropped on the program comes here)")
      ->type_name("")
      ->check(not_empty());
  app.get_formatter()->column_width(22);
  app.footer(std::string(kWindowKeys) + kExitCodes);
  // app.exit prints the help, the version or the error and returns CLI11's own code, which differs
  // by kind of error; everything but 0 is folded into 2.
  try {
    std::vector<const char*> argv;
    // The pointers refer to the caller's strings, which stay unchanged until the parse is over.
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    app.parse(static_cast<int>(argv.size()), argv.data());
    // This stays inside the try because its ValidationError is a ParseError as well, so a
    // forbidden combination ends with a message and code 2 like any other wrong option.
    take_given(app, given, options);
  } catch (const CLI::ParseError& error) {
    // --help and --version end with 0; a wrong command line with the usual usage code 2.
    parsed.exit_now = app.exit(error) == 0 ? 0 : 2;
  }
  return parsed;
}

}  // namespace kakka
