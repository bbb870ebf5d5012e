// The capture's audio.wav: a plain PCM WAV whose header says the card's format.
#include "hosts/record/wav_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace kakka {
namespace {

// Builds the number from the last byte down, so the first byte ends up lowest: 44 AC 00 00 gives
// 0xAC44, 44100. The caller must know the bytes exist.
std::uint32_t le(const std::vector<char>& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  // Where char is signed, a byte such as 0x80 would widen to a negative number and spoil the
  // higher bits without the cast.
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

TEST(WavWriter, HeaderSaysTheCardsFormatAndTheDataFollows) {
  struct Case {
    CardOutput format;
    std::vector<std::uint8_t> pcm;
  };
  const Case cases[] = {
      {{22050, 8, 1}, {0x80, 0x81, 0x7F}},
      {{44100, 16, 2}, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(write_wav_file("audio.wav", c.format, c.pcm));
    std::ifstream in("audio.wav", std::ios::binary);
    const std::vector<char> wav((std::istreambuf_iterator<char>(in)), {});
    // Ends the test on a short file, since the reads below use fixed offsets.
    ASSERT_EQ(wav.size(), 44 + c.pcm.size());
    EXPECT_EQ(std::string(wav.data(), 4), "RIFF");
    // The RIFF size leaves out the first eight bytes: 39 for the 47-byte file of the first case.
    EXPECT_EQ(le(wav, 4, 4), 36 + c.pcm.size());
    EXPECT_EQ(std::string(wav.data() + 8, 8), "WAVEfmt ");
    EXPECT_EQ(le(wav, 20, 2), 1u);  // integer PCM
    EXPECT_EQ(le(wav, 22, 2), c.format.channels);
    EXPECT_EQ(le(wav, 24, 4), c.format.rate);
    EXPECT_EQ(le(wav, 28, 4), c.format.rate * c.format.bytes_per_frame());
    EXPECT_EQ(le(wav, 32, 2), c.format.bytes_per_frame());
    EXPECT_EQ(le(wav, 34, 2), c.format.bits);
    EXPECT_EQ(std::string(wav.data() + 36, 4), "data");
    EXPECT_EQ(le(wav, 40, 4), c.pcm.size());
    // The cast keeps samples from 0x80 up equal where char is signed.
    EXPECT_TRUE(std::equal(c.pcm.begin(), c.pcm.end(), wav.begin() + 44,
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  }
}

TEST(WavWriter, FailsWhereTheFileCannotBeWritten) {
  // The directory is never created here, so the failure must come back as false.
  EXPECT_FALSE(write_wav_file("no-such-dir/audio.wav", CardOutput{}, {}));
}

}  // namespace
}  // namespace kakka
