// The presentation thread of the window and the picture it shares with the demo's thread.
//
// The thread owns the window (window_screen.h) and its events. The demo's thread only
// publishes: each frame copy, palette write and text written lands in the shared picture
// under a short lock, and the presenter shows the latest state at most once per monitor
// refresh (with vsync where the renderer has it). So the frame loop never waits for the
// monitor, and palette writes without a frame copy (colour 0 flashing over a still
// picture) show as they happen.
//
// Between pictures the thread sleeps in SDL's wait for the window's next event, woken by
// a publish, by its stop, or at the moment the picture changes by itself: the next blink of
// the text screen, the next refresh of a gentle fade. It never looks without a reason.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hosts/window/window_geometry.h"
#include "hosts/window/window_screen.h"
#include "hosts/window/window_screenshot.h"
#include "machine/display.h"
#include "picture/text_picture.h"
#include "show/show_interruption.h"

union SDL_Event;

namespace kakka {

// Told of each picture the window shows, on the presentation thread, before its scaling:
// `width` x `height` pixels of 0xFFRRGGBB. For those who watch the window from outside
// (tests, the benchmark); the window keeps no copy for them.
using PresentObserver = std::function<void(const std::uint32_t* pixels, int width, int height)>;

// What the viewer's keys do in the window beside the fullscreen toggle, each run on the
// presentation thread; a control left empty does nothing.
struct WindowControls {
  // Space or P during the show: pauses it or goes on; whether it is paused now.
  std::function<bool()> toggle_pause;
  // F12: saves the picture on the screen; the file's name when it was saved, else empty.
  std::function<std::string(const ScreenPicture& picture)> save_screenshot;
};

class WindowPresenter : public std::enable_shared_from_this<WindowPresenter> {
 public:
  WindowPresenter(bool gentle, PresentObserver observer, WindowControls controls = {},
                  bool crt = false)
      : gentle_(gentle), observer_(std::move(observer)), controls_(std::move(controls)) {
    screen_.set_crt(crt);
  }

  // Starts the thread and waits until the window is open; false with the reason if not.
  bool start(std::string& error);
  // Ends the thread, which closes the window.
  void stop();

  // The graphics mode set anew: its memory and palette.
  void publish(const DisplayMemory& memory, const Palette& palette);
  void publish_memory(const DisplayMemory& memory);
  // Where the show is, for the screenshot's name: the scene and the frame last copied.
  void publish_show_place(int scene, std::uint64_t frame);
  // The show is over: the controls of the show do nothing from now on.
  void end_controls();
  // Another run of the show (a loop): the controls work again.
  void begin_controls();
  void publish_palette_entry(std::uint8_t index, Rgb6 colour);
  // The text mode set anew (its blink starts over), and text written into it.
  void publish_text_mode(const TextScreen& screen);
  void publish_text(const TextScreen& screen);
  // A key pressed in the window while the text mode was on, waiting at most `timeout`.
  std::optional<int> take_key(std::chrono::milliseconds timeout);
  // Waits until the window shows what has been published (at most `longest`), then
  // forgets the keys pressed until then and in the `settle` that follows.
  void drop_keys_once_shown(std::chrono::milliseconds longest, std::chrono::milliseconds settle);

  std::uint64_t presented() const;
  const std::string& renderer() const { return renderer_; }
  PixelRect window() const { return window_; }
  bool fullscreen() const { return fullscreen_; }
  // The exit code the window asks the show to end with: 0 when the viewer closed it, 1
  // when it failed, -1 before either. The thread holds its own share, as it may outlive
  // the show.
  std::shared_ptr<const ShowInterruption::RequestCell> end_asked() const { return end_asked_; }

 private:
  using SteadyClock = std::chrono::steady_clock;
  // What one present shows, taken from the shared state under the lock.
  struct Shown {
    bool text_mode = true;
    DisplayMemory memory{};
    Palette palette{};
    TextCells cells{};
    TextCursor cursor{};
    TextBlink blink{};
  };

