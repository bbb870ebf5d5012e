// The kit over its parts: what it asks of its song source and its sound sink, and when.
// A sink plays while the song changes, so every change of the song comes inside the sink's
// change_now, and the sink stops taking the stream before the source lets it go.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gdm_fixture.h"
#include "kit/kit.h"
#include "kit_loading.h"

namespace kakka {
namespace {

using testing::GdmFixture;

struct PartsLog {
  std::vector<std::string> calls;
  bool changing = false;  // inside the sink's change_now
  void note(const std::string& call) { calls.push_back(changing ? "  " + call : call); }
};

std::string format_text(const CardOutput& format) {
  return std::to_string(format.rate) + " " + std::to_string(format.bits) + " " +
         std::to_string(format.channels);
}

// Marks orders 1 and 4 in the stream it starts; no stream of its own.
class LoggedSong final : public SongSource {
 public:
  explicit LoggedSong(PartsLog& log) : log_(log) {}
  ModuleLoad load(std::span<const std::uint8_t>, const CardOutput& format,
                  std::string_view card_name, ModuleHeader& header) override {
    log_.note("song load " + format_text(format) + " " + std::string(card_name));
    header.bytes[kModuleHeaderPanOffset] = 0;
    for (std::size_t i = 1; i < kModuleHeaderPanEntries; ++i)
      header.bytes[kModuleHeaderPanOffset + i] = 0xFF;
    return ModuleLoad::ok;
  }
  double song_seconds() const override { return 0.0; }
  SongStream* start(const CardOutput& format, std::string_view, OrderTimeline& timeline) override {
    log_.note("song start " + format_text(format));
    timeline.mark(1000, 1);
    timeline.mark(2000, 4);
    return nullptr;
  }
  void start_music() override { log_.note("song start_music"); }
  void jump_to_order(std::uint8_t order) override { log_.note("song jump " + std::to_string(order)); }
  void stop() override { log_.note("song stop"); }
  void unload() override { log_.note("song unload"); }

 private:
  PartsLog& log_;
};

class LoggedSink final : public SoundSink {
 public:
  LoggedSink(PartsLog& log, bool responds, std::vector<std::uint64_t> frames_heard)
      : log_(log), responds_(responds), frames_heard_(std::move(frames_heard)) {}
  bool responds(const CardOutput& format) override {
    log_.note("sink responds " + format_text(format));
    return responds_;
  }
  void start(const SongOutput& song) override {
    log_.note("sink start " + format_text(song.format) + " " + song.card_name +
              (song.stream == nullptr ? " without a stream" : ""));
  }
  void change_now(const std::function<void()>& change) override {
    log_.note("sink change");
    log_.changing = true;
    change();
    log_.changing = false;
  }
  std::uint64_t frame_heard() override {
    const std::uint64_t frame = frames_heard_.at(asked_++);
    log_.note("sink heard " + std::to_string(frame));
    return frame;
  }
  void stop() override { log_.note("sink stop"); }
  void release() override { log_.note("sink release"); }

 private:
  PartsLog& log_;
  bool responds_;
  std::vector<std::uint64_t> frames_heard_;
  std::size_t asked_ = 0;
};

Kit logged_kit(PartsLog& log, bool responds, std::vector<std::uint64_t> frames_heard = {}) {
  return Kit(std::make_unique<LoggedSong>(log),
             std::make_unique<LoggedSink>(log, responds, std::move(frames_heard)));
}

TEST(KitParts, EachRunsInTheOrderOfARunAndTheKitReleasesThemAsItGoes) {
  testing::KitDirectory dir;
  testing::write_file("kakka.gdm", GdmFixture::song(3).bytes());  // 4 channels
  PartsLog log;
  {
    Kit kit = logged_kit(log, true, {999, 1000, 2500});
    ASSERT_EQ(testing::load_card(kit, "SB16.MSE"), DriverLoad::ok);
    ASSERT_EQ(testing::load_module_file(kit, "kakka.gdm"), ModuleLoad::ok);
    ASSERT_EQ(kit.start_output(1, 0), 44100);
    kit.start_music();
    // The position is the order marked at the frame the sink hears.
    EXPECT_EQ(kit.music_order(0xFF), 0);
    EXPECT_EQ(kit.music_order(9), 1);
    EXPECT_EQ(kit.music_order(0xFF), 4);
    // The kit goes with its driver loaded: it releases it itself.
  }
  EXPECT_EQ(log.calls, (std::vector<std::string>{
                           "sink responds 44100 16 2",
                           "song unload",  // what was loaded before
                           // The format the song's channels will take, and the card's name.
                           "song load 44100 16 2 SB 16",
                           "song start 44100 16 2",
                           "sink start 44100 16 2 SB 16 without a stream",
                           "sink change",
                           "  song start_music",
                           "sink heard 999",
                           "sink change",
                           "  song jump 9",
                           "sink heard 1000",
                           "sink heard 2500",
                           "sink stop",
                           "song stop",
                           "song unload",
                           "sink release",
                       }));
}

TEST(KitParts, ACardThatDoesNotRespondLoadsNoDriverAndReleasesNoSink) {
  testing::KitDirectory dir;
  PartsLog log;
  {
    Kit kit = logged_kit(log, false);
    EXPECT_EQ(testing::load_card(kit, "SB1X.MSE"), DriverLoad::device_does_not_respond);
    EXPECT_EQ(kit.start_output(4, 0), 0);
    EXPECT_EQ(kit.music_order(0xFF), 0);
  }
  // Asked in the card's own format at its highest rate.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"sink responds 22222 8 1", "song unload"}));
}

}  // namespace
}  // namespace kakka
