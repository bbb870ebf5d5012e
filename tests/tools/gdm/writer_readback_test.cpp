// What the writer writes, as both players read it back.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "gdm/gdm_writer.h"
#include "module_readers.h"
#include "small_module.h"

namespace kakka::testing {
namespace {

using M = openmpt::module;

Bytes encode(const gdm::Module& module) {
  auto encoded = gdm::encode_module(module);
  EXPECT_TRUE(encoded.ok()) << (encoded.ok() ? "" : encoded.error().message);
  return encoded.ok() ? encoded.value().bytes : Bytes{};
}

// libxmp's own effect numbers for what the writer emits.
constexpr int kXmpVolumeSet = 0x0C;
constexpr int kXmpVibrato = 0x04;
constexpr int kXmpExtended = 0x0E;
constexpr int kXmpBreak = 0x0D;
constexpr int kXmpArpeggio = 0xB4;
constexpr int kXmpTempo = 0xAB;

struct ExpectedCell {
  int pattern, row, channel;
  int note;  // both players' note number, 0 = none (C of GDM octave 4 = 61)
  int instrument;
  int volume;              // -1 = none
  std::string mpt_effect;  // libopenmpt's effect letter, "." = none
  int xmp_effect;          // -1 = none
  int parameter;
};

const ExpectedCell kCells[] = {
    {0, 0, 0, 61, 1, -1, "H", kXmpVibrato, 0x42},
    {0, 0, 2, 46, 2, 40, ".", -1, 0},
    {0, 4, 1, 108, 1, 20, "J", kXmpArpeggio, 0x47},  // octave 7, B: the top note
    {0, 8, 0, 0, 0, -1, "S", kXmpExtended, 0xC3},    // note cut
    {0, 63, 2, 13, 2, -1, ".", -1, 0},               // octave 0, C: the bottom note
    {1, 0, 1, 77, 2, -1, "T", kXmpTempo, 150},
    {1, 15, 0, 56, 1, -1, "C", kXmpBreak, 0},  // the break the writer adds
};

class WriterReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = encode(small_module());
    mpt_ = open_with_openmpt(bytes_);
    ASSERT_NE(mpt_, nullptr);
  }
  Bytes bytes_;
  std::unique_ptr<M> mpt_;
};

TEST_F(WriterReadback, OpenmptSeesTheStructure) {
  EXPECT_EQ(mpt_->get_num_channels(), 3);
  EXPECT_EQ(mpt_->get_num_samples(), 2);
  ASSERT_EQ(mpt_->get_num_orders(), 3);
  EXPECT_EQ(mpt_->get_order_pattern(0), 0);
  EXPECT_EQ(mpt_->get_order_pattern(1), 1);
  EXPECT_EQ(mpt_->get_order_pattern(2), 0);
  EXPECT_EQ(mpt_->get_metadata("title"), "writer test");
  EXPECT_EQ(mpt_->get_sample_names().at(1), "thump");
}

TEST_F(WriterReadback, XmpSeesTheStructure) {
  XmpModule xmp(bytes_);
  ASSERT_TRUE(xmp.loaded()) << xmp.load_result();
  const xmp_module& m = xmp.module();
  EXPECT_EQ(m.chn, 3);
  EXPECT_EQ(m.smp, 2);
  ASSERT_EQ(m.len, 3);
  EXPECT_EQ(m.xxo[0], 0);
  EXPECT_EQ(m.xxo[1], 1);
  EXPECT_EQ(m.xxo[2], 0);
  EXPECT_EQ(m.spd, 6);
  EXPECT_EQ(m.bpm, 125);
}

