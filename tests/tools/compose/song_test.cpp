// The built song and its fixture: the orders the show waits for, the lengths
// of its parts, the players' agreement, and a mix that neither clips nor falls
// silent.
#include "song.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "gdm/gdm_writer.h"
#include "module_readers.h"

namespace kakka::testing {
namespace {

// Frames per second of the render. The output is interleaved stereo, so a frame's left value sits
// at twice the frame number.
constexpr int kRate = 48000;

// The orders at which the show changes scene, and the length each part between
// two of them should have, in seconds.
struct Part {
  const char* name;
  int first_order;
  // Exclusive end: a part lasts from the start of first_order to the start of this order, so both
  // must be valid indexes into the start times.
  int next_order;
  double shortest;
  double longest;
};

// The parts adjoin, each next_order being the following first_order, so orders 0 to 15 are covered
// without gaps. Order 16 serves only as the end of the last part.
const Part kParts[] = {
    {"intro", 0, 2, 13.0, 17.0},      // under the first two scenes, about 15 s
    {"break", 2, 3, 1.0, 3.0},        // under the strobe, about 2 s
    {"section 1", 3, 7, 27.0, 33.0},  // three sections of about 30 s
    {"section 2", 7, 11, 27.0, 33.0}, {"section 3", 11, 15, 27.0, 33.0},
    {"ending", 15, 16, 4.0, 12.0},  // under the closing words
};

class Song : public ::testing::Test {
 protected:
  // Loads the song once for the whole suite. The steps depend on each other: the module is parsed
  // from the bytes, and the start times are asked of the module, so a failed load must stop before
  // the dereference.
  static void SetUpTestSuite() {
    bytes_ = new Bytes(read_file(KAKKA_SONG_PATH));
    // Ownership leaves the unique_ptr here, so TearDownTestSuite has to delete the module.
    module_ = open_with_openmpt(*bytes_).release();
    ASSERT_NE(module_, nullptr) << KAKKA_SONG_PATH;
    starts_ = new std::vector<double>(openmpt_order_starts(*module_));
  }
  // Also works after a load that failed, since deleting a null pointer does nothing.
  static void TearDownTestSuite() {
    delete starts_;
    delete module_;
    delete bytes_;
  }
  static Bytes* bytes_;
  static openmpt::module* module_;
  static std::vector<double>* starts_;
};
Bytes* Song::bytes_ = nullptr;
openmpt::module* Song::module_ = nullptr;
std::vector<double>* Song::starts_ = nullptr;

TEST_F(Song, HasSeventeenOrdersOnEightChannels) {
  EXPECT_EQ(module_->get_num_orders(), compose::kOrderCount);
  EXPECT_EQ(module_->get_num_channels(), compose::kChannelCount);
}

TEST_F(Song, AwaitedOrdersBeginOnTime) {
  const std::vector<double>& starts = *starts_;
  ASSERT_EQ(starts.size(), 17u);
  for (const int order : {2, 3, 7, 11, 15, 16}) {
    std::printf("order %2d begins at %7.3f s\n", order, starts[static_cast<std::size_t>(order)]);
  }
  const double total = module_->get_duration_seconds();
  std::printf("the song lasts %7.3f s\n", total);
  // Strictly increasing starts mean that each order takes up some time and that none shares its
  // start with the one before.
  for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GT(starts[i], starts[i - 1]) << i;
  for (const Part& part : kParts) {
    // For the break this is starts[3] - starts[2], which must lie between 1 and 3 seconds.
    const double length = starts[static_cast<std::size_t>(part.next_order)] -
                          starts[static_cast<std::size_t>(part.first_order)];
    std::printf("%-10s %7.3f s\n", part.name, length);
    EXPECT_GE(length, part.shortest) << part.name;
    EXPECT_LE(length, part.longest) << part.name;
  }
  // The show ends as order 16 begins, so the song has next to nothing after it.
  EXPECT_LT(total - starts[16], 1.0);
}

TEST_F(Song, XmpPlaysTheSameOrdersAtTheSameTimes) {
  XmpModule xmp(*bytes_);
  ASSERT_TRUE(xmp.loaded()) << xmp.load_result();
  EXPECT_EQ(xmp.module().len, compose::kOrderCount);
  EXPECT_EQ(xmp.module().chn, compose::kChannelCount);
  // One per cent of a song of roughly 100 to 130 s allows more than a second of drift, so the
  // order starts below are held to a tighter limit.
  EXPECT_NEAR(xmp.duration_seconds(), module_->get_duration_seconds(),
              0.01 * module_->get_duration_seconds());
  const std::vector<double> xmp_starts = xmp.order_starts();
  ASSERT_EQ(xmp_starts.size(), starts_->size());
  for (std::size_t i = 0; i < xmp_starts.size(); ++i) {
    // An order that libxmp never reaches keeps the start -1.0 and so fails here too.
    EXPECT_NEAR(xmp_starts[i], (*starts_)[i], 0.05) << "order " << i;
  }
}

TEST_F(Song, PeaksBelowFullScaleAndNoPartIsSilent) {
  // Rendering rewinds the shared module first, so the result does not depend on which tests ran
  // before.
  const std::vector<float> pcm = render_with_openmpt(*module_, kRate);
  ASSERT_FALSE(pcm.empty());
  float peak = 0.0f;
  for (float v : pcm) peak = std::max(peak, std::fabs(v));
  std::printf("peak %.4f (%.2f dBFS)\n", peak, 20.0 * std::log10(peak));
  EXPECT_LT(peak, 0.891f);  // at least 1 dB of headroom
  for (const Part& part : kParts) {
    // The cast drops the fraction of a frame before the doubling, which keeps the index even and
    // on a left value: 2.5 s is frame 120000, index 240000.
    const auto from = static_cast<std::size_t>((*starts_)[part.first_order] * kRate) * 2;
    const auto to =
        std::min(pcm.size(), static_cast<std::size_t>((*starts_)[part.next_order] * kRate) * 2);
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
    // The divisor is at least 1, so an empty range gives an rms of 0 and fails the silence check
    // instead of dividing by zero.
    const double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, to - from)));
    // The tiny addend keeps the logarithm finite; pure silence prints as -240 dBFS.
    std::printf("%-10s rms %6.2f dBFS\n", part.name, 20.0 * std::log10(rms + 1e-12));
    // An rms of 0.01 is -40 dBFS.
    EXPECT_GT(rms, 0.01) << part.name << " is (nearly) silent";
  }
}

