// The card's output stage as the feed drives it: whatever stretches the output asks for,
// from a stream or a recording, the stage hears the card's bytes in order, then silence,
// and gives what one stage given all of them at once gives.
#include "sound/card_stage_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kakka {
namespace {

struct Card {
  const char* name;
  CardStageFeed::Card side;
};
const Card kCards[] = {
    {"SB 1.0", {.rate = 22222, .channels = 1, .bits = 8}},
    {"SB Pro", {.rate = 21739, .channels = 2, .bits = 8}},
    {"SB 16", {.rate = 44100, .channels = 2, .bits = 16}},
};
constexpr std::uint32_t kOutputRate = 48000;

std::size_t bytes_per_frame(const CardStageFeed::Card& card) {
  return static_cast<std::size_t>(card.bits / 8 * card.channels);
}

// `frames` frames of a chord on the card, in its bytes.
std::vector<std::uint8_t> card_sound_bytes(const CardStageFeed::Card& card, std::size_t frames) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < card.channels; ++c) {
      const double t = static_cast<double>(f) / card.rate;
      const double x = 0.4 * std::sin(6.2831853 * (440.0 + 110 * c) * t) +
                       0.3 * std::sin(6.2831853 * 3150.0 * t);
      const auto sample = static_cast<std::int16_t>(std::lround(x * 32767));
      if (card.bits == 8) {
        bytes.push_back(static_cast<std::uint8_t>((sample >> 8) + 128));
      } else {
        bytes.push_back(static_cast<std::uint8_t>(sample & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xFF));
      }
    }
  }
  return bytes;
}

// One stage given `bytes` and then silence all at once, its first `frames` output frames.
std::vector<float> at_once(const CardSound& sound, const CardStageFeed::Card& card,
                           std::vector<std::uint8_t> bytes, std::size_t frames) {
  CardOutputStage stage(sound, card.rate, card.channels, kOutputRate);
  const std::size_t needed = stage.card_frames_needed(frames) * bytes_per_frame(card);
  if (bytes.size() < needed) bytes.resize(needed, card.bits == 8 ? 0x80 : 0x00);
  stage.push_card_bytes(bytes, card.bits);
  std::vector<float> out(frames * static_cast<std::size_t>(card.channels));
  stage.render(out.data(), frames);
  return out;
}

// The stretches the output asks for, over and over until `frames` frames are rendered.
const std::vector<std::vector<std::size_t>> kStretches = {{512}, {1}, {7, 300, 1, 2000}, {4096}};
constexpr std::size_t kFrames = 12000;

TEST(CardStageFeed, GivesWhatTheStageGivesAtOnceInAnyStretchesFromAStreamOrARecording) {
  for (const Card& card : kCards) {
    const std::vector<std::uint8_t> recording = card_sound_bytes(card.side, 20000);
    const CardSound sound = card_sound_named(card.name);
    const std::vector<float> expected = at_once(sound, card.side, recording, kFrames);
    for (const std::vector<std::size_t>& stretches : kStretches) {
      for (const bool from_stream : {true, false}) {
        SCOPED_TRACE(std::string(card.name) + " stretch " + std::to_string(stretches.front()) +
                     (from_stream ? " from a stream" : " from a recording"));
        CardStageFeed feed(sound, card.side, kOutputRate);
        std::size_t streamed = 0;
        const auto fill = [&](std::span<std::uint8_t> into) {
          std::copy_n(recording.begin() + static_cast<long>(streamed), into.size(), into.begin());
          streamed += into.size();
          return into.size();
        };
        std::vector<float> out(kFrames * static_cast<std::size_t>(card.side.channels));
        for (std::size_t done = 0, k = 0; done < kFrames; ++k) {
          const std::size_t frames = std::min(stretches[k % stretches.size()], kFrames - done);
          float* at = out.data() + done * static_cast<std::size_t>(card.side.channels);
          if (from_stream) {
            feed.render(at, frames, fill);
          } else {
            ASSERT_TRUE(feed.holds_enough(recording, frames));
            feed.render_recorded(at, frames, std::span<const std::uint8_t>(recording));
          }
          done += frames;
        }
        EXPECT_EQ(feed.frames_rendered(), kFrames);
        ASSERT_EQ(out, expected);
      }
    }
  }
}

TEST(CardStageFeed, WhatTheCardHasNotPutOutIsItsSilence) {
  for (const Card& card : kCards) {
    SCOPED_TRACE(card.name);
    const CardSound sound = card_sound_named(card.name);
    const std::vector<std::uint8_t> recording = card_sound_bytes(card.side, 3000);
    const std::vector<float> expected = at_once(sound, card.side, recording, kFrames);
    // A recording holds enough for a stretch only with every byte the stage needs for it.
    const std::span<const std::uint8_t> all(recording);
    const CardStageFeed probe(sound, card.side, kOutputRate);
    const std::size_t needed = probe.card_bytes_needed(1000);
    EXPECT_TRUE(probe.holds_enough(all.first(needed), 1000));
    EXPECT_FALSE(probe.holds_enough(all.first(needed - 1), 1000));
    // A recording that ends, and a stream that has fewer bytes than asked for.
    CardStageFeed recorded(sound, card.side, kOutputRate);
    CardStageFeed streamed(sound, card.side, kOutputRate);
    std::size_t taken = 0;
    std::vector<float> from_recording(expected.size()), from_stream(expected.size());
    for (std::size_t done = 0; done < kFrames; done += 1000) {
      const std::size_t at = done * static_cast<std::size_t>(card.side.channels);
      recorded.render_recorded(from_recording.data() + at, 1000, recording);
      streamed.render(from_stream.data() + at, 1000, [&](std::span<std::uint8_t> into) {
        const std::size_t given = std::min(into.size(), recording.size() - taken);
        std::copy_n(recording.begin() + static_cast<long>(taken), given, into.begin());
        taken += given;
        return given;
      });
    }
    EXPECT_EQ(from_recording, expected);
    EXPECT_EQ(from_stream, expected);
  }
}

// The page keeps the card's sound and the clean sound in step over the same bytes; each
// gives what it gives alone.
TEST(CardStageFeed, StagesOverTheSameBytesEachGiveTheirOwn) {
  const Card& card = kCards[1];
  const std::vector<std::uint8_t> recording = card_sound_bytes(card.side, 20000);
  const CardSound sounds[] = {card_sound_named(card.name), clean_sound()};
  CardStageFeed feed(sounds, card.side, kOutputRate);
  const std::size_t samples = kFrames * static_cast<std::size_t>(card.side.channels);
  std::vector<float> heard(samples), other(samples);
  std::size_t streamed = 0;
  for (std::size_t done = 0; done < kFrames; done += 100) {
    const std::size_t at = done * static_cast<std::size_t>(card.side.channels);
    float* const outputs[] = {heard.data() + at, other.data() + at};
    feed.render(std::span<float* const>(outputs), 100, [&](std::span<std::uint8_t> into) {
      std::copy_n(recording.begin() + static_cast<long>(streamed), into.size(), into.begin());
      streamed += into.size();
      return into.size();
    });
  }
  EXPECT_EQ(heard, at_once(sounds[0], card.side, recording, kFrames));
  EXPECT_EQ(other, at_once(sounds[1], card.side, recording, kFrames));
  // Given no more than the stage that reaches furthest ahead needs.
  EXPECT_EQ(streamed, feed.stage(0).card_frames_pushed() * bytes_per_frame(card.side));
  EXPECT_EQ(feed.stage(0).card_frames_pushed(), feed.stage(1).card_frames_pushed());
}

}  // namespace
}  // namespace kakka
