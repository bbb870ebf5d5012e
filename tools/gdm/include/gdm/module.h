// The in-memory description of a GDM module as the writer accepts it. It holds
// only what both readers of the format play the same way; the writer checks
// every field and refuses the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kakka::gdm {

inline constexpr int kMaxChannels = 32;
inline constexpr int kRowsPerPattern = 64;
inline constexpr int kMaxOrders = 256;
// Pattern numbers 0xFE and 0xFF in the order list mean "skip" and "end" to one
// reader and nothing to the other, so only patterns 0..253 can be ordered.
inline constexpr int kMaxPatterns = 254;
inline constexpr int kMaxSamples = 255;
inline constexpr int kMaxVolume = 64;
inline constexpr int kSurroundPan = 16;
inline constexpr int kMaxOctave = 7;
inline constexpr std::size_t kMaxTextBytes = 32;
inline constexpr std::size_t kMaxFileNameBytes = 12;
// 8-bit samples only; 16 MiB is far beyond what a module of this kind needs.
inline constexpr std::size_t kMaxSampleBytes = std::size_t{1} << 24;
inline constexpr int kDefaultC4Rate = 8363;

// A note: octave 0..7 and semitone 0 (C) .. 11 (B). Octave 4, C plays the
// sample at its C-4 rate.
struct Pitch {
  int octave = 4;
  int semitone = 0;
};

// The effects the writer can encode so that both readers agree. Parameters, and
// the values each accepts:
enum class Command {
  kPortaUp,               // 1..0xDF
  kPortaDown,             // 1..0xDF
  kTonePorta,             // any (0 = keep the last speed)
  kVibrato,               // any, x = speed, y = depth
  kTonePortaVolumeSlide,  // exactly one nibble set: x0 up, 0y down
  kVibratoVolumeSlide,    // exactly one nibble set: x0 up, 0y down
  kTremolo,               // any
  kSampleOffset,          // any, in units of 256 bytes
  kVolumeSlide,           // exactly one nibble set, 1..14: x0 up, 0y down
  kPositionJump,          // an existing order
  kPatternBreak,          // 0..9, the row the next pattern starts at
  kFinePortaUp,           // 1..15
  kFinePortaDown,         // 1..15
  kExtraFinePortaUp,      // 1..15
  kExtraFinePortaDown,    // 1..15
  kFineVolumeUp,          // 1..14
  kFineVolumeDown,        // 1..14
  kNoteCut,               // 1..15, the tick at which the note stops
  kNoteDelay,             // 1..15, the tick at which the note starts
  kSetSpeed,              // 1..31 ticks per row
  kArpeggio,              // 1..0xFF, x and y semitones above the note
  kRetrigger,             // x = volume change 0..15, y = interval 1..15
  kGlobalVolume,          // 0..64
  kFineVibrato,           // any
  kSetPan,                // 0..15
  kSurround,              // parameter ignored
  kSetTempo,              // 32..255 BPM
};

struct Effect {
  Command command;
  int parameter = 0;
};

// One channel of one row. A cell with an instrument but no pitch is legal and
// plays no note.
struct Cell {
  std::optional<Pitch> pitch;
  int instrument = 0;            // 1-based sample number, 0 = keep the current one
  std::optional<Effect> effect;  // at most one effect per cell
  std::optional<int> volume;     // set volume 0..64, kept beside the effect
};

struct Event {
  int row = 0;
  int channel = 0;
  Cell cell;
};

// A pattern always lasts 64 rows in the file; a shorter one gets a pattern
// break on its last row, added by the writer.
struct Pattern {
  int rows = kRowsPerPattern;
  std::vector<Event> events;
};

// 8-bit unsigned PCM (0x80 is silence). A loop always runs to the end of the
// sample, since that is the only loop end both readers place alike.
struct Sample {
  std::string name;
  std::string file_name;
  std::vector<std::uint8_t> data;
  std::optional<std::size_t> loop_start;
  int c4_rate = kDefaultC4Rate;
  int volume = kMaxVolume;
};

struct Module {
  std::string title;
  std::string musician;
  std::vector<int> channel_pans;  // one per channel: 0 = left .. 15 = right, 16 = surround
  int master_volume = kMaxVolume;
  int speed = 6;
  int tempo = 125;
  std::vector<int> orders;
  std::vector<Pattern> patterns;
  std::vector<Sample> samples;
};

}  // namespace kakka::gdm
