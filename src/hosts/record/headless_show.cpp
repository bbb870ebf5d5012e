#include "hosts/record/headless_show.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "demo/demo_state.h"
#include "demo/running_order.h"
#include "machine/heap.h"
#include "machine/machine.h"
#include "machine/program_exit.h"
#include "show/forwarding_sound_kit.h"
#include "show/scene_names.h"
#include "show/show_interruption.h"
#include "show/unwinding_program_exit.h"

namespace kakka {

namespace {

constexpr int kStalledExitCode = 1;

}  // namespace

// The bookkeeping of the run: which scene is on, which frame, and the frame whose
// query has not answered yet.
struct HeadlessShow::Parts {
  explicit Parts(Console& console_in) : console(console_in) {}

  class Screen : public MemoryDisplay {
   public:
    explicit Screen(Parts& parts) : parts_(parts) {}

   protected:
    void on_frame_copied() override { parts_.frame_copied(); }

   private:
    Parts& parts_;
  };

  class Waits : public Clock {
   public:
    explicit Waits(Parts& parts) : parts_(parts) {}
    void delay_ms(std::uint16_t milliseconds) override {
      parts_.check_interrupt();
      parts_.clock.delay_ms(milliseconds);
    }

   private:
    Parts& parts_;
  };

  void check_interrupt() {
    if (!interruption) return;
    if (interruption->requested()) order_of_cut_frame();
    interruption->throw_if_requested();
  }

  // A show cut between a frame's copy and its song-position query would leave that frame
  // without an order, though the song has one: it gets the song's position at the cut,
  // what the query would have answered (scene 1 asks none).
  void order_of_cut_frame() {
    if (pending && !pending->order && scene_end_order(pending->scene) != 0 && kit != nullptr)
      pending->order = kit->music_order(0xFF);
  }

  // A scene whose song position does not come would wait for ever; past the limit the
  // show ends as if interrupted, and says why.
  void check_wait(std::uint8_t answer) {
    const std::uint8_t awaited = scene_end_order(scene);
    if (awaited == 0 || answer == awaited || clock.now() - scene_began < order_wait_limit) return;
    std::fprintf(stderr,
                 "kakkademo: scene %d waited %.1f s for the song to come to order %d and it "
                 "never came (a song without that order, or one that passes it by); the show "
                 "ends here\n",
                 scene, static_cast<double>(clock.now() - scene_began) / VirtualClock::kUnitsPerSecond,
                 awaited);
    stalled = true;
    throw ShowInterrupted{kStalledExitCode};
  }

  void frame_copied() {
    complete_pending();
    ++frames;
    ++scene_frames;
    // Before the first scene shown, the frames go by unseen.
    if (start) {
      pending = FrameRecord{frames - frames_before_start, scene, scene_frames,
                            clock.now() - *start, std::nullopt};
      for (ShowSink* sink : sinks) sink->frame_shown(*pending, screen.memory(), screen.palette());
    }
    clock.advance_refresh();
    check_interrupt();
  }

  // The shown run starts where the running order hands over to its first scene (the
  // strobe, which copies no frame, included); the whole run at the program's start.
  void begin_shown_run(std::int64_t time) {
    start = time;
    frames_before_start = frames;
    if (started) started(time);
  }

  void order_answered(std::uint8_t order) {
    // Only the first query after a copy belongs to that frame; the strobe's queries
    // come with no frame of their own.
    if (pending && !pending->order) {
      pending->order = order;
      complete_pending();
    }
  }

  void scene_begins(int number) {
    complete_pending();
    if (!start && number >= first_scene) begin_shown_run(clock.now());
    if (start)
      for (ShowSink* sink : sinks) sink->scene_began(number, clock.now() - *start);
    scene = number;
    scene_frames = 0;
    scene_began = clock.now();
    order_wait_limit = wait_limit ? wait_limit() : kLongestOrderWait;
  }

  void complete_pending() {
    if (!pending) return;
    const FrameRecord record = *pending;
    pending.reset();
    for (ShowSink* sink : sinks) sink->frame_completed(record);
  }

