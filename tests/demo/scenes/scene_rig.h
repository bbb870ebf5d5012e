// A machine of test doubles with the frame store allocated and the tables built, as the
// running order leaves things before the first scene, and a display that keeps every
// copied frame and every palette byte sent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "demo/demo_state.h"
#include "machine/machine.h"
#include "support/test_doubles.h"
#include "demo/render/frame_buffer.h"
#include "demo/render/trig_tables.h"

namespace kakka::testing {

struct SentColour {
  std::uint8_t index, red, green, blue;
};

class RecordingDisplay : public LoggingDisplay {
 public:
  using LoggingDisplay::LoggingDisplay;
  void write_palette(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                     std::uint8_t blue) override {
    sent.push_back({index, red, green, blue});
    LoggingDisplay::write_palette(index, red, green, blue);
  }
  std::vector<SentColour> sent;
  std::vector<DisplayMemory> frames;  // display memory after each copy
  std::vector<Palette> palettes;      // the palette at each copy

 protected:
  void on_frame_copied() override {
    LoggingDisplay::on_frame_copied();
    frames.push_back(memory());
    palettes.push_back(palette());
  }
};

struct SceneRig {
  CallLog log;
  RecordingDisplay display{&log};
  ScriptedConsole console{"1", &log};
  ManualClock clock{&log};
  FakeHeap heap{&log};
  RecordingProgramExit program_exit{&log};
  ScriptedKit kit{&log};
  Machine machine{display, console, clock, heap, program_exit, kit};
  DemoState state;

  SceneRig() {
    enter_graphics_mode(display);
    allocate_frame_buffer(state, heap);
    build_trig_tables(state);
  }
  ~SceneRig() {
    if (state.frame_buffer != nullptr) free_frame_buffer(state, heap);
  }
};

// A second frame store with the tables built, for drawing the frame a scene should show.
struct ReferenceFrame {
  std::unique_ptr<FrameBuffer> buffer = std::make_unique<FrameBuffer>();
  DemoState state;
  ReferenceFrame() {
    state.frame_buffer = buffer.get();
    build_trig_tables(state);
  }
  FrameBuffer& operator*() { return *buffer; }
  DisplayMemory picture() const {
    DisplayMemory memory{};
    std::copy_n(buffer->data(), memory.size(), memory.begin());
    return memory;
  }
};

// How many bytes of two pictures differ (0 when they are the same).
inline int differing_pixels(const DisplayMemory& a, const DisplayMemory& b) {
  int count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
  return count;
}

}  // namespace kakka::testing
