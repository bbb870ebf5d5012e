// Code page 437, the character set of the PC text screen, and its way to UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kakka {

// The character that the text screen shows for a byte, as a Unicode code point:
// the glyphs of 0x01..0x1F and 0x7F included (0x00 shows as blank, U+0000).
char32_t cp437_code_point(std::uint8_t byte);

// Code page 437 text as UTF-8. Line feed, carriage return, tab, backspace and bell act
// as controls, as they do when DOS writes text; 0x00 becomes a space, every other byte
// its glyph.
std::string cp437_to_utf8(std::string_view cp437_text);

// One code point as UTF-8 (code points up to U+FFFF, which is all this code page needs).
std::string utf8_of(char32_t code_point);

}  // namespace kakka
