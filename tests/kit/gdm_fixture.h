// Small GDM modules made byte by byte, so that each test can break exactly one thing.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kakka::testing {

using Bytes = std::vector<std::uint8_t>;

// A song of `orders` orders, each playing a pattern of two rows (a note, then a pattern
// break), so that every order lasts two rows: 0.24 s at speed 6 and 125 BPM.
struct GdmFixture {
  int channels = 4;
  std::vector<std::uint8_t> orders;
  std::vector<Bytes> patterns;  // packed rows, without the length word
  std::uint8_t speed = 6;
  std::uint8_t tempo = 125;
  Bytes sample = square_wave();

  static Bytes square_wave() {
    Bytes wave(32);
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = i < 16 ? 0xF0 : 0x10;
    return wave;
  }
  // Two rows: channel 0 plays C-4 with sample 1; the second row breaks to the next order.
  // `octave` makes the patterns differ.
  static Bytes two_row_pattern(int octave) {
    return {0x20, static_cast<std::uint8_t>(octave * 16 + 1),
            0x01, 0x00,  // row 0
            0x40, 0x0D,
            0x00, 0x00};  // row 1
  }
  static GdmFixture song(int order_count) {
    GdmFixture fixture;
    for (int i = 0; i < 4; ++i) fixture.patterns.push_back(two_row_pattern(3 + i));
    for (int i = 0; i < order_count; ++i)
      fixture.orders.push_back(static_cast<std::uint8_t>(i % 4));
    return fixture;
  }

  Bytes bytes() const {
    Bytes file(157, 0);
    const auto put16 = [&](std::size_t at, std::uint32_t v) {
      file[at] = v & 0xFF;
      file[at + 1] = (v >> 8) & 0xFF;
    };
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
      put16(at, v & 0xFFFF);
      put16(at + 2, v >> 16);
    };
    std::memcpy(file.data(), "GDM\xFE", 4);
    std::memcpy(file.data() + 4, "fixture", 7);
    file[68] = 0x0D;
    file[69] = 0x0A;
    file[70] = 0x1A;
    std::memcpy(file.data() + 71, "GMFS", 4);
    file[75] = 1;
    file[76] = 0;
    for (int i = 0; i < 32; ++i)
      file[81 + i] = i < channels ? static_cast<std::uint8_t>(i * 5 % 16) : 0xFF;
    file[113] = 64;
    file[114] = speed;
    file[115] = tempo;
    put16(116, 3);  // converted from S3M
    put32(118, static_cast<std::uint32_t>(file.size()));
    file[122] = static_cast<std::uint8_t>(orders.size() - 1);
    file.insert(file.end(), orders.begin(), orders.end());
    put32(123, static_cast<std::uint32_t>(file.size()));
    file[127] = static_cast<std::uint8_t>(patterns.size() - 1);
    for (const Bytes& rows : patterns) {
      const auto length = static_cast<std::uint32_t>(rows.size() + 2);
      file.push_back(length & 0xFF);
      file.push_back(length >> 8);
      file.insert(file.end(), rows.begin(), rows.end());
    }
    put32(128, static_cast<std::uint32_t>(file.size()));
    file[136] = 0;  // one sample
    Bytes header(62, 0);
    std::memcpy(header.data(), "square", 6);
    const auto length = static_cast<std::uint32_t>(sample.size());
    for (int i = 0; i < 4; ++i) header[45 + i] = (length >> (8 * i)) & 0xFF;
    const std::uint32_t loop_end = length + 1;
    for (int i = 0; i < 4; ++i) header[53 + i] = (loop_end >> (8 * i)) & 0xFF;
    header[57] = 0x01 | 0x04;  // looped, default volume
    header[58] = 8363 & 0xFF;
    header[59] = 8363 >> 8;
    header[60] = 64;
    header[61] = 0xFF;
    file.insert(file.end(), header.begin(), header.end());
    put32(132, static_cast<std::uint32_t>(file.size()));
    file.insert(file.end(), sample.begin(), sample.end());
    return file;
  }
};

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Runs a test inside a fresh directory holding the five driver files, and leaves it after.
class KitDirectory {
 public:
  KitDirectory() {
    previous_ = std::filesystem::current_path();
    // A name of its own (mkdtemp): one left by a run that was killed never collides.
    std::string name = (std::filesystem::temp_directory_path() / "kakka_kit_XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp: cannot make " + name);
    dir_ = name;
    for (const auto& entry : std::filesystem::directory_iterator(KAKKA_DATA_DIR))
      std::filesystem::copy_file(entry.path(), dir_ / entry.path().filename());
    std::filesystem::current_path(dir_);
  }
  ~KitDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

}  // namespace kakka::testing
