// The bytes as laid out in memory: header fields, block offsets, and damaged
// copies that the players must refuse.
#include <gtest/gtest.h>

#include <ostream>

#include "gdm/gdm_layout.h"
#include "gdm/gdm_writer.h"
#include "module_readers.h"
#include "small_module.h"

namespace kakka::testing {
namespace {

namespace L = gdm::layout;

// Reads four bytes, lowest first: E8 03 00 00 gives 1000. The top byte is cast before the shift
// because a value of 0x80 or more would not fit in a signed int. The caller must make sure that
// four bytes are there.
unsigned word32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<unsigned>(b[at + 3]) << 24);
}

// Encodes the small module afresh for each test. The result holds both the bytes and the offsets
// the writer recorded, so the tests can check one against the other.
class WriterLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    auto encoded = gdm::encode_module(small_module());
    ASSERT_TRUE(encoded.ok());
    encoded_ = encoded.value();
  }
  gdm::EncodedModule encoded_;
};

TEST_F(WriterLayout, HeaderFollowsTheReadersRules) {
  const Bytes& b = encoded_.bytes;
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{'G', 'D', 'M', 0xFE}));
  EXPECT_EQ(Bytes(b.begin() + L::kDosEof, b.begin() + L::kDosEof + 3), (Bytes{0x0D, 0x0A, 0x1A}));
  EXPECT_EQ(b[L::kFormatMajor], 1);
  EXPECT_EQ(b[L::kFormatMinor], 0);
  EXPECT_EQ(b[L::kOriginalFormat], L::kOriginalFormatS3m);
  EXPECT_EQ(b[L::kTrackerId] | (b[L::kTrackerId + 1] << 8), L::kOwnTrackerId);
  EXPECT_EQ(b[L::kPanMap + 0], 2);
  EXPECT_EQ(b[L::kPanMap + 1], 13);
  EXPECT_EQ(b[L::kPanMap + 2], 8);
  // The map has 32 entries whatever the number of channels; 0xFF marks those the module doesn't
  // use.
  for (std::size_t c = 3; c < 32; ++c) EXPECT_EQ(b[L::kPanMap + c], 0xFF) << c;
  EXPECT_EQ(b[L::kMasterVolume], 64);
  // This field and the next two hold the last index, not the count: three orders are stored as 2,
  // two patterns and two samples as 1.
  EXPECT_EQ(b[L::kLastOrder], 2);
  EXPECT_EQ(b[L::kLastPattern], 1);
  EXPECT_EQ(b[L::kLastSample], 1);
  EXPECT_EQ(word32(b, L::kMessageOffset), 0u);
}

TEST_F(WriterLayout, OffsetsPointAtTheirBlocks) {
  const Bytes& b = encoded_.bytes;
  const gdm::FileLayout& at = encoded_.layout;
  EXPECT_EQ(word32(b, L::kOrderOffset), at.order_offset);
  // Orders take one byte each and are the pattern numbers themselves.
  EXPECT_EQ(Bytes(b.begin() + static_cast<std::ptrdiff_t>(at.order_offset),
                  b.begin() + static_cast<std::ptrdiff_t>(at.order_offset) + 3),
            (Bytes{0, 1, 0}));
  ASSERT_EQ(at.pattern_offsets.size(), 2u);
  EXPECT_EQ(word32(b, L::kPatternOffset), at.pattern_offsets[0]);
  // Each length word counts itself and leads to the next pattern.
  const unsigned first_length = b[at.pattern_offsets[0]] | (b[at.pattern_offsets[0] + 1] << 8);
  EXPECT_EQ(at.pattern_offsets[0] + first_length, at.pattern_offsets[1]);
  EXPECT_EQ(word32(b, L::kSampleHeaderOffset), at.sample_header_offset);
  const std::size_t second_header = at.sample_header_offset + L::kSampleHeaderSize;
  EXPECT_EQ(word32(b, second_header + L::kSampleLength), 1000u);
  EXPECT_EQ(word32(b, at.sample_header_offset + L::kSampleLoopBegin), 16u);
  EXPECT_EQ(word32(b, at.sample_header_offset + L::kSampleLoopEnd), 65u);  // length + 1
  EXPECT_EQ(b[at.sample_header_offset + L::kSampleFlags], L::kFlagLooped | L::kFlagVolumePresent);
  // The second sample has no loop, so only the volume flag remains.
  EXPECT_EQ(b[second_header + L::kSampleFlags], L::kFlagVolumePresent);
  EXPECT_EQ(b[second_header + L::kSamplePan], 0xFF);
  ASSERT_EQ(at.sample_data_offsets.size(), 2u);
  EXPECT_EQ(word32(b, L::kSampleDataOffset), at.sample_data_offsets[0]);
  EXPECT_EQ(b[at.sample_data_offsets[0]], 0xC0);
  // The 1000 bytes of the second sample end the file, with nothing after them.
  EXPECT_EQ(at.sample_data_offsets[1] + 1000, b.size());
}

