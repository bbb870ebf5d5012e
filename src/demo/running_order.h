// The fixed running order of the show: sound setup in text mode, graphics mode and the
// frame store, the tables, the seven scenes one after another, and the shutdown.
#pragma once

#include <functional>

namespace kakka {

struct DemoState;
struct Machine;

// Exit code of the show when the heap refuses the frame store.
inline constexpr int kHeapOverflowExitCode = 203;

// Told the number (1 to 7) of each scene just before its preparation starts.
using SceneBeginsObserver = std::function<void(int scene)>;

// Runs the whole show and returns the program's exit code: 0 at the normal end, or the
// code carried by a ShowInterrupted, after the same shutdown. Every end before the
// graphics show (a setup failure, the refused frame store) goes through
// `machine.program_exit.terminate`, whose exit handler releases the driver.
int run_show(DemoState& state, Machine& machine, const SceneBeginsObserver& scene_begins = {});

}  // namespace kakka
