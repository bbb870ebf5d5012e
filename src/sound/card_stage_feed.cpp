/*
 * Keeps one or more output stages in step by pushing identical card bytes to each. A render asks
 * how many bytes the stages need, obtains them in room_ or from a recording, and has give pad any
 * shortfall with silence before the stages render.
 */
#include "sound/card_stage_feed.h"

namespace kakka {

CardStageFeed::CardStageFeed(const CardSound& sound, Card card, std::uint32_t output_rate)
    : CardStageFeed(std::span(&sound, 1), card, output_rate) {}

CardStageFeed::CardStageFeed(std::span<const CardSound> sounds, Card card,
                             std::uint32_t output_rate)
    : card_(card),
      bytes_per_frame_(static_cast<std::size_t>(card.bits / 8) *
                       static_cast<std::size_t>(card.channels)) {
  stages_.reserve(sounds.size());
  for (const CardSound& sound : sounds)
    stages_.emplace_back(sound, card.rate, card.channels, output_rate);
}

std::size_t CardStageFeed::card_bytes_needed(std::uint64_t frames) const {
  // The stages have had the same bytes; the one that reaches furthest ahead sets how many
  // more there must be, and the others keep the rest for their next frames.
  std::uint64_t needed = 0;
  for (const CardOutputStage& stage : stages_)
    needed = std::max(needed, stage.card_frames_needed(frames));
  return static_cast<std::size_t>(needed) * bytes_per_frame_;
}

std::size_t CardStageFeed::bytes_given() const {
  // The first stage can speak for all, since give pushes the same bytes to each. Padding silence
  // counts too.
  return static_cast<std::size_t>(stages_.front().card_frames_pushed()) * bytes_per_frame_;
}

bool CardStageFeed::holds_enough(std::span<const std::uint8_t> recording,
                                 std::uint64_t frames) const {
  const std::size_t from = bytes_given();
  // The size is compared first because the unsigned subtraction would wrap if the recording were
  // shorter than what was given.
  return recording.size() >= from && recording.size() - from >= card_bytes_needed(frames);
}

std::span<std::uint8_t> CardStageFeed::room_for(std::size_t bytes) {
  // Only ever grows, so a request no larger than an earlier one allocates nothing.
  if (room_.size() < bytes) room_.resize(bytes);
  return std::span(room_).first(bytes);
}

void CardStageFeed::give(std::span<const std::uint8_t> bytes, std::size_t needed) {
  for (CardOutputStage& stage : stages_) stage.push_card_bytes(bytes, card_.bits);
  if (bytes.size() >= needed) return;
  // Unsigned 8-bit samples rest at 0x80, which decodes to 0.0; signed 16-bit ones rest at zero.
  const std::uint8_t silence = card_.bits == 8 ? 0x80 : 0x00;
  silence_.assign(needed - bytes.size(), silence);
  for (CardOutputStage& stage : stages_) stage.push_card_bytes(silence_, card_.bits);
}

}  // namespace kakka
