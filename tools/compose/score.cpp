/*
 * Turns short text notations into a grid of cells and cuts that grid into patterns. Melody and
 * drum strings are read token by token or character by character, and each hit or note is merged
 * into its cell through `at`. Rows are counted across the whole score, so a line may run over a
 * pattern boundary; only `patterns` splits them up at the end. Malformed note names and missing
 * lengths throw `std::invalid_argument`.
 */
#include "score.h"

#include <cctype>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace kakka::compose {
namespace {

int semitone_of(char letter) {
  switch (letter) {
    case 'C':
      return 0;
    case 'D':
      return 2;
    case 'E':
      return 4;
    case 'F':
      return 5;
    case 'G':
      return 7;
    case 'A':
      return 9;
    case 'B':
      return 11;
  }
  throw std::invalid_argument(std::string("not a note letter: ") + letter);
}

}  // namespace

gdm::Pitch pitch(const std::string& name) {
  if (name.size() < 2) throw std::invalid_argument("not a note: " + name);
  int semitone = semitone_of(name[0]);
  std::size_t at = 1;
  if (name[at] == '#') {
    ++semitone;
    ++at;
  }
  // After the optional sharp exactly one digit must remain, so octaves run from 0 to 9.
  if (at + 1 != name.size() || !std::isdigit(static_cast<unsigned char>(name[at]))) {
    throw std::invalid_argument("not a note: " + name);
  }
  // Going through `transpose` carries a sharp over the octave: B#4 is 4 * 12 + 12 = 60, which
  // becomes C5.
  return transpose(gdm::Pitch{name[at] - '0', 0}, semitone);
}

gdm::Pitch transpose(gdm::Pitch p, int semitones) {
  // The total must not be negative, since C++ division rounds toward zero and the remainder would
  // then be negative too.
  const int n = p.octave * 12 + p.semitone + semitones;
  return gdm::Pitch{n / 12, n % 12};
}

std::string shift_in_c_major(const std::string& line, int steps) {
  static const char kLetters[] = "CDEFGAB";
  std::istringstream in(line);
  std::string token;
  std::string out;
  while (in >> token) {
    const auto colon = token.find(':');
    // Lets rests, holds and bar lines through unchanged.
    if (colon != std::string::npos && colon >= 2 &&
        std::isalpha(static_cast<unsigned char>(token[0])) && token[0] != 'r') {
      const std::string name = token.substr(0, colon);
      const int degree = static_cast<int>(std::string(kLetters).find(name[0]));
      const int octave = name.back() - '0';
      // Counts in scale steps, seven to the octave. Two steps down from F#4 is 4 * 7 + 3 - 2 = 29,
      // which gives D4; the sharp is dropped because only the first and last characters are read.
      const int shifted = octave * 7 + degree + steps;
      std::string moved(1, kLetters[shifted % 7]);
      moved += std::to_string(shifted / 7);
      moved.append(token, colon, std::string::npos);
      token = std::move(moved);
    }
    if (!out.empty()) out += ' ';
    out += token;
  }
  return out;
}

Chord chord(const std::string& name) {
  Chord c;
  c.root = semitone_of(name.at(0));
  std::size_t at = 1;
  if (at < name.size() && name[at] == '#') {
    ++c.root;
    ++at;
  }
  c.minor = at < name.size() && name[at] == 'm';
  return c;
}

Score::Score(int patterns, int rows_per_pattern)
    : rows_per_pattern_(rows_per_pattern),
      cells_(static_cast<std::size_t>(patterns * rows_per_pattern),
             std::vector<std::optional<gdm::Cell>>(gdm::kMaxChannels)) {}

// Creates an empty cell on first access, so even a mere look makes `patterns` emit an event there.
// A row or channel outside the grid throws `std::out_of_range`.
gdm::Cell& Score::at(int row, int channel) {
  auto& slot = cells_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(channel));
  if (!slot) slot = gdm::Cell{};
  return *slot;
}

void Score::note(int row, int channel, gdm::Pitch p, int instrument, std::optional<int> volume) {
  gdm::Cell& cell = at(row, channel);
  cell.pitch = p;
  cell.instrument = instrument;
  // Without a volume, one set earlier stays, as does an effect.
  if (volume) cell.volume = volume;
}

void Score::effect(int row, int channel, gdm::Effect effect) {
  at(row, channel).effect = effect;
}

void Score::volume(int row, int channel, int volume) {
  at(row, channel).volume = volume;
}

int Score::line(int row, int channel, const std::string& text, int instrument, int volume,
                int transpose_by, bool vibrato) {
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    if (token == "|") continue;
    const auto colon = token.find(':');
    if (colon == std::string::npos) throw std::invalid_argument("no length: " + token);
    const std::string name = token.substr(0, colon);
    const int length = std::stoi(token.substr(colon + 1));
    if (name == "r") {
      // Silence is a volume of 0 on the rest's first row; the following rows stay untouched.
      this->volume(row, channel, 0);
    } else if (name == "-") {
      // held on from the previous note
    } else {
      note(row, channel, transpose(pitch(name), transpose_by), instrument, volume);
      if (vibrato && length >= 6) {
        // A note of 6 rows from row 0 gets the effect on rows 3, 4 and 5.
        for (int r = row + 3; r < row + length; ++r) {
          effect(r, channel, gdm::Effect{gdm::Command::kVibrato, 0x42});
        }
      }
    }
    // Rests and holds take up their rows as well.
    row += length;
  }
  return row;
}

void Score::drums(int row, int channel, const std::string& pattern, int instrument, int loud,
                  int soft) {
  for (const char c : pattern) {
    if (c == ' ' || c == '|') continue;  // layout only
    if (c != '.') note(row, channel, gdm::Pitch{4, 0}, instrument, c == 'o' ? soft : loud);
    // A '.' also moves on: "o..x" from row 8 plays softly on row 8 and loudly on row 11.
    ++row;
  }
}

std::vector<gdm::Pattern> Score::patterns() const {
  std::vector<gdm::Pattern> out(cells_.size() / static_cast<std::size_t>(rows_per_pattern_));
  for (std::size_t r = 0; r < cells_.size(); ++r) {
    // With 64 rows per pattern, row 70 lands in pattern 1 as row 6.
    gdm::Pattern& p = out[r / static_cast<std::size_t>(rows_per_pattern_)];
    // Set even if the row has no events, so empty patterns keep their length.
    p.rows = rows_per_pattern_;
    for (std::size_t c = 0; c < cells_[r].size(); ++c) {
      if (!cells_[r][c]) continue;
      p.events.push_back(
          gdm::Event{static_cast<int>(r % static_cast<std::size_t>(rows_per_pattern_)),
                     static_cast<int>(c), *cells_[r][c]});
    }
  }
  return out;
}

}  // namespace kakka::compose
