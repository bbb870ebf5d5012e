// The kit with the device sink on a real SDL audio device: SDL's disk driver, which writes
// what it is handed to a file in real time, stands in for the sound card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <thread>
#include <vector>

#include "kit/device/device_sink.h"
#include "kit/gdm_fixture.h"
#include "kit/kit.h"
#include "kit/kit_loading.h"
#include "kit/song_decoder.h"
#include "sound/card_output_stage.h"
#include "support/headless_kit.h"

namespace kakka {
namespace {

using testing::GdmFixture;

using testing::load_card;

void load_song(Kit& kit, const GdmFixture& song) {
  testing::write_file("kakka.gdm", song.bytes());
  ASSERT_EQ(testing::load_module_file(kit, "kakka.gdm"), ModuleLoad::ok);
}

// The kit on the device sink, which the test keeps at hand.
struct DeviceKit {
  explicit DeviceKit(DeviceSinkSettings settings = {})
      : DeviceKit(std::make_unique<DeviceSink>(settings)) {}
  DeviceSink& sink;
  Kit kit;

 private:
  explicit DeviceKit(std::unique_ptr<DeviceSink> device)
      : sink(*device), kit(std::make_unique<SongDecoder>(), std::move(device)) {}
};

std::vector<std::uint8_t> read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void use_disk_driver(const std::filesystem::path& file) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
}

// The song on `card` as the headless kit renders it over `units` of its clock, in the
// card's format: what a device should play once its own lead of silence is over.
struct HeadlessRender {
  std::vector<std::uint8_t> pcm;
  CardOutput format;
  std::string card_name;
};
HeadlessRender headless_render(const std::string& card, const GdmFixture& song,
                               std::int64_t units) {
  VirtualClock clock;
  testing::HeadlessKit reference(clock);
  EXPECT_EQ(load_card(reference.kit, card), DriverLoad::ok);
  load_song(reference.kit, song);
  reference.kit.start_output(4, 0);
  reference.kit.start_music();
  reference.sound.render_until(units);
  const auto pcm = reference.sound.pcm();
  return {{pcm.begin(), pcm.end()}, reference.sound.format(), reference.sound.card_name()};
}

TEST(DeviceSink, NoDeviceIsCodeSix) {
  testing::KitDirectory dir;
  setenv("SDL_AUDIODRIVER", "no_such_audio_driver", 1);
  DeviceKit device;
  EXPECT_EQ(load_card(device.kit, "SB16.MSE"), DriverLoad::device_does_not_respond);
  // The file is read before the device is asked.
  EXPECT_EQ(load_card(device.kit, "NONE.MSE"), DriverLoad::driver_file_read_failure);
}

TEST(DeviceSink, NoDeviceGoesOnSilentlyWhereTheHostSaysSo) {
  testing::KitDirectory dir;
  setenv("SDL_AUDIODRIVER", "no_such_audio_driver", 1);
  std::vector<std::string> told;
  DeviceKit device(DeviceSinkSettings{
      .without_device = [&told](const std::string& reason) { told.push_back(reason); }});
  Kit& kit = device.kit;
  EXPECT_EQ(load_card(kit, "NONE.MSE"), DriverLoad::driver_file_read_failure);
  EXPECT_TRUE(told.empty());
  ASSERT_EQ(load_card(kit, "SB16.MSE"), DriverLoad::ok);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("no_such_audio_driver"), std::string::npos) << told[0];
  load_song(kit, GdmFixture::song(17));  // 17 orders of 0.24 s
  EXPECT_EQ(kit.start_output(4, 0), 44100);
  const auto started = std::chrono::steady_clock::now();
  kit.start_music();
  // The song moves on with the steady clock, as it would be heard.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const int order = kit.music_order(0xFF);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_NEAR(order, std::floor(seconds / 0.24), 1.0) << seconds << " s";
  kit.release_driver();
}

