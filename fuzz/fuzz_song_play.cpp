// Plays arbitrary bytes as the song through the headless kit, as a headless run plays it:
// the setup's calls of the kit, then one song-position query per display refresh of
// virtual time, each scene waiting for its order until it comes or until the wait limit
// of headless runs has passed, up to the last scene's order. It checks what such a run
// relies on: it ends, the position is always an order the song has, and the sound keeps
// time with the clock.
//
// A song may be hours long and the limit is twice its length; to keep each input quick,
// an input is played at most kLongestPlay of virtual time, at the lowest rate a card has.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "demo/running_order.h"
#include "hosts/record/headless_show.h"
#include "kit/gdm_check.h"
#include "hosts/record/show_kit.h"
#include "machine/sound_kit.h"
#include "machine/virtual_clock.h"

namespace {

constexpr std::int64_t kLongestPlay = 10 * 60 * kakka::VirtualClock::kUnitsPerSecond;
constexpr const char* kDriver =
    "KAKKA-MSE 1\ncard fuzz\nport 0x220\nirq 7\ndma 1\nbits 8\nchannels 1\nrate 4000 4000\nend\n";

bool write_file(const char* name, const void* data, std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The kit reads its files from the current directory: a private one. The corpus folders
  // named relative to the starting directory are made absolute first (libFuzzer reads its
  // arguments after this).
  static std::vector<std::string> absolute_names;
  absolute_names.reserve(static_cast<std::size_t>(*argc));
  for (int i = 1; i < *argc; ++i) {
    if ((*argv)[i][0] == '-') continue;
    absolute_names.push_back(std::filesystem::absolute((*argv)[i]).string());
    (*argv)[i] = absolute_names.back().data();
  }
  std::error_code error;
  const std::string temporary = std::filesystem::temp_directory_path(error).string();
  std::string pattern = (error ? std::string(".") : temporary) + "/kakka-fuzz-song-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
  if (!write_file("FUZZ.MSE", kDriver, std::char_traits<char>::length(kDriver))) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!write_file("kakka.gdm", data, size)) std::abort();
  kakka::VirtualClock clock;
  const kakka::ShowKit made = kakka::song_show_kit(clock, {"."}, {});
  kakka::SoundKit& kit = *made.kit;
  std::uint16_t port = 0xFFFF;
  std::uint8_t irq = 0xFF, dma = 0xFF;
  if (kit.load_driver("FUZZ.MSE", 45, 4096, port, irq, dma) != kakka::DriverLoad::ok) std::abort();
  const std::int16_t handle = kit.open_file("kakka.gdm");
  if (handle == -1) std::abort();
  kakka::ModuleHeader header{};
  std::uint16_t flags = 0;
  const kakka::ModuleLoad code = kit.load_module(handle, 0, flags, header);
  kit.close_file(handle);
  if (code >= kakka::ModuleLoad::unreadable && code <= kakka::ModuleLoad::bad_sample_data) {
    kit.release_driver();
    return 0;  // the setup would end here with the code's message
  }
  if (code != kakka::ModuleLoad::ok) std::abort();  // the kit gives no other code
  int channels = 0;
  for (std::size_t i = 82; i < 114; ++i) channels += header.bytes[i] != 0xFF;
  if (kit.start_output(static_cast<std::uint8_t>(channels), 0) != 4000) std::abort();
  kit.start_music();

  // The file's last order, at byte 122 of its header, header byte 123 of the kit's copy.
  const std::uint8_t last_order = header.bytes[kakka::kModuleHeaderFileOffset + 122];
  const std::int64_t limit = kakka::order_wait_limit(made.song->song_seconds());
  if (limit < kakka::kShortestOrderWait || limit > kakka::kLongestOrderWait) std::abort();
  for (int scene = 2; scene <= 7 && clock.now() < kLongestPlay; ++scene) {
    const std::int64_t began = clock.now();
    for (;;) {
      clock.advance_refresh();
      const std::uint8_t order = kit.music_order(0xFF);
      if (order > last_order) std::abort();
      if (order == kakka::scene_end_order(scene)) break;
      if (clock.now() - began >= limit || clock.now() >= kLongestPlay) {
        scene = 8;  // the run ends here, as a headless run does
        break;
      }
    }
  }
  // The sound keeps time with the clock: as many frames as virtual time holds.
  const std::span<const std::uint8_t> sound = made.sound->pcm_before(clock.now());
  if (sound.size() != kakka::VirtualTimeSink::frames_before(clock.now(), 4000)) std::abort();
  kit.stop_output();
  kit.unload_module();
  kit.release_driver();
  return 0;
}
