/*
 * Assembles a kit whose decoder and sink stay reachable after it has taken them over.
 */
#include "hosts/record/show_kit.h"

#include "demo/sound_setup.h"
#include "kit/kit.h"
#include "kit/song_decoder.h"

namespace kakka {

ShowKit song_show_kit(const VirtualClock& clock,
                      const std::vector<std::filesystem::path>& directories,
                      const std::filesystem::path& song) {
  auto decoder = std::make_unique<SongDecoder>();
  auto sound = std::make_unique<VirtualTimeSink>(clock);
  // The plain pointers are taken before the moves below empty both owners; they own nothing
  // themselves.
  ShowKit made{nullptr, sound.get(), decoder.get()};
  auto kit = std::make_unique<Kit>(std::move(decoder), std::move(sound));
  kit->look_in(directories);
  if (!song.empty()) kit->open_as(module_file_name(), song);
  made.kit = std::move(kit);
  return made;
}

}  // namespace kakka
