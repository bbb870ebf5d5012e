/*
 * Turns the bytes of a driver file into a DriverProfile or a refusal with code, line and reason,
 * and works out from a profile the rate a card runs at. parse_driver_file cuts the text into
 * lines, checks the identification itself and hands the lines before the end line to one Parser,
 * which fills its profile and remembers the keys it has seen. The first refusal ends the reading.
 * Missing keys can be told only after the end line, and the profile is copied out when none is
 * missing. output_rate then relies on the rising voice counts that the parser enforced.
 */
#include "kit/driver_file.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <utility>

namespace kakka {

namespace {

// Counted in bytes. The reason text in take_card spells the number out, so the two must change
// together.
constexpr std::size_t kMaxCardName = 40;
// The highest voice count a voices line may name. It also bounds the table: the counts must rise
// strictly from 1, so no more than 32 entries fit.
constexpr std::size_t kMaxVoiceEntries = 32;

// The view borrows the caller's bytes, so whatever must outlive them, such as the card name or a
// reason, is copied into a string of its own.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A whole decimal (or, with base 16, "0x"-prefixed hexadecimal) number within [low, high].
std::optional<std::uint32_t> parse_number(std::string_view text, std::uint32_t low,
                                          std::uint32_t high, int base = 10) {
  // The prefix is taken off by hand because from_chars does not accept one. "0X" with a capital X
  // is refused.
  if (base == 16) {
    if (!text.starts_with("0x")) return std::nullopt;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // A value too large for 32 bits arrives here as an error, and so does a leading space or sign.
  // Comparing the end refuses trailing characters: "7x" parses as 7 but stops one character early.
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
  // Any further space stays in the second part, where parse_number refuses it, so two spaces
  // between the numbers make the pair invalid.
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto first = parse_number(text.substr(0, space), low_first, high_first);
  const auto second = parse_number(text.substr(space + 1), low_second, high_second);
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

// The real cards' ranges (see the header).
constexpr std::uint32_t kLowestPort = 0x200;
constexpr std::uint32_t kHighestPort = 0x3FF;
constexpr std::uint32_t kLowestRate = 4000;
constexpr std::uint32_t kHighestRate = 48000;
constexpr std::uint32_t kLowestClock = 500'000;
constexpr std::uint32_t kHighestClock = 50'000'000;

// Stricter than the format's 0 to 15: take_irq parses against the wide range first, then asks
// here, so that the two failures get different codes.
bool card_irq(std::uint32_t irq) {
  constexpr std::uint32_t kUsable[] = {2, 3, 5, 7, 9, 10, 11, 12, 15};
  return std::find(std::begin(kUsable), std::end(kUsable), irq) != std::end(kUsable);
}

bool card_dma(std::uint32_t dma) {
  return dma <= 7 && dma != 2 && dma != 4;
}

// Used for both limits of the rate line and for each voices rate. Both ends are included, so 4000
// and 48000 pass.
bool card_rate(std::uint32_t rate) {
  return rate >= kLowestRate && rate <= kHighestRate;
}

// Carries no line number, because the Parser does not count lines; parse_driver_file adds it.
struct Refusal {
  DriverLoad code = DriverLoad::invalid_driver_file;
  std::string reason;
};

std::string quoted(std::string_view line) {
  // The parentheses matter: with braces this would be a list of two characters instead of one
  // quotation mark.
  std::string text(1, '"');
  text.append(line);
  text.push_back('"');
  return text;
}

// Holds the profile being filled and a flag for each key that may appear once. After a refusal the
// profile may be partly filled, so it is read only once every line was taken and missing() gave
// nothing.
class Parser {
 public:
  // Takes one line; the refusal when it is not a valid driver line.
  std::optional<Refusal> take(std::string_view line) {
    if (line.empty() || line.front() == '#') return std::nullopt;
    // Only the first space separates, so a value may hold spaces itself: "card SB Pro" gives the
    // key "card" and the value "SB Pro". A bare "card" is malformed, while "card " goes on to
    // take_card with an empty value.
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return malformed(line);
    const std::string_view key = line.substr(0, space);
    const std::string_view value = line.substr(space + 1);
    // Handled before the flags, since this key may be repeated.
    if (key == "voices") return take_voices(line, value);
    bool* seen = seen_flag(key);
    if (seen == nullptr)
      return Refusal{DriverLoad::invalid_driver_file, "unknown key " + quoted(key)};
    // Tests and sets the flag in one step. It is set before the value is checked, which does no
    // harm because a bad value ends the parse anyway.
    if (std::exchange(*seen, true))
      return Refusal{DriverLoad::invalid_driver_file, quoted(key) + " appears twice"};
    if (key == "clock") return take_clock(line, value);
    if (key == "card") return take_card(value);
    if (key == "port") return take_port(line, value);
    if (key == "irq") return take_irq(line, value);
    if (key == "dma") return take_dma(line, value);
    if (key == "bits") return take_bits(line, value);
    if (key == "channels") return take_channels(line, value);
    // Only "rate" is left here, as unknown keys were refused above. A key added to seen_flag
    // without its own branch would be read as a rate.
    return take_rate(line, value);
  }

  // The first key that is missing, if any.
  std::optional<std::string_view> missing() const {
    // Built anew on each call because it copies the current flags. The optional clock is left out,
    // and the names are literals, so the returned view stays valid after the parser is gone.
    const std::pair<bool, std::string_view> kRequired[] = {
        {seen_card_, "card"}, {seen_port_, "port"},         {seen_irq_, "irq"},
        {seen_dma_, "dma"},   {seen_bits_, "bits"},         {seen_channels_, "channels"},
        {seen_rate_, "rate"},
    };
    for (const auto& [seen, key] : kRequired)
      if (!seen) return key;
    return std::nullopt;
  }

  const DriverProfile& profile() const { return profile_; }

 private:
  // Hands out the address of the member so that take can change it; null means the key is unknown.
  bool* seen_flag(std::string_view key) {
    if (key == "card") return &seen_card_;
    if (key == "port") return &seen_port_;
    if (key == "irq") return &seen_irq_;
    if (key == "dma") return &seen_dma_;
    if (key == "bits") return &seen_bits_;
    if (key == "channels") return &seen_channels_;
    if (key == "rate") return &seen_rate_;
    if (key == "clock") return &seen_clock_;
    return nullptr;
  }

  static Refusal malformed(std::string_view line) {
    return Refusal{DriverLoad::invalid_driver_file, quoted(line) + " is not a line of the format"};
  }

  std::optional<Refusal> take_card(std::string_view value) {
    if (value.empty() || value.size() > kMaxCardName)
      return Refusal{DriverLoad::invalid_driver_file, "the card name must have 1 to 40 characters"};
    profile_.card_name = std::string(value);
    return std::nullopt;
  }

  std::optional<Refusal> take_port(std::string_view line, std::string_view value) {
    // Parsed against all 16-bit values first, so that 0x1FF gets the port detection code below,
    // while 0x10000 or a missing prefix is a malformed line.
    const auto port = parse_number(value, 0, 0xFFFF, 16);
    if (!port) return malformed(line);
    if (*port < kLowestPort || *port > kHighestPort)
      return Refusal{DriverLoad::port_detection_failed,
                     "port " + std::string(value) + " is outside 0x200 to 0x3FF, where cards sit"};
    profile_.base_port = static_cast<std::uint16_t>(*port);
    return std::nullopt;
  }

  std::optional<Refusal> take_irq(std::string_view line, std::string_view value) {
    const auto irq = parse_number(value, 0, 15);
    if (!irq) return malformed(line);
    // IRQ 4 fits the format but ends here with the detection code; IRQ 16 was already refused as
    // malformed.
    if (!card_irq(*irq))
      return Refusal{DriverLoad::irq_detection_failed,
                     "IRQ " + std::string(value) +
                         " is not one a card can use (2, 3, 5, 7, 9, 10, 11, "
                         "12 or 15)"};
    profile_.irq = static_cast<std::uint8_t>(*irq);
    return std::nullopt;
  }

  std::optional<Refusal> take_dma(std::string_view line, std::string_view value) {
    const auto dma = parse_number(value, 0, 7);
    if (!dma) return malformed(line);
    // Channels 2 and 4 are the two that fit the format and still fail here.
    if (!card_dma(*dma))
      return Refusal{
          DriverLoad::dma_not_supported,
          "DMA channel " + std::string(value) + " is not one a card can use (0, 1, 3, 5, 6 or 7)"};
    profile_.dma = static_cast<std::uint8_t>(*dma);
    return std::nullopt;
  }

  std::optional<Refusal> take_bits(std::string_view line, std::string_view value) {
    // The wide range lets a number such as 12 reach the more telling reason below. Once it is
    // known to be 8 or 16, the cast to 8 bits loses nothing.
    const auto bits = parse_number(value, 0, 0xFFFF);
    if (!bits) return malformed(line);
    if (*bits != 8 && *bits != 16)
      return Refusal{DriverLoad::invalid_driver_file,
                     "bits " + std::string(value) + ": a card gives 8 or 16 bits a sample"};
    profile_.bits = static_cast<std::uint8_t>(*bits);
    return std::nullopt;
  }

  std::optional<Refusal> take_channels(std::string_view line, std::string_view value) {
    const auto channels = parse_number(value, 0, 0xFFFF);
    if (!channels) return malformed(line);
    if (*channels != 1 && *channels != 2)
      return Refusal{
          DriverLoad::invalid_driver_file,
          "channels " + std::string(value) + ": a card gives 1 (mono) or 2 (stereo) channels"};
    profile_.output_channels = static_cast<std::uint8_t>(*channels);
    return std::nullopt;
  }

  std::optional<Refusal> take_rate(std::string_view line, std::string_view value) {
    const auto rates = parse_pair(value, 1, 0xFFFF, 1, 0xFFFF);
    if (!rates) return malformed(line);
    // Equal limits pass and describe a card with a single rate.
    if (rates->first > rates->second)
      return Refusal{
          DriverLoad::invalid_driver_file,
          "rate " + std::string(value) + ": the lowest rate comes first, then the highest"};
    if (!card_rate(rates->first) || !card_rate(rates->second))
      return Refusal{DriverLoad::invalid_driver_file,
                     "rate " + std::string(value) + " Hz is outside 4000 to 48000 Hz"};
    // Both casts are lossless, since 48000 fits in 16 bits.
    profile_.min_rate = static_cast<std::uint16_t>(rates->first);
    profile_.max_rate = static_cast<std::uint16_t>(rates->second);
    return std::nullopt;
  }

  std::optional<Refusal> take_clock(std::string_view line, std::string_view value) {
    // The parse range is wider than the card's, so 60000000 is told it is out of range instead of
    // being called malformed. An accepted clock is never 0, the value that stands for no clock in
    // the profile.
    const auto clock = parse_number(value, 1, 100'000'000);
    if (!clock) return malformed(line);
    if (*clock < kLowestClock || *clock > kHighestClock)
      return Refusal{DriverLoad::invalid_driver_file,
                     "clock " + std::string(value) + " Hz is outside 500000 to 50000000 Hz"};
    profile_.rate_clock = *clock;
    return std::nullopt;
  }

  std::optional<Refusal> take_voices(std::string_view line, std::string_view value) {
    const auto entry = parse_pair(value, 1, kMaxVoiceEntries, 1, 0xFFFF);
    if (!entry) return malformed(line);
    std::vector<VoiceRate>& table = profile_.voice_rates;
    // A repeated count is refused too. output_rate takes the first entry that covers the voices
    // and treats the last as the largest, which holds only for a strictly rising table.
    if (!table.empty() && entry->first <= table.back().voices)
      return Refusal{DriverLoad::invalid_driver_file,
                     "voices lines must come with rising voice counts"};
    if (!card_rate(entry->second))
      return Refusal{
          DriverLoad::invalid_driver_file,
          "voices rate " + std::to_string(entry->second) + " Hz is outside 4000 to 48000 Hz"};
    table.push_back(
        {static_cast<std::uint8_t>(entry->first), static_cast<std::uint16_t>(entry->second)});
    return std::nullopt;
  }

  DriverProfile profile_;
  bool seen_card_ = false, seen_port_ = false, seen_irq_ = false, seen_dma_ = false;
  bool seen_bits_ = false, seen_channels_ = false, seen_rate_ = false, seen_clock_ = false;
};

}  // namespace

// Each failure leaves through refuse with the profile still at its defaults, because
// result.profile is assigned only at the very end.
DriverParseResult parse_driver_file(std::span<const std::uint8_t> bytes) {
  std::string_view text = as_text(bytes);
  DriverParseResult result;
  auto refuse = [&result](DriverLoad code, std::size_t line, std::string reason) {
    result.code = code;
    result.line = line;
    result.reason = std::move(reason);
    return result;
  };

  // Reads one line, without its line end; false when the text ends without a line feed
  // (the last line may then still be whole, which the caller decides).
  auto next_line = [&text](std::string_view& line) {
    const std::size_t feed = text.find('\n');
    // Without a line feed the position is npos, and substr then takes all the remaining text.
    line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    // Done after the cut, so lines ending in a carriage return and line feed compare equal to
    // plain ones.
    if (line.ends_with('\r')) line.remove_suffix(1);
    return feed != std::string_view::npos;
  };

  std::string_view line;
  const bool identification_whole = next_line(line);
  if (line != kDriverIdentification || !identification_whole) {
    // A file that stops inside the identification was cut short; anything else is foreign.
    const bool cut_short = !identification_whole && kDriverIdentification.starts_with(line);
    // An empty file counts as cut short, since every text starts with the empty one. A lone
    // "KAKKA" does too, but "KAKKA" with a line feed is a foreign file.
    if (cut_short)
      return refuse(DriverLoad::driver_file_read_failure, 1, "the file ends in its first line");
    return refuse(DriverLoad::invalid_driver_file, 1, "the first line is not \"KAKKA-MSE 1\"");
  }

  Parser parser;
  std::size_t number = 1;
  for (;;) {
    // Reached when the last line was whole but was not the end line; the refusal then names that
    // last line.
    if (text.empty())
      return refuse(DriverLoad::driver_file_read_failure, number,
                    "the file ends before its \"end\" line");
    const bool whole = next_line(line);
    ++number;
    // Tested before the check for a whole line, so an end line needs no line feed of its own.
    if (line == "end") break;
    if (!whole) {
      // The last line stops before its line end.
      return refuse(DriverLoad::driver_file_read_failure, number,
                    "the file ends before its \"end\" line");
    }  // whatever follows the end line is not read
    // Runs only for whole lines, so a line broken off in the middle is reported as a short file
    // and not as a bad value.
    if (std::optional<Refusal> refusal = parser.take(line))
      return refuse(refusal->code, number, std::move(refusal->reason));
  }
  // The number is now that of the end line, where the lack of a key became certain.
  if (const auto key = parser.missing())
    return refuse(DriverLoad::invalid_driver_file, number,
                  "the key \"" + std::string(*key) + "\" is missing");
  result.profile = parser.profile();
  return result;
}

std::uint16_t output_rate(const DriverProfile& profile, std::uint16_t over_rate,
                          std::uint8_t voices) {
  // A wish of 45 becomes 45000 and 22050 stays as it is. The 32-bit type is needed because 999
  // becomes 999000 before the limits bring it down.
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
    // Stepping back is valid because the table is known not to be empty.
    if (entry == profile.voice_rates.end()) entry = std::prev(entry);
    rate = std::min<std::uint32_t>(rate, entry->rate);
  }

  if (profile.rate_clock != 0 && rate != 0) {
    // The clock divisor counts samples of the whole (interleaved) stream; the smallest
    // divisor whose (truncated) rate does not exceed the wish.
    const std::uint64_t stream_rate = std::uint64_t{rate} * profile.output_channels;
    // Adding 1 to the stream rate and to the quotient gives the smallest divisor that keeps the
    // truncated rate within the wish. With a clock of 1000000, stereo and 22050 Hz, the stream
    // rate is 44100, 1000000 / 44101 is 22, the divisor is 23, and 1000000 / 23 / 2 gives 21739
    // Hz.
    const std::uint64_t divisor = profile.rate_clock / (stream_rate + 1) + 1;
    rate = static_cast<std::uint32_t>(profile.rate_clock / divisor / profile.output_channels);
    rate = std::min<std::uint32_t>(rate, 0xFFFF);
  }
  return static_cast<std::uint16_t>(rate);
}

}  // namespace kakka
