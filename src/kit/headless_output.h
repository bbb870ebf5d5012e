// The kit for headless runs: no device. The song is rendered in step with the virtual
// clock, the order heard at virtual time t is the one of stream frame
// floor(t * rate / 70000), and the sound so far is kept in memory in the card's format,
// from virtual time 0 (silence until the output and the music start).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/kit_base.h"
#include "machine/virtual_clock.h"

namespace kakka {

class HeadlessSoundKit : public KitBase {
 public:
  explicit HeadlessSoundKit(const VirtualClock& clock);
  ~HeadlessSoundKit() override;

  // Stream frames that belong to virtual times before `time`.
  static std::uint64_t frames_before(std::int64_t time, std::uint32_t rate);

  // Renders the sound up to virtual time `time`: frames_before(time, rate) frames in all.
  void render_until(std::int64_t time);
  // The card's bytes rendered so far (8-bit unsigned or 16-bit signed little-endian).
  std::span<const std::uint8_t> pcm() const { return pcm_; }
  // The sound before virtual time `time` exactly, rendered as far as needed: what a
  // recording of the show up to that time holds.
  std::span<const std::uint8_t> pcm_before(std::int64_t time);
  // Whether start_output ever ran (only then is there sound to write).
  bool output_ran() const { return output_ran_; }
  // The card's format; meaningful once the output has started.
  const CardOutput& format() const { return format_; }

 protected:
  bool device_responds(const CardOutput& format) override;
  void output_started(SongStream& stream) override;
  void with_stream(SongStream& stream, const std::function<void(SongStream&)>& work) override;
  std::uint64_t frame_heard(SongStream& stream) override;
  void output_stopping(SongStream& stream) override;
  void device_released() override;

 private:
  void render_to(SongStream& stream, std::uint64_t frames);

  const VirtualClock& clock_;
  SongStream* stream_ = nullptr;
  std::vector<std::uint8_t> pcm_;
  CardOutput format_;
  bool output_ran_ = false;
};

}  // namespace kakka
