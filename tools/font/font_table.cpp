// kakka_font_table: makes the text screen's code page 437 font, 8 x 16 pixels for each of
// the 256 codes, as a C++ table. It reads Linux console fonts (PSF 1 or 2, gzipped or not,
// with a Unicode table) and takes each code's glyph from the first font that has a glyph
// for the code's character; a code that none of them covers falls back to the few glyphs
// drawn here. The result names, for every glyph, the file it came from.
//
//   kakka_font_table OUTPUT.cpp FONT.psf.gz [MORE_FONTS.psf.gz ...]
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/cp437.h"

namespace {

constexpr int kGlyphHeight = 16;
using Glyph = std::array<std::uint8_t, kGlyphHeight>;  // one byte a row, bit 7 leftmost

struct ConsoleFont {
  std::string name;
  std::vector<Glyph> glyphs;
  std::map<char32_t, std::size_t> glyph_of;  // first glyph listed for each code point
};

std::vector<std::uint8_t> read_gzip_or_plain(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("cannot open " + path);
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 16384> chunk{};
  int got = 0;
  while ((got = gzread(file, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0)
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  const bool failed = got < 0;
  gzclose(file);
  if (failed) throw std::runtime_error("cannot read " + path);
  return bytes;
}

std::uint32_t little_endian_32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes.at(at)) |
         static_cast<std::uint32_t>(bytes.at(at + 1)) << 8 |
         static_cast<std::uint32_t>(bytes.at(at + 2)) << 16 |
         static_cast<std::uint32_t>(bytes.at(at + 3)) << 24;
}

// One UTF-8 character at `at`; moves `at` past it.
char32_t next_utf8(const std::vector<std::uint8_t>& bytes, std::size_t& at) {
  const std::uint8_t lead = bytes.at(at++);
  int extra = 0;
  char32_t value = lead;
  if (lead >= 0xF0) {
    extra = 3;
    value = lead & 0x07;
  } else if (lead >= 0xE0) {
    extra = 2;
    value = lead & 0x0F;
  } else if (lead >= 0xC0) {
    extra = 1;
    value = lead & 0x1F;
  }
  for (int i = 0; i < extra; ++i) value = (value << 6) | (bytes.at(at++) & 0x3F);
  return value;
}

void keep_first(ConsoleFont& font, char32_t code_point, std::size_t glyph) {
  font.glyph_of.emplace(code_point, glyph);
}

ConsoleFont read_console_font(const std::string& path) {
  const std::vector<std::uint8_t> bytes = read_gzip_or_plain(path);
  ConsoleFont font;
  font.name = path.substr(path.find_last_of('/') + 1);
  std::size_t glyph_count = 0;
  std::size_t table = 0;
  if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) {
    // PSF 1: mode byte (bit 0: 512 glyphs; bits 1, 2: Unicode table), bytes per glyph.
    const std::uint8_t mode = bytes[2];
    if (bytes[3] != kGlyphHeight) throw std::runtime_error(path + ": glyphs are not 8 x 16");
    if ((mode & 0x06) == 0) throw std::runtime_error(path + ": no Unicode table");
    glyph_count = (mode & 0x01) ? 512 : 256;
    for (std::size_t g = 0; g < glyph_count; ++g) {
      Glyph glyph{};
      for (int row = 0; row < kGlyphHeight; ++row) glyph[row] = bytes.at(4 + g * 16 + row);
      font.glyphs.push_back(glyph);
    }
    table = 4 + glyph_count * kGlyphHeight;
    // 16-bit little-endian entries: 0xFFFF ends a glyph's list, 0xFFFE starts its sequences.
    for (std::size_t g = 0; g < glyph_count; ++g) {
      bool in_sequences = false;
      for (;;) {
        const std::uint16_t entry = static_cast<std::uint16_t>(bytes.at(table) | bytes.at(table + 1) << 8);
        table += 2;
        if (entry == 0xFFFF) break;
        if (entry == 0xFFFE) in_sequences = true;
        else if (!in_sequences) keep_first(font, entry, g);
      }
    }
    return font;
  }
  if (bytes.size() >= 32 && little_endian_32(bytes, 0) == 0x864AB572) {
    const std::uint32_t header_size = little_endian_32(bytes, 8);
    const std::uint32_t flags = little_endian_32(bytes, 12);
    glyph_count = little_endian_32(bytes, 16);
    const std::uint32_t bytes_per_glyph = little_endian_32(bytes, 20);
    const std::uint32_t height = little_endian_32(bytes, 24);
    const std::uint32_t width = little_endian_32(bytes, 28);
    if (width != 8 || height != kGlyphHeight || bytes_per_glyph != kGlyphHeight)
      throw std::runtime_error(path + ": glyphs are not 8 x 16");
    if ((flags & 1) == 0) throw std::runtime_error(path + ": no Unicode table");
    for (std::size_t g = 0; g < glyph_count; ++g) {
      Glyph glyph{};
      for (int row = 0; row < kGlyphHeight; ++row)
        glyph[row] = bytes.at(header_size + g * kGlyphHeight + row);
      font.glyphs.push_back(glyph);
    }
    table = header_size + glyph_count * kGlyphHeight;
    // UTF-8 characters: 0xFF ends a glyph's list, 0xFE starts its sequences.
    for (std::size_t g = 0; g < glyph_count; ++g) {
      bool in_sequences = false;
      for (;;) {
        const std::uint8_t next = bytes.at(table);
        if (next == 0xFF) {
          ++table;
          break;
        }
        if (next == 0xFE) {
          ++table;
          in_sequences = true;
          continue;
        }
        const char32_t code_point = next_utf8(bytes, table);
        if (!in_sequences) keep_first(font, code_point, g);
      }
    }
    return font;
  }
  throw std::runtime_error(path + ": not a PSF console font");
}

