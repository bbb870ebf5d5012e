/*
 * Sends delays and sound calls to the skip's virtual clock while it lasts, and to the real clock
 * and the device afterwards. Delays move the skip's time; the sink turns that time into a frame
 * count and renders the stream up to it only when a change, a position query or the hand-over
 * needs it.
 */
#include "hosts/window/scene_start.h"

#include <algorithm>

#include "kit/song_stream.h"
#include "kit/virtual_time_sink.h"
#include "show/show_interruption.h"

namespace kakka {

namespace {
constexpr std::uint64_t kUnheardChunkFrames = 4096;
}  // namespace

void SkippingClock::delay_ms(std::uint16_t milliseconds) {
  if (!skip_.skipping()) {
    real_.delay_ms(milliseconds);
    return;
  }
  // No real wait happens on this path, so the interruption is checked here.
  interruption_.throw_if_requested();
  skip_.waited(milliseconds);
}

SkippingSoundSink::SkippingSoundSink(std::unique_ptr<SoundSink> device, SceneSkip& skip)
    : device_(std::move(device)), skip_(skip) {
  // The callback captures this, so the sink must outlive any hand-over the skip can still make.
  skip_.on_handover([this](std::int64_t) { hand_over(); });
}

void SkippingSoundSink::start(const SongOutput& song) {
  song_ = song;
  held_ = skip_.skipping();
  if (!held_) device_->start(song);
}

std::uint64_t SkippingSoundSink::catch_up() {
  const std::uint64_t target = VirtualTimeSink::frames_before(skip_.time(), song_.format.rate);
  SongStream* stream = song_.stream;
  if (stream == nullptr) return target;
  while (stream->frames_out() < target) {
    // A gap of 10000 frames is rendered as 4096, 4096 and 1808.
    const std::uint64_t frames = std::min(target - stream->frames_out(), kUnheardChunkFrames);
    unheard_.resize(frames * song_.format.bytes_per_frame());
    stream->fill(unheard_.data(), frames);
  }
  return target;
}

void SkippingSoundSink::change_now(const std::function<void()>& change) {
  if (!held_) {
    device_->change_now(change);
    return;
  }
  // What belongs to the time before now is rendered first, so that the change starts now.
  catch_up();
  change();
}

std::uint64_t SkippingSoundSink::frame_heard() {
  if (!held_) return device_->frame_heard();
  const std::uint64_t frame = catch_up();
  if (song_.stream != nullptr) song_.stream->decode_through(frame);
  if (song_.timeline != nullptr) song_.timeline->forget_before(frame);
  return frame;
}

void SkippingSoundSink::stop() {
  if (held_) {
    // The device has not been started for this song; clearing the flag also makes a later
    // hand-over do nothing.
    held_ = false;
    return;
  }
  device_->stop();
}

void SkippingSoundSink::hand_over() {
  if (!held_) return;
  catch_up();
  held_ = false;
  unheard_ = {};
  device_->start(song_);
}

}  // namespace kakka
