// The window host: the SDL display with its text screen and keys, the real clock and the
// audio-device kit around the running order.
#include "hosts/window/window_run.h"

#include <SDL.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "demo/demo_state.h"
#include "demo/running_order.h"
#include "demo/sound_setup.h"
#include "hosts/window/pictures_folder.h"
#include "hosts/window/quiet_window_system.h"
#include "hosts/window/real_clock.h"
#include "hosts/window/scene_start.h"
#include "hosts/window/show_clocks.h"
#include "hosts/window/sdl_display.h"
#include "hosts/window/window_keys.h"
#include "hosts/window/window_system.h"
#include "kit/device/device_sink.h"
#include "kit/kit.h"
#include "kit/path_text.h"
#include "kit/song_decoder.h"
#include "machine/heap.h"
#include "machine/machine.h"
#include "show/screen_console.h"
#include "show/show_interruption.h"

namespace kakka {

namespace {

// SDL's own log lines (a driver chosen by hand announcing itself, say) go nowhere.
extern "C" void log_nothing(void* /*userdata*/, int /*category*/, SDL_LogPriority /*priority*/,
                            const char* /*message*/) {}

// Waits `how_long`, or less if the viewer closes the window or presses Ctrl+C meanwhile.
void linger(ShowInterruption& interruption, std::chrono::milliseconds how_long) {
  const auto until = std::chrono::steady_clock::now() + how_long;
  while (!interruption.requested() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(kLookAgainInterval);
}

// F12's screenshot into the pictures folder, told on standard error; the file's name for
// the window's title.
std::string save_in_pictures_folder(const ScreenPicture& picture, const IndexedPngEncoder& encode) {
  const SavedScreenshot saved = save_screenshot(picture, encode, pictures_folder());
  if (!saved.saved) {
    std::fprintf(stderr, "kakkademo: no screenshot: %s\n", saved.error.c_str());
    return {};
  }
  std::fprintf(stderr, "kakkademo: screenshot saved as %s\n", utf8_text(saved.path).c_str());
  return utf8_text(saved.path.filename());
}

SdlDisplaySettings display_settings_for(const WindowShowSettings& settings, ShowClocks& clocks) {
  SdlDisplaySettings display_settings;
  display_settings.frames_per_second = settings.frames_per_second;
  display_settings.gentle = settings.gentle;
  display_settings.crt = settings.crt;
  display_settings.skip = &clocks.skip;
  display_settings.controls.toggle_pause = [&clocks] { return clocks.toggle_pause(); };
  if (settings.encode_png) {
    display_settings.controls.save_screenshot =
        [encode = settings.encode_png](const ScreenPicture& picture) {
          return save_in_pictures_folder(picture, encode);
        };
  }
  return display_settings;
}

// The audio device under the skip: played on from the hand-over's sample.
std::unique_ptr<SoundSink> window_sound(const WindowShowSettings& settings, ShowClocks& clocks,
                                        SdlDisplay& display, ShowInterruption& interruption) {
  // Without an audio device the show goes on silently, as the web page's does; the text
  // screen (below the menu, held there long enough to be read, before the music starts)
  // and standard error say so. The card's own failures keep their messages.
  const auto without_device = [&display, &interruption](const std::string& reason) {
    std::fprintf(stderr,
                 "kakkademo: no sound: the audio device cannot be opened (%s). The show goes "
                 "on silently.\n",
                 reason.c_str());
    display.write_text(
        "No sound: the audio device cannot be opened. The show goes on "
        "silently.\r\n");
    linger(interruption, std::chrono::seconds(2));
  };
  auto device_sink =
      std::make_unique<DeviceSink>(DeviceSinkSettings{.quiet = !settings.verbose,
                                                      .clean_sound = settings.clean_sound,
                                                      .without_device = without_device});
  clocks.sound = device_sink.get();
  auto sink = std::make_unique<SkippingSoundSink>(std::move(device_sink), clocks.skip);
  // The picture of the first scene shown, once the sound has started under it.
  clocks.skip.on_handover([&display](std::int64_t) { display.show_as_it_stands(); });
  return sink;
}

// The last key read is the menu's answer (the show reads none); a loop's next run is given
// it again.
struct MenuAnswer {
  int last_key = -1;
  std::optional<int> again;
};

// The show, and with --loop the shows after it; the last one's exit code.
int run_shows(Machine& machine, const WindowShowSettings& settings, ShowClocks& clocks,
              SdlDisplay& display, ShowInterruption& interruption, MenuAnswer& answer) {
  const auto scene_begins = [&](int scene) {
    display.scene_begins(scene);
    if (scene == 1 && settings.show_begins) settings.show_begins();
    clocks.skip.scene_begins(scene);
  };
  int exit_code = 0;
  for (bool again = true; again;) {
    auto state = std::make_unique<DemoState>();
    exit_code = run_show(*state, machine, scene_begins);
    // The pause and its sound go with the show, before the kit does.
    display.end_controls();
    clocks.show_over();
    if (settings.show_ended) settings.show_ended();
    // Back in text mode, as DOS came back to its prompt, before the window goes (or the
    // program runs again).
    linger(interruption, settings.text_after_show);
    again = settings.loop && exit_code == 0 && !interruption.requested() && answer.last_key >= 0;
    if (again) {
      answer.again = answer.last_key;
      clocks.start_again();
      display.begin_controls();
    }
  }
  return exit_code;
}

int run_show_in_window(ProgramExit& program_exit, const WindowShowSettings& settings) {
  if (!settings.verbose) {
    SDL_LogSetOutputFunction(&log_nothing, nullptr);
    quiet_window_system();
  }
  ShowInterruption interruption(settings.interrupt_seen);
  SteadyTimeSource steady_time(interruption);
  ShowClocks clocks(steady_time, interruption, settings.first_scene);
  SdlDisplay display(interruption, clocks.time, settings.terminal,
                     display_settings_for(settings, clocks));
  Kit kit(std::make_unique<SongDecoder>(), window_sound(settings, clocks, display, interruption));
  kit.look_in(settings.data_directories);
  if (!settings.song.empty()) kit.open_as(module_file_name(), settings.song);
  std::string error;
  if (!display.open(error)) {
    tell_window_failure(error);
    return 1;
  }

  KeySources keys;
  keys.first_key = settings.menu_key;
  keys.window_key = [&display](std::chrono::milliseconds wait) { return display.take_key(wait); };
  keys.terminal_key = settings.terminal_key;
  keys.key_wait_over = settings.terminal_key_wait_over;
  keys.drop_keys_before_now = [&display, &settings] {
    display.drop_keys_once_shown();
    if (settings.terminal_drop_keys) settings.terminal_drop_keys();
  };
  WindowKeyboard keyboard(std::move(keys), interruption);
  MenuAnswer answer;
  ScreenConsole console(
      display,
      [&] {
        if (answer.again) return std::exchange(answer.again, std::nullopt).value();
        return answer.last_key = keyboard.read_key();
      },
      settings.terminal);
  KeyWaitingExit exit(
      program_exit, keyboard, interruption,
      [&display] { return display.mode() == VideoMode::text_80x25; },
      [&display] {
        display.close();
        SDL_Quit();
      });
  SystemHeap heap;
  Machine machine{display, console, clocks.clock, heap, exit, kit};
  const int exit_code = run_shows(machine, settings, clocks, display, interruption, answer);
  std::fflush(stdout);
  return exit_code;
}

}  // namespace

int run_window_show(ProgramExit& program_exit, const WindowShowSettings& settings) {
  // Told before the menu, so that no card is asked for a show that cannot be seen.
  if (const std::optional<std::string> missing = window_system_missing()) {
    tell_window_failure(*missing);
    return 1;
  }
  const int exit_code = run_show_in_window(program_exit, settings);
  // The window and the audio device are gone; this also ends what SDL set up for the
  // whole process (its desktop-bus connection), unless a window's thread may still be in
  // it.
  if (!window_thread_abandoned()) SDL_Quit();
  return exit_code;
}

}  // namespace kakka