  Console& console;
  VirtualClock clock;
  Screen screen{*this};
  Waits waits{*this};
  SystemHeap heap;
  // Where the process would end, the headless run unwinds to HeadlessShow::run instead,
  // so that the sinks can finish what they hold.
  UnwindingProgramExit program_exit;
  std::vector<ShowSink*> sinks;
  std::optional<ShowInterruption> interruption;
  SoundKit* kit = nullptr;  // the show's own kit, while it runs
  std::function<std::int64_t()> wait_limit;
  std::int64_t order_wait_limit = kLongestOrderWait;
  bool stalled = false;

  int first_scene = 1;
  std::optional<std::int64_t> start;
  std::uint64_t frames_before_start = 0;
  std::function<void(std::int64_t)> started;

  int scene = 0;
  std::int64_t scene_began = 0;
  std::uint64_t frames = 0;
  std::uint64_t scene_frames = 0;
  std::optional<FrameRecord> pending;
};

HeadlessShow::HeadlessShow(Console& console) : parts_(std::make_unique<Parts>(console)) {}
HeadlessShow::~HeadlessShow() = default;

VirtualClock& HeadlessShow::clock() {
  return parts_->clock;
}
const MemoryDisplay& HeadlessShow::display() const {
  return parts_->screen;
}
void HeadlessShow::add_sink(ShowSink& sink) {
  parts_->sinks.push_back(&sink);
}
void HeadlessShow::set_interrupt_check(std::function<int()> interrupted) {
  parts_->interruption.emplace(std::move(interrupted));
}
void HeadlessShow::set_order_wait_limit(std::function<std::int64_t()> limit) {
  parts_->wait_limit = std::move(limit);
}
bool HeadlessShow::stalled() const {
  return parts_->stalled;
}
void HeadlessShow::start_at_scene(int scene) {
  parts_->first_scene = scene;
}
void HeadlessShow::on_start(std::function<void(std::int64_t time)> started) {
  parts_->started = std::move(started);
}
std::optional<std::int64_t> HeadlessShow::start_time() const {
  return parts_->start;
}

std::int64_t order_wait_limit(double song_seconds) {
  if (!(song_seconds > 0) || song_seconds * 2 * VirtualClock::kUnitsPerSecond >
                                 static_cast<double>(kLongestOrderWait))
    return kLongestOrderWait;
  const auto twice = static_cast<std::int64_t>(song_seconds * 2 * VirtualClock::kUnitsPerSecond);
  return std::max(twice, kShortestOrderWait);
}

int HeadlessShow::run(SoundKit& kit) {
  Parts& p = *parts_;
  // The answer of each song-position query is noted.
  ForwardingSoundKit observed_kit(kit, [&p](std::uint8_t answer) {
    p.order_answered(answer);
    p.check_wait(answer);
  });
  p.kit = &kit;
  Machine machine{p.screen, p.console, p.waits, p.heap, p.program_exit, observed_kit};
  auto state = std::make_unique<DemoState>();
  if (p.first_scene <= kFirstScene) p.begin_shown_run(0);
  int exit_code = 0;
  try {
    exit_code = run_show(*state, machine, [&p](int scene) { p.scene_begins(scene); });
    // The end of the process, with whatever exit handler is still installed.
    p.program_exit.terminate(exit_code);
  } catch (const ProgramEnded& ended) {
    exit_code = ended.exit_code;
  }
  p.complete_pending();
  p.kit = nullptr;
  return exit_code;
}

std::string timeline_line(const FrameRecord& record) {
  char time[32];
  std::snprintf(time, sizeof time, "%.3f",
                static_cast<double>(record.time) / VirtualClock::kUnitsPerMillisecond);
  std::string line = std::to_string(record.frame) + '\t' + std::to_string(record.scene) + '\t' +
                     std::to_string(record.scene_frame) + '\t' + time + '\t';
  line += record.order ? std::to_string(*record.order) : std::string("-");
  line += '\n';
  return line;
}

}  // namespace kakka
