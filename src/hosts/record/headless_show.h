// The show without a window or a sound device: the running order on a virtual clock.
// Each frame copy moves the clock on by one display refresh (after the copy), each wait
// by its milliseconds, and nothing else does. Pictures and timing go out to sinks, and
// the sound kit comes from outside, so that it can follow the same clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/console.h"
#include "machine/display.h"
#include "machine/virtual_clock.h"
#include "machine/sound_kit.h"

namespace kakka {

// One frame copy as the headless show counts it.
struct FrameRecord {
  std::uint64_t frame = 0;        // from 1, over the show from its first scene on
  int scene = 0;                  // 1 to 7
  std::uint64_t scene_frame = 0;  // from 1, within its scene
  // Virtual time of the copy, in VirtualClock units, from the run's start (see
  // HeadlessShow::start_at_scene).
  std::int64_t time = 0;
  // What the song-position query after this copy returned; none in the opening scene,
  // which never asks.
  std::optional<std::uint8_t> order;
};

// Receives what a headless run shows. Both calls come on the show's own thread.
class ShowSink {
 public:
  virtual ~ShowSink() = default;
  // Right after a copy, before the clock moves on: display memory and the palette as they
  // are at that moment (the record's order is not known yet).
  virtual void frame_shown(const FrameRecord& /*record*/, const DisplayMemory& /*picture*/,
                           const Palette& /*palette*/) {}
  // Once the frame is over: its query has answered, or the next frame, the next scene or
  // the end of the show came first.
  virtual void frame_completed(const FrameRecord& /*record*/) {}
  // The running order hands over to `scene` at `time` (as FrameRecord::time), before the
  // scene prepares its first frame.
  virtual void scene_began(int /*scene*/, std::int64_t /*time*/) {}
};

// The timeline file: a header line and one tab-separated line per frame. Times are
// milliseconds with three decimals, rounded to the nearest; "-" stands for no order.
inline constexpr const char* kTimelineHeader = "frame\tscene\tscene_frame\ttime_ms\torder\n";
std::string timeline_line(const FrameRecord& record);

// A scene of the window waits for its song position for ever, as the viewer can close the
// window; a headless run has no viewer and gives up after the song has played through
// twice from the scene's start (the order it waits for would have come by then), within
// these bounds. A song whose length is not known (0) gets the longest.
inline constexpr std::int64_t kShortestOrderWait = 10 * VirtualClock::kUnitsPerSecond;
inline constexpr std::int64_t kLongestOrderWait = 2 * 3600 * VirtualClock::kUnitsPerSecond;
std::int64_t order_wait_limit(double song_seconds);

class HeadlessShow {
 public:
  explicit HeadlessShow(Console& console);
  ~HeadlessShow();
  HeadlessShow(const HeadlessShow&) = delete;
  HeadlessShow& operator=(const HeadlessShow&) = delete;

  // The show's time. Listeners added here see every step, a copy's step with the new
  // frame already in display memory.
  VirtualClock& clock();
  // What the display shows (memory, palette, mode) at any moment of the run.
  const MemoryDisplay& display() const;

  void add_sink(ShowSink& sink);
  // Asked at every copy and every wait; when it answers an exit code (not 0) the show
  // stops as a closed window stops it (the same shutdown), with that code.
  void set_interrupt_check(std::function<int()> interrupted);
  // The longest a scene waits for its song position, in virtual time (default
  // kLongestOrderWait); past it the show says so on standard error and stops through the
  // same shutdown with exit code 1, and stalled() answers true.
  // The limit is asked when each scene begins (the song is loaded by then).
  void set_order_wait_limit(std::function<std::int64_t()> limit);
  bool stalled() const;

  // Shows the show from `scene` (1 to 7) on: the run goes through the menu and the scenes
  // before it as always, but their frames reach no sink, and the records count frames
  // from the scene's first and time from the moment the running order hands over to it
  // (time 0, at which its first frame is usually copied; the strobe copies none). Scene
  // 1, the default, is the whole run, whose time 0 is the program's start.
  void start_at_scene(int scene);
  // Told the virtual time at which the shown run starts, once, while the clock stands at
  // it: before the menu for the whole run, else as the running order hands over.
  void on_start(std::function<void(std::int64_t time)> started);
  // That time, once the run has come to it.
  std::optional<std::int64_t> start_time() const;

  // Runs the whole show once with `kit` and returns the program's exit code (0 at the
  // normal end; a setup failure's or the refused frame store's code otherwise).
  int run(SoundKit& kit);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace kakka
