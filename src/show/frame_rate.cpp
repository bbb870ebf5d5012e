#include "show/frame_rate.h"

#include <cstdlib>

namespace kakka {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// [+-]? (digits (. digits)? | . digits)
bool is_decimal(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::size_t whole_from = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  const bool whole = at > whole_from;
  if (at == text.size()) return whole;
  if (text[at] != '.') return false;
  const std::size_t fraction_from = ++at;
  while (at < text.size() && is_digit(text[at])) ++at;
  return at == text.size() && at > fraction_from;
}

std::string whole_number_text(double value) {
  return std::to_string(static_cast<long long>(value));
}

}  // namespace

FrameRateReading read_frame_rate(std::string_view text) {
  if (!is_decimal(text)) return {FrameRateVerdict::not_a_number, kDefaultFramesPerSecond};
  // Only digits, a sign and a point are left, which strtod reads alike in every locale
  // that the program runs in (it sets none).
  const std::string digits(text);
  const double value = std::strtod(digits.c_str(), nullptr);
  if (value != 0.0 && (value < kLeastPacedFramesPerSecond || value > kMostFramesPerSecond))
    return {FrameRateVerdict::out_of_range, kDefaultFramesPerSecond};
  // -0 is 0.
  return {FrameRateVerdict::rate, value == 0.0 ? 0.0 : value};
}

std::string frame_rate_rule() {
  return "0 (unpaced) or a number from " + whole_number_text(kLeastPacedFramesPerSecond) + " to " +
         whole_number_text(kMostFramesPerSecond);
}

}  // namespace kakka
