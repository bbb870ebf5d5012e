// The kit's driver loading, the card's rate and format, and the kit of a headless run: the
// order heard against virtual time, the loop, and the recording of the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <span>
#include <vector>

#include "gdm_fixture.h"
#include "kit_loading.h"
#include "kit/card_format.h"
#include "kit/song_stream.h"
#include "support/headless_kit.h"

namespace kakka {
namespace {

using testing::Bytes;
using testing::GdmFixture;

struct CardCase {
  const char* file;
  std::uint16_t port;
  std::uint8_t irq, dma;
  std::uint8_t bits, channels;
};
const CardCase kCards[] = {
    {"GUS.MSE", 0x240, 11, 1, 16, 2}, {"SB1X.MSE", 0x220, 7, 1, 8, 1},
    {"SB2X.MSE", 0x220, 7, 1, 8, 1},  {"SBPRO.MSE", 0x220, 7, 1, 8, 2},
    {"SB16.MSE", 0x220, 7, 5, 16, 2},
};

using testing::load_card;

TEST(DriverLoading, EachCardReportsItsSettings) {
  testing::KitDirectory dir;
  for (const CardCase& card : kCards) {
    VirtualClock clock;
    testing::HeadlessKit headless(clock);
    Kit& kit = headless.kit;
    std::uint16_t port = 0xFFFF;
    std::uint8_t irq = 0xFF, dma = 0xFF;
    EXPECT_EQ(kit.load_driver(card.file, 45, 4096, port, irq, dma), DriverLoad::ok) << card.file;
    EXPECT_EQ(port, card.port) << card.file;
    EXPECT_EQ(irq, card.irq) << card.file;
    EXPECT_EQ(dma, card.dma) << card.file;
    kit.start_output(8, 0);
    EXPECT_EQ(kit.card_output().bits, card.bits) << card.file;
    EXPECT_EQ(kit.card_output().channels, card.channels) << card.file;
  }
}

TEST(DriverLoading, FailuresGiveTheirCodes) {
  testing::KitDirectory dir;
  testing::write_file("BAD.MSE", Bytes{'N', 'O', 'T', ' ', 'A', ' ', 'D', 'R', 'V', '\n'});
  testing::write_file("EMPTY.MSE", Bytes{});
  std::filesystem::create_directory("DIR.MSE");
  std::filesystem::create_directory("sub");
  std::filesystem::copy_file("SB16.MSE", "sub/SB16.MSE");
  constexpr DriverLoad kUnreadable = DriverLoad::driver_file_read_failure;
  const struct {
    const char* name;
    DriverLoad code;
  } cases[] = {
      {"", kUnreadable},
      {"NONE.MSE", kUnreadable},
      {"DIR.MSE", kUnreadable},
      {"sub/SB16.MSE", kUnreadable},
      {"../SB16.MSE", kUnreadable},
      {"sub\\SB16.MSE", kUnreadable},
      {"BAD.MSE", DriverLoad::invalid_driver_file},
      {"EMPTY.MSE", kUnreadable},
      {"sb16.mse", DriverLoad::ok},  // DOS names ignore case
  };
  for (const auto& c : cases) {
    VirtualClock clock;
    testing::HeadlessKit headless(clock);
    EXPECT_EQ(load_card(headless.kit, c.name), c.code) << c.name;
  }
}

TEST(DriverLoading, ReleaseIsOnceAndLeavesNothingRunning) {
  testing::KitDirectory dir;
  testing::write_file("kakka.gdm", GdmFixture::song(3).bytes());
  VirtualClock clock;
  testing::HeadlessKit headless(clock);
  Kit& kit = headless.kit;
  ASSERT_EQ(load_card(kit, "SB16.MSE"), DriverLoad::ok);
  const std::int16_t handle = kit.open_file("kakka.gdm");
  ModuleHeader header;
  std::uint16_t flags = 0;
  ASSERT_EQ(kit.load_module(handle, 0, flags, header), ModuleLoad::ok);
  kit.start_output(4, 0);
  kit.start_music();
  clock.advance(VirtualClock::kUnitsPerSecond / 10);
  kit.release_driver();
  // Nothing plays on: from the release on, the recording holds the card's silence.
  const std::size_t released_at = headless.sound.pcm_before(clock.now()).size();
  const std::span<const std::uint8_t> after = headless.sound.pcm_before(clock.now() + 7000);
  ASSERT_GT(after.size(), released_at);
  EXPECT_TRUE(std::all_of(after.begin() + static_cast<long>(released_at), after.end(),
                          [](std::uint8_t b) { return b == 0; }));
  kit.release_driver();                  // as the exit handler after the shutdown: nothing more
  EXPECT_EQ(kit.start_output(4, 0), 0);  // no driver: no card to run
}

TEST(CardOutput, RatePerCardAndChannels) {
  testing::KitDirectory dir;
  const struct {
    const char* file;
    std::uint8_t channels;
    std::uint16_t rate;
  } cases[] = {
      // The GUS's rate falls as its voices rise: 617400 Hz over the voices, 14 at
      // least, and 44100 Hz at most.
      {"GUS.MSE", 0, 44100},
      {"GUS.MSE", 4, 44100},
      {"GUS.MSE", 14, 44100},
      {"GUS.MSE", 15, 41160},
      {"GUS.MSE", 16, 38587},
      {"GUS.MSE", 24, 25725},
      {"GUS.MSE", 32, 19293},
      {"GUS.MSE", 40, 19293},
      // The SB cards divide 1 MHz by a whole number (stereo: the stream's rate).
      {"SB1X.MSE", 8, 22222},
      {"SB2X.MSE", 8, 43478},
      {"SBPRO.MSE", 8, 21739},
      {"SB16.MSE", 8, 44100},
      {"SB16.MSE", 32, 44100},
  };
  for (const auto& c : cases) {
    VirtualClock clock;
    testing::HeadlessKit headless(clock);
    ASSERT_EQ(load_card(headless.kit, c.file), DriverLoad::ok);
    EXPECT_EQ(headless.kit.start_output(c.channels, 0), c.rate) << c.file << " " << int{c.channels};
  }
}

TEST(CardOutput, QuantisesToTheCardsBytes) {
  const std::vector<std::int16_t> samples{0, 1, 255, 256, -1, -256, -257, 32767, -32768};
  std::vector<std::uint8_t> eight(samples.size());
  quantise_for_card(samples, 8, eight.data());
  EXPECT_EQ(eight, (std::vector<std::uint8_t>{128, 128, 128, 129, 127, 127, 126, 255, 0}));
  std::vector<std::uint8_t> sixteen(samples.size() * 2);
  quantise_for_card(samples, 16, sixteen.data());
  EXPECT_EQ(sixteen[6], 0x00);  // 256, little-endian
  EXPECT_EQ(sixteen[7], 0x01);
  EXPECT_EQ(sixteen[10], 0x00);  // -256
  EXPECT_EQ(sixteen[11], 0xFF);
}

// A headless kit playing a fixture song on a card, from virtual time 0.
struct HeadlessPlay {
  testing::KitDirectory dir;
  VirtualClock clock;
  testing::HeadlessKit headless{clock};
  Kit& kit = headless.kit;
  VirtualTimeSink& sound = headless.sound;
  std::uint16_t rate = 0;

