// Writing music into patterns: note names, melody lines, drum strings and a
// grid of rows that spans several patterns.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gdm/module.h"

namespace kakka::compose {

// "C4", "F#3", "A#5": a note name, an optional sharp and the octave.
gdm::Pitch pitch(const std::string& name);

// The pitch `semitones` above (or below) another.
gdm::Pitch transpose(gdm::Pitch p, int semitones);

// A melody line moved by whole scale steps within C major (a third below is
// -2). Sharps fall away: the carol's only one, F#, is the third of a D chord,
// and a third below it lies that chord's root.
std::string shift_in_c_major(const std::string& line, int steps);

// A chord name: root note and quality, e.g. "C", "Am", "F#m".
struct Chord {
  int root = 0;  // semitone of C
  bool minor = false;
};
Chord chord(const std::string& name);

// Rows of music across consecutive patterns; row r lies in pattern r / 64 (or
// r / rows_per_pattern). Writing a cell that is already there merges into it.
class Score {
 public:
  Score(int patterns, int rows_per_pattern = gdm::kRowsPerPattern);

  int rows() const { return static_cast<int>(cells_.size()); }

  gdm::Cell& at(int row, int channel);
  void note(int row, int channel, gdm::Pitch p, int instrument, std::optional<int> volume = {});
  void effect(int row, int channel, gdm::Effect effect);
  void volume(int row, int channel, int volume);

  // A melody "G4:6 F4:2 E4:4 r:4 |": note:rows, r = rest (silence), bars
  // ignored. Notes of six rows or more get a gentle vibrato after their start.
  // Returns the row after the line.
  int line(int row, int channel, const std::string& text, int instrument, int volume,
           int transpose_by = 0, bool vibrato = true);

  // A drum string, one character per row from `row`: '.' nothing, 'o' plays
  // the instrument at `soft`, any other character at `loud`; spaces and '|'
  // are layout only.
  void drums(int row, int channel, const std::string& pattern, int instrument, int loud, int soft);

  std::vector<gdm::Pattern> patterns() const;

 private:
  int rows_per_pattern_;
  std::vector<std::vector<std::optional<gdm::Cell>>> cells_;
};

}  // namespace kakka::compose
