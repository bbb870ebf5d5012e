/*
 * Checks a module and lays it out as one byte buffer: header, order list, packed patterns, sample
 * headers, then the raw sample data. encode_module drives the work. It checks the header and
 * sample fields, packs each pattern into its own buffer, where events and cells are checked, and
 * only then joins the blocks. Block positions are known only once the blocks are appended, so the
 * header goes out with zero offsets that are filled in last. Failures travel up as an Error, and
 * the first one found ends the run. write_module_file puts the finished buffer on disk.
 */
#include "gdm/gdm_writer.h"

#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "effect_encoding.h"
#include "gdm/gdm_layout.h"

namespace kakka::gdm {
namespace {

namespace L = layout;

using Bytes = std::vector<std::uint8_t>;

// The length word counts itself, so a pattern holds at most 65533 bytes. The
// fullest pattern (every cell a note, an effect and a volume) stays far below.
static_assert(kRowsPerPattern * (kMaxChannels * 7 + 1) + 3 <= 65535 - 2);
// Flags of a cell's channel byte. Its low five bits hold the channel, 0..31, so these flags must
// stay above 0x1F.
constexpr std::uint8_t kHasNote = 0x20;
constexpr std::uint8_t kHasEffects = 0x40;
// Flags of an effect byte, whose low five bits hold the effect number. They share values with the
// two flags above but belong to a different byte: 0x20 says another effect follows, 0x40 marks the
// second slot.
constexpr std::uint8_t kMoreEffects = 0x20;
constexpr std::uint8_t kSecondSlot = 0x40;

Error fail(ErrorCode code, std::string message) {
  return Error{code, std::move(message)};
}

// The put functions overwrite bytes in a buffer that already has its full size. They neither grow
// it nor check the position.
void put8(Bytes& out, std::size_t at, unsigned value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
}
void put16(Bytes& out, std::size_t at, unsigned value) {
  put8(out, at, value);
  put8(out, at + 1, value >> 8);
}
// Low byte first, like put16: an offset of 157 is stored as 9D 00 00 00. Bits above the 32nd are
// dropped, which is why check_samples bounds the total size.
void put32(Bytes& out, std::size_t at, std::size_t value) {
  put16(out, at, static_cast<unsigned>(value & 0xFFFF));
  put16(out, at + 2, static_cast<unsigned>((value >> 16) & 0xFFFF));
}
// Writes neither a terminator nor padding. Short texts end in the zeros the buffer was created
// with, and a text longer than its field would run into the next one, so lengths must be checked
// beforehand.
void put_text(Bytes& out, std::size_t at, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) out[at + i] = static_cast<std::uint8_t>(text[i]);
}

// Covers everything outside the samples and the pattern contents. Later code leans on it: the
// "last" fields subtract one from counts that must not be zero, and the pan map has room for 32
// channels.
std::optional<Error> check_header(const Module& module) {
  if (module.title.size() > kMaxTextBytes) {
    return fail(ErrorCode::kBadText, "title longer than 32 bytes");
  }
  if (module.musician.size() > kMaxTextBytes) {
    return fail(ErrorCode::kBadText, "musician longer than 32 bytes");
  }
  if (module.master_volume < 0 || module.master_volume > kMaxVolume) {
    return fail(ErrorCode::kBadHeaderValue, "master volume outside 0..64");
  }
  // Speed and tempo use the same bounds here as the set-speed and set-tempo effects do in
  // encode_effect.
  if (module.speed < 1 || module.speed > 31) {
    return fail(ErrorCode::kBadHeaderValue, "speed outside 1..31");
  }
  if (module.tempo < 32 || module.tempo > 255) {
    return fail(ErrorCode::kBadHeaderValue, "tempo outside 32..255");
  }
  const auto channels = module.channel_pans.size();
  if (channels == 0) return fail(ErrorCode::kNoChannels, "a module needs at least one channel");
  if (channels > static_cast<std::size_t>(kMaxChannels)) {
    return fail(ErrorCode::kTooManyChannels,
                std::to_string(channels) + " channels, at most 32 can be written");
  }
  for (std::size_t c = 0; c < channels; ++c) {
    const int pan = module.channel_pans[c];
    if (pan < 0 || pan > kSurroundPan) {
      return fail(ErrorCode::kBadPan, "channel " + std::to_string(c) + " pan " +
                                          std::to_string(pan) + " outside 0..16");
    }
  }
  // The pattern count is settled before the orders, because each order is then compared with it.
  if (module.patterns.empty()) return fail(ErrorCode::kNoPatterns, "a module needs a pattern");
  if (module.patterns.size() > static_cast<std::size_t>(kMaxPatterns)) {
    return fail(ErrorCode::kTooManyPatterns,
                std::to_string(module.patterns.size()) + " patterns, at most 254 can be ordered");
  }
  if (module.orders.empty()) return fail(ErrorCode::kNoOrders, "a module needs an order");
  if (module.orders.size() > static_cast<std::size_t>(kMaxOrders)) {
    return fail(ErrorCode::kTooManyOrders,
                std::to_string(module.orders.size()) + " orders, at most 256");
  }
  for (std::size_t i = 0; i < module.orders.size(); ++i) {
    const int pattern = module.orders[i];
    // The sign is tested before the cast, since a negative number would turn into a huge unsigned
    // one.
    if (pattern < 0 || static_cast<std::size_t>(pattern) >= module.patterns.size()) {
      return fail(ErrorCode::kOrderOutOfRange, "order " + std::to_string(i) + " names pattern " +
                                                   std::to_string(pattern) +
                                                   ", which does not exist");
    }
  }
  return std::nullopt;
}

// Per-sample limits come first, then the sum. An empty sample passes as long as it has no loop.
std::optional<Error> check_samples(const Module& module) {
  if (module.samples.empty()) return fail(ErrorCode::kNoSamples, "a module needs a sample");
  if (module.samples.size() > static_cast<std::size_t>(kMaxSamples)) {
    return fail(ErrorCode::kTooManySamples,
                std::to_string(module.samples.size()) + " samples, at most 255");
  }
  std::size_t total = 0;
  for (std::size_t i = 0; i < module.samples.size(); ++i) {
    const Sample& s = module.samples[i];
    total += s.data.size();
    const std::string which = "sample " + std::to_string(i + 1) + ": ";
    if (s.name.size() > kMaxTextBytes) return fail(ErrorCode::kBadText, which + "name too long");
    if (s.file_name.size() > kMaxFileNameBytes) {
      return fail(ErrorCode::kBadText, which + "file name longer than 12 bytes");
    }
    if (s.data.size() > kMaxSampleBytes) {
      return fail(ErrorCode::kBadSample, which + "longer than 16 MiB");
    }
    // An empty sample with a loop fails here too: a start of 0 is not below a size of 0.
    if (s.loop_start && *s.loop_start >= s.data.size()) {
      return fail(ErrorCode::kBadSample, which + "loop starts at or after the sample's end");
    }
    if (s.c4_rate < 1 || s.c4_rate > 0xFFFF) {
      return fail(ErrorCode::kBadSample, which + "C-4 rate outside 1..65535");
    }
    if (s.volume < 0 || s.volume > kMaxVolume) {
      return fail(ErrorCode::kBadVolume, which + "volume outside 0..64");
    }
  }
  // Offsets are 32 bits; keep well inside them.
  if (total > 0x7FFFFFFF) return fail(ErrorCode::kBadSample, "samples together above 2 GiB");
  return std::nullopt;
}

// Compares channel numbers only and never indexes with them, so it can run before pack_pattern has
// checked the events' ranges.
bool channel_used(const Module& module, int channel) {
  for (const Pattern& p : module.patterns) {
    for (const Event& e : p.events) {
      if (e.channel == channel) return true;
    }
  }
  return false;
}

// What packing one pattern needs to know about the module around it: the index is for messages,
// the counts bound channels, position jumps and instruments.
struct PatternContext {
  int index;
  int channels;
  int orders;
  int samples;
  // The highest channel, when no event uses it: the reader that counts channels
  // from the pattern data would miss it otherwise.
  bool mark_last_channel;
};

// Both commands leave the pattern, so a short pattern with either one on its last row needs no
// added break.
bool ends_pattern(const Cell& cell) {
  return cell.effect && (cell.effect->command == Command::kPatternBreak ||
                         cell.effect->command == Command::kPositionJump);
}

// Appends one cell: channel byte, then note and instrument, then up to two effects, seven bytes at
// most. Channel 2 with C of octave 4, instrument 1 and volume 64 becomes 62 41 01 0C 40. A refusal
// can come after the channel byte is already in the buffer, so the caller must discard the buffer
// on error.
std::optional<Error> append_cell(Bytes& out, int channel, const Cell& cell,
                                 const PatternContext& ctx, const std::string& where) {
  // Any nonzero instrument counts, so a negative one still reaches the range check below instead
  // of being dropped silently.
  const bool has_note = cell.pitch.has_value() || cell.instrument != 0;
  std::optional<EncodedEffect> effect;
  if (cell.effect) {
    std::string why;
    // Encoded before any byte goes out, because the channel byte must already say whether effects
    // follow.
    effect = encode_effect(*cell.effect, ctx.orders, &why);
    if (!effect) return fail(ErrorCode::kBadEffect, where + why);
  }
  if (cell.volume && (*cell.volume < 0 || *cell.volume > kMaxVolume)) {
    return fail(ErrorCode::kBadVolume, where + "volume outside 0..64");
  }
  const bool has_effects = effect.has_value() || cell.volume.has_value();
  // An empty cell leaves no trace. Its channel byte would have no flags, and on channel 0 that is
  // 0x00, the end-of-row mark.
  if (!has_note && !has_effects) return std::nullopt;

  out.push_back(static_cast<std::uint8_t>(channel | (has_note ? kHasNote : 0) |
                                          (has_effects ? kHasEffects : 0)));
  if (has_note) {
    // Stays 0 for an instrument without a pitch; note_byte gives at least 1 for a pitch in range.
    std::uint8_t note = 0;
    if (cell.pitch) {
      const Pitch p = *cell.pitch;
      if (p.octave < 0 || p.octave > kMaxOctave || p.semitone < 0 || p.semitone > 11) {
        return fail(ErrorCode::kNoteOutOfRange, where + "note octave " + std::to_string(p.octave) +
                                                    " semitone " + std::to_string(p.semitone) +
                                                    " outside octave 0..7, semitone 0..11");
      }
      note = note_byte(p);
    }
    if (cell.instrument < 0 || cell.instrument > ctx.samples) {
      return fail(ErrorCode::kInstrumentOutOfRange,
                  where + "instrument " + std::to_string(cell.instrument) + " does not exist");
    }
    out.push_back(note);
    out.push_back(static_cast<std::uint8_t>(cell.instrument));
  }
  // One effect in the first slot, a set-volume in the second: the only pairing
  // both readers keep whole.
  if (effect) {
    // A volume slide 0x0A with a set-volume beside it gives 2A, its parameter, 4C and the volume.
    out.push_back(static_cast<std::uint8_t>(effect->number | (cell.volume ? kMoreEffects : 0)));
    out.push_back(effect->parameter);
    if (cell.volume) {
      out.push_back(kSetVolumeNumber | kSecondSlot);
      out.push_back(static_cast<std::uint8_t>(*cell.volume));
    }
  } else if (cell.volume) {
    // Alone, the volume takes the first slot, so it carries neither flag.
    out.push_back(kSetVolumeNumber);
    out.push_back(static_cast<std::uint8_t>(*cell.volume));
  }
  return std::nullopt;
}

// Returns the pattern's rows without the length word, which encode_module adds. The events may
// come in any order: they are sorted into a grid first, then written row by row and channel by
// channel.
Result<Bytes> pack_pattern(const Pattern& pattern, const PatternContext& ctx) {
  const std::string name = "pattern " + std::to_string(ctx.index) + ": ";
  if (pattern.rows < 1 || pattern.rows > kRowsPerPattern) {
    return fail(ErrorCode::kBadRowCount,
                name + std::to_string(pattern.rows) + " rows, a pattern has 1..64");
  }
  // Every cell of the pattern, so that duplicates show and the break finds room.
  std::vector<std::array<const Cell*, kMaxChannels>> grid(kRowsPerPattern);
  for (auto& row : grid) row.fill(nullptr);
  for (const Event& e : pattern.events) {
    const std::string where =
        name + "row " + std::to_string(e.row) + " channel " + std::to_string(e.channel) + ": ";
    // Row and channel must both be checked before they index the grid.
    if (e.row < 0 || e.row >= pattern.rows) {
      return fail(ErrorCode::kRowOutOfRange,
                  where + "beyond the pattern's " + std::to_string(pattern.rows) + " rows");
    }
    if (e.channel < 0 || e.channel >= ctx.channels) {
      return fail(ErrorCode::kChannelOutOfRange,
                  where + "the module has " + std::to_string(ctx.channels) + " channels");
    }
    if (grid[e.row][e.channel] != nullptr) {
      return fail(ErrorCode::kDuplicateCell, where + "two events in one cell");
    }
    // The grid only points at the cells; they stay owned by the pattern, which is not changed
    // while it is packed.
    grid[e.row][e.channel] = &e.cell;
  }

  // A short pattern ends with a pattern break to row 0 in a cell that has no
  // effect of its own, unless the pattern already leaves on its last row.
  const int last = pattern.rows - 1;
  // Declared out here because the grid will point into it, and it must live until the rows below
  // are written.
  std::optional<std::pair<int, Cell>> added_break;
  if (pattern.rows < kRowsPerPattern) {
    bool leaves = false;
    int free_channel = -1;
    for (int c = 0; c < ctx.channels; ++c) {
      const Cell* cell = grid[last][c];
      if (cell != nullptr && ends_pattern(*cell)) leaves = true;
      // Takes the lowest channel without an effect. A cell with only a volume counts as free,
      // since the volume can move to the second slot.
      if (free_channel < 0 && (cell == nullptr || !cell->effect)) free_channel = c;
    }
    if (!leaves) {
      if (free_channel < 0) {
        return fail(ErrorCode::kNoRoomForBreak,
                    name + "every channel of the last row has an effect; no room for the break");
      }
      // Works on a copy, so the cell keeps its note, instrument and volume while the caller's
      // module stays untouched.
      Cell with_break = grid[last][free_channel] ? *grid[last][free_channel] : Cell{};
      with_break.effect = Effect{Command::kPatternBreak, 0};
      added_break.emplace(free_channel, std::move(with_break));
      grid[last][free_channel] = &added_break->second;
    }
  }

  Bytes data;
  // Always writes all 64 rows. Those after a short pattern's break hold nothing but their end
  // byte, so a pattern without cells packs to 64 zero bytes.
  for (int r = 0; r < kRowsPerPattern; ++r) {
    for (int c = 0; c < ctx.channels; ++c) {
      const Cell* cell = grid[r][c];
      if (cell == nullptr) continue;
      const std::string where =
          name + "row " + std::to_string(r) + " channel " + std::to_string(c) + ": ";
      if (auto error = append_cell(data, c, *cell, ctx, where)) return *error;
    }
    if (r == 0 && ctx.mark_last_channel) {
      // Must come before the row's end byte. With four channels it adds the single byte 03.
      const int c = ctx.channels - 1;
      if (c == 0) {
        // Channel 0 with no flags would read as the row's end: carry an empty effect.
        data.insert(data.end(), {kHasEffects, 0x00, 0x00});
      } else {
        data.push_back(static_cast<std::uint8_t>(c));  // a bare channel byte carries nothing
      }
    }
    data.push_back(0x00);  // end of row
  }
  return data;
}

// Needs a module that has passed check_header and check_samples. The four block offsets stay 0
// here until encode_module knows them.
Bytes header_bytes(const Module& module) {
  Bytes out(L::kHeaderSize, 0);
  put_text(out, L::kMagic, std::string("GDM\xFE"));
  put_text(out, L::kTitle, module.title);
  put_text(out, L::kMusician, module.musician);
  put_text(out, L::kDosEof, "\x0D\x0A\x1A");
  put_text(out, L::kMagic2, "GMFS");
  put8(out, L::kFormatMajor, 1);
  put8(out, L::kFormatMinor, 0);
  // Tracker 0 makes one player name the format's original converter program as
  // this file's maker; any other value loads the same.
  put16(out, L::kTrackerId, L::kOwnTrackerId);
  put8(out, L::kTrackerMajor, 1);
  put8(out, L::kTrackerMinor, 0);
  for (std::size_t c = 0; c < static_cast<std::size_t>(kMaxChannels); ++c) {
    const bool used = c < module.channel_pans.size();
    put8(out, L::kPanMap + c, used ? static_cast<unsigned>(module.channel_pans[c]) : L::kUnusedPan);
  }
  put8(out, L::kMasterVolume, static_cast<unsigned>(module.master_volume));
  put8(out, L::kSpeed, static_cast<unsigned>(module.speed));
  put8(out, L::kTempo, static_cast<unsigned>(module.tempo));
  put16(out, L::kOriginalFormat, L::kOriginalFormatS3m);
  // Stored as count minus one, so the full 256 orders still fit a byte, as 255.
  put8(out, L::kLastOrder, static_cast<unsigned>(module.orders.size() - 1));
  put8(out, L::kLastPattern, static_cast<unsigned>(module.patterns.size() - 1));
  put8(out, L::kLastSample, static_cast<unsigned>(module.samples.size() - 1));
  // Message, scrolly script and text graphic stay 0: none is written.
  return out;
}

// For a sample of 1000 bytes looped from 200, the loop begin is 200, the end 1001 and the flags
// 05. Without a loop both loop fields stay 0.
Bytes sample_header_bytes(const Sample& s) {
  Bytes out(L::kSampleHeaderSize, 0);
  put_text(out, L::kSampleName, s.name);
  put_text(out, L::kSampleFileName, s.file_name);
  put32(out, L::kSampleLength, s.data.size());
  unsigned flags = L::kFlagVolumePresent;
  if (s.loop_start) {
    flags |= L::kFlagLooped;
    put32(out, L::kSampleLoopBegin, *s.loop_start);
    // One past the length gives the same loop end, the sample's end, in both readers.
    put32(out, L::kSampleLoopEnd, s.data.size() + 1);
  }
  put8(out, L::kSampleFlags, flags);
  put16(out, L::kSampleC4Rate, static_cast<unsigned>(s.c4_rate));
  put8(out, L::kSampleVolume, static_cast<unsigned>(s.volume));
  put8(out, L::kSamplePan, L::kUnusedPan);
  return out;
}

}  // namespace