  HeadlessPlay(const GdmFixture& song, const char* card) {
    testing::write_file("kakka.gdm", song.bytes());
    EXPECT_EQ(load_card(kit, card), DriverLoad::ok);
    const std::int16_t handle = kit.open_file("kakka.gdm");
    ModuleHeader header;
    std::uint16_t flags = 0;
    EXPECT_EQ(kit.load_module(handle, 0, flags, header), ModuleLoad::ok);
    kit.close_file(handle);
    rate = kit.start_output(static_cast<std::uint8_t>(song.channels), 0);
    kit.start_music();
  }
  std::uint8_t order_at_ms(std::int64_t ms) {
    clock.advance(ms * VirtualClock::kUnitsPerMillisecond - clock.now());
    return kit.music_order(0xFF);
  }
};

TEST(HeadlessOutput, OrderFollowsVirtualTime) {
  HeadlessPlay play(GdmFixture::song(17), "SB16.MSE");
  ASSERT_EQ(play.rate, 44100);
  // Speed 6 at 125 BPM: a tick is 882 frames at 44100 Hz, an order (2 rows) 10584 frames.
  // The heard frame at virtual time t is floor(t * 44100 / 70000); order k begins within
  // one decoder chunk of frame 10584 k.
  std::uint8_t seen = 0;
  for (std::int64_t t = 0; t < 17 * 24 * 700 - 100; t += 7) {
    play.clock.advance(t - play.clock.now());
    const std::uint8_t order = play.kit.music_order(0xFF);
    const std::uint64_t frame = VirtualTimeSink::frames_before(t, 44100);
    const std::uint64_t expected = frame / 10584;
    const std::uint64_t into_order = frame % 10584;
    if (into_order + SongStream::kChunkFrames <= 10584 && into_order >= 1) {
      EXPECT_EQ(order, expected) << "t=" << t;
    }
    EXPECT_TRUE(order == seen || order == seen + 1) << "t=" << t;
    seen = order;
  }
  EXPECT_EQ(seen, 16);
}

TEST(HeadlessOutput, SameQuestionSameAnswerWhateverWasAskedBefore) {
  HeadlessPlay often(GdmFixture::song(17), "SB16.MSE");
  HeadlessPlay once(GdmFixture::song(17), "SB16.MSE");
  std::vector<std::uint8_t> answers_often, answers_once;
  for (std::int64_t ms = 0; ms < 4000; ms += 1) answers_often.push_back(often.order_at_ms(ms));
  for (std::int64_t ms = 0; ms < 4000; ms += 1) {
    once.clock.advance(ms * VirtualClock::kUnitsPerMillisecond - once.clock.now());
    if (ms % 97 == 0) once.sound.render_until(once.clock.now() + 5000);  // rendered ahead
    answers_once.push_back(once.kit.music_order(0xFF));
  }
  EXPECT_EQ(answers_often, answers_once);
  const auto mismatch =
      std::mismatch(often.sound.pcm().begin(), often.sound.pcm().end(), once.sound.pcm().begin());
  EXPECT_EQ(mismatch.first - often.sound.pcm().begin(), often.sound.pcm().size());
}

// A run that hands the sound on as it comes lets it go: the kit then holds only what is not
// taken, and the sound taken piece by piece is the sound of a kit that keeps it all, the
// silence after the stop and the recording up to a time included.
TEST(HeadlessOutput, SoundLetGoPieceByPieceIsTheWholeSound) {
  HeadlessPlay kept(GdmFixture::song(17), "SB16.MSE");
  HeadlessPlay handed(GdmFixture::song(17), "SB16.MSE");
  std::vector<std::uint8_t> taken;
  std::size_t most_held = 0;
  const std::int64_t end = 5000 * VirtualClock::kUnitsPerMillisecond;
  for (HeadlessPlay* play : {&kept, &handed}) {
    for (std::int64_t ms = 0; ms < 4000; ms += 13) {
      play->order_at_ms(ms);
      if (ms == 3003) play->kit.stop_output();
      if (play != &handed) continue;
      // Taken up to a byte somewhat behind the present, as the card's output stage takes it.
      const std::span<const std::uint8_t> held = handed.sound.pcm();
      most_held = std::max(most_held, held.size());
      const std::size_t keep = std::min<std::size_t>(held.size(), 777);
      taken.insert(taken.end(), held.begin(), held.end() - static_cast<std::ptrdiff_t>(keep));
      handed.sound.let_pcm_go_before(handed.sound.pcm_start() + held.size() - keep);
      EXPECT_EQ(handed.sound.pcm_start(), taken.size());
    }
  }
  handed.sound.let_pcm_go_before(0);  // nothing taken back
  EXPECT_EQ(handed.sound.pcm_start(), taken.size());
  const std::span<const std::uint8_t> rest = handed.sound.pcm_before(end);
  taken.insert(taken.end(), rest.begin(), rest.end());
  const std::span<const std::uint8_t> whole = kept.sound.pcm_before(end);
  ASSERT_EQ(taken.size(), whole.size());
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), taken.begin()));
  EXPECT_EQ(kept.sound.pcm_start(), 0u);
  // At most a few refreshes of sound held at once, not seconds of it.
  EXPECT_LT(most_held, 44100u * 4 / 10);
}