TEST_F(WriterReadback, BothPlayersReadEveryCellAlike) {
  XmpModule xmp(bytes_);
  ASSERT_TRUE(xmp.loaded());
  for (const ExpectedCell& c : kCells) {
    SCOPED_TRACE("pattern " + std::to_string(c.pattern) + " row " + std::to_string(c.row) +
                 " channel " + std::to_string(c.channel));
    const auto get = [&](M::command_index what) {
      return static_cast<int>(
          mpt_->get_pattern_row_channel_command(c.pattern, c.row, c.channel, what));
    };
    EXPECT_EQ(get(M::command_note), c.note);
    EXPECT_EQ(get(M::command_instrument), c.instrument);
    if (c.volume >= 0) {
      EXPECT_EQ(get(M::command_volume), c.volume);
    } else {
      EXPECT_EQ(get(M::command_volumeffect), 0);
    }
    const std::string letter =
        mpt_->format_pattern_row_channel_command(c.pattern, c.row, c.channel, M::command_effect);
    EXPECT_EQ(letter, c.mpt_effect);
    if (c.mpt_effect != ".") {
      EXPECT_EQ(get(M::command_parameter), c.parameter);
    }

    const xmp_event& e = xmp.event(c.pattern, c.row, c.channel);
    EXPECT_EQ(e.note, c.note);
    EXPECT_EQ(e.ins, c.instrument);
    if (c.xmp_effect >= 0) {
      EXPECT_EQ(e.fxt, c.xmp_effect);
      EXPECT_EQ(e.fxp, c.parameter);
    } else if (c.volume < 0) {
      EXPECT_EQ(e.fxp, 0);
    }
    if (c.volume >= 0) {
      const bool in_second = e.f2t == kXmpVolumeSet;
      EXPECT_EQ(in_second ? e.f2p : e.fxp, c.volume);
      EXPECT_TRUE(in_second || e.fxt == kXmpVolumeSet);
    } else {
      EXPECT_NE(e.f2t, kXmpVolumeSet);
    }
  }
}

TEST_F(WriterReadback, SampleLengthsAndLoopsInXmp) {
  XmpModule xmp(bytes_);
  ASSERT_TRUE(xmp.loaded());
  const xmp_module& m = xmp.module();
  EXPECT_EQ(m.xxs[0].len, 64);
  EXPECT_TRUE(m.xxs[0].flg & XMP_SAMPLE_LOOP);
  EXPECT_EQ(m.xxs[0].lps, 16);
  EXPECT_EQ(m.xxs[0].lpe, 64);  // to the end of the sample
  EXPECT_EQ(m.xxs[1].len, 1000);
  EXPECT_FALSE(m.xxs[1].flg & XMP_SAMPLE_LOOP);
  EXPECT_EQ(m.xxs[1].flg & XMP_SAMPLE_16BIT, 0);
}

// Sample length and loop as libopenmpt plays them: an unlooped sample falls
// silent after length / rate seconds, a looped one sounds on.
TEST(WriterPlayback, UnloopedSampleStopsLoopedSampleSoundsOn) {
  gdm::Module m;
  m.channel_pans = {8};
  gdm::Sample once;
  once.name = "once";
  for (int i = 0; i < 4000; ++i) once.data.push_back((i / 16) % 2 ? 0xE0 : 0x20);
  once.c4_rate = 8000;  // half a second at C-4
  gdm::Sample looped = once;
  looped.name = "looped";
  looped.data.resize(320);
  looped.loop_start = 0;
  m.samples = {once, looped};
  gdm::Pattern p;
  p.rows = 16;  // 1.92 s
  p.events = {{0, 0, gdm::Cell{gdm::Pitch{4, 0}, 1, std::nullopt, std::nullopt}}};
  gdm::Pattern q = p;
  q.events[0].cell.instrument = 2;
  m.patterns = {p, q};
  m.orders = {0, 1};
  auto mpt = open_with_openmpt(encode(m));
  ASSERT_NE(mpt, nullptr);
  const std::vector<float> pcm = render_with_openmpt(*mpt, 48000);
  const auto loudness = [&](double from, double to) {
    double peak = 0.0;
    for (auto i = static_cast<std::size_t>(from * 48000) * 2;
         i < static_cast<std::size_t>(to * 48000) * 2 && i < pcm.size(); ++i) {
      peak = std::max(peak, static_cast<double>(std::fabs(pcm[i])));
    }
    return peak;
  };
  EXPECT_GT(loudness(0.05, 0.45), 0.05);
  EXPECT_LT(loudness(0.60, 1.90), 0.001);  // the first sample has ended
  EXPECT_GT(loudness(2.00, 3.80), 0.05);   // the looped one sounds through its pattern
}

