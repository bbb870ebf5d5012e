// The run modes put together: each takes the menu's console and Ctrl+C from the terminal
// and gives them to its host as plain settings.
#include "main/run_modes.h"

#include <memory>

#include "hosts/record/capture_run.h"
#include "hosts/record/png_writer.h"
#include "hosts/record/video_run.h"
#include "hosts/terminal/process_exit.h"
#include "hosts/terminal/terminal_console.h"
#include "hosts/window/window_keys.h"
#include "hosts/window/window_run.h"

namespace kakka {

namespace {

// The song itself for both headless modes: the driver files and kakka.gdm where the data
// is looked for, or the song given.
ShowKitFactory song_kit_of(const Options& options) {
  return [&options](VirtualClock& clock) {
    return song_show_kit(clock, options.data_directories,
                         options.song.value_or(std::filesystem::path()));
  };
}

}  // namespace

int run_in_window(const Options& options) {
  // Ctrl+C (or SIGTERM, SIGHUP, SIGQUIT) is only noted: in the menu it ends the setup,
  // in the show the next display or clock call ends it through the normal shutdown, with
  // exit code 128 + the signal.
  install_interrupt_handler(InterruptMode::remember);
  // The window shows the text screen and takes keys; a terminal, when there is one, shows
  // the text too and its keys count as well.
  const std::unique_ptr<TerminalConsole> terminal = terminal_on_standard_input();
  ProcessExit program_exit;
  QuietKeys quiet_keys;
  WindowShowSettings settings;
  settings.frames_per_second = options.fps;
  settings.data_directories = options.data_directories;
  if (options.song) settings.song = *options.song;
  settings.gentle = options.gentle;
  settings.crt = options.crt;
  settings.clean_sound = options.clean_sound;
  // F12's screenshots are written as the capture writes its frames.
  settings.encode_png = [](int width, int height, std::span<const std::uint8_t> indices,
                           std::span<const Rgb8> colours, std::vector<std::uint8_t>& image) {
    return encode_indexed_png(width, height, indices, colours, image);
  };
  settings.interrupt_seen = &interrupt_exit_code;
  settings.verbose = options.verbose;
  settings.show_begins = [&] { quiet_keys.begin(); };
  settings.show_ended = [&] { quiet_keys.end(); };
  if (terminal) {
    settings.terminal = terminal.get();
    settings.terminal_key = [&terminal](std::chrono::milliseconds wait) {
      const int key = terminal->poll_key(wait);
      return key == TerminalConsole::kNoKey ? kNoTerminalKey : key;
    };
    settings.terminal_key_wait_over = [&terminal] { terminal->end_key_wait(); };
    settings.terminal_drop_keys = [&terminal] { terminal->drop_typed_keys(); };
  }
  if (options.card) settings.menu_key = '0' + *options.card;
  settings.first_scene = options.scene;
  settings.loop = options.loop;
  return run_window_show(program_exit, settings);
}

int run_capture(const Options& options) {
  // Ctrl+C ends the show through its shutdown, so that the pictures so far are written.
  install_interrupt_handler(InterruptMode::remember);
  const std::unique_ptr<Console> console = make_console(options.card);
  CaptureSettings settings;
  settings.directory = *options.capture_dir;
  settings.console = console.get();
  settings.interrupted = [] { return interrupt_exit_code(); };
  settings.make_kit = song_kit_of(options);
  settings.first_scene = options.scene;
  return capture_show(settings);
}

int run_video(const Options& options) {
  // Ctrl+C ends the show through its shutdown; the video of what was shown is finished.
  install_interrupt_handler(InterruptMode::remember);
  const std::unique_ptr<Console> console = make_console(options.card);
  VideoRunSettings settings;
  settings.output_file = *options.video_file;
  settings.program_directory = options.program_directory;
  settings.frames_per_second = options.video_fps;
  settings.make_kit = song_kit_of(options);
  settings.gentle = options.gentle;
  settings.crt = options.crt;
  settings.clean_sound = options.clean_sound;
  settings.console = console.get();
  settings.interrupted = [] { return interrupt_exit_code(); };
  // A second Ctrl+C ends a finish that hangs.
  settings.give_up = [] { return interrupt_count() >= 2; };
  settings.verbose = options.verbose;
  settings.first_scene = options.scene;
  return record_video(settings);
}

}  // namespace kakka
