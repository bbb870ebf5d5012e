// The sound kit that a headless run plays the show with, made on the show's virtual clock:
// the song's own kit for the program, a stand-in for tests.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "kit/song_source.h"
#include "kit/virtual_time_sink.h"
#include "machine/sound_kit.h"
#include "machine/virtual_clock.h"

namespace kakka {

struct ShowKit {
  std::unique_ptr<SoundKit> kit;
  // The sound the kit put out in step with the clock (what the capture writes and the
  // video encodes), and the song (how long it plays, for the order wait limit); none from
  // a stand-in.
  VirtualTimeSink* sound = nullptr;
  const SongSource* song = nullptr;
};

using ShowKitFactory = std::function<ShowKit(VirtualClock& clock)>;

// The song decoded here and rendered in step with `clock`, its driver files and song
// looked for in `directories`; `song`, when not empty, plays in place of kakka.gdm.
ShowKit song_show_kit(const VirtualClock& clock,
                      const std::vector<std::filesystem::path>& directories,
                      const std::filesystem::path& song);

}  // namespace kakka
