#include "kit/virtual_time_sink.h"

#include <algorithm>

#include "kit/song_stream.h"

namespace kakka {

VirtualTimeSink::VirtualTimeSink(const VirtualClock& clock) : clock_(clock) {}

void VirtualTimeSink::start(const SongOutput& song) {
  stream_ = song.stream;
  format_ = song.format;
  card_name_ = song.card_name;
  output_ran_ = true;
  pcm_.clear();
  let_go_ = 0;
  // The sound starts at virtual time 0, so that frame and sample times agree.
  render_to(frames_before(clock_.now(), format_.rate));
}

// Up to `frames` frames in all: the stream's while it plays, the card's silence after it
// stopped (the sound still keeps time) or where there is no stream to take.
void VirtualTimeSink::render_to(std::uint64_t frames) {
  const std::size_t bytes_per_frame = format_.bytes_per_frame();
  if (stream_ != nullptr) {
    if (frames <= stream_->frames_out()) return;
    const std::size_t old_size = pcm_.size();
    pcm_.resize(old_size + (frames - stream_->frames_out()) * bytes_per_frame);
    stream_->fill(pcm_.data() + old_size, frames - stream_->frames_out());
    return;
  }
  const std::size_t wanted_bytes = frames * bytes_per_frame;
  if (wanted_bytes > let_go_ + pcm_.size()) {
    pcm_.resize(wanted_bytes - let_go_, format_.silence_byte());
  }
}

void VirtualTimeSink::render_until(std::int64_t time) {
  if (!output_ran_) return;
  render_to(frames_before(time, format_.rate));
}

// What belongs to the time before now is rendered first, so that the change starts now.
void VirtualTimeSink::change_now(const std::function<void()>& change) {
  render_to(frames_before(clock_.now(), format_.rate));
  change();
}

std::uint64_t VirtualTimeSink::frame_heard() {
  const std::uint64_t frame = frames_before(clock_.now(), format_.rate);
  render_to(frame);
  if (stream_ != nullptr) stream_->decode_through(frame);
  return frame;
}

void VirtualTimeSink::stop() {
  render_to(frames_before(clock_.now(), format_.rate));
  stream_ = nullptr;
}

std::span<const std::uint8_t> VirtualTimeSink::pcm_before(std::int64_t time) {
  render_until(time);
  // Both as std::size_t: on 32-bit targets (WebAssembly) it is narrower than the frames.
  const std::size_t end = std::min<std::size_t>(
      let_go_ + pcm_.size(), frames_before(time, format_.rate) * format_.bytes_per_frame());
  return std::span<const std::uint8_t>(pcm_).first(end > let_go_ ? end - let_go_ : 0);
}

void VirtualTimeSink::let_pcm_go_before(std::size_t bytes) {
  const std::size_t count = std::min(bytes > let_go_ ? bytes - let_go_ : 0, pcm_.size());
  // Only the part not yet taken moves down, a few chunks at most, so the vector never
  // grows beyond them.
  pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(count));
  let_go_ += count;
}

}  // namespace kakka
