#include "kit/headless_output.h"

#include <algorithm>
#include <new>

#include "kit/song_stream.h"

namespace kakka {

HeadlessSoundKit::HeadlessSoundKit(const VirtualClock& clock) : clock_(clock) {}
HeadlessSoundKit::~HeadlessSoundKit() {
  // Releasing renders the sound up to the present; short of memory for it (a run already
  // ending on a refused allocation) the sound stays as it is.
  try {
    release_on_destruction();
  } catch (const std::bad_alloc&) {
  }
}

std::uint64_t HeadlessSoundKit::frames_before(std::int64_t time, std::uint32_t rate) {
  if (time <= 0) return 0;
  return static_cast<std::uint64_t>(time) * rate / VirtualClock::kUnitsPerSecond;
}

// Nothing to open: the headless kit always responds.
bool HeadlessSoundKit::device_responds(const CardOutput& /*format*/) {
  return true;
}

void HeadlessSoundKit::output_started(SongStream& stream) {
  stream_ = &stream;
  format_ = stream.output();
  output_ran_ = true;
  pcm_.clear();
  let_go_ = 0;
  // The sound starts at virtual time 0, so that frame and sample times agree.
  render_to(stream, frames_before(clock_.now(), format_.rate));
}

void HeadlessSoundKit::render_to(SongStream& stream, std::uint64_t frames) {
  if (frames <= stream.frames_out()) return;
  const std::size_t old_size = pcm_.size();
  pcm_.resize(old_size + (frames - stream.frames_out()) * format_.bytes_per_frame());
  stream.fill(pcm_.data() + old_size, frames - stream.frames_out());
}

void HeadlessSoundKit::render_until(std::int64_t time) {
  if (!output_ran_) return;
  const std::uint64_t frames = frames_before(time, format_.rate);
  if (stream_ != nullptr) {
    render_to(*stream_, frames);
    return;
  }
  // After the output stopped the card is silent, and the sound still keeps time.
  const std::size_t wanted_bytes = frames * format_.bytes_per_frame();
  if (wanted_bytes > let_go_ + pcm_.size()) {
    pcm_.resize(wanted_bytes - let_go_, format_.silence_byte());
  }
}

void HeadlessSoundKit::with_stream(SongStream& stream,
                                   const std::function<void(SongStream&)>& work) {
  // What belongs to the time before now is rendered first, so that the change starts now.
  render_to(stream, frames_before(clock_.now(), format_.rate));
  work(stream);
}

std::uint64_t HeadlessSoundKit::frame_heard(SongStream& stream) {
  const std::uint64_t frame = frames_before(clock_.now(), format_.rate);
  render_to(stream, frame);
  stream.decode_through(frame);
  return frame;
}

void HeadlessSoundKit::output_stopping(SongStream& stream) {
  render_to(stream, frames_before(clock_.now(), format_.rate));
  stream_ = nullptr;
}

void HeadlessSoundKit::device_released() {}

std::span<const std::uint8_t> HeadlessSoundKit::pcm_before(std::int64_t time) {
  render_until(time);
  // Both as std::size_t: on 32-bit targets (WebAssembly) it is narrower than the frames.
  const std::size_t end = std::min<std::size_t>(
      let_go_ + pcm_.size(), frames_before(time, format_.rate) * format_.bytes_per_frame());
  return std::span<const std::uint8_t>(pcm_).first(end > let_go_ ? end - let_go_ : 0);
}

void HeadlessSoundKit::let_pcm_go_before(std::size_t bytes) {
  const std::size_t count = std::min(bytes > let_go_ ? bytes - let_go_ : 0, pcm_.size());
  // Only the part not yet taken moves down, a few chunks at most, so the vector never
  // grows beyond them.
  pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(count));
  let_go_ += count;
}

}  // namespace kakka