TEST(HeadlessOutput, SongLoopsSoAMissedOrderComesRound) {
  HeadlessPlay play(GdmFixture::song(3), "SB16.MSE");  // 0.72 s, then again
  std::vector<std::uint8_t> steps;
  for (std::int64_t ms = 0; ms < 3000; ms += 10) {
    const std::uint8_t order = play.order_at_ms(ms);
    if (steps.empty() || steps.back() != order) steps.push_back(order);
  }
  EXPECT_EQ(steps, (std::vector<std::uint8_t>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0}));
}

TEST(HeadlessOutput, JumpsToAnOrderWhenAsked) {
  HeadlessPlay play(GdmFixture::song(17), "SB16.MSE");
  EXPECT_EQ(play.order_at_ms(100), 0);
  play.kit.music_order(9);
  EXPECT_EQ(play.order_at_ms(150), 9);
  EXPECT_EQ(play.order_at_ms(150 + 240), 10);
}

std::uint32_t le(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

TEST(HeadlessOutput, RecordingHoldsTheSoundUpToTheTimeInTheCardsFormat) {
  for (const CardCase& card : kCards) {
    HeadlessPlay play(GdmFixture::song(17), card.file);
    const std::int64_t end = 1234567;  // 17.6 s of virtual time
    play.clock.advance(end / 2);
    play.kit.music_order(0xFF);
    play.kit.stop_output();  // silence after the stop, still in time
    play.clock.advance(end - play.clock.now());
    const std::span<const std::uint8_t> pcm = play.sound.pcm_before(end);
    const std::uint64_t frames = static_cast<std::uint64_t>(end) * play.rate / 70000;
    const std::size_t bytes_per_frame = std::size_t{card.bits} / 8 * card.channels;
    ASSERT_EQ(pcm.size(), frames * bytes_per_frame) << card.file;
    EXPECT_EQ(play.sound.format().channels, card.channels) << card.file;
    EXPECT_EQ(play.sound.format().rate, play.rate) << card.file;
    EXPECT_EQ(play.sound.format().bits, card.bits) << card.file;
    // Sound in the first half, the card's silence at the end.
    const auto sample = [&](std::uint64_t frame) {
      return le(pcm, frame * bytes_per_frame, card.bits / 8);
    };
    const std::uint32_t silence = card.bits == 8 ? 0x80 : 0;
    bool sounding = false;
    for (std::uint64_t f = 1000; f < frames / 2 - 1000; f += 7)
      sounding = sounding || sample(f) != silence;
    EXPECT_TRUE(sounding) << card.file;
    EXPECT_EQ(sample(frames - 1), silence) << card.file;
    if (card.bits == 16) {
      // A 16-bit card keeps the low bits that an 8-bit one drops.
      bool fine_bits = false;
      for (std::uint64_t f = 1000; f < frames / 2; f += 7)
        fine_bits = fine_bits || (sample(f) & 0xFF) != 0;
      EXPECT_TRUE(fine_bits) << card.file;
    }
  }
}

}  // namespace
}  // namespace kakka