// The added one keeps 0 free to mean "no pitch". Valid pitches run from 01 (octave 0, C) to 7C
// (octave 7, B). The range is not checked here; append_cell does that first.
std::uint8_t note_byte(Pitch pitch) {
  return static_cast<std::uint8_t>(pitch.octave * 16 + pitch.semitone + 1);
}

Result<EncodedModule> encode_module(const Module& module) {
  if (auto error = check_header(module)) return *error;
  if (auto error = check_samples(module)) return *error;

  const int channels = static_cast<int>(module.channel_pans.size());
  // The index is at least 0, as check_header has refused a module without channels.
  const bool mark = !channel_used(module, channels - 1);
  std::vector<Bytes> packed;
  for (std::size_t i = 0; i < module.patterns.size(); ++i) {
    // Only the first pattern carries the mark for the last channel.
    const PatternContext ctx{static_cast<int>(i), channels, static_cast<int>(module.orders.size()),
                             static_cast<int>(module.samples.size()), mark && i == 0};
    auto pattern = pack_pattern(module.patterns[i], ctx);
    if (!pattern) return pattern.error();
    packed.push_back(std::move(pattern).value());
  }

  EncodedModule result;
  // Refers to the bytes inside the result, so the size of out is always the file position of the
  // next block.
  Bytes& out = result.bytes;
  out = header_bytes(module);

  result.layout.order_offset = out.size();
  for (int pattern : module.orders) out.push_back(static_cast<std::uint8_t>(pattern));

  const std::size_t pattern_block = out.size();
  for (const Bytes& data : packed) {
    result.layout.pattern_offsets.push_back(out.size());
    // Adds the two bytes of the length word itself: 64 bytes of rows give 66, stored as 42 00.
    const auto length = static_cast<unsigned>(data.size() + 2);
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.insert(out.end(), data.begin(), data.end());
  }

  result.layout.sample_header_offset = out.size();
  for (const Sample& s : module.samples) {
    const Bytes header = sample_header_bytes(s);
    out.insert(out.end(), header.begin(), header.end());
  }

  const std::size_t sample_data = out.size();
  // The sample headers written above hold lengths but no data positions, so the data must follow
  // in the same order and without gaps.
  for (const Sample& s : module.samples) {
    result.layout.sample_data_offsets.push_back(out.size());
    out.insert(out.end(), s.data.begin(), s.data.end());
  }

  // Now that all positions are known, they overwrite the zeros in the header. With three orders,
  // the order list is at 157 and the patterns start at 160.
  put32(out, L::kOrderOffset, result.layout.order_offset);
  put32(out, L::kPatternOffset, pattern_block);
  put32(out, L::kSampleHeaderOffset, result.layout.sample_header_offset);
  put32(out, L::kSampleDataOffset, sample_data);
  return result;
}

// Encodes before opening the file, because opening truncates it: a refused module leaves an
// existing file as it was.
Result<std::size_t> write_module_file(const Module& module, const std::string& path) {
  auto encoded = encode_module(module);
  if (!encoded) return encoded.error();
  const Bytes& bytes = encoded.value().bytes;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return fail(ErrorCode::kFileWrite, "cannot open " + path + " for writing");
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the check has to come after it to notice a write
  // that fails only then.
  file.close();
  if (!file) return fail(ErrorCode::kFileWrite, "cannot write " + path);
  return bytes.size();
}

}  // namespace kakka::gdm
