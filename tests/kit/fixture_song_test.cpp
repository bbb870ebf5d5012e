// The short fixture song made by the project's GDM writer: the kit's order marks against
// the decoder's own position, frame by frame.
#include <gtest/gtest.h>

#ifdef KAKKA_FIXTURE_SONG_PATH

#include <filesystem>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>
#include <vector>

#include "gdm_fixture.h"
#include "kit_loading.h"
#include "kit/song_stream.h"
#include "support/headless_kit.h"

namespace kakka {
namespace {

// The first frame of each order change, found by decoding one frame at a time.
std::vector<OrderMark> decoder_changes(const std::vector<std::uint8_t>& file, int rate,
                                       std::uint64_t frames) {
  std::ostringstream log;
  openmpt::module module(file, log);
  module.set_repeat_count(-1);
  module.ctl_set_integer("dither", 0);
  std::vector<OrderMark> changes;
  int order = -1;
  std::int16_t frame_samples[2];
  for (std::uint64_t frame = 0; frame < frames; ++frame) {
    module.read_interleaved_stereo(rate, 1, frame_samples);
    if (module.get_current_order() != order) {
      order = module.get_current_order();
      changes.push_back({frame, static_cast<std::uint8_t>(order)});
    }
  }
  return changes;
}

TEST(FixtureSong, OrderMarksMatchTheDecoderWithinAChunk) {
  testing::KitDirectory dir;
  std::filesystem::copy_file(KAKKA_FIXTURE_SONG_PATH, "kakka.gdm");
  std::ifstream in("kakka.gdm", std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};

  VirtualClock clock;
  testing::HeadlessKit headless(clock);
  Kit& kit = headless.kit;
  ASSERT_EQ(testing::load_card(kit, "SB16.MSE"), DriverLoad::ok);
  ModuleHeader header;
  ASSERT_EQ(testing::load_module_file(kit, "kakka.gdm", header), ModuleLoad::ok);
  int channels = 0;
  for (std::size_t i = 82; i < 114; ++i) channels += header.bytes[i] != 0xFF;
  EXPECT_GT(channels, 0);
  ASSERT_EQ(kit.start_output(static_cast<std::uint8_t>(channels), 0), 44100);
  kit.start_music();

  // Twelve seconds: the whole song and the start of its second time round.
  const std::int64_t end = 12 * VirtualClock::kUnitsPerSecond;
  std::vector<std::uint8_t> steps;
  for (std::int64_t t = 0; t < end; t += VirtualClock::kUnitsPerMillisecond) {
    clock.advance(t - clock.now());
    const std::uint8_t order = kit.music_order(0xFF);
    if (steps.empty() || steps.back() != order) steps.push_back(order);
  }
  ASSERT_GE(steps.size(), 18u);
  for (std::size_t k = 0; k < 17; ++k) EXPECT_EQ(steps[k], k);
  EXPECT_EQ(steps[17], 0);  // round again

  const std::vector<OrderMark> expected =
      decoder_changes(file, 44100, VirtualTimeSink::frames_before(end, 44100));
  const std::vector<OrderMark> marks = kit.order_marks();
  ASSERT_EQ(marks.size(), expected.size());
  for (std::size_t k = 0; k < marks.size(); ++k) {
    EXPECT_EQ(marks[k].order, expected[k].order) << k;
    EXPECT_LE(marks[k].frame, expected[k].frame) << k;
    EXPECT_LT(expected[k].frame - marks[k].frame, SongStream::kChunkFrames) << k;
  }
}

}  // namespace
}  // namespace kakka

#endif
