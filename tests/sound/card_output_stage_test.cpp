// The cards' output stage measured as one measures a card: sines through it, the level of
// each tone (and of its mirror images) read off the output.
#include "sound/card_output_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sound/portable_math.h"

namespace kakka {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// One tone of `frequency` Hz at `card_rate`, on every channel, through the stage; the
// output after the first `settle` seconds, `seconds` long, channel 0.
std::vector<double> tone_through(const CardSound& sound, std::uint32_t card_rate,
                                 std::uint32_t output_rate, double frequency, double seconds,
                                 int channels = 1, double settle = 0.1) {
  CardOutputStage stage(sound, card_rate, channels, output_rate);
  const auto skip = static_cast<std::size_t>(settle * output_rate);
  const auto keep = static_cast<std::size_t>(seconds * output_rate);
  std::vector<double> out((skip + keep) * channels);
  const std::uint64_t needed = stage.card_frames_needed(skip + keep);
  std::vector<double> in(needed * channels);
  for (std::uint64_t k = 0; k < needed; ++k)
    for (int c = 0; c < channels; ++c)
      in[k * channels + c] = 0.5 * std::sin(kTwoPi * frequency * static_cast<double>(k) / card_rate);
  stage.push(in.data(), needed);
  stage.render(out.data(), skip + keep);
  std::vector<double> channel0(keep);
  for (std::size_t i = 0; i < keep; ++i) channel0[i] = out[(skip + i) * channels];
  return channel0;
}

// The amplitude of the component at `frequency` (Blackman-Harris window, whose side lobes
// lie below -92 dB), in dB relative to the input's 0.5.
double level_db(const std::vector<double>& signal, std::uint32_t rate, double frequency) {
  const double n = static_cast<double>(signal.size());
  double re = 0.0, im = 0.0, weights = 0.0;
  for (std::size_t i = 0; i < signal.size(); ++i) {
    const double x = kTwoPi * static_cast<double>(i) / (n - 1);
    const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) -
                     0.01168 * std::cos(3 * x);
    const double phase = kTwoPi * frequency * static_cast<double>(i) / rate;
    re += w * signal[i] * std::cos(phase);
    im += w * signal[i] * std::sin(phase);
    weights += w;
  }
  const double amplitude = 2.0 * std::hypot(re, im) / weights;
  return 20.0 * std::log10(amplitude / 0.5);
}

// What holding each sample for 1/rate does to a component at f: sin(pi x) / (pi x).
double hold_db(double frequency, double card_rate) {
  const double x = frequency / card_rate;
  return 20.0 * std::log10(std::abs(std::sin(kPi * x) / (kPi * x)));
}

// The analogue Butterworth low-pass of order n.
double butterworth_db(double frequency, const AnalogueLowPass& low_pass) {
  if (low_pass.order == 0) return 0.0;
  return -10.0 * std::log10(1.0 + std::pow(frequency / low_pass.cutoff, 2 * low_pass.order));
}

struct HeldCard {
  const char* name;
  CardModel card;
  std::uint32_t rate;  // as the song runs on it
};
const HeldCard kHeldCards[] = {
    {"SB 1.0", CardModel::sb_1_0, 22222},
    {"SB 2.0", CardModel::sb_2_0, 43478},
    {"SB Pro", CardModel::sb_pro, 21739},
    {"GUS", CardModel::gus, 44100},
};

// The filter's response at f, the hold's droop taken out: read from the tone itself below
// the card's half rate, above it from the mirror image of the tone at card_rate - f.
double filter_db(const HeldCard& card, double frequency, std::uint32_t output_rate) {
  const double tone = frequency < card.rate / 2.0 ? frequency : card.rate - frequency;
  const std::vector<double> out =
      tone_through(card_sound(card.card), card.rate, output_rate, tone, 0.25);
  return level_db(out, output_rate, frequency) - hold_db(frequency, card.rate);
}

TEST(CardOutputStage, EachHeldCardsLowPassHasItsCutoffAndSlope) {
  for (const HeldCard& card : kHeldCards) {
    SCOPED_TRACE(card.name);
    const AnalogueLowPass low_pass = card_sound(card.card).low_pass;
    const double fc = low_pass.cutoff;
    // The -3 dB point within 5 % of the cutoff.
    EXPECT_GT(filter_db(card, 0.95 * fc, 96000), -3.0);
    EXPECT_LT(filter_db(card, 1.05 * fc, 96000), -3.0);
    // The slope an octave higher: 6 dB per octave and order, within 1.5 dB.
    const double slope = filter_db(card, 2 * fc, 96000) - filter_db(card, 4 * fc, 96000);
    EXPECT_NEAR(slope, 6.0 * low_pass.order, 1.5);
    // The same at the window's 48 kHz, as far as its band reaches.
    EXPECT_NEAR(filter_db(card, fc, 48000), -3.0, 0.2);
    EXPECT_NEAR(filter_db(card, 2 * fc, 48000), butterworth_db(2 * fc, low_pass), 0.3);
  }
}

