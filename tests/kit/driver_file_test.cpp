// The driver-file reader: the five real files, refused files and the rate rules.
#include "kit/driver_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kakka {
namespace {

// Copies the characters as raw bytes. Text that comes from a `const char*` ends at its first zero
// byte, because that is how `std::string_view` measures it; a `std::string` keeps its full length.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// A helper that returns a value can't use `ASSERT_*`, so a file that doesn't open is recorded as a
// failure and the caller still gets an empty vector to parse.
std::vector<std::uint8_t> read_data_file(const std::string& name) {
  std::ifstream in(std::string(KAKKA_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

DriverParseResult parse_text(std::string_view text) {
  return parse_driver_file(bytes_of(text));
}

// The division drops the fraction: 617400 / 14 is exactly 44100, 617400 / 15 is 41160, and 617400
// / 32 = 19293.75 becomes 19293. The largest value, 44100, fits the 16-bit field, so the cast
// loses nothing.
std::vector<VoiceRate> gus_voice_rates() {
  std::vector<VoiceRate> table;
  for (int voices = 14; voices <= 32; ++voices)
    table.push_back(
        {static_cast<std::uint8_t>(voices), static_cast<std::uint16_t>(617400 / voices)});
  return table;
}

struct RealFile {
  const char* name;
  DriverProfile profile;
};

// The profiles are filled by position: name, port, IRQ, DMA, bits, channels, lowest rate, highest
// rate, clock, voice table. A field added to or moved in `DriverProfile` shifts the values here. A
// clock of 0 stands for a card without one, which a file can't spell out because `clock 0` is
// refused.
const RealFile kRealFiles[] = {
    {"GUS.MSE", {"GUS", 0x240, 11, 1, 16, 2, 19293, 44100, 0, gus_voice_rates()}},
    {"SB1X.MSE", {"SB 1.0", 0x220, 7, 1, 8, 1, 4000, 22222, 1000000, {}}},
    {"SB2X.MSE", {"SB 2.0", 0x220, 7, 1, 8, 1, 4000, 44100, 1000000, {}}},
    {"SBPRO.MSE", {"SB Pro", 0x220, 7, 1, 8, 2, 4000, 22050, 1000000, {}}},
    {"SB16.MSE", {"SB 16", 0x220, 7, 5, 16, 2, 5000, 44100, 0, {}}},
};

TEST(DriverFile, EachRealFileDescribesItsCard) {
  for (const RealFile& file : kRealFiles) {
    const DriverParseResult result = parse_driver_file(read_data_file(file.name));
    // Stops the test at the first file that fails to parse, since comparing its profile would add
    // nothing.
    ASSERT_EQ(result.code, DriverLoad::ok) << file.name;
    EXPECT_EQ(result.profile, file.profile) << file.name;
  }
}

// A shortened file has to be told apart from a malformed one: a cut in the middle of a key or
// number still counts as a read failure, not as an invalid line.
TEST(DriverFile, EveryCutOfARealFileIsAReadFailure) {
  for (const RealFile& file : kRealFiles) {
    const std::vector<std::uint8_t> whole = read_data_file(file.name);
    // Starts at 0, so the empty file is one of the cuts, and stops short of the full size, which
    // is the valid file.
    for (std::size_t size = 0; size < whole.size(); ++size) {
      // The last line feed is the only byte whose loss leaves the file whole.
      if (size == whole.size() - 1 && whole.back() == '\n') continue;
      EXPECT_EQ(parse_driver_file(std::span(whole).first(size)).code,
                DriverLoad::driver_file_read_failure)
          << file.name << " cut to " << size << " bytes";
    }
  }
}

// The counterpart of the cut test: a beginning that agrees with the identification so far is a
// read failure, but one differing byte makes the file invalid. `KAKKA-MSX` goes wrong at its ninth
// character, so its missing line feed doesn't matter.
TEST(DriverFile, AForeignIdentificationIsInvalid) {
  const char* const kForeign[] = {
      "KAKKA-MSE 2\ncard x\nend\n",  // another version
      "kakka-mse 1\nend\n",          // case matters
      " KAKKA-MSE 1\nend\n",         // nothing before it
      "KAKKA-MSE 1 \nend\n",         // nothing after it on its line
      "MZ\x90\x00\x03\x00",          // an executable
      "\n",                          // an empty first line
      "KAKKA-MSX",                   // cut short, but not of the identification
  };
  for (const char* text : kForeign)
    EXPECT_EQ(parse_text(text).code, DriverLoad::invalid_driver_file) << text;
}

// Holds each required key exactly once, one per line, and ends in a line feed. The tests below
// rely on this when they drop or replace a line and when they count line numbers. `clock` and
// `voices` are absent because they are optional.
const std::string kMinimalBody =
    "card SB 16\nport 0x220\nirq 7\ndma 5\nbits 16\nchannels 2\nrate 5000 44100\n";
const std::string kMinimal = "KAKKA-MSE 1\n" + kMinimalBody + "end\n";

TEST(DriverFile, ABrokenLineOrAMissingKeyIsInvalid) {
  // Each entry is added after a complete body, so the well-formed `irq 7` is refused for repeating
  // a key. The doubled `clock` and `voices 14` entries test the same rule for the optional keys,
  // where `voices` may repeat with a different count.
  const char* const kBrokenLines[] = {
      "speed 9\n",
      "irq 7\n",
      "irq\n",
      "irq 16\n",
      "irq +7\n",
      "irq 7 \n",
      " irq 7\n",
      "irq  7\n",
      "dma 8\n",
      "bits 12\n",
      "bits 0\n",
      "channels 0\n",
      "channels 3\n",
      "port 220\n",
      "port 0x\n",
      "port 0x10000\n",
      "port 0xG0\n",
      "rate 0 44100\n",
      "rate 9000 8000\n",
      "rate 4000\n",
      "rate 4000 70000\n",
      "clock 0\n",
      "clock 1000000\nclock 1000000\n",
      "voices 0 100\n",
      "voices 33 100\n",
      "voices 14 44100\nvoices 14 41160\n",
      "voices 14 0\n",
      "card \n",
      "card 12345678901234567890123456789012345678901\n",
  };
  for (const char* line : kBrokenLines) {
    // The `end` line is kept so that the refusal can't come from the file looking cut short.
    const std::string text = "KAKKA-MSE 1\n" + kMinimalBody + line + "end\n";
    EXPECT_EQ(parse_text(text).code, DriverLoad::invalid_driver_file) << line;
  }

  const char* const kKeys[] = {"card", "port", "irq", "dma", "bits", "channels", "rate"};
  for (const char* key : kKeys) {
    std::string body;
    for (std::size_t start = 0; start < kMinimalBody.size();) {
      // Relies on the final line feed of the body: without it `find` would return `npos`, adding 1
      // would wrap to 0, and the loop would start again without end.
      const std::size_t end = kMinimalBody.find('\n', start) + 1;
      const std::string line = kMinimalBody.substr(start, end - start);
      if (!line.starts_with(std::string(key) + " ")) body += line;
      start = end;
    }
    EXPECT_EQ(parse_text("KAKKA-MSE 1\n" + body + "end\n").code, DriverLoad::invalid_driver_file)
        << "without " << key;
  }
}

// Values the format can hold but no card could run: refused with the code whose message
// fits, the line they stand on and a reason that names the value.
TEST(DriverFile, ValuesNoCardCouldRunAreRefusedWithLineAndReason) {
  struct Case {
    const char* line;
    DriverLoad code;
    const char* reason_names;
  };
  // The clock entries just outside the range, 499999 and 50000001, sit next to 500000 and
  // 50000000, which a later test expects to be accepted.
  const Case kCases[] = {
      {"clock 1\n", DriverLoad::invalid_driver_file, "clock 1 Hz"},
      {"clock 499999\n", DriverLoad::invalid_driver_file, "clock 499999 Hz"},
      {"clock 50000001\n", DriverLoad::invalid_driver_file, "clock 50000001"},
      {"voices 14 3999\n", DriverLoad::invalid_driver_file, "3999 Hz"},
      {"voices 14 48001\n", DriverLoad::invalid_driver_file, "48001 Hz"},
  };
  for (const Case& c : kCases) {
    const DriverParseResult result =
        parse_text("KAKKA-MSE 1\n# the card\n" + kMinimalBody + c.line + "end\n");
    EXPECT_EQ(result.code, c.code) << c.line;
    EXPECT_EQ(result.line, 10u) << c.line;  // after the identification, a comment, 7 lines
    EXPECT_NE(result.reason.find(c.reason_names), std::string::npos)
        << c.line << ": " << result.reason;
  }

  // The required keys, replaced in place: the line is the key's own.
  const Case kReplaced[] = {
      {"rate 2 2", DriverLoad::invalid_driver_file, "rate 2 2 Hz"},
      {"rate 4000 48001", DriverLoad::invalid_driver_file, "4000 48001"},
      {"rate 3999 22050", DriverLoad::invalid_driver_file, "3999"},
      {"port 0x10", DriverLoad::port_detection_failed, "0x10"},
      {"port 0x400", DriverLoad::port_detection_failed, "0x400"},
      {"irq 0", DriverLoad::irq_detection_failed, "IRQ 0"},
      {"irq 1", DriverLoad::irq_detection_failed, "IRQ 1"},
      {"irq 8", DriverLoad::irq_detection_failed, "IRQ 8"},
      {"dma 2", DriverLoad::dma_not_supported, "DMA channel 2"},
      {"dma 4", DriverLoad::dma_not_supported, "DMA channel 4"},
      {"bits 12", DriverLoad::invalid_driver_file, "bits 12: a card gives 8 or 16"},
      {"bits 0", DriverLoad::invalid_driver_file, "bits 0: a card gives 8 or 16"},
      {"channels 3", DriverLoad::invalid_driver_file, "channels 3: a card gives 1 (mono) or 2"},
      {"channels 0", DriverLoad::invalid_driver_file, "channels 0: a card gives 1 (mono) or 2"},
      {"rate 22050 4000", DriverLoad::invalid_driver_file, "the lowest rate comes first"},
      {"irq 16", DriverLoad::invalid_driver_file, "irq 16"},
  };
  // Replacing the line keeps the key unique, so the value itself causes the refusal. The code
  // depends on the kind of fault: `irq 8` is a number the format can hold and gives the IRQ code,
  // while `irq 16` is out of the format's range and makes the file invalid.
  for (const Case& c : kReplaced) {
    const std::string key = std::string(c.line).substr(0, std::string(c.line).find(' '));
    std::string body;
    std::size_t line_of_key = 0;
    std::size_t number = 1;
    for (std::size_t start = 0; start < kMinimalBody.size();) {
      const std::size_t end = kMinimalBody.find('\n', start) + 1;
      const std::string line = kMinimalBody.substr(start, end - start);
      ++number;
      if (line.starts_with(key + " ")) {
        body += std::string(c.line) + "\n";
        line_of_key = number;
      } else {
        body += line;
      }
      start = end;
    }
    const DriverParseResult result = parse_text("KAKKA-MSE 1\n" + body + "end\n");
    EXPECT_EQ(result.code, c.code) << c.line;
    EXPECT_EQ(result.line, line_of_key) << c.line;
    EXPECT_NE(result.reason.find(c.reason_names), std::string::npos)
        << c.line << ": " << result.reason;
  }
}

// Every value the reader lets through gives the mixer a rate it can divide by.
TEST(DriverFile, EveryAcceptedClockAndRateGivesARateAboveZero) {
  // Combines both ends of the accepted clock and rate ranges with mono and stereo, where a
  // rounding error would be most likely to bring the rate to zero.
  for (const char* clock : {"500000", "1000000", "50000000"}) {
    for (const char* rates : {"4000 4000", "4000 48000", "48000 48000"}) {
      for (const char* channels : {"1", "2"}) {
        const DriverParseResult result = parse_text(
            std::string("KAKKA-MSE 1\ncard x\nport 0x220\nirq 7\ndma 1\nbits 8\nchannels ") +
            channels + "\nrate " + rates + "\nclock " + clock + "\nend\n");
        ASSERT_TRUE(result.ok()) << clock << " " << rates << ": " << result.reason;
        for (std::uint16_t over_rate : {0, 1, 45, 65535})
          EXPECT_GT(output_rate(result.profile, over_rate, 8), 0) << clock << " " << rates;
      }
    }
  }
}

TEST(DriverFile, CommentsBlankLinesCarriageReturnsAndTrailingBytesAreAccepted) {
  // The plain file gives the reference profile, and the next line makes sure it parsed, so the
  // variants aren't compared with the result of a failure.
  const DriverProfile expected = parse_text(kMinimal).profile;
  ASSERT_TRUE(parse_text(kMinimal).ok());

  std::string crlf;
  for (char c : kMinimal) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string variants[] = {
      crlf, "KAKKA-MSE 1\n# a comment\n\n" + kMinimalBody + "\nend\n",
      "KAKKA-MSE 1\n" + kMinimalBody + "end",                        // no final line feed
      "KAKKA-MSE 1\n" + kMinimalBody + "end\nnot read\x01\x02\xff",  // after the end line
  };
  // Equal profiles show that the additions leave no trace, such as a carriage return at the end of
  // the card's name.
  for (const std::string& text : variants) {
    const DriverParseResult result = parse_text(text);
    ASSERT_EQ(result.code, DriverLoad::ok) << text;
    EXPECT_EQ(result.profile, expected) << text;
  }
}

// An `over_rate` below 1000 is in kHz, so 45 asks for 45000 Hz; 0 asks for the card's highest
// rate. Requests outside the card's limits are brought to the nearest one.
struct RateCase {
  const char* file;
  std::uint16_t over_rate;
  std::uint8_t voices;
  std::uint16_t rate;
};

// For the SB 2.0 at 45, the limit is 44100: 1000000 / 22 = 45454 is too fast, so the divisor is 23
// and the rate 43478. The SB Pro's clock serves two samples per frame, so the same divisor gives
// 43478 / 2 = 21739. On the GUS, 0 and 8 voices use the rate for 14, and 40 voices the rate for
// 32.
TEST(DriverFile, OutputRateFollowsTheCard) {
  const RateCase kCases[] = {
      // The GUS runs at 44.1 kHz up to 14 voices, then slower with every voice.
      {"GUS.MSE", 45, 0, 44100},
      {"GUS.MSE", 45, 8, 44100},
      {"GUS.MSE", 45, 14, 44100},
      {"GUS.MSE", 45, 15, 41160},
      {"GUS.MSE", 45, 20, 30870},
      {"GUS.MSE", 45, 32, 19293},
      {"GUS.MSE", 45, 40, 19293},
      {"GUS.MSE", 22, 8, 22000},
      {"GUS.MSE", 22, 32, 19293},
      // The SB cards divide a 1 MHz clock by a whole time constant, rounding down.
      {"SB1X.MSE", 45, 8, 22222},
      {"SB2X.MSE", 45, 8, 43478},
      {"SB2X.MSE", 22, 8, 21739},
      {"SBPRO.MSE", 45, 8, 21739},  // 23 us per interleaved sample, two per frame
      {"SBPRO.MSE", 11025, 8, 10869},
      {"SB1X.MSE", 1, 8, 4000},
      // The SB 16 runs at any rate within its limits; rates of 1000 and up are Hz.
      {"SB16.MSE", 45, 8, 44100},
      {"SB16.MSE", 45, 32, 44100},
      {"SB16.MSE", 22050, 8, 22050},
      {"SB16.MSE", 1, 8, 5000},
      {"SB16.MSE", 0, 8, 44100},
      {"SB16.MSE", 65535, 8, 44100},
  };
  for (const RateCase& c : kCases) {
    const DriverParseResult parsed = parse_driver_file(read_data_file(c.file));
    ASSERT_TRUE(parsed.ok()) << c.file;
    // The voice count is widened to `int` for the message because a `std::uint8_t` would be
    // printed as a character.
    EXPECT_EQ(output_rate(parsed.profile, c.over_rate, c.voices), c.rate)
        << c.file << " over_rate " << c.over_rate << " voices " << int{c.voices};
  }
}

// Such a profile hasn't passed the reader's checks, so `output_rate` has to cope with it alone.
// Reversed limits matter because `std::clamp` has undefined behaviour when the low bound is above
// the high one.
TEST(DriverFile, OutputRateSurvivesAProfileMadeByHand) {
  DriverProfile odd;
  odd.min_rate = 30000;
  odd.max_rate = 20000;  // the wrong way round
  odd.output_channels = 2;
  odd.rate_clock = 3;  // slower than one frame per second
  // A clock of 3 shared by two channels can't come near the requested rate; the result still has
  // to be at least 1, since callers divide by it.
  EXPECT_EQ(output_rate(odd, 45, 4), 1);
  // With no clock there is no divisor to apply, and of the two reversed limits the upper one,
  // 20000, decides.
  odd.rate_clock = 0;
  EXPECT_EQ(output_rate(odd, 45, 4), 20000);
}

}  // namespace
}  // namespace kakka
