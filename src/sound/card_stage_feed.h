// The card's output stage fed as every place where the sound leaves the program feeds it:
// before each stretch of output the stage is given the card's bytes that it needs for it
// (from a stream that hands them out, or from a recording of them), what the card has not
// put out yet counts as its silence, and then the stretch is rendered. One feed may drive
// several stages over the same bytes: the page keeps the card's and the clean sound in
// step, so that it can switch between them at any moment without a jump.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sound/card_output_stage.h"

namespace kakka {

class CardStageFeed {
 public:
  // The card's side of the stage: its rate, channels (1 or 2) and bits (8 or 16).
  struct Card {
    std::uint32_t rate = 0;
    int channels = 2;
    int bits = 16;
  };

  CardStageFeed(const CardSound& sound, Card card, std::uint32_t output_rate);
  CardStageFeed(std::span<const CardSound> sounds, Card card, std::uint32_t output_rate);

  const CardOutputStage& stage(std::size_t index = 0) const { return stages_[index]; }
  std::uint64_t frames_rendered() const { return stages_.front().frames_rendered(); }
  // The card's bytes that `frames` more output frames take, beyond those given so far.
  std::size_t card_bytes_needed(std::uint64_t frames) const;
  // Makes room for the bytes of the next `frames` output frames, so that rendering them
  // from a stream allocates nothing (an audio device's callback).
  void reserve(std::uint64_t frames) { room_for(card_bytes_needed(frames)); }

  // Renders the next `frames` output frames of each stage into its output (channels
  // interleaved, in the order of the sounds), the stages first given the card's bytes
  // they need: `fill(into)` writes the next of them into `into` and returns how many it
  // wrote; the rest is the card's silence.
  template <typename Sample, typename Fill>
  void render(std::span<Sample* const> outputs, std::size_t frames, Fill&& fill) {
    const std::span<std::uint8_t> wanted = room_for(card_bytes_needed(frames));
    const std::size_t given = std::min(fill(wanted), wanted.size());
    give(wanted.first(given), wanted.size());
    for (std::size_t i = 0; i < stages_.size(); ++i) stages_[i].render(outputs[i], frames);
  }
  template <typename Sample, typename Fill>
  void render(Sample* output, std::size_t frames, Fill&& fill) {
    Sample* const outputs[] = {output};
    render(std::span<Sample* const>(outputs), frames, fill);
  }

  // The same from `recording`, the card's sound from its first byte on: the bytes after
  // those given so far, silence past its end.
  bool holds_enough(std::span<const std::uint8_t> recording, std::uint64_t frames) const;
  template <typename Sample>
  void render_recorded(Sample* output, std::size_t frames,
                       std::span<const std::uint8_t> recording) {
    const std::size_t needed = card_bytes_needed(frames);
    const std::size_t from = bytes_given();
    const std::size_t have = recording.size() > from ? recording.size() - from : 0;
    give(recording.subspan(std::min(from, recording.size()), std::min(have, needed)), needed);
    stages_.front().render(output, frames);
  }

 private:
  std::size_t bytes_given() const;
  std::span<std::uint8_t> room_for(std::size_t bytes);
  // Pushes `bytes` to every stage, then silence up to `needed` bytes.
  void give(std::span<const std::uint8_t> bytes, std::size_t needed);

  std::vector<CardOutputStage> stages_;
  Card card_;
  std::size_t bytes_per_frame_;
  std::vector<std::uint8_t> room_;
  std::vector<std::uint8_t> silence_;
};

}  // namespace kakka
