// The card's output stage: what a listener of the time heard from each card beyond its
// samples, between the kit's output and the viewer's loudspeaker. It runs where the sound
// leaves the program, at the rate of the audio device, the video's sound track or the
// browser's audio context, so that no resampler after it smooths the held staircase away.
//
//   card      hold                                          filter
//   SB 1.0    each sample held for its period               2nd-order Butterworth low-pass, 3.8 kHz
//   SB 2.0    held                                          2nd-order Butterworth low-pass, 4.8 kHz
//   SB Pro    held                                          2nd-order Butterworth low-pass, 3.2 kHz
//   SB 16     none: band-limited to half its rate           none beyond that
//   GUS       held, at its mixing rate                      1st-order low-pass, 8 kHz
//
// and on every card a first-order 20 Hz high-pass, the line output's coupling capacitor.
// The cutoffs are the figures that emulator authors publish from measurements of real
// cards; one such measurement found no low-pass on the SB 1.0 and 2.0 at all, and the
// figures above are kept all the same. The clean sound has no hold, no filter and no
// high-pass: the kit's samples band-limited to the output rate.
//
// A small pure unit: double arithmetic whose coefficients come from portable_math, no fused
// multiply-add (the folder is compiled with -ffp-contract=off), so the browser's stage gives
// the native one's bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sound/iir_filter.h"
#include "sound/sample_rate_converter.h"

namespace kakka {

// Numbered: the browser's worklet is told the card by its number.
enum class CardModel { sb_1_0 = 0, sb_2_0 = 1, sb_pro = 2, sb_16 = 3, gus = 4 };

struct CardSound {
  bool held = false;           // each sample held for its period (else band-limited)
  AnalogueLowPass low_pass;    // in front of the line output; order 0 for none
  double high_pass = 20.0;     // Hz, first order; 0 for none
};

CardSound card_sound(CardModel card);
// The kit's samples as they are, only converted to the output rate.
CardSound clean_sound();
// The card a driver file names ("GUS", "SB 1.0", "SB 2.0", "SB Pro", "SB 16"); none for
// another name.
std::optional<CardModel> card_model_named(std::string_view card_name);
// The sound for a driver file's card: its own, or for a card of another name the SB 16's
// (a converter that filters at half its rate is what any later card has).
CardSound card_sound_named(std::string_view card_name);

class CardOutputStage {
 public:
  // `channels` are the card's (1 or 2); the output has as many.
  CardOutputStage(const CardSound& sound, std::uint32_t card_rate, int channels,
                  std::uint32_t output_rate);

  std::uint32_t card_rate() const { return converter_.in_rate(); }
  std::uint32_t output_rate() const { return converter_.out_rate(); }
  int channels() const { return converter_.channels(); }

  // Card frames still to push before `output_frames` more can be rendered.
  std::uint64_t card_frames_needed(std::uint64_t output_frames) const {
    return converter_.input_needed(output_frames);
  }
  // Output frames that the card frames pushed so far make ready to render.
  std::uint64_t frames_ready() const { return converter_.output_ready(); }
  // The card's bytes (8-bit unsigned or 16-bit signed little-endian, channels
  // interleaved), as full scale -1 to 1.
  void push_card_bytes(std::span<const std::uint8_t> bytes, int bits);
  // Card samples as full scale -1 to 1, channels interleaved.
  void push(const double* interleaved, std::size_t frames);
  // The next output frames, channels interleaved.
  void render(double* interleaved, std::size_t frames);
  void render(float* interleaved, std::size_t frames);

  std::uint64_t card_frames_pushed() const { return converter_.frames_pushed(); }
  std::uint64_t frames_rendered() const { return converter_.frames_pulled(); }

 private:
  SampleRateConverter converter_;
  bool high_pass_ = false;
  IirFilter high_pass_filters_[2];
  double scratch_[2] = {};
};

// An output sample as 16-bit signed: scaled by 32768, rounded to nearest, clipped.
std::int16_t output_sample_to_pcm16(double sample);
// Output samples so, as little-endian bytes into `bytes` (two a sample).
void pack_pcm16(std::span<const double> samples, std::vector<std::uint8_t>& bytes);

}  // namespace kakka
