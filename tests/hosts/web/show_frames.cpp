// The whole show on the virtual clock, as the headless capture runs it (each frame copy
// moves the clock on by one display refresh after the copy, each wait by its
// milliseconds; the kit renders in step with it), printing one line per frame copy:
// its number, virtual time, the order heard after it, and an FNV-1a hash of picture
// memory and palette. The same source is built natively and with em++; the two builds
// must print the same lines.
//
//   kakka_show_frames DIR [CARD_KEY]
//
// DIR holds the driver files and kakka.gdm; CARD_KEY is the menu key, 5 by default.
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "demo/demo_state.h"
#include "demo/running_order.h"
#include "machine/machine.h"
#include "machine/virtual_clock.h"
#include "show/forwarding_sound_kit.h"
#include "support/headless_kit.h"
#include "support/test_doubles.h"

namespace {

std::uint64_t fnv1a(std::uint64_t hash, const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
  return hash;
}

class HashingDisplay : public kakka::MemoryDisplay {
 public:
  explicit HashingDisplay(kakka::VirtualClock& clock) : clock_(clock) {}
  // The order the show heard after the last copy; printed with the next line.
  std::optional<int> order;

  void finish_line() {
    if (pending_.empty()) return;
    if (order) {
      std::printf("%s order %d\n", pending_.c_str(), *order);
    } else {
      std::printf("%s order -\n", pending_.c_str());
    }
    pending_.clear();
    order.reset();
  }

 protected:
  void on_frame_copied() override {
    finish_line();
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    hash = fnv1a(hash, memory().data(), memory().size());
    hash = fnv1a(hash, &palette()[0].red, sizeof(kakka::Palette));
    char line[96];
    std::snprintf(line, sizeof line, "frame %" PRIu64 " time %" PRId64 " picture %016" PRIx64,
                  frames_copied(), clock_.now(), hash);
    pending_ = line;
    clock_.advance_refresh();
  }

 private:
  kakka::VirtualClock& clock_;
  std::string pending_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIR [CARD_KEY]\n", argv[0]);
    return 2;
  }
  std::error_code error;
  std::filesystem::current_path(argv[1], error);
  if (error) {
    std::fprintf(stderr, "cannot enter %s\n", argv[1]);
    return 2;
  }
  kakka::VirtualClock clock;
  HashingDisplay display(clock);
  kakka::testing::ScriptedConsole console(argc == 3 ? argv[2] : "5");
  kakka::testing::HeadlessKit headless(clock);
  kakka::testing::FakeHeap heap;
  kakka::testing::RecordingProgramExit program_exit;
  // The answers to the song-position queries go to the frame's line.
  kakka::ForwardingSoundKit kit(headless.kit,
                                [&display](std::uint8_t heard) { display.order = heard; });

  kakka::Machine machine{display, console, clock, heap, program_exit, kit};
  auto state = std::make_unique<kakka::DemoState>();
  int exit_code = 0;
  try {
    exit_code = kakka::run_show(*state, machine);
  } catch (const kakka::ProgramEnded& ended) {
    exit_code = ended.exit_code;
  }
  display.finish_line();
  std::printf("end exit %d time %" PRId64 " frames %" PRIu64 "\n", exit_code, clock.now(),
              display.frames_copied());
  return 0;
}
