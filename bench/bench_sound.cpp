// The sound kit: how much faster than real time it renders the real song for each card,
// how far the order it reports leads or lags the sound leaving the device, and what the
// card's output stage costs per second of sound.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <thread>
#include <vector>

#include "bench.h"
#include "hosts/window/scene_start.h"
#include "kit/device/device_sink.h"
#include "kit/kit.h"
#include "kit/song_decoder.h"
#include "kit/virtual_time_sink.h"
#include "show/scene_skip.h"
#include "sound/card_stage_feed.h"
#include "support/headless_kit.h"

namespace kakka::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Works inside a directory and leaves it afterwards.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// Driver, module, output and music, as the setup does them; false on any failure.
bool start_song(SoundKit& kit, const char* card) {
  std::uint16_t port = 0xFFFF;
  std::uint8_t irq = 0xFF, dma = 0xFF;
  if (kit.load_driver(card, 45, 4096, port, irq, dma) != DriverLoad::ok) return false;
  const std::int16_t handle = kit.open_file("kakka.gdm");
  if (handle < 0) return false;
  ModuleHeader header;
  std::uint16_t flags = 0;
  const ModuleLoad code = kit.load_module(handle, 0, flags, header);
  kit.close_file(handle);
  if (code != ModuleLoad::ok) return false;
  int channels = 0;
  for (std::size_t i = kModuleHeaderPanOffset; i < kModuleHeaderPanOffset + 32; ++i)
    channels += header.bytes[i] != 0xFF;
  kit.start_output(static_cast<std::uint8_t>(channels), 0);
  kit.start_music();
  return true;
}

void bench_sound_render() {
  const InDirectory in_run_dir(KAKKA_BENCH_RUN_DIR);
  // Two minutes of the song (it loops), rendered in the card's format into memory.
  constexpr std::int64_t kSongSeconds = 120;
  for (const char* card : {"GUS.MSE", "SB1X.MSE", "SB2X.MSE", "SBPRO.MSE", "SB16.MSE"}) {
    VirtualClock clock;
    testing::HeadlessKit headless(clock);
    if (!start_song(headless.kit, card)) {
      std::printf("sound render %s: the song or the driver cannot be loaded\n", card);
      continue;
    }
    const Clock::time_point start = Clock::now();
    headless.sound.render_until(kSongSeconds * VirtualClock::kUnitsPerSecond);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const CardOutput& format = headless.sound.format();
    std::printf("sound render %s: %.0fx real time (%u Hz, %u-bit, %s)\n", card,
                kSongSeconds / seconds, format.rate, format.bits,
                format.channels == 1 ? "mono" : "stereo");
  }
}