// Timing of both players: one module per case, durations equal within 1 % and
// each order starting at the same moment.
struct TimingCase {
  const char* name;
  int speed, tempo;
  std::vector<int> rows;  // per pattern, one order each
};

// Test names come from the case names; print those too.
void PrintTo(const TimingCase& c, std::ostream* os) {
  *os << c.name;
}

class WriterTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(WriterTiming, BothPlayersAgree) {
  const TimingCase& t = GetParam();
  gdm::Module m = small_module();
  m.speed = t.speed;
  m.tempo = t.tempo;
  m.patterns.clear();
  m.orders.clear();
  double expected = 0.0;
  for (int rows : t.rows) {
    gdm::Pattern p;
    p.rows = rows;
    p.events = {{0, 0, gdm::Cell{gdm::Pitch{4, 0}, 1, std::nullopt, std::nullopt}}};
    m.orders.push_back(static_cast<int>(m.patterns.size()));
    m.patterns.push_back(p);
    expected += rows * t.speed * 2.5 / t.tempo;
  }
  const Bytes bytes = encode(m);
  auto mpt = open_with_openmpt(bytes);
  ASSERT_NE(mpt, nullptr);
  XmpModule xmp(bytes);
  ASSERT_TRUE(xmp.loaded());
  EXPECT_NEAR(mpt->get_duration_seconds(), expected, 0.01);
  EXPECT_NEAR(xmp.duration_seconds(), mpt->get_duration_seconds(),
              0.01 * mpt->get_duration_seconds());
  EXPECT_EQ(xmp.module().len, mpt->get_num_orders());
  const auto mpt_starts = openmpt_order_starts(*mpt);
  const auto xmp_starts = xmp.order_starts();
  ASSERT_EQ(mpt_starts.size(), xmp_starts.size());
  for (std::size_t i = 0; i < mpt_starts.size(); ++i) {
    EXPECT_NEAR(xmp_starts[i], mpt_starts[i], 0.025) << "order " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterTiming,
                         ::testing::Values(TimingCase{"full_patterns", 6, 125, {64, 64, 64}},
                                           TimingCase{
                                               "short_patterns", 6, 125, {1, 2, 3, 4, 16, 63}},
                                           TimingCase{"odd_tempo", 5, 133, {64, 10, 40}},
                                           TimingCase{"slow", 3, 32, {8, 8}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pan map wider than the channels the patterns touch: the writer makes the
// last channel visible to the player that counts channels from the data.
TEST(WriterChannels, UnusedLastChannelsStillCount) {
  for (const bool silent : {false, true})
    for (const int channels : {1, 4, 32}) {
      SCOPED_TRACE(std::to_string(channels) + (silent ? " channels, no events" : " channels"));
      gdm::Module m = small_module();
      m.channel_pans.assign(static_cast<std::size_t>(channels), 8);
      for (gdm::Pattern& p : m.patterns) {
        for (gdm::Event& e : p.events) e.channel = 0;
        // keep one event per cell after moving everything to channel 0
        std::vector<gdm::Event> unique;
        for (const gdm::Event& e : p.events) {
          bool taken = false;
          for (const gdm::Event& u : unique) taken = taken || u.row == e.row;
          if (!taken) unique.push_back(e);
        }
        p.events = silent ? std::vector<gdm::Event>{} : unique;
      }
      const Bytes bytes = encode(m);
      auto mpt = open_with_openmpt(bytes);
      ASSERT_NE(mpt, nullptr);
      EXPECT_EQ(mpt->get_num_channels(), channels);
      XmpModule xmp(bytes);
      ASSERT_TRUE(xmp.loaded());
      EXPECT_EQ(xmp.module().chn, channels);
    }
}

}  // namespace
}  // namespace kakka::testing