// The device's samples of each channel, as fractions of full scale: float stereo through
// the stage, else the card's 8-bit unsigned or 16-bit signed little-endian samples.
std::vector<std::vector<double>> device_channels(const std::vector<std::uint8_t>& bytes, bool stage,
                                                 const CardOutput& card) {
  const std::size_t channels = stage ? 2 : card.channels;
  const std::size_t sample_bytes = stage ? sizeof(float) : card.bits / 8u;
  std::vector<std::vector<double>> samples(channels);
  for (std::size_t at = 0; at + sample_bytes * channels <= bytes.size();) {
    for (std::size_t c = 0; c < channels; ++c, at += sample_bytes) {
      double value = 0;
      if (stage) {
        float x = 0;
        std::memcpy(&x, &bytes[at], sizeof x);
        value = x;
      } else if (card.bits == 8) {
        value = (bytes[at] - 128) / 128.0;
      } else {
        value = static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8) / 32768.0;
      }
      samples[c].push_back(value);
    }
  }
  return samples;
}

// The largest step between successive samples of [from, to), and from the last to silence
// after it where `then_silence`.
double largest_step(const std::vector<double>& x, std::size_t from, std::size_t to,
                    bool then_silence) {
  double largest = then_silence ? std::abs(x[to - 1]) : 0.0;
  for (std::size_t i = from + 1; i < to; ++i)
    largest = std::max(largest, std::abs(x[i] - x[i - 1]));
  return largest;
}

TEST(DeviceSink, SoundEndsWithAFadeWhereverItStops) {
  struct Case {
    const char* card;
    bool clean;
  };
  // Through the stage; the card's own 8-bit mono and 16-bit stereo samples.
  for (const Case& c : {Case{"SB16.MSE", false}, Case{"SB1X.MSE", true}, Case{"SB16.MSE", true}}) {
    SCOPED_TRACE(std::string(c.card) + (c.clean ? " clean" : " stage"));
    testing::KitDirectory dir;
    use_disk_driver(dir.path() / "device.raw");
    DeviceKit device(DeviceSinkSettings{.clean_sound = c.clean});
    Kit& kit = device.kit;
    ASSERT_EQ(load_card(kit, c.card), DriverLoad::ok);
    load_song(kit, GdmFixture::song(17));
    kit.start_output(4, 0);
    kit.start_music();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const CardOutput card = kit.card_output();
    const std::size_t rate = device.sink.device_rate();
    kit.stop_output();  // as the show's end, a closed window and Ctrl+C stop it
    const auto channels = device_channels(read_all(dir.path() / "device.raw"), !c.clean, card);
    const std::size_t frames = channels[0].size();
    const std::size_t tail = rate / 100;  // the last 10 ms
    ASSERT_GT(frames, 8 * tail);
    for (std::size_t ch = 0; ch < channels.size(); ++ch) {
      const std::vector<double>& x = channels[ch];
      // The song still sounded when it was stopped, and its own steps just before the end
      // are the measure: the stop adds none larger, silence after it included.
      double loudest = 0;
      for (std::size_t i = frames - 6 * tail; i < frames - tail; ++i)
        loudest = std::max(loudest, std::abs(x[i]));
      ASSERT_GT(loudest, 0.01) << "channel " << ch;
      const double song = largest_step(x, frames - 6 * tail, frames - tail, false);
      EXPECT_LE(largest_step(x, frames - tail - 1, frames, true), song) << "channel " << ch;
      EXPECT_EQ(x.back(), 0.0) << "channel " << ch;
    }
  }
}