TEST(CardOutputStage, HeldCardsKeepTheirMirrorImagesAsHoldingMakesThem) {
  struct Case {
    HeldCard card;
    std::uint32_t output_rate;
  };
  const Case cases[] = {
      {kHeldCards[0], 48000}, {kHeldCards[0], 96000}, {kHeldCards[1], 96000},
      {kHeldCards[2], 48000}, {kHeldCards[2], 96000}, {kHeldCards[3], 96000},
      {{"GUS at 32 voices", CardModel::gus, 19293}, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.card.name) + " to " + std::to_string(c.output_rate));
    const CardSound sound = card_sound(c.card.card);
    const double tone = 0.4 * c.card.rate;
    const double image = c.card.rate - tone;
    const std::vector<double> out = tone_through(sound, c.card.rate, c.output_rate, tone, 0.25);
    const double predicted = hold_db(image, c.card.rate) - hold_db(tone, c.card.rate) +
                             butterworth_db(image, sound.low_pass) -
                             butterworth_db(tone, sound.low_pass);
    const double measured = level_db(out, c.output_rate, image) - level_db(out, c.output_rate, tone);
    EXPECT_NEAR(measured, predicted, 1.0);
    // A converter that smoothed the staircase away would leave nothing there.
    EXPECT_GT(measured, -30.0);
  }
}

TEST(CardOutputStage, Sb16IsFlatToNearlyHalfItsRateWithNoMirrorImage) {
  const CardSound sound = card_sound(CardModel::sb_16);
  for (const std::uint32_t output_rate : {48000u, 44100u, 96000u}) {
    SCOPED_TRACE(output_rate);
    for (double f = 100.0; f <= 0.45 * 44100; f *= 1.25) {
      const std::vector<double> out = tone_through(sound, 44100, output_rate, f, 0.2, 2);
      EXPECT_NEAR(level_db(out, output_rate, f), 0.0, 0.5) << f << " Hz";
    }
  }
  // Nothing above half its rate: the image of 15 kHz at 29.1 kHz is below -55 dB.
  const std::vector<double> out = tone_through(sound, 44100, 96000, 15000.0, 0.2);
  EXPECT_LT(level_db(out, 96000, 29100.0), -55.0);
}

TEST(CardOutputStage, EveryCardHasTheLineOutputsTwentyHertzHighPass) {
  const CardModel cards[] = {CardModel::sb_1_0, CardModel::sb_2_0, CardModel::sb_pro,
                             CardModel::sb_16, CardModel::gus};
  for (const CardModel card : cards) {
    SCOPED_TRACE(static_cast<int>(card));
    const CardSound sound = card_sound(card);
    auto at = [&](double f) {
      return level_db(tone_through(sound, 22050, 48000, f, 4.0, 1, 0.5), 48000, f);
    };
    EXPECT_GT(at(21.0), -3.0);
    EXPECT_LT(at(19.0), -3.0);
    // First order: 6 dB per octave below it.
    EXPECT_NEAR(at(5.0) - at(2.5), 6.0, 0.5);
    EXPECT_NEAR(at(200.0), 0.0, 0.1);
  }
  // The clean sound has none.
  EXPECT_NEAR(level_db(tone_through(clean_sound(), 22050, 48000, 10.0, 4.0, 1, 0.5), 48000, 10.0),
              0.0, 0.05);
}

// The GUS mixes its voices at 1,000,000 / (1.619695497 * voices) Hz, with 14 voices at
// least, in whole hertz: the rate that its driver file gives for each voice count, and
// the stage holds its samples at.
std::uint32_t gus_mixing_rate(unsigned voices) {
  const double divisor = 1.619695497 * (voices < 14 ? 14 : voices);
  return static_cast<std::uint32_t>(1000000.0 / divisor);
}

TEST(CardOutputStage, GusMixingRateFallsWithTheVoices) {
  EXPECT_EQ(gus_mixing_rate(1), 44100u);
  EXPECT_EQ(gus_mixing_rate(14), 44100u);
  EXPECT_EQ(gus_mixing_rate(16), 38587u);
  EXPECT_EQ(gus_mixing_rate(28), 22050u);
  EXPECT_EQ(gus_mixing_rate(32), 19293u);
  // The driver file's table says the same for every voice count.
  std::ifstream file(std::string(KAKKA_DATA_DIR) + "/GUS.MSE");
  ASSERT_TRUE(file);
  std::string line;
  int rows = 0;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string key;
    unsigned voices = 0, rate = 0;
    if (words >> key >> voices >> rate && key == "voices") {
      EXPECT_EQ(gus_mixing_rate(voices), rate) << voices << " voices";
      ++rows;
    }
  }
  EXPECT_EQ(rows, 19);
}