// Every pattern holds exactly 64 row ends, the last being its final byte.
TEST_F(WriterLayout, PatternsEndWithTheirSixtyFourthRow) {
  // Walks the packed events as a reader would. The second pattern was given only 16 rows, so this
  // also shows that the writer fills it up to 64.
  const Bytes& b = encoded_.bytes;
  for (const std::size_t start : encoded_.layout.pattern_offsets) {
    const std::size_t length = b[start] | (b[start + 1] << 8);
    std::size_t at = start + 2;
    int rows = 0;
    while (at < start + length) {
      const std::uint8_t channel = b[at++];
      // A zero byte ends the row. An event on channel 0 is told apart from it by its flag bits.
      if (channel == 0) {
        ++rows;
        continue;
      }
      // Bit 0x20 announces two bytes, for note and sample.
      if (channel & 0x20) at += 2;
      if (channel & 0x40) {
        // Bit 0x40 announces effects of two bytes each. Bit 0x20 in an effect's first byte says
        // that another follows, and it is read before the position moves on.
        for (bool more = true; more; at += 2) more = b[at] & 0x20;
      }
    }
    // An event that claims more bytes than the pattern has left would carry the position past the
    // end and fail here.
    EXPECT_EQ(at, start + length);
    EXPECT_EQ(rows, 64);
  }
}

// One byte to overwrite in a good file, and whether each player should still load the result.
struct Damage {
  const char* name;
  std::size_t offset;
  std::uint8_t value;
  bool openmpt_loads;
  bool xmp_loads;
};

// Test names come from the case names; print those too.
void PrintTo(const Damage& c, std::ostream* os) {
  *os << c.name;
}

// Inherits the fixture's SetUp, so each case damages its own fresh copy.
class DamagedCopy : public WriterLayout, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedCopy, PlayersRefuseWhatTheyCheck) {
  Bytes bytes = encoded_.bytes;
  bytes.at(GetParam().offset) = GetParam().value;
  EXPECT_EQ(open_with_openmpt(bytes) != nullptr, GetParam().openmpt_loads);
  XmpModule xmp(bytes);
  EXPECT_EQ(xmp.loaded(), GetParam().xmp_loads);
}

// Only the two magic cases are refused by both players; the other damaged fields are checked by
// libopenmpt alone. The last case changes the title's first letter, which shows that a changed
// byte as such is no reason to refuse.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedCopy,
    ::testing::Values(Damage{"magic", L::kMagic + 3, 0x00, false, false},
                      Damage{"second_magic", L::kMagic2, 'X', false, false},
                      Damage{"format_version", L::kFormatMinor, 1, false, true},
                      Damage{"dos_eof", L::kDosEof + 2, 0x00, false, true},
                      Damage{"original_format", L::kOriginalFormat, 0, false, true},
                      Damage{"no_channels", L::kPanMap, 0xFF, false, true},
                      Damage{"undamaged", L::kTitle, 'W', true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriterLayout, TruncatedFileFailsInXmp) {
  Bytes bytes = encoded_.bytes;
  // Keeps the first pattern's length word and eight bytes after it, so the second pattern and the
  // sample data are gone.
  bytes.resize(encoded_.layout.pattern_offsets[0] + 10);
  XmpModule xmp(bytes);
  EXPECT_FALSE(xmp.loaded());
}

}  // namespace
}  // namespace kakka::testing
