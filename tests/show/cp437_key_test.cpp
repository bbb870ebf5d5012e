// Keys from any host as the console reads them: their code page 437 codes.
#include "show/cp437_key.h"

#include <gtest/gtest.h>

namespace kakka {
namespace {

TEST(ConsoleKey, AsciiAsItIsAndTheFinnishLettersAsCodePage437HasThem) {
  struct Case {
    char32_t code_point;
    std::optional<std::uint8_t> code;
  };
  const Case cases[] = {
      {U'1', 0x31},   {U'5', 0x35},   {U'a', 0x61},   {U'~', 0x7E},  {U'\r', 0x0D},
      {U'\x1B', 0x1B}, {U'\0', 0x00}, {0x7F, 0x7F},
      {U'ä', 0x84},   {U'ö', 0x94},   {U'Ä', 0x8E},
      // beyond ASCII, nothing else: not the Latin-1 byte, not another glyph of the code page
      {U'å', std::nullopt}, {U'ü', std::nullopt}, {U'€', std::nullopt}, {0x80, std::nullopt},
      {0xE4 + 0x100, std::nullopt}, {U'😀', std::nullopt}, {0x40000000, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cp437_key(c.code_point), c.code) << "U+" << std::hex << static_cast<int>(c.code_point);
}

}  // namespace
}  // namespace kakka

namespace kakka {
namespace {

TEST(Utf8Character, TheFirstCharacterAndItsLengthOrNoneWhenBrokenOrCut) {
  struct Case {
    std::string_view text;
    std::optional<char32_t> code_point;
    std::size_t length;
  };
  const Case cases[] = {
      {"5", U'5', 1},           {"\xC3\xA4x", U'ä', 2},        {"\xE2\x82\xAC", U'€', 3},
      {"\xF0\x9F\x98\x80", U'😀', 4},
      {"", std::nullopt, 0},     {"\xC3", std::nullopt, 0},     // cut short
      {"\xE2\x82", std::nullopt, 0}, {"\xC3x", std::nullopt, 0},  // broken
      {"\x80", std::nullopt, 0},  {"\xC0\x80", std::nullopt, 0}, {"\xF5\x80\x80\x80", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const std::optional<Utf8Character> got = first_utf8_character(c.text);
    ASSERT_EQ(got.has_value(), c.code_point.has_value()) << testing::PrintToString(c.text);
    if (!got) continue;
    EXPECT_EQ(got->code_point, *c.code_point);
    EXPECT_EQ(got->length, c.length);
  }
}

}  // namespace
}  // namespace kakka