TEST(CardOutputStage, CardNamesOfTheDriverFiles) {
  EXPECT_EQ(card_model_named("GUS"), CardModel::gus);
  EXPECT_EQ(card_model_named("SB 1.0"), CardModel::sb_1_0);
  EXPECT_EQ(card_model_named("SB 2.0"), CardModel::sb_2_0);
  EXPECT_EQ(card_model_named("SB Pro"), CardModel::sb_pro);
  EXPECT_EQ(card_model_named("SB 16"), CardModel::sb_16);
  EXPECT_EQ(card_model_named("AWE"), std::nullopt);
  EXPECT_FALSE(card_sound_named("AWE").held);  // another card: filtered at half its rate
  EXPECT_TRUE(card_sound_named("SB Pro").held);
}

TEST(CardOutputStage, CardBytesAreFullScaleAndSilenceIsSilence) {
  // 8-bit unsigned and 16-bit signed bytes give the same held level.
  for (const int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    CardOutputStage stage(clean_sound(), 22050, 1, 48000);
    const std::uint64_t needed = stage.card_frames_needed(48000);
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t k = 0; k < needed; ++k) {
      if (bits == 8) {
        bytes.push_back(k < 11025 ? 0x80 : 0xC0);  // silence, then +0.5
      } else {
        bytes.push_back(0x00);
        bytes.push_back(k < 11025 ? 0x00 : 0x40);
      }
    }
    stage.push_card_bytes(bytes, bits);
    std::vector<float> out(48000);
    stage.render(out.data(), out.size());
    EXPECT_EQ(out[0], 0.0F);
    EXPECT_EQ(out[20000], 0.0F);      // before the step (and its kernel) arrives
    EXPECT_NEAR(out[47000], 0.5F, 1e-6F);
  }
}

TEST(CardOutputStage, RendersInAnyPiecesAlike) {
  // The window's device asks for its buffer's frames, the browser for 128 at a time.
  const CardSound sound = card_sound(CardModel::sb_pro);
  auto render_in = [&](std::size_t piece) {
    CardOutputStage stage(sound, 21739, 2, 44100);
    std::vector<float> out;
    std::uint64_t k = 0;
    std::vector<float> block(piece * 2);
    while (out.size() < 2 * 20000) {
      const std::uint64_t needed = stage.card_frames_needed(piece);
      for (std::uint64_t i = 0; i < needed; ++i, ++k) {
        const double frame[2] = {std::sin(0.05 * static_cast<double>(k)), (k % 7) / 7.0 - 0.5};
        stage.push(frame, 1);
      }
      stage.render(block.data(), piece);
      out.insert(out.end(), block.begin(), block.end());
    }
    out.resize(2 * 20000);
    return out;
  };
  const std::vector<float> whole = render_in(20000);
  EXPECT_EQ(render_in(128), whole);
  EXPECT_EQ(render_in(511), whole);
}

TEST(CardOutputStage, FramesReadyAreExactlyThoseTheInputAllows) {
  for (const std::uint32_t card_rate : {22222u, 44100u, 48000u, 96000u}) {
    CardOutputStage stage(card_sound(CardModel::sb_1_0), card_rate, 1, 48000);
    const double silence[64] = {};
    for (int round = 0; round < 50; ++round) {
      stage.push(silence, 37);
      const std::uint64_t ready = stage.frames_ready();
      EXPECT_EQ(stage.card_frames_needed(ready), 0u) << card_rate;
      EXPECT_GT(stage.card_frames_needed(ready + 1), 0u) << card_rate;
      std::vector<double> out(ready / 2);
      stage.render(out.data(), out.size());
    }
  }
}

TEST(CardOutputStage, PullingAheadOfTheInputIsRefused) {
  CardOutputStage stage(card_sound(CardModel::sb_16), 44100, 2, 48000);
  std::vector<float> out(2 * 16);
  EXPECT_GT(stage.card_frames_needed(16), 0u);
  EXPECT_THROW(stage.render(out.data(), 16), std::logic_error);
  EXPECT_THROW(CardOutputStage(clean_sound(), 0, 1, 48000), std::invalid_argument);
  EXPECT_THROW(CardOutputStage(clean_sound(), 22050, 3, 48000), std::invalid_argument);
}

TEST(PortableMath, AgreesWithTheLibraryToTheLastBitsOrSo) {
  // The library's argument pi * x is rounded itself, by up to 1e-15 at |x| = 3.
  for (double x = -3.0; x <= 3.0; x += 0.0137) {
    EXPECT_NEAR(portable_sin_pi(x), std::sin(kPi * x), 3e-15) << x;
    EXPECT_NEAR(portable_cos_pi(x), std::cos(kPi * x), 3e-15) << x;
  }
  for (double x = -0.49; x <= 0.49; x += 0.0137)
    EXPECT_NEAR(portable_tan_pi(x) / std::tan(kPi * x), 1.0, 1e-13) << x;
  EXPECT_EQ(portable_sin_pi(0.0), 0.0);
  EXPECT_EQ(portable_sin_pi(0.5), 1.0);
  EXPECT_NEAR(bessel_i0(5.65) / std::cyl_bessel_i(0.0, 5.65), 1.0, 1e-14);
}

}  // namespace
}  // namespace kakka