// Glyphs for characters that the console fonts lack: the two pointers of 0x10 and 0x11,
// drawn to match the solid triangles of 0x1E and 0x1F.
std::optional<Glyph> drawn_glyph(char32_t code_point) {
  switch (code_point) {
    case U'\u25BA':  // black right-pointing pointer
      return Glyph{0x00, 0x00, 0x00, 0x40, 0x60, 0x70, 0x78, 0x7C,
                   0x7E, 0x7C, 0x78, 0x70, 0x60, 0x40, 0x00, 0x00};
    case U'\u25C4':  // black left-pointing pointer
      return Glyph{0x00, 0x00, 0x00, 0x02, 0x06, 0x0E, 0x1E, 0x3E,
                   0x7E, 0x3E, 0x1E, 0x0E, 0x06, 0x02, 0x00, 0x00};
    default:
      return std::nullopt;
  }
}

std::string hex_byte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: kakka_font_table OUTPUT.cpp FONT.psf.gz [MORE_FONTS.psf.gz ...]\n";
    return 2;
  }
  try {
    std::vector<ConsoleFont> fonts;
    for (int i = 2; i < argc; ++i) fonts.push_back(read_console_font(argv[i]));

    std::string body;
    for (unsigned code = 0; code < 256; ++code) {
      const char32_t code_point = kakka::cp437_code_point(static_cast<std::uint8_t>(code));
      Glyph glyph{};
      std::string origin = "blank";
      if (code_point != 0) {
        bool found = false;
        for (const ConsoleFont& font : fonts) {
          const auto it = font.glyph_of.find(code_point);
          if (it == font.glyph_of.end()) continue;
          glyph = font.glyphs[it->second];
          origin = font.name;
          found = true;
          break;
        }
        if (!found) {
          const std::optional<Glyph> drawn = drawn_glyph(code_point);
          if (!drawn) {
            std::cerr << "kakka_font_table: no glyph for code " << hex_byte(code) << " (U+"
                      << std::hex << static_cast<unsigned>(code_point) << ") in any font\n";
            return 1;
          }
          glyph = *drawn;
          origin = "drawn for the project";
        }
      }
      body += "    {";
      for (int row = 0; row < kGlyphHeight; ++row)
        body += hex_byte(glyph[row]) + (row + 1 < kGlyphHeight ? ", " : "");
      body += "},  // " + hex_byte(code) + ", " + origin + "\n";
    }

    std::ofstream out(argv[1], std::ios::binary);
    out << "// Made by kakka_font_table from the console fonts named beside each glyph; do not edit.\n"
           "#include \"picture/text_font.h\"\n\n"
           "namespace kakka {\n\n"
           "const std::array<TextGlyph, 256> kCp437Font8x16 = {{\n"
        << body << "}};\n\n}  // namespace kakka\n";
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[1]);
  } catch (const std::exception& error) {
    std::cerr << "kakka_font_table: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
