#include "kit/driver_file.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <utility>

namespace kakka {

namespace {

constexpr std::size_t kMaxCardName = 40;
constexpr std::size_t kMaxVoiceEntries = 32;

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A whole decimal (or, with base 16, "0x"-prefixed hexadecimal) number within [low, high].
std::optional<std::uint32_t> parse_number(std::string_view text, std::uint32_t low,
                                          std::uint32_t high, int base = 10) {
  if (base == 16) {
    if (!text.starts_with("0x")) return std::nullopt;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Two numbers separated by one space.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_pair(std::string_view text,
                                                                  std::uint32_t low_first,
                                                                  std::uint32_t high_first,
                                                                  std::uint32_t low_second,
                                                                  std::uint32_t high_second) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto first = parse_number(text.substr(0, space), low_first, high_first);
  const auto second = parse_number(text.substr(space + 1), low_second, high_second);
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

class Parser {
 public:
  // False when the line is not a valid driver line.
  bool take(std::string_view line) {
    if (line.empty() || line.front() == '#') return true;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, space);
    const std::string_view value = line.substr(space + 1);
    if (key == "voices") return take_voices(value);
    if (key == "clock") return once(seen_clock_) && take_clock(value);
    if (key == "card") return once(seen_card_) && take_card(value);
    if (key == "port") return once(seen_port_) && store(value, 0, 0xFFFF, profile_.base_port, 16);
    if (key == "irq") return once(seen_irq_) && store(value, 0, 15, profile_.irq);
    if (key == "dma") return once(seen_dma_) && store(value, 0, 7, profile_.dma);
    if (key == "bits") return once(seen_bits_) && take_bits(value);
    if (key == "channels")
      return once(seen_channels_) && store(value, 1, 2, profile_.output_channels);
    if (key == "rate") return once(seen_rate_) && take_rate(value);
    return false;
  }

  bool complete() const {
    return seen_card_ && seen_port_ && seen_irq_ && seen_dma_ && seen_bits_ && seen_channels_ &&
           seen_rate_;
  }

  const DriverProfile& profile() const { return profile_; }

 private:
  static bool once(bool& seen) { return !std::exchange(seen, true); }

  template <typename Field>
  static bool store(std::string_view value, std::uint32_t low, std::uint32_t high, Field& field,
                    int base = 10) {
    const auto number = parse_number(value, low, high, base);
    if (!number) return false;
    field = static_cast<Field>(*number);
    return true;
  }

  bool take_card(std::string_view value) {
    if (value.empty() || value.size() > kMaxCardName) return false;
    profile_.card_name = std::string(value);
    return true;
  }

  bool take_bits(std::string_view value) {
    return store(value, 8, 16, profile_.bits) && (profile_.bits == 8 || profile_.bits == 16);
  }

  bool take_rate(std::string_view value) {
    const auto rates = parse_pair(value, 1, 0xFFFF, 1, 0xFFFF);
    if (!rates || rates->first > rates->second) return false;
    profile_.min_rate = static_cast<std::uint16_t>(rates->first);
    profile_.max_rate = static_cast<std::uint16_t>(rates->second);
    return true;
  }

  bool take_clock(std::string_view value) {
    return store(value, 1, 100'000'000, profile_.rate_clock);
  }

  bool take_voices(std::string_view value) {
    const auto entry = parse_pair(value, 1, kMaxVoiceEntries, 1, 0xFFFF);
    if (!entry) return false;
    std::vector<VoiceRate>& table = profile_.voice_rates;
    if (!table.empty() && entry->first <= table.back().voices) return false;
    table.push_back(
        {static_cast<std::uint8_t>(entry->first), static_cast<std::uint16_t>(entry->second)});
    return true;
  }

  DriverProfile profile_;
  bool seen_card_ = false, seen_port_ = false, seen_irq_ = false, seen_dma_ = false;
  bool seen_bits_ = false, seen_channels_ = false, seen_rate_ = false, seen_clock_ = false;
};

}  // namespace

DriverParseResult parse_driver_file(std::span<const std::uint8_t> bytes) {
  std::string_view text = as_text(bytes);
  DriverParseResult result;

  // Reads one line, without its line end; false when the text ends without a line feed
  // (the last line may then still be whole, which the caller decides).
  auto next_line = [&text](std::string_view& line) {
    const std::size_t feed = text.find('\n');
    line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return feed != std::string_view::npos;
  };

  std::string_view line;
  const bool identification_whole = next_line(line);
  if (line != kDriverIdentification || !identification_whole) {
    // A file that stops inside the identification was cut short; anything else is foreign.
    const bool cut_short = !identification_whole && kDriverIdentification.starts_with(line);
    result.code = cut_short ? kDriverReadFailure : kDriverInvalid;
    return result;
  }

  Parser parser;
  for (;;) {
    if (text.empty()) {
      result.code = kDriverReadFailure;  // the end line never came
      return result;
    }
    const bool whole = next_line(line);
    if (line == "end") break;
    if (!whole) {
      result.code = kDriverReadFailure;  // the last line stops before its line end
      return result;
    }  // whatever follows the end line is not read
    if (!parser.take(line)) {
      result.code = kDriverInvalid;
      return result;
    }
  }
  if (!parser.complete()) {
    result.code = kDriverInvalid;
    return result;
  }
  result.profile = parser.profile();
  return result;
}

std::uint16_t output_rate(const DriverProfile& profile, std::uint16_t over_rate,
                          std::uint8_t voices) {
  std::uint32_t rate = over_rate == 0     ? profile.max_rate
                       : over_rate < 1000 ? std::uint32_t{over_rate} * 1000
                                          : std::uint32_t{over_rate};
  // Not std::clamp: a profile made by hand may have its limits the wrong way round.
  rate = std::min<std::uint32_t>(std::max<std::uint32_t>(rate, profile.min_rate), profile.max_rate);

  if (!profile.voice_rates.empty()) {
    // The first entry that covers this many voices; beyond the table the card mixes no
    // more voices than its last entry and runs at that entry's rate.
    const std::uint8_t active = std::max<std::uint8_t>(voices, 1);
    auto entry = std::find_if(profile.voice_rates.begin(), profile.voice_rates.end(),
                              [active](const VoiceRate& v) { return v.voices >= active; });
    if (entry == profile.voice_rates.end()) entry = std::prev(entry);
    rate = std::min<std::uint32_t>(rate, entry->rate);
  }

  if (profile.rate_clock != 0 && rate != 0) {
    // The clock divisor counts samples of the whole (interleaved) stream; the smallest
    // divisor whose (truncated) rate does not exceed the wish.
    const std::uint64_t stream_rate = std::uint64_t{rate} * profile.output_channels;
    const std::uint64_t divisor = profile.rate_clock / (stream_rate + 1) + 1;
    rate = static_cast<std::uint32_t>(profile.rate_clock / divisor / profile.output_channels);
    rate = std::min<std::uint32_t>(rate, 0xFFFF);
  }
  return static_cast<std::uint16_t>(rate);
}

}  // namespace kakka