TEST(DeviceSink, OrdersStepInTimeWithTheSound) {
  testing::KitDirectory dir;
  use_disk_driver(dir.path() / "device.raw");
  DeviceKit device;
  Kit& kit = device.kit;
  ASSERT_EQ(load_card(kit, "SB16.MSE"), DriverLoad::ok);
  const GdmFixture song = GdmFixture::song(17);  // 17 orders of 0.24 s
  load_song(kit, song);
  ASSERT_EQ(kit.start_output(4, 0), 44100);
  kit.start_music();

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  std::vector<std::uint8_t> steps;
  std::vector<double> step_seconds;
  std::vector<std::uintmax_t> step_device_bytes;  // what the device had written by then
  while (steps.size() < 18 && Clock::now() - start < std::chrono::seconds(8)) {
    const std::uint8_t order = kit.music_order(0xFF);
    if (steps.empty() || steps.back() != order) {
      steps.push_back(order);
      step_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      std::error_code error;
      step_device_bytes.push_back(std::filesystem::file_size(dir.path() / "device.raw", error));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  kit.stop_output();

  // Every order in turn, then the song from its start again.
  std::vector<std::uint8_t> expected(17);
  std::iota(expected.begin(), expected.end(), 0);
  expected.push_back(0);
  ASSERT_EQ(steps, expected);
  // Evenly paced at the song's speed on the device's clock: 16 orders of 0.24 s of the
  // sound it played (48 kHz float stereo, 8 bytes a frame, written in stdio blocks of
  // 4096 bytes). The disk driver's pace may differ from real time, as a card's clock
  // would: it waits a buffer's time after each buffer it is handed, so a slow build
  // (ThreadSanitizer's) slows it.
  const double device_seconds =
      static_cast<double>(step_device_bytes[17] - step_device_bytes[1]) / (8.0 * 48000.0);
  EXPECT_NEAR(device_seconds, 16 * 0.24, 16 * 0.24 * 0.03);
  const double mean = (step_seconds[17] - step_seconds[1]) / 16;
  EXPECT_NEAR(mean, 0.24, 0.24 * 0.5);
  for (std::size_t k = 2; k <= 17; ++k)
    EXPECT_NEAR(step_seconds[k] - step_seconds[k - 1], mean, 0.03) << "order " << int{steps[k]};
  // Order 1 is heard 0.24 s after the music began, not when the decoder got there.
  EXPECT_NEAR(step_seconds[1], mean, 0.06);
}

TEST(DeviceSink, CleanSoundGetsTheCardsBytes) {
  for (const char* card : {"SB1X.MSE", "SBPRO.MSE", "GUS.MSE"}) {
    testing::KitDirectory dir;
    use_disk_driver(dir.path() / "device.raw");
    const GdmFixture song = GdmFixture::song(17);
    std::vector<std::uint8_t> device_bytes;
    {
      DeviceKit device(DeviceSinkSettings{.clean_sound = true});
      Kit& kit = device.kit;
      ASSERT_EQ(load_card(kit, card), DriverLoad::ok);
      load_song(kit, song);
      kit.start_output(4, 0);
      kit.start_music();
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      kit.release_driver();
      device_bytes = read_all(dir.path() / "device.raw");
    }
    const HeadlessRender reference = headless_render(card, song, VirtualClock::kUnitsPerSecond / 4);
    ASSERT_FALSE(HasFailure());
    const std::vector<std::uint8_t>& pcm = reference.pcm;
    // The device got some silence, then exactly the song as the headless kit renders it.
    const auto found = std::search(device_bytes.begin(), device_bytes.end(), pcm.begin(),
                                   pcm.begin() + static_cast<long>(pcm.size() / 2));
    ASSERT_NE(found, device_bytes.end()) << card;
    const std::uint8_t silence = reference.format.silence_byte();
    EXPECT_TRUE(std::all_of(device_bytes.begin(), found, [&](std::uint8_t b) {
      return b == silence;
    })) << card;
    const std::size_t compared = std::min<std::size_t>(pcm.size(), device_bytes.end() - found);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + static_cast<long>(compared), found)) << card;
  }
}

// The stage's float stereo at 48 kHz over `silence` card frames of silence, then `song`.
std::vector<float> stage_output(const std::string& card_name, const CardOutput& format,
                                std::size_t silence, std::span<const std::uint8_t> song,
                                std::size_t frames) {
  std::vector<std::uint8_t> input(silence * format.bytes_per_frame(), format.silence_byte());
  input.insert(input.end(), song.begin(), song.end());
  CardOutputStage stage(card_sound_named(card_name), format.rate, format.channels, 48000);
  const std::size_t needed = stage.card_frames_needed(frames) * format.bytes_per_frame();
  if (needed > input.size()) return {};
  stage.push_card_bytes(std::span(input.data(), needed), format.bits);
  std::vector<float> mono_or_stereo(frames * format.channels);
  stage.render(mono_or_stereo.data(), frames);
  std::vector<float> stereo(2 * frames);
  for (std::size_t f = 0; f < frames; ++f) {
    stereo[2 * f] = mono_or_stereo[f * format.channels];
    stereo[2 * f + 1] = mono_or_stereo[f * format.channels + format.channels - 1];
  }
  return stereo;
}

