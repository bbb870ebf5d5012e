// Code page 437 to Unicode: the table and the conversion of the program's texts.
#include "machine/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace kakka {
namespace {

// Samples the table at its ends and at bytes whose glyph is easy to get wrong, then checks the
// plain ASCII run separately by identity.
TEST(Cp437, TheTableHoldsTheScreenGlyphs) {
  const std::pair<std::uint8_t, char32_t> kGlyphs[] = {
      {0x00, 0x0000}, {0x01, 0x263A}, {0x0A, 0x25D9}, {0x1F, 0x25BC}, {0x20, 0x0020},
      {0x41, 0x0041}, {0x7E, 0x007E}, {0x7F, 0x2302}, {0x80, 0x00C7}, {0x84, 0x00E4},
      {0x8E, 0x00C4}, {0x94, 0x00F6}, {0x99, 0x00D6}, {0x9E, 0x20A7}, {0x9F, 0x0192},
      {0xA9, 0x2310}, {0xB0, 0x2591}, {0xB3, 0x2502}, {0xC5, 0x253C}, {0xCD, 0x2550},
      {0xDB, 0x2588}, {0xDF, 0x2580}, {0xE1, 0x00DF}, {0xE6, 0x00B5}, {0xEE, 0x03B5},
      {0xF9, 0x2219}, {0xFA, 0x00B7}, {0xFC, 0x207F}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const auto& [byte, code_point] : kGlyphs)
    EXPECT_EQ(cp437_code_point(byte), code_point) << int{byte};
  // Stops short of 0x7F, because the table gives that byte U+2302 and not its ASCII value.
  for (int byte = 0x20; byte < 0x7F; ++byte)
    EXPECT_EQ(cp437_code_point(static_cast<std::uint8_t>(byte)), static_cast<char32_t>(byte));
}

TEST(Cp437, EveryByteHasItsOwnGlyph) {
  std::set<char32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t code_point = cp437_code_point(static_cast<std::uint8_t>(byte));
    // insert() reports false for a code point already in the set, so a glyph shared by two bytes
    // fails at the second one.
    EXPECT_TRUE(seen.insert(code_point).second) << byte;
  }
  EXPECT_EQ(seen.count(U'\u20AC'), 0u);  // the euro sign came later
}

TEST(Cp437, TextBecomesUtf8WithTheConsoleControlsKept) {
  // Byte 0 comes out as a space here, though the table maps it to U+0000. That text needs its
  // explicit length of 3, or the string would end after "x".
  const std::pair<std::string, std::string> kTexts[] = {
      {" Valitse \x84\x84nik\x94rtti:", " Valitse \xC3\xA4\xC3\xA4nik\xC3\xB6rtti:"},
      {"Ohhoh. T\x8Ess\x84", "Ohhoh. T\xC3\x84ss\xC3\xA4"},
      {"\xB0\xC9\xCD\xBB", "\xE2\x96\x91\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
      {"\xFF\x9F\x01", "\xC2\xA0\xC6\x92\xE2\x98\xBA"},
      {"a\nb\r\t\b\a", "a\nb\r\t\b\a"},
      {std::string("x\0y", 3), "x y"},
      {"", ""},
  };
  for (const auto& [cp437, utf8] : kTexts) EXPECT_EQ(cp437_to_utf8(cp437), utf8) << cp437;
}

TEST(Cp437, Utf8EncodingHasTheRightLengthAtEachBoundary) {
  // Pairs straddle each change of length: 0x7F is the last one-byte code, 0x7FF the last of two
  // bytes, and 0x800 the first of three.
  const std::pair<char32_t, std::string> kCases[] = {
      {0x7F, "\x7F"},          {0x80, "\xC2\x80"},       {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
  };
  for (const auto& [code_point, utf8] : kCases) EXPECT_EQ(utf8_of(code_point), utf8);
}

}  // namespace
}  // namespace kakka
