// "Deck the Halls", the traditional Welsh carol, arranged for eight channels:
// an original intro, a drum break, the carol three times (bright in C, hushed
// in A minor, full in D) and a slowing close.
#include "song.h"

#include <array>
#include <string>
#include <vector>

#include "instruments.h"
#include "score.h"

namespace kakka::compose {
namespace {

using gdm::Command;
using gdm::Effect;

constexpr int kBar = 16;  // rows: four beats of four rows
constexpr int kHalf = 8;

// The carol in C, one line of four bars per pattern.
const std::array<std::string, 4> kCarol = {
    "G4:6 F4:2 E4:4 D4:4 | C4:4 D4:4 E4:4 C4:4 | D4:2 E4:2 F4:2 D4:2 E4:6 D4:2 | C4:4 B3:4 C4:8",
    "G4:6 F4:2 E4:4 D4:4 | C4:4 D4:4 E4:4 C4:4 | D4:2 E4:2 F4:2 D4:2 E4:6 D4:2 | C4:4 B3:4 C4:8",
    "D4:6 E4:2 F4:4 D4:4 | E4:6 F4:2 G4:4 D4:4 | E4:2 F#4:2 G4:4 A4:2 B4:2 C5:4 | B4:4 A4:4 G4:8",
    "G4:6 F4:2 E4:4 D4:4 | C4:4 D4:4 E4:4 C4:4 | A4:2 A4:2 A4:2 A4:2 G4:6 F4:2 | E4:4 D4:4 C4:8",
};
// One chord per half bar.
const std::array<std::array<const char*, 8>, 4> kCarolChords = {{
    {"C", "C", "F", "C", "G", "C", "G", "C"},
    {"C", "C", "F", "C", "G", "C", "G", "C"},
    {"Dm", "Dm", "C", "G", "D", "Em", "D", "G"},
    {"C", "C", "F", "C", "F", "C", "G", "C"},
}};

// The same carol moved a third down into A minor, with a raised leading note
// at the first cadence.
const std::array<std::string, 4> kCarolMinor = {
    "E4:6 D4:2 C4:4 B3:4 | A3:4 B3:4 C4:4 A3:4 | B3:2 C4:2 D4:2 B3:2 C4:6 B3:2 | A3:4 G#3:4 A3:8",
    "E4:6 D4:2 C4:4 B3:4 | A3:4 B3:4 C4:4 A3:4 | B3:2 C4:2 D4:2 B3:2 C4:6 B3:2 | A3:4 G3:4 A3:8",
    "B3:6 C4:2 D4:4 B3:4 | C4:6 D4:2 E4:4 B3:4 | C4:2 D4:2 E4:4 F4:2 G4:2 A4:4 | G4:4 F4:4 E4:8",
    "E4:6 D4:2 C4:4 B3:4 | A3:4 B3:4 C4:4 A3:4 | F4:2 F4:2 F4:2 F4:2 E4:6 D4:2 | C4:4 B3:4 A3:8",
};
const std::array<std::array<const char*, 8>, 4> kCarolMinorChords = {{
    {"Am", "Am", "Dm", "Am", "G", "Am", "E", "Am"},
    {"Am", "Am", "Dm", "Am", "G", "Am", "G", "Am"},
    {"G", "G", "Am", "Em", "Am", "F", "G", "Em"},
    {"Am", "Am", "Dm", "Am", "F", "Am", "G", "Am"},
}};

int pad_instrument(Chord c) {
  return c.minor ? kPadMinor : kPadMajor;
}

gdm::Pitch root_pitch(Chord c, int octave, int transpose_by) {
  return transpose(gdm::Pitch{octave, 0}, c.root + transpose_by);
}

// Arpeggio parameter of a triad: third and fifth above the root.
int arpeggio_of(Chord c) {
  return c.minor ? 0x37 : 0x47;
}

void pad_chords(Score& s, int row, const std::array<const char*, 8>& chords, int transpose_by,
                int volume) {
  const char* previous = "";
  for (int h = 0; h < 8; ++h) {
    if (std::string(chords[h]) != previous) {
      const Chord c = chord(chords[h]);
      s.note(row + h * kHalf, kPadChannel, root_pitch(c, 3, transpose_by), pad_instrument(c),
             volume);
    }
    previous = chords[h];
  }
}

// Bass figures per half bar: a bouncing root and octave, or a held root.
void bass_bounce(Score& s, int row, const std::array<const char*, 8>& chords, int transpose_by,
                 int volume) {
  for (int h = 0; h < 8; ++h) {
    const Chord c = chord(chords[h]);
    const int at = row + h * kHalf;
    s.note(at, kBassChannel, root_pitch(c, 2, transpose_by), kBass, volume);
    s.note(at + 3, kBassChannel, root_pitch(c, 3, transpose_by), kBass, volume - 12);
    s.note(at + 4, kBassChannel, transpose(root_pitch(c, 2, transpose_by), 7), kBass, volume - 4);
    s.note(at + 6, kBassChannel, root_pitch(c, 2, transpose_by), kBass, volume - 8);
  }
}

void bass_held(Score& s, int row, const std::array<const char*, 8>& chords, int transpose_by,
               int volume) {
  for (int h = 0; h < 8; ++h) {
    const Chord c = chord(chords[h]);
    s.note(row + h * kHalf, kBassChannel, root_pitch(c, 2, transpose_by), kBass, volume);
  }
}

void bass_octaves(Score& s, int row, const std::array<const char*, 8>& chords, int transpose_by,
                  int volume) {
  for (int h = 0; h < 8; ++h) {
    const Chord c = chord(chords[h]);
    for (int r = 0; r < kHalf; r += 2) {
      const int octave = (r / 2) % 2 == 0 ? 2 : 3;
      s.note(row + h * kHalf + r, kBassChannel, root_pitch(c, octave, transpose_by), kBass,
             octave == 2 ? volume : volume - 14);
    }
  }
}

// The chip channel rolls each chord with the arpeggio effect on every row.
void chip_arpeggios(Score& s, int row, const std::array<const char*, 8>& chords, int transpose_by,
                    int volume, int step) {
  for (int h = 0; h < 8; ++h) {
    const Chord c = chord(chords[h]);
    for (int r = 0; r < kHalf; ++r) {
      const int at = row + h * kHalf + r;
      if (r % step == 0) {
        s.note(at, kChipChannel, root_pitch(c, 4, transpose_by), kChip, volume);
      }
      s.effect(at, kChipChannel, Effect{Command::kArpeggio, arpeggio_of(c)});
    }
  }
}

void drum_bars(Score& s, int row, int bars, const std::string& kick, const std::string& snare,
               const std::string& hat, int hat_loud, int hat_soft) {
  for (int b = 0; b < bars; ++b) {
    const int at = row + b * kBar;
    s.drums(at, kKickChannel, kick, kKick, 60, 44);
    s.drums(at, kSnareChannel, snare, kSnare, 46, 22);
    s.drums(at, kHatChannel, hat, kHat, hat_loud, hat_soft);
  }
}

void crash(Score& s, int row, int volume) {
  s.note(row, kHatChannel, gdm::Pitch{4, 0}, kCrash, volume);
}

// Intro: chords C, Am, F, G under a bell that climbs through each one; bass,
// hats and a kick join in the second half, a snare roll leads into the break.
Score intro() {
  Score s(2);
  const std::array<const char*, 4> chords = {"C", "Am", "F", "G"};
  for (int bar = 0; bar < 8; ++bar) {
    const Chord c = chord(chords[bar % 4]);
    const int at = bar * kBar;
    s.note(at, kPadChannel, root_pitch(c, 3, 0), pad_instrument(c), 34);
    const int third = c.minor ? 3 : 4;
    const std::array<int, 8> steps = {0, third, 7, 12, 7, third, 7, 12};
    for (int i = 0; i < 8; ++i) {
      const int volume = bar < 4 ? 24 + bar * 4 : 34;
      s.note(at + i * 2, kCounterChannel, transpose(root_pitch(c, 5, 0), steps[i]), kBell,
             i == 0 ? volume + 6 : volume);
    }
    if (bar >= 4) {
      s.note(at, kBassChannel, root_pitch(c, 2, 0), kBass, 40);
      s.note(at + 10, kBassChannel, root_pitch(c, 2, 0), kBass, 30);
      s.drums(at, kHatChannel, "x.o.x.o.x.o.x.o.", kHat, 22, 14);
    }
    if (bar >= 6) s.drums(at, kKickChannel, "x.......x.......", kKick, 52, 40);
  }
  // A melody fragment of the carol in the lead's last bars: "fa la la la la".
  s.line(6 * kBar, kLeadChannel, "D5:2 E5:2 F5:2 D5:2 E5:6 D5:2 | C5:4 B4:4 r:8", kLead, 34);
  s.drums(7 * kBar + 8, kSnareChannel, "oooooooo", kSnare, 40, 20);
  for (int r = 0; r < 8; ++r) s.volume(7 * kBar + 8 + r, kSnareChannel, 16 + r * 5);
  return s;
}

// The break: sixteen rows of drums on a held G chord, cut short by a pattern
// break so that it lasts under two seconds.
Score drum_break() {
  Score s(1, kBar);
  crash(s, 0, 40);
  s.drums(0, kKickChannel, "x...x...x...x.x.", kKick, 60, 50);
  s.drums(0, kSnareChannel, "....x...oxoxxxxx", kSnare, 46, 30);
  s.note(0, kPadChannel, gdm::Pitch{3, 7}, kPadMajor, 30);
  for (int r = 0; r < kBar; r += 4) s.note(r, kBassChannel, gdm::Pitch{2, 7}, kBass, 50);
  for (int r = 0; r < kBar; ++r) {
    if (r % 2 == 0) s.note(r, kChipChannel, gdm::Pitch{4, 7}, kChip, 14 + r);
    s.effect(r, kChipChannel, Effect{Command::kArpeggio, 0x47});
  }
  return s;
}

// First time through: bright, bouncing, a pulse lead with its own echo.
Score section_bright() {
  Score s(4);
  for (int line = 0; line < 4; ++line) {
    const int at = line * gdm::kRowsPerPattern;
    s.line(at, kLeadChannel, kCarol[line], kLead, 42, 12);
    pad_chords(s, at, kCarolChords[line], 0, 24);
    bass_bounce(s, at, kCarolChords[line], 0, 50);
    drum_bars(s, at, 4, "x.......x.x.....", "....x.......x...", "x.o.x.o.x.o.x.o.", 24, 14);
  }
  // The echo: the lead three rows late and quiet.
  int row = 3;
  for (const std::string& line : kCarol)
    row = s.line(row, kCounterChannel, line, kLead, 14, 12, false);
  crash(s, 0, 36);
  return s;
}

// Second time: hushed, in A minor. A flute carries the tune, a bell answers it
// an octave up, the chip ripples the chords and the drums fall to half time.
Score section_hushed() {
  Score s(4);
  for (int line = 0; line < 4; ++line) {
    const int at = line * gdm::kRowsPerPattern;
    s.line(at, kLeadChannel, kCarolMinor[line], kFlute, 44, 12);
    pad_chords(s, at, kCarolMinorChords[line], 0, 30);
    bass_held(s, at, kCarolMinorChords[line], 0, 42);
    chip_arpeggios(s, at, kCarolMinorChords[line], 12, 12, 4);
    drum_bars(s, at, 4, "x...............", "........o.......", "o...o...o...o...", 16, 12);
  }
  int row = 2;
  for (const std::string& line : kCarolMinor) {
    row = s.line(row, kCounterChannel, line, kBell, 18, 24, false);
  }
  return s;
}

// Third time: full, a tone higher in D, four to the floor, the bell singing a
// third below the lead and the chip rolling sixteenths.
Score section_full() {
  Score s(4);
  for (int line = 0; line < 4; ++line) {
    const int at = line * gdm::kRowsPerPattern;
    s.line(at, kLeadChannel, kCarol[line], kLead, 44, 14);
    s.line(at, kCounterChannel, shift_in_c_major(kCarol[line], -2), kBell, 28, 14, false);
    pad_chords(s, at, kCarolChords[line], 2, 22);
    bass_octaves(s, at, kCarolChords[line], 2, 52);
    chip_arpeggios(s, at, kCarolChords[line], 14, 14, 2);
    drum_bars(s, at, 4, "x...x...x...x...", "....x..o....x.oo", "xoxoxoxoxoxoxoxo", 24, 12);
    crash(s, at, 34);
  }
  return s;
}

// The close: the last "fa la la" broadened over a slowing tempo, the final D
// chord fading out.
Score ending() {
  Score s(1);
  s.line(0, kLeadChannel, "B5:4 B5:4 B5:4 B5:4 | A5:12 G5:4 | F#5:8 E5:8 | D5:16", kLead, 44, 0);
  s.line(0, kCounterChannel, "G5:4 G5:4 G5:4 G5:4 | F#5:12 E5:4 | D5:8 C#5:8 | A4:16", kBell, 24, 0,
         false);
  const std::array<const char*, 8> chords = {"G", "G", "D", "D", "D", "A", "D", "D"};
  pad_chords(s, 0, chords, 0, 28);
  for (int h = 0; h < 6; ++h) {
    s.note(h * kHalf, kBassChannel, root_pitch(chord(chords[h]), 2, 0), kBass, 48);
  }
  s.note(48, kBassChannel, gdm::Pitch{2, 2}, kBass, 52);
  s.note(48, kChipChannel, gdm::Pitch{5, 2}, kBell, 30);
  s.note(0, kKickChannel, gdm::Pitch{4, 0}, kKick, 60);
  s.note(48, kKickChannel, gdm::Pitch{4, 0}, kKick, 60);
  crash(s, 0, 34);
  crash(s, 48, 40);
  s.drums(32, kSnareChannel, "x...x...x.x.xxxx", kSnare, 40, 20);
  // Slower and slower: the tempo changes ride on the hi-hat channel.
  s.effect(16, kHatChannel, Effect{Command::kSetTempo, 112});
  s.effect(32, kHatChannel, Effect{Command::kSetTempo, 100});
  s.effect(48, kHatChannel, Effect{Command::kSetTempo, 84});
  for (int r = 54; r < 64; ++r) {
    s.effect(r, kLeadChannel, Effect{Command::kVolumeSlide, 0x01});
    s.effect(r, kPadChannel, Effect{Command::kVolumeSlide, 0x01});
    s.effect(r, kBassChannel, Effect{Command::kVolumeSlide, 0x01});
  }
  return s;
}

// The last pattern, at whose start the show ends: two rows of silence.
Score final_rows() {
  Score s(1, 2);
  for (int c = 0; c < kChannelCount; ++c) s.volume(0, c, 0);
  return s;
}

void append(std::vector<gdm::Pattern>& patterns, const Score& score) {
  for (gdm::Pattern& p : score.patterns()) patterns.push_back(std::move(p));
}

}  // namespace

gdm::Module compose_song() {
  gdm::Module m;
  m.title = "kakka";
  m.musician = "kakkademo";
  // A mild spread around the centre: lead and bass in the middle, bell and pad
  // to the right, the chip to the left. Wide hard-panned channels tire the ear.
  m.channel_pans = {7, 11, 8, 4, 10, 7, 6, 9};
  m.speed = 6;
  m.tempo = 125;  // 0.12 s a row, 7.68 s a pattern
  m.samples = make_instruments();
  append(m.patterns, intro());
  append(m.patterns, drum_break());
  append(m.patterns, section_bright());
  append(m.patterns, section_hushed());
  append(m.patterns, section_full());
  append(m.patterns, ending());
  append(m.patterns, final_rows());
  for (int i = 0; i < static_cast<int>(m.patterns.size()); ++i) m.orders.push_back(i);
  return m;
}

gdm::Module compose_fixture() {
  gdm::Module m = compose_song();
  m.title = "kakka short";
  // Rows kept per order: the intro 8 + 8, the break 2, each section order 2,
  // the ending 4, the final pattern 2: 48 rows, 5.76 s at 0.12 s a row. The intro
  // outlasts the opening scene's 83 frames at 70 a second (1.19 s), so the show
  // meets order 2 on its first pass, as it does with the real song.
  std::vector<gdm::Pattern> cut;
  for (int order = 0; order < kOrderCount; ++order) {
    const int keep = order < kBreakOrder ? 8 : order == kEndingOrder ? 4 : 2;
    gdm::Pattern p;
    p.rows = keep;
    for (const gdm::Event& e : m.patterns[static_cast<std::size_t>(m.orders[order])].events) {
      if (e.row >= keep) continue;
      gdm::Event kept = e;
      if (kept.cell.effect && kept.cell.effect->command == Command::kPatternBreak) {
        kept.cell.effect.reset();
      }
      p.events.push_back(kept);
    }
    cut.push_back(std::move(p));
  }
  m.patterns = std::move(cut);
  m.orders.clear();
  for (int order = 0; order < kOrderCount; ++order) m.orders.push_back(order);
  return m;
}

}  // namespace kakka::compose
