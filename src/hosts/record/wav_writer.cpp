/*
 * Writes a 44-byte RIFF/WAVE header field by field, low byte first whatever the host's byte order,
 * then the samples unchanged.
 */
#include "hosts/record/wav_writer.h"

#include <array>
#include <fstream>

namespace kakka {

namespace {
void put_u16(std::ofstream& out, std::uint32_t value) {
  const std::array<char, 2> bytes{static_cast<char>(value & 0xFF),
                                  static_cast<char>((value >> 8) & 0xFF)};
  out.write(bytes.data(), bytes.size());
}
void put_u32(std::ofstream& out, std::uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out, value >> 16);
}
}  // namespace

bool write_wav_file(const std::filesystem::path& path, const CardOutput& format,
                    std::span<const std::uint8_t> pcm) {
  // What follows the RIFF size field before the samples: 4 bytes of WAVE, 24 of format chunk, 8 of
  // data header.
  constexpr std::uint32_t kHeaderAfterSize = 36;
  // Sizes are 32-bit fields; longer sound is refused before opening, so an existing file is not
  // truncated.
  if (pcm.size() > 0xFFFFFFFFu - kHeaderAfterSize) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const auto data_bytes = static_cast<std::uint32_t>(pcm.size());
  const auto block_align = static_cast<std::uint32_t>(format.bytes_per_frame());
  out.write("RIFF", 4);
  put_u32(out, kHeaderAfterSize + data_bytes);
  out.write("WAVEfmt ", 8);
  put_u32(out, 16);  // PCM format chunk
  put_u16(out, 1);   // integer PCM
  put_u16(out, format.channels);
  put_u32(out, format.rate);
  put_u32(out, format.rate * block_align);
  put_u16(out, block_align);
  put_u16(out, format.bits);
  out.write("data", 4);
  put_u32(out, data_bytes);
  out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
  // Stream errors stick, so this one check covers every write above.
  return static_cast<bool>(out.flush());
}

}  // namespace kakka