// How the lag is measured: SDL's disk driver plays the card's stream into a file in real
// time, one device buffer per period, and the file's growth is the sound leaving the
// device. The driver writes through stdio, whose 4096-byte block goes to the file when
// the next buffer arrives and finds the block full, so at the moment the file grows to W
// bytes the device frame W / 8 (float stereo, through the card's output stage) starts to
// leave, which is the card's frame at the card's rate. A watcher thread
// timestamps every growth; between growths the frame leaving advances linearly. The
// program's thread asks music_order every 100 us; for each order change, the lag is the
// time of the first answer with the new order minus the time its first frame left.
// `with_pause`: the viewer's pause of a second after the fourth change; its silence in
// the file is no frame of the stream, so the frames after it count from the song's own.
// `from_scene`: the song is first played unheard for seven seconds of the skip's clock, as
// a show started at a later scene does, and the device starts on the stream there.
void measure_order_lag(const char* what, bool from_scene, bool with_pause) {
#ifndef KAKKA_FIXTURE_SONG_PATH
  std::printf("%s: no fixture song in this build\n", what);
#else
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kakka_bench_sound_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(std::filesystem::path(KAKKA_BENCH_RUN_DIR) / "SB16.MSE",
                             dir / "SB16.MSE", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(KAKKA_FIXTURE_SONG_PATH, dir / "kakka.gdm",
                             std::filesystem::copy_options::overwrite_existing);
  const std::filesystem::path device_file = dir / "device.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", device_file.c_str(), 1);

  struct Growth {
    Clock::time_point time;
    std::uint64_t frames;
  };
  struct Change {
    Clock::time_point time;
    std::uint64_t first_frame;
  };
  std::vector<Growth> growths;
  std::vector<Change> changes;
  std::uint32_t rate = 0;
  std::uint32_t device_rate = 0;
  std::uint64_t base = 0;
  {
    const InDirectory in_dir(dir);
    auto sink = std::make_unique<DeviceSink>();
    DeviceSink& device = *sink;
    SceneSkip skip(from_scene ? 2 : 1);
    Kit kit(std::make_unique<SongDecoder>(),
            std::make_unique<SkippingSoundSink>(std::move(sink), skip));
    if (!start_song(kit, "SB16.MSE")) {
      std::printf("%s: the song or the driver cannot be loaded\n", what);
      return;
    }
    rate = kit.card_output().rate;
    if (from_scene) {
      for (int ms = 0; ms < 7000; ms += 10) {
        skip.waited(10);
        kit.music_order(0xFF);
      }
      skip.scene_begins(2);
    }
    // The device's frames count from the stream's frame where it started.
    base = VirtualTimeSink::frames_before(skip.time(), rate);
    device_rate = device.device_rate();
    if (device_rate == 0) {
      std::printf("%s: SDL's disk driver did not open\n", what);
      return;
    }
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
      off_t last = -1;
      while (watching) {
        struct stat info {};
        if (stat(device_file.c_str(), &info) == 0 && info.st_size != last) {
          last = info.st_size;
          const std::uint64_t device_frames = static_cast<std::uint64_t>(info.st_size) / 8;
          growths.push_back({Clock::now(), base + device_frames * rate / device_rate});
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    std::uint8_t order = kit.music_order(0xFF);
    const Clock::time_point start = Clock::now();
    while (changes.size() < 24 && Clock::now() - start < std::chrono::seconds(20)) {
      const std::uint8_t now = kit.music_order(0xFF);
      if (now != order) {
        const Clock::time_point seen = Clock::now();
        order = now;
        for (const OrderMark& mark : kit.order_marks())
          if (mark.order == now) {
            changes.push_back({seen, mark.frame});
            break;
          }
        if (with_pause && changes.size() == 4) {
          device.set_paused(true);
          std::this_thread::sleep_for(std::chrono::seconds(1));
          device.set_paused(false);
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    watching = false;
    watcher.join();
    kit.release_driver();
  }
  if (with_pause) {
    // The pause's silence: the longest run of silent device frames, less the fade-out's
    // last frame, which the stream gave (at gain 0).
    std::ifstream file(device_file, std::ios::binary);
    std::vector<float> samples;
    for (float pair[2]; file.read(reinterpret_cast<char*>(pair), sizeof pair);)
      samples.push_back(pair[0] == 0.0f && pair[1] == 0.0f ? 0.0f : 1.0f);
    std::uint64_t best_start = 0, best_length = 0, run_start = 0;
    for (std::uint64_t f = 0; f <= samples.size(); ++f) {
      if (f < samples.size() && samples[f] == 0.0f) continue;
      if (f - run_start > best_length) {
        best_start = run_start;
        best_length = f - run_start;
      }
      run_start = f + 1;
    }
    const std::uint64_t silent = best_length > 0 ? best_length - 1 : 0;
    const std::uint64_t silence_start = base + (best_start + 1) * rate / device_rate;
    const std::uint64_t silence_end = base + (best_start + best_length) * rate / device_rate;
    // The growths within the silence leave no frame of the stream.
    std::erase_if(growths, [&](const Growth& growth) {
      return growth.frames > silence_start && growth.frames < silence_end;
    });
    for (Growth& growth : growths)
      if (growth.frames >= silence_end) growth.frames -= silent * rate / device_rate;
  }
  std::filesystem::remove_all(dir);

  double worst = 0, sum = 0;
  int measured = 0;
  for (const Change& change : changes) {
    // The growths around the change's first frame.
    const auto after = std::find_if(growths.begin(), growths.end(),
                                    [&](const Growth& g) { return g.frames > change.first_frame; });
    if (after == growths.begin() || after == growths.end()) continue;
    const Growth& before = *std::prev(after);
    const double share = static_cast<double>(change.first_frame - before.frames) /
                         static_cast<double>(after->frames - before.frames);
    const Clock::time_point left = before.time + std::chrono::duration_cast<Clock::duration>(
                                                     (after->time - before.time) * share);
    const double lag_ms = std::chrono::duration<double, std::milli>(change.time - left).count();
    worst = std::max(worst, std::abs(lag_ms));
    sum += lag_ms;
    ++measured;
  }
  if (measured == 0) {
    std::printf("%s: no order change measured\n", what);
    return;
  }
  std::printf(
      "%s: %.2f ms at most, %.2f ms on average (positive: the answer "
      "follows the sound; %d order changes, SB 16 at %u Hz, SDL disk driver%s)\n",
      what, worst, sum / measured, measured, rate,
      with_pause ? "; paused for 1 s after the fourth" : "");
#endif
}

void bench_sound_order_lag() {
  measure_order_lag("sound order lag", false, false);
  measure_order_lag("sound order lag with a pause", false, true);
}
void bench_sound_order_lag_from_scene() {
  measure_order_lag("sound order lag from a scene", true, false);
}

// The card's output stage over a minute of the real song in each card's format, to 48 kHz
// as the window plays it; the song is rendered first, only the stage is timed.
void bench_card_stage() {
  const InDirectory in_run_dir(KAKKA_BENCH_RUN_DIR);
  constexpr std::int64_t kSeconds = 60;
  constexpr std::uint32_t kOutputRate = 48000;
  constexpr std::size_t kBlock = 512;  // the window's device buffer
  for (const char* card : {"GUS.MSE", "SB1X.MSE", "SB2X.MSE", "SBPRO.MSE", "SB16.MSE"}) {
    VirtualClock clock;
    testing::HeadlessKit headless(clock);
    if (!start_song(headless.kit, card)) {
      std::printf("card stage %s: the song or the driver cannot be loaded\n", card);
      continue;
    }
    headless.sound.render_until((kSeconds + 1) * VirtualClock::kUnitsPerSecond);
    const CardOutput format = headless.sound.format();
    const std::span<const std::uint8_t> pcm = headless.sound.pcm();
    for (const bool clean : {false, true}) {
      const CardSound sound = clean ? clean_sound() : card_sound_named(headless.sound.card_name());
      CardStageFeed feed(sound,
                         CardStageFeed::Card{
                             .rate = format.rate, .channels = format.channels, .bits = format.bits},
                         kOutputRate);
      std::vector<float> out(kBlock * format.channels);
      const Clock::time_point start = Clock::now();
      for (std::uint64_t done = 0; done < kSeconds * kOutputRate; done += kBlock)
        feed.render_recorded(out.data(), kBlock, pcm);
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      std::printf("card stage %s%s: %.2f ms per second of sound, %.3f %% of one core "
                  "(%u Hz %s to %u Hz)\n",
                  card, clean ? " clean" : "", seconds * 1000.0 / kSeconds,
                  seconds * 100.0 / kSeconds, format.rate,
                  format.channels == 1 ? "mono" : "stereo", kOutputRate);
    }
  }
}

}  // namespace

KAKKA_BENCH_SECTION(60, "sound", bench_sound_render);
KAKKA_BENCH_SECTION(61, "sound_lag", bench_sound_order_lag);
KAKKA_BENCH_SECTION(61, "sound_lag_scene", bench_sound_order_lag_from_scene);
KAKKA_BENCH_SECTION(62, "card_stage", bench_card_stage);

}  // namespace kakka::bench
