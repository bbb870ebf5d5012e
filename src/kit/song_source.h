// Where the kit's song is decoded: here (SongDecoder, libopenmpt), or on the page's audio
// thread (the web host's WorkletSong). The kit calls it in the order of a run: load, then
// from start to stop a stream in the card's format, silent until start_music; unload.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "kit/card_format.h"
#include "kit/order_timeline.h"
#include "machine/sound_kit.h"

namespace kakka {

class SongStream;

class SongSource {
 public:
  virtual ~SongSource() = default;

  // Takes the whole module file, for the card `card_name` that will most likely run it in
  // `format`; the module-load code (kit/gdm_check.h), with `header` filled when it is ok.
  // The song is then ready and silent.
  virtual ModuleLoad load(std::span<const std::uint8_t> file, const CardOutput& format,
                          std::string_view card_name, ModuleHeader& header) = 0;
  // One pass of the loaded song, up to where it starts over, in seconds; 0 without a song
  // or where the length is not known here.
  virtual double song_seconds() const = 0;
  // The song's stream in `format` until stop, silent until start_music, its order changes
  // marked in `timeline` (stream frames). None where the song plays where it is decoded.
  virtual SongStream* start(const CardOutput& format, std::string_view card_name,
                            OrderTimeline& timeline) = 0;
  virtual void start_music() = 0;
  // The song goes on from the start of `order`.
  virtual void jump_to_order(std::uint8_t order) = 0;
  virtual void stop() = 0;
  virtual void unload() = 0;
};

}  // namespace kakka
