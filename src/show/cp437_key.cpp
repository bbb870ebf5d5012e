/*
 * Typed text is taken apart here: first_utf8_character decodes the character at the front of UTF-8
 * text, and cp437_key maps a code point to its one-byte console code or to none.
 */
#include "show/cp437_key.h"

namespace kakka {

std::optional<std::uint8_t> cp437_key(char32_t code_point) {
  if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
  switch (code_point) {
    case U'ä': return 0x84;
    case U'ö': return 0x94;
    case U'Ä': return 0x8E;
    default: return std::nullopt;
  }
}

std::optional<Utf8Character> first_utf8_character(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return Utf8Character{lead, 1};
  // Leads of two to four bytes; 0xC0, 0xC1 and past 0xF4 start no character.
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || text.size() < length) return std::nullopt;
  // The mask keeps the lead's payload bits. For ä, bytes C3 A4: C3 & 1F gives 3, then 3 << 6 | 24
  // gives E4.
  char32_t code_point = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  return Utf8Character{code_point, length};
}

}  // namespace kakka
