#include "kit/song_stream.h"

#include <algorithm>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>

namespace kakka {

SongStream::SongStream(openmpt::module* module, CardOutput output, OrderTimeline& timeline)
    : module_(module), output_(output), timeline_(timeline) {
  samples_.resize(std::size_t{kChunkFrames} * output_.channels);
  // Played on for ever, as players of the era did: an order that the show waits for and
  // has missed comes round again.
  if (module_ == nullptr) return;
  module_->set_repeat_count(-1);
  // No dither: its noise is seeded at random, and the same calls must give the same bytes.
  module_->ctl_set_integer("dither", 0);
}

void SongStream::start_music() {
  if (module_ == nullptr || music_started_) return;
  music_started_ = true;
  timeline_.mark(frames_out_ + (pending_.size() - pending_read_) / output_.bytes_per_frame(),
                 static_cast<std::uint8_t>(module_->get_current_order()));
}

void SongStream::jump_to_order(std::uint8_t order) {
  if (module_ == nullptr) return;
  module_->set_position_order_row(order, 0);
}

void SongStream::decode_chunk() {
  const std::size_t bytes_per_frame = output_.bytes_per_frame();
  // Compact what has been handed out.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(pending_read_));
  pending_read_ = 0;
  const std::uint64_t chunk_first_frame = frames_out_ + pending_.size() / bytes_per_frame;

  std::size_t decoded = 0;
  for (int attempt = 0; attempt < 2 && decoded < kChunkFrames; ++attempt) {
    const std::size_t want = kChunkFrames - decoded;
    std::int16_t* at = samples_.data() + decoded * output_.channels;
    decoded +=
        output_.channels == 1
            ? module_->read(static_cast<std::int32_t>(output_.rate), want, at)
            : module_->read_interleaved_stereo(static_cast<std::int32_t>(output_.rate), want, at);
    // The decoder loops by itself; should it still stop, the song starts over.
    if (decoded < kChunkFrames) module_->set_position_order_row(0, 0);
  }
  // A song that yields nothing even from its start is silence rather than a busy loop.
  std::fill(samples_.begin() + static_cast<long>(decoded * output_.channels), samples_.end(),
            std::int16_t{0});
  timeline_.mark(chunk_first_frame, static_cast<std::uint8_t>(module_->get_current_order()));

  const std::size_t old_size = pending_.size();
  pending_.resize(old_size + std::size_t{kChunkFrames} * bytes_per_frame);
  quantise_for_card(samples_, output_.bits, pending_.data() + old_size);
}

void SongStream::fill(std::uint8_t* out, std::uint64_t frames) {
  const std::size_t bytes_per_frame = output_.bytes_per_frame();
  while (frames > 0) {
    if (pending_read_ == pending_.size()) {
      if (!music_started_) {
        std::memset(out, output_.silence_byte(), frames * bytes_per_frame);
        frames_out_ += frames;
        return;
      }
      decode_chunk();
    }
    const std::uint64_t available = (pending_.size() - pending_read_) / bytes_per_frame;
    const std::uint64_t taken = std::min(available, frames);
    const std::size_t bytes = taken * bytes_per_frame;
    std::memcpy(out, pending_.data() + pending_read_, bytes);
    pending_read_ += bytes;
    out += bytes;
    frames -= taken;
    frames_out_ += taken;
  }
}

void SongStream::decode_through(std::uint64_t frame) {
  if (!music_started_) return;
  while (frames_out_ + (pending_.size() - pending_read_) / output_.bytes_per_frame() <= frame)
    decode_chunk();
}

}  // namespace kakka
