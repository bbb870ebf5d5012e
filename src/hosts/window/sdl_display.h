// The display in a window: what a VGA would show, at the 4:3 shape of its monitor. In the
// 320 x 200, 256-colour mode that is display memory seen through the palette as it stands;
// in text mode the 720 x 400 picture of text memory with its blinking cursor, on the same
// part of the window. Keys pressed in the window while the text mode is on are kept for the
// console to read.
//
// Presentation runs on a thread of its own (window_presenter.h), which owns the window,
// the renderer and the window's events; this display only publishes each frame copy,
// palette write and text written to it. The pacing of the emulated machine happens in the
// demo's thread, at each frame copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "hosts/window/real_clock.h"
#include "hosts/window/window_geometry.h"
#include "hosts/window/window_presenter.h"
#include "machine/display.h"
#include "show/scene_skip.h"

namespace kakka {

class Console;
class ShowInterruption;

struct SdlDisplaySettings {
  // Frames per second of the emulated machine; 0 runs unpaced.
  double frames_per_second = 70.0;
  // Scan the picture out through the gentle scanout (picture/gentle_scanout.h). Default:
  // the palette as the demo wrote it.
  bool gentle = false;
  // Show it with the look of a VGA monitor (picture/crt_look.h), after the gentle scanout.
  bool crt = false;
  // Told of each picture the window shows (window_presenter.h); by default nobody.
  PresentObserver on_present;
  // The viewer's pause and screenshot (window_presenter.h); by default none.
  WindowControls controls{};
  // While it skips (a show started at a later scene), frame copies and palette writes are
  // neither shown nor paced, and each copy moves the skip's clock by one refresh.
  SceneSkip* skip = nullptr;
};

class SdlDisplay : public MemoryDisplay {
 public:
  // `text_screen`, when given, is the terminal that follows the text screen along: it is
  // cleared when the text mode is set, as the mode switch clears the screen.
  SdlDisplay(ShowInterruption& interruption, TimeSource& time, Console* text_screen,
             SdlDisplaySettings settings = {});
  ~SdlDisplay() override;
  SdlDisplay(const SdlDisplay&) = delete;
  SdlDisplay& operator=(const SdlDisplay&) = delete;

  // Opens the window now, in whatever mode the display is; false, with the reason, when
  // there is no window to be had. Setting the graphics mode opens it too.
  bool open(std::string& error);
  // Closes the window now (the destructor does too).
  void close();
  bool window_open() const;
  // A key pressed in the window while the text mode was on, waiting at most `timeout`.
  std::optional<int> take_key(std::chrono::milliseconds timeout);
  // Waits until the window shows the text screen as it stands (at most a second), then
  // forgets the keys pressed until then.
  void drop_keys_once_shown();
  bool fullscreen() const;
  // The scene (1 to 7) that begins now, for the screenshot's name.
  void scene_begins(int scene) { scene_ = scene; }
  // The show is over: its pause and the like do nothing from now on.
  void end_controls();
  // Another run of the show (a loop): its pause and the like work again.
  void begin_controls();
  // Shows the picture as it stands now (after an unseen part of the show).
  void show_as_it_stands();
  // How many pictures have gone to the window so far.
  std::uint64_t pictures_presented() const;
  // The renderer SDL chose, and the window's size in pixels when it opened.
  std::string renderer_name() const;
  PixelRect window_rect() const;

 protected:
  void on_mode_set() override;
  void on_palette_written(std::uint8_t index) override;
  void on_frame_copied() override;
  void on_text_changed() override;

 private:
  void open_window();
  void close_window();

  ShowInterruption& interruption_;
  Console* text_screen_;
  SdlDisplaySettings settings_;
  FramePacer pacer_;
  std::shared_ptr<WindowPresenter> presenter_;
  int scene_ = 0;
  std::uint64_t frames_copied_ = 0;  // over the whole show, as a capture counts them
};

}  // namespace kakka
