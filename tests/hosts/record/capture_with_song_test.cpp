// The headless capture with the real kit: the show follows the rendered song, and
// audio.wav holds that song sample for sample from virtual time 0 to the end.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kit/gdm_fixture.h"
#include "kit/kit_loading.h"
#include "hosts/record/capture_run.h"
#include "support/test_doubles.h"
#include "support/headless_kit.h"

namespace kakka {
namespace {

using testing::GdmFixture;

TEST(CaptureWithSong, WritesTheSongBesideTheFrames) {
  testing::KitDirectory dir;
  const GdmFixture song = GdmFixture::song(17);
  testing::write_file("kakka.gdm", song.bytes());
  CaptureSettings settings;
  settings.directory = dir.path() / "capture";
  testing::ScriptedConsole console("5");  // SB 16
  settings.console = &console;
  settings.make_kit = [](VirtualClock& clock) { return song_show_kit(clock, {"."}, {}); };
  settings.encoder_threads = 2;
  ASSERT_EQ(capture_show(settings), 0);

  std::ifstream timeline(settings.directory / "timeline.tsv");
  std::string line;
  std::getline(timeline, line);
  double last_ms = 0;
  std::string last_order;
  while (std::getline(timeline, line)) {
    std::istringstream fields(line);
    long frame = 0, scene_frame = 0;
    int scene = 0;
    fields >> frame >> scene >> scene_frame >> last_ms >> last_order;
  }
  EXPECT_EQ(last_order, "16");  // the last scene ended on the song's last order

  std::ifstream in(settings.directory / "audio.wav", std::ios::binary);
  const std::vector<std::uint8_t> wav{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(wav.size(), 44u);
  const std::size_t frames = (wav.size() - 44) / 4;
  const auto last_copy = static_cast<std::int64_t>(last_ms * VirtualClock::kUnitsPerMillisecond);
  EXPECT_GE(frames, VirtualTimeSink::frames_before(last_copy, 44100));
  EXPECT_LE(frames, VirtualTimeSink::frames_before(last_copy + 3000, 44100));

  // The same song rendered on its own, from time 0, gives the same bytes.
  VirtualClock clock;
  testing::HeadlessKit reference(clock);
  ASSERT_EQ(testing::load_card(reference.kit, "SB16.MSE"), DriverLoad::ok);
  ASSERT_EQ(testing::load_module_file(reference.kit, "kakka.gdm"), ModuleLoad::ok);
  reference.kit.start_output(4, 0);
  reference.kit.start_music();
  reference.sound.render_until(last_copy);
  const auto pcm = reference.sound.pcm();
  ASSERT_LE(pcm.size(), wav.size() - 44);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), wav.begin() + 44));
}

}  // namespace
}  // namespace kakka