  void run(std::promise<WindowOpening>& opened);
  // Opens the window on the presenter's thread and tells how: false when it did not open.
  bool open_on_this_thread(std::promise<WindowOpening>& opened);
  void handle(const SDL_Event& event);
  void push_key(int character);
  // A key whose press typed nothing (Ctrl+3, the number pad without NumLock) is still a
  // key: the text typed comes with the press, in the same batch of events.
  void end_key_without_text();
  void present(const Shown& shown);
  // The picture as the demo drew it (not through the gentle scanout), with its place.
  ScreenPicture screen_picture() const;
  void take_screenshot();
  // False when the pause is no control now (the text screen is on, or the show is over).
  bool toggle_pause();
  // The window's title: the program's name, and what the viewer should know for now.
  void show_title();
  // Only the change from clean to dirty wakes the presenter: a palette load of 256 writes
  // costs one wake-up, not 256.
  void mark_dirty();
  void wake();
  // Waits at most `timeout_ms` (for ever when negative) for the window's next event or a
  // wake-up, and handles the event.
  void wait_for_event(int timeout_ms);
  void start_waking();
  void stop_waking();
  void stop_requested();
  TextBlink blink_at(SteadyClock::time_point when) const;
  // When the text screen's blink changes next after `now`.
  SteadyClock::time_point next_blink(SteadyClock::time_point now) const;

  const std::shared_ptr<ShowInterruption::RequestCell> end_asked_ =
      ShowInterruption::make_cell();
  const bool gentle_;
  const PresentObserver observer_;
  const WindowControls controls_;
  std::thread thread_;
  std::atomic<bool> fullscreen_{false};
  // Whether the thread waits for events, so that a publish may wake it: through a pipe of
  // its own beside the X server's connection where the window is an X11 one (SDL's own
  // wake-up goes through the X server on a connection of its own, and one that the server
  // takes after the window is gone ends the process), else through SDL's event queue. The
  // thread stops taking wake-ups, under this lock, before it closes the window.
  std::mutex wake_mutex_;
  bool waits_for_events_ = false;
  int x11_connection_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::string renderer_;
  PixelRect window_;

  // Shared with the demo's thread, under the lock.
  mutable std::mutex mutex_;
  DisplayMemory memory_{};
  Palette palette_{};
  bool text_mode_ = true;  // the PC starts in text mode
  TextCells text_cells_{};
  TextCursor text_cursor_{};
  SteadyClock::time_point text_since_ = SteadyClock::now();
  std::deque<int> keys_;  // pressed in the window in text mode, not read yet
  std::condition_variable key_arrived_;
  std::condition_variable presented_cv_;  // told at each picture presented
  bool dirty_ = false;
  bool stop_ = false;
  int scene_ = 0;
  std::uint64_t frame_ = 0;
  bool controls_ended_ = false;
  std::uint64_t presented_count_ = 0;

  // The presentation thread's own.
  WindowScreen screen_;
  bool redraw_ = true;  // the window was resized or uncovered, or a fade goes on
  bool key_awaits_text_ = false;  // a key pressed whose text, if any, has not come yet
  bool key_text_refused_ = false;  // and its text is none, whatever comes
  bool paused_ = false;
  // A screenshot's line on the title, until then.
  std::string title_note_;
  std::optional<SteadyClock::time_point> title_note_until_;
  std::unique_ptr<std::uint32_t[]> converted_ =
      std::make_unique<std::uint32_t[]>(kPictureWidth * kPictureHeight);
  std::vector<std::uint32_t> converted_text_;
  std::vector<std::uint8_t> text_indices_;
  // The cells and cursor that converted_text_ shows, while it shows the text screen: a
  // blink alone then redraws only the rows it changes.
  std::optional<std::pair<TextCells, TextCursor>> converted_text_of_;
};

// Whether a window's thread was left behind, still waiting for a window system that never
// answered; SDL must then stay up until the process ends.
bool window_thread_abandoned();

}  // namespace kakka
