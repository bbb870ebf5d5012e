// The output stream of the kit: silence until the music starts, then the song rendered by
// the decoder at the card's rate and quantised to the card's format. The song is rendered
// in fixed chunks counted from the music's start, and the order of each chunk is written
// into the timeline, so two runs with the same calls give the same bytes and the same marks.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/card_format.h"
#include "kit/order_timeline.h"

namespace openmpt {
class module;
}

namespace kakka {

class SongStream {
 public:
  // Frames per decoder call: the order marks are exact to one chunk (0.7 ms at 45 kHz).
  static constexpr std::uint32_t kChunkFrames = 32;

  // `module` may be null (output without a song: silence). The stream loops the song.
  SongStream(openmpt::module* module, CardOutput output, OrderTimeline& timeline);

  // The song starts with the next frame handed out.
  void start_music();
  bool music_started() const { return music_started_; }
  // The song goes on from the start of `order`.
  void jump_to_order(std::uint8_t order);

  // Hands out the next `frames` frames of card bytes into `out`.
  void fill(std::uint8_t* out, std::uint64_t frames);
  // Makes sure the timeline knows the order of stream frame `frame` (decodes ahead).
  void decode_through(std::uint64_t frame);

  std::uint64_t frames_out() const { return frames_out_; }
  const CardOutput& output() const { return output_; }

 private:
  void decode_chunk();

  openmpt::module* module_;
  CardOutput output_;
  OrderTimeline& timeline_;
  bool music_started_ = false;
  std::uint64_t frames_out_ = 0;
  // Decoded card bytes not yet handed out; they start at stream frame frames_out_.
  std::vector<std::uint8_t> pending_;
  std::size_t pending_read_ = 0;
  std::vector<std::int16_t> samples_;
};

}  // namespace kakka