// Compares byte for byte, so a change to the composer or the writer that alters the output also
// needs the song file written anew.
TEST_F(Song, FileMatchesWhatTheComposerWrites) {
  const auto encoded = gdm::encode_module(compose::compose_song());
  ASSERT_TRUE(encoded.ok()) << encoded.error().message;
  EXPECT_EQ(encoded.value().bytes, *bytes_);
}

// Loads a file of its own, so it stands outside the Song fixture and its shared module.
TEST(FixtureSong, SameOrdersInAFewSeconds) {
  const Bytes bytes = read_file(KAKKA_FIXTURE_SONG_PATH);
  auto module = open_with_openmpt(bytes);
  ASSERT_NE(module, nullptr) << KAKKA_FIXTURE_SONG_PATH;
  EXPECT_EQ(module->get_num_orders(), compose::kOrderCount);
  EXPECT_EQ(module->get_num_channels(), compose::kChannelCount);
  const double total = module->get_duration_seconds();
  EXPECT_GT(total, 3.0);
  EXPECT_LT(total, 6.0);
  const std::vector<double> starts = openmpt_order_starts(*module);
  for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GT(starts[i], starts[i - 1]) << i;
  EXPECT_GE(starts[16] - starts[15], 0.3);

  XmpModule xmp(bytes);
  ASSERT_TRUE(xmp.loaded());
  EXPECT_NEAR(xmp.duration_seconds(), total, 0.01 * total);
  const std::vector<double> xmp_starts = xmp.order_starts();
  ASSERT_EQ(xmp_starts.size(), starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // Half the tolerance used for the full song, as this one lasts only 3 to 6 seconds.
    EXPECT_NEAR(xmp_starts[i], starts[i], 0.025) << "order " << i;
  }
}

}  // namespace
}  // namespace kakka::testing
