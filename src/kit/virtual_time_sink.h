// The sink of a headless run: no device. The song is rendered in step with the virtual
// clock, the frame heard at virtual time t is floor(t * rate / 70000), and the sound so far
// is kept in memory in the card's format, from virtual time 0 (silence until the output and
// the music start), or from where a run that hands the sound on as it comes last let it go.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/sound_sink.h"
#include "machine/virtual_clock.h"

namespace kakka {

class VirtualTimeSink final : public SoundSink {
 public:
  explicit VirtualTimeSink(const VirtualClock& clock);

  // Stream frames that belong to virtual times before `time` (inline: the web program,
  // which carries no decoder, counts by it too).
  static std::uint64_t frames_before(std::int64_t time, std::uint32_t rate) {
    if (time <= 0) return 0;
    return static_cast<std::uint64_t>(time) * rate / VirtualClock::kUnitsPerSecond;
  }

  // Renders the sound up to virtual time `time`: frames_before(time, rate) frames in all.
  void render_until(std::int64_t time);
  // The card's bytes rendered so far (8-bit unsigned or 16-bit signed little-endian),
  // from byte pcm_start() of the whole sound on.
  std::span<const std::uint8_t> pcm() const { return pcm_; }
  // Where pcm() starts in the whole sound: the bytes let go so far.
  std::size_t pcm_start() const { return let_go_; }
  // Lets the sound before byte `bytes` of the whole sound go (at most what is rendered):
  // for a run that has handed it on and needs no copy, so that the sink holds only the
  // sound not yet taken, not the whole song.
  void let_pcm_go_before(std::size_t bytes);
  // The sound before virtual time `time` exactly, rendered as far as needed: what a
  // recording of the show up to that time holds.
  std::span<const std::uint8_t> pcm_before(std::int64_t time);
  // Whether the output ever started (only then is there sound to write).
  bool output_ran() const { return output_ran_; }
  // The card's format and the card the driver file names; meaningful once the output has
  // started.
  const CardOutput& format() const { return format_; }
  const std::string& card_name() const { return card_name_; }

  // Nothing to open: a headless run always has its card.
  bool responds(const CardOutput& /*format*/) override { return true; }
  void start(const SongOutput& song) override;
  void change_now(const std::function<void()>& change) override;
  std::uint64_t frame_heard() override;
  void stop() override;
  void release() override {}

 private:
  void render_to(std::uint64_t frames);

  const VirtualClock& clock_;
  SongStream* stream_ = nullptr;
  std::vector<std::uint8_t> pcm_;
  std::size_t let_go_ = 0;  // bytes of the whole sound before pcm_[0]
  CardOutput format_;
  std::string card_name_;
  bool output_ran_ = false;
};

}  // namespace kakka
