/*
 * Turns a card's name or model into a hold and filter recipe, then carries that card's samples to
 * the output rate. The constructor bakes the hold and low-pass into the resampling kernel, so only
 * the high-pass remains to run on rendered frames. Pushed bytes become doubles and queue in the
 * converter, and render pulls them out and filters them in place. Enough card frames must be
 * pushed before a render, or the converter throws. Filter state carries over from one render to
 * the next.
 */
#include "sound/card_output_stage.h"

#include <cmath>
#include <stdexcept>

namespace kakka {

CardSound card_sound(CardModel card) {
  // The low-pass cutoffs: the published measurements of real cards that emulators follow.
  switch (card) {
    // The low-pass pair is order, then cutoff in Hz; high_pass is not named here, so it keeps its
    // 20 Hz default.
    case CardModel::sb_1_0: return {.held = true, .low_pass = {2, 3800.0}};
    case CardModel::sb_2_0: return {.held = true, .low_pass = {2, 4800.0}};
    case CardModel::sb_pro: return {.held = true, .low_pass = {2, 3200.0}};
    case CardModel::sb_16: return {.held = false, .low_pass = {}};
    case CardModel::gus: return {.held = true, .low_pass = {1, 8000.0}};
  }
  return {};
}

CardSound clean_sound() {
  // The zero must be spelled out, or the default 20 Hz high-pass would stay on.
  return {.held = false, .low_pass = {}, .high_pass = 0.0};
}

std::optional<CardModel> card_model_named(std::string_view card_name) {
  if (card_name == "SB 1.0") return CardModel::sb_1_0;
  if (card_name == "SB 2.0") return CardModel::sb_2_0;
  if (card_name == "SB Pro") return CardModel::sb_pro;
  if (card_name == "SB 16") return CardModel::sb_16;
  if (card_name == "GUS") return CardModel::gus;
  return std::nullopt;
}

CardSound card_sound_named(std::string_view card_name) {
  return card_sound(card_model_named(card_name).value_or(CardModel::sb_16));
}

namespace {

ResamplingKernel kernel_for(const CardSound& sound, std::uint32_t card_rate,
                            std::uint32_t output_rate) {
  // Runs while converter_ is being initialised, so a zero rate is refused before the kernel
  // divides by it.
  if (card_rate == 0 || output_rate == 0)
    throw std::invalid_argument("card output stage: rates above 0");
  return sound.held ? ResamplingKernel::held(card_rate, output_rate, sound.low_pass)
                    : ResamplingKernel::band_limited(card_rate, output_rate);
}

}  // namespace

CardOutputStage::CardOutputStage(const CardSound& sound, std::uint32_t card_rate, int channels,
                                 std::uint32_t output_rate)
    : converter_(kernel_for(sound, card_rate, output_rate), card_rate, output_rate, channels) {
  // The converter itself takes up to 8 channels, but scratch_ and high_pass_filters_ have room for
  // two.
  if (channels < 1 || channels > 2)
    throw std::invalid_argument("card output stage: 1 or 2 channels");
  if (sound.high_pass > 0.0) {
    high_pass_ = true;
    const IirCoefficients coefficients = first_order_high_pass(sound.high_pass, output_rate);
    for (IirFilter& filter : high_pass_filters_) filter = IirFilter(coefficients);
  }
}

void CardOutputStage::push_card_bytes(std::span<const std::uint8_t> bytes, int bits) {
  const int channels = converter_.channels();
  if (bits == 8) {
    // A partial frame at the end is dropped, not kept for the next call.
    for (std::size_t at = 0; at + channels <= bytes.size(); at += channels) {
      // 128 is the zero line: byte 0 gives -1.0 and 255 gives 0.9921875.
      for (int c = 0; c < channels; ++c) scratch_[c] = (bytes[at + c] - 128) / 128.0;
      converter_.push_frame(scratch_);
    }
    return;
  }
  const std::size_t frame_bytes = 2 * static_cast<std::size_t>(channels);
  for (std::size_t at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes) {
    for (int c = 0; c < channels; ++c) {
      // Bytes 0x00 0x80 make 0x8000, which the signed cast below turns into -32768, so -1.0.
      const auto word = static_cast<std::uint16_t>(bytes[at + 2 * c] | (bytes[at + 2 * c + 1] << 8));
      scratch_[c] = static_cast<std::int16_t>(word) / 32768.0;
    }
    converter_.push_frame(scratch_);
  }
}

void CardOutputStage::push(const double* interleaved, std::size_t frames) {
  converter_.push(interleaved, frames);
}

void CardOutputStage::render(double* interleaved, std::size_t frames) {
  converter_.pull(interleaved, frames);
  if (!high_pass_) return;
  const int channels = converter_.channels();
  for (std::size_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      double& sample = interleaved[f * channels + c];
      sample = high_pass_filters_[c].step(sample);
    }
}

void CardOutputStage::render(float* interleaved, std::size_t frames) {
  // A fixed stack block avoids allocating; in stereo it holds 256 frames, and the filters' kept
  // state makes the block seams inaudible.
  double block[512];
  const auto channels = static_cast<std::size_t>(converter_.channels());
  const std::size_t per_block = 512 / channels;
  while (frames > 0) {
    const std::size_t now = frames < per_block ? frames : per_block;
    render(block, now);
    for (std::size_t i = 0; i < now * channels; ++i) *interleaved++ = static_cast<float>(block[i]);
    frames -= now;
  }
}

std::int16_t output_sample_to_pcm16(double sample) {
  const double scaled = std::nearbyint(sample * 32768.0);
  // Clipped before the cast, which is undefined for values out of range: 1.0 scales to 32768 and
  // becomes 32767.
  if (scaled >= 32767.0) return 32767;
  if (scaled <= -32768.0) return -32768;
  return static_cast<std::int16_t>(scaled);
}

void pack_pcm16(std::span<const double> samples, std::vector<std::uint8_t>& bytes) {
  bytes.resize(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto word = static_cast<std::uint16_t>(output_sample_to_pcm16(samples[i]));
    // Low byte first whatever the host's byte order: -2 is 0xFFFE, stored as FE FF.
    bytes[2 * i] = static_cast<std::uint8_t>(word & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
  }
}

}  // namespace kakka
