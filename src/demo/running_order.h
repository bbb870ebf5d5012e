// The fixed running order of the show: sound setup in text mode, graphics mode and the
// frame store, the tables, the seven scenes one after another, and the shutdown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kakka {

struct DemoState;
struct Machine;

// Exit code of the show when the heap refuses the frame store.
inline constexpr int kHeapOverflowExitCode = 203;

// The seven scenes by their place in the running order.
inline constexpr int kWordSequenceScene = 1;
inline constexpr int kWaveGridScene = 2;
inline constexpr int kStrobeScene = 3;
inline constexpr int kBlockChainScene = 4;
inline constexpr int kDotFieldScene = 5;
inline constexpr int kPatternGridScene = 6;
inline constexpr int kClosingWordsScene = 7;

// The song position that ends each scene (1 to 7; the opening scene counts frames and
// waits for none: 0): the one table that the scenes wait by and that hosts watch the wait
// with.
constexpr std::uint8_t scene_end_order(int scene) {
  constexpr std::array<std::uint8_t, 8> kEndOrders = {0, 0, 2, 3, 7, 11, 15, 16};
  return scene >= 1 && scene <= 7 ? kEndOrders[static_cast<std::size_t>(scene)] : 0;
}

// Told the number (1 to 7) of each scene just before its preparation starts.
using SceneBeginsObserver = std::function<void(int scene)>;

// Runs the whole show and returns the program's exit code: 0 at the normal end, or the
// code carried by a ShowInterrupted, after the same shutdown. Every end before the
// graphics show (a setup failure, the refused frame store) goes through
// `machine.program_exit.terminate`, whose exit handler releases the driver. The frame
// store is back on the heap whichever way the show ends, an exception included.
int run_show(DemoState& state, Machine& machine, const SceneBeginsObserver& scene_begins = {});

}  // namespace kakka