std::size_t first_sound(const std::vector<float>& samples) {
  return static_cast<std::size_t>(
      std::find_if(samples.begin(), samples.end(), [](float x) { return x != 0.0F; }) -
      samples.begin());
}

TEST(DeviceSink, DeviceGetsTheCardsOutputStageAt48kHz) {
  for (const char* card : {"SB1X.MSE", "SB16.MSE"}) {
    SCOPED_TRACE(card);
    testing::KitDirectory dir;
    use_disk_driver(dir.path() / "device.raw");
    const GdmFixture song = GdmFixture::song(17);
    std::vector<float> device;
    CardOutput format;
    {
      DeviceKit on_device;
      Kit& kit = on_device.kit;
      ASSERT_EQ(load_card(kit, card), DriverLoad::ok);
      load_song(kit, song);
      kit.start_output(4, 0);
      kit.start_music();
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      EXPECT_EQ(on_device.sink.device_rate(), 48000u);
      format = kit.card_output();
      kit.release_driver();
      const std::vector<std::uint8_t> bytes = read_all(dir.path() / "device.raw");
      device.resize(bytes.size() / sizeof(float));
      std::memcpy(device.data(), bytes.data(), device.size() * sizeof(float));
    }
    const std::size_t frames = std::min<std::size_t>(device.size() / 2, 9600);
    ASSERT_GT(frames, 4800u);
    device.resize(2 * frames);
    // The device's stream began with some silence before the music started; the same
    // stage, fed that much silence and then the song as the headless kit renders it,
    // gives the device's samples to the bit.
    const HeadlessRender reference = headless_render(card, song, VirtualClock::kUnitsPerSecond / 2);
    ASSERT_FALSE(HasFailure());
    const std::string& card_name = reference.card_name;
    const std::span<const std::uint8_t> pcm(reference.pcm);
    const auto silent = static_cast<std::size_t>(std::find_if(pcm.begin(), pcm.end(),
                                                              [&](std::uint8_t b) {
                                                                return b != format.silence_byte();
                                                              }) -
                                                 pcm.begin()) /
                        format.bytes_per_frame();
    const auto song_pcm = pcm.subspan(silent * format.bytes_per_frame());
    // SDL plays whole buffers of silence of its own while the device is paused, so the
    // stage's output starts after some of those. The card frames of silence before the
    // song are found from where the sound begins, measured against a probe with a lead
    // long enough for the kernel's reach.
    constexpr long kProbeLead = 2000;
    const std::vector<float> probe = stage_output(card_name, format, kProbeLead, song_pcm, frames);
    ASSERT_FALSE(probe.empty());
    const std::size_t device_first = first_sound(device) / 2;
    bool found = false;
    for (std::size_t paused = 0; paused <= device_first && !found; paused += 512) {
      const std::vector<float> played(device.begin() + static_cast<long>(2 * paused), device.end());
      const double lead_frames =
          static_cast<double>(device_first - paused) - static_cast<double>(first_sound(probe) / 2);
      const long estimate = kProbeLead + std::lround(lead_frames * format.rate / 48000.0);
      // Sound from the first frame on: the kernel's reach hides how little silence led.
      const long lowest = device_first - paused < 200 ? 0 : std::max(0L, estimate - 4);
      for (long shift = lowest; shift <= estimate + 4 && !found; ++shift)
        found = stage_output(card_name, format, static_cast<std::size_t>(shift), song_pcm,
                             frames - paused) == played;
    }
    EXPECT_TRUE(found) << "the sound begins at device frame " << device_first;
  }
}

}  // namespace
}  // namespace kakka
