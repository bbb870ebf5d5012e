// Renders a whole song through the sound kit for each of the five cards, the way the
// demo's setup asks for it (driver file, module, channel count, output, music), and
// prints one line per card: its format, the frames rendered and FNV-1a hashes of the
// card's bytes and of the order marks; then a line per card with the card's output stage
// and the clean sound at 48 kHz over the same bytes: the frames each gave and the hash of
// their float samples. The same source is built natively and with em++; the two builds
// must print the same lines.
//
//   kakka_song_render DIR [SECONDS]
//
// DIR holds the driver files and kakka.gdm. SECONDS defaults to the song's own length,
// rounded up to a whole second.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <libopenmpt/libopenmpt.hpp>
#include <span>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/song_decoder.h"
#include "kit/song_stream.h"
#include "sound/card_output_stage.h"

namespace {

constexpr const char* kCards[] = {"GUS.MSE", "SB1X.MSE", "SB2X.MSE", "SBPRO.MSE", "SB16.MSE"};

class Fnv1a {
 public:
  void add(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) hash_ = (hash_ ^ byte) * 0x100000001b3ULL;
  }
  void add_u64(std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) {
      const auto byte = static_cast<std::uint8_t>(value >> shift);
      add(std::span(&byte, 1));
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// The output rate of the stage's lines.
constexpr std::uint32_t kStageRate = 48000;

// A stage fed the card's bytes as they come, hashing the float samples it makes ready.
class HashedStage {
 public:
  HashedStage(const kakka::CardSound& sound, const kakka::CardOutput& format)
      : stage_(sound, format.rate, format.channels, kStageRate), bits_(format.bits) {}
  void add(std::span<const std::uint8_t> bytes) {
    stage_.push_card_bytes(bytes, bits_);
    const std::uint64_t ready = stage_.frames_ready();
    samples_.resize(ready * static_cast<std::size_t>(stage_.channels()));
    stage_.render(samples_.data(), ready);
    hash_.add(std::span(reinterpret_cast<const std::uint8_t*>(samples_.data()),
                        samples_.size() * sizeof(float)));
  }
  std::uint64_t frames() const { return stage_.frames_rendered(); }
  std::uint64_t hash() const { return hash_.value(); }

 private:
  kakka::CardOutputStage stage_;
  int bits_;
  std::vector<float> samples_;
  Fnv1a hash_;
};

// A sink that takes the stream as fast as it is asked for.
class RenderingSink final : public kakka::SoundSink {
 public:
  // Hands the next `frames` frames of the card's bytes to `sink`, in pieces.
  template <typename Sink>
  void render(std::uint64_t frames, Sink&& sink) {
    std::vector<std::uint8_t> piece;
    while (frames > 0 && stream_ != nullptr) {
      const std::uint64_t taken = std::min<std::uint64_t>(frames, 4096);
      piece.resize(taken * stream_->output().bytes_per_frame());
      stream_->fill(piece.data(), taken);
      sink(std::span<const std::uint8_t>(piece));
      frames -= taken;
    }
  }
  const std::string& card_name() const { return card_name_; }

  bool responds(const kakka::CardOutput&) override { return true; }
  void start(const kakka::SongOutput& song) override {
    stream_ = song.stream;
    card_name_ = song.card_name;
  }
  void change_now(const std::function<void()>& change) override { change(); }
  std::uint64_t frame_heard() override { return stream_->frames_out(); }
  void stop() override { stream_ = nullptr; }
  void release() override {}

 private:
  kakka::SongStream* stream_ = nullptr;
  std::string card_name_;
};

double song_seconds(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  const openmpt::module module(bytes.data(), bytes.size());
  return module.get_duration_seconds();
}

// Returns false when the kit refuses the card or the song.
bool render_card(const char* driver_file, std::int64_t seconds) {
  auto rendering = std::make_unique<RenderingSink>();
  RenderingSink& sink = *rendering;
  kakka::Kit kit(std::make_unique<kakka::SongDecoder>(), std::move(rendering));
  std::uint16_t port = 0xFFFF;
  std::uint8_t irq = 0xFF;
  std::uint8_t dma = 0xFF;
  if (kit.load_driver(driver_file, 45, 4096, port, irq, dma) != kakka::DriverLoad::ok) return false;
  const std::int16_t handle = kit.open_file("kakka.gdm");
  if (handle < 0) return false;
  std::uint16_t load_flags = 0;
  kakka::ModuleHeader header;
  const kakka::ModuleLoad loaded = kit.load_module(handle, 0, load_flags, header);
  kit.close_file(handle);
  if (loaded != kakka::ModuleLoad::ok) return false;
  unsigned channels = 0;
  for (std::size_t i = 0; i < kakka::kModuleHeaderPanEntries; ++i)
    channels += header.bytes[kakka::kModuleHeaderPanOffset + i] != 0xFF ? 1 : 0;
  const std::uint16_t rate = kit.start_output(static_cast<std::uint8_t>(channels), 0);
  kit.start_music();
  const std::uint64_t frames = static_cast<std::uint64_t>(seconds) * rate;
  Fnv1a sound;
  HashedStage staged(kakka::card_sound_named(sink.card_name()), kit.card_output());
  HashedStage clean(kakka::clean_sound(), kit.card_output());
  sink.render(frames, [&](std::span<const std::uint8_t> bytes) {
    sound.add(bytes);
    staged.add(bytes);
    clean.add(bytes);
  });
  Fnv1a marks;
  const std::vector<kakka::OrderMark> order_marks = kit.order_marks();
  for (const kakka::OrderMark& mark : order_marks) {
    marks.add_u64(mark.frame);
    marks.add_u64(mark.order);
  }
  const kakka::CardOutput& format = kit.card_output();
  std::printf("%-9s rate %u bits %u channels %u frames %zu sound %016" PRIx64
              " marks %zu %016" PRIx64 "\n",
              driver_file, unsigned{rate}, unsigned{format.bits}, unsigned{format.channels},
              static_cast<std::size_t>(frames), sound.value(), order_marks.size(), marks.value());
  std::printf("%-9s stage %u frames %zu sound %016" PRIx64 " clean frames %zu sound %016" PRIx64
              "\n",
              driver_file, unsigned{kStageRate}, static_cast<std::size_t>(staged.frames()),
              staged.hash(), static_cast<std::size_t>(clean.frames()), clean.hash());
  kit.stop_output();
  kit.unload_module();
  kit.release_driver();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIR [SECONDS]\n", argv[0]);
    return 2;
  }
  std::error_code error;
  std::filesystem::current_path(argv[1], error);
  if (error) {
    std::fprintf(stderr, "cannot enter %s\n", argv[1]);
    return 2;
  }
  const std::int64_t seconds =
      argc == 3 ? std::atoll(argv[2])
                : static_cast<std::int64_t>(std::ceil(song_seconds("kakka.gdm")));
  int failures = 0;
  for (const char* card : kCards) {
    if (!render_card(card, seconds)) {
      std::printf("%-9s refused\n", card);
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
