/*
 * Decides whether a file is a module the kit will play and builds the kit's own header from it.
 * check_gdm_module goes from the fixed header to the patterns, the orders and the samples, and
 * returns at the first failure. The order matters: the header's size is proved before its fields
 * are read, the channel count is needed to judge the rows, and the orders are judged by which
 * patterns have rows. gdm_channel_count serves both the check and fill_module_header, so the two
 * agree on the channels.
 */
#include "kit/gdm_check.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kakka {

// The file's header is copied as one block, so its pan map must land exactly where ModuleHeader
// keeps the pan entries, and the channel count must lie behind the block: 1 + 81 is 82, and 1 +
// 157 is 158.
static_assert(kModuleHeaderFileOffset + kGdmPanMapOffset == kModuleHeaderPanOffset);
static_assert(kModuleHeaderFileOffset + kGdmHeaderBytes <= kModuleHeaderChannelsOffset);
static_assert(kModuleHeaderChannelsOffset < kModuleHeaderBytes);

namespace {

// Header fields (offsets in the file).
constexpr std::size_t kMagicOffset = 0;
constexpr std::size_t kDosEofOffset = 68;
constexpr std::size_t kMark2Offset = 71;
constexpr std::size_t kVersionMajorOffset = 75;
constexpr std::size_t kVersionMinorOffset = 76;
constexpr std::size_t kOriginalFormatOffset = 116;
constexpr std::size_t kOrderOffsetOffset = 118;
constexpr std::size_t kLastOrderOffset = 122;
constexpr std::size_t kPatternOffsetOffset = 123;
constexpr std::size_t kLastPatternOffset = 127;
constexpr std::size_t kSampleHeaderOffsetOffset = 128;
constexpr std::size_t kSampleDataOffsetOffset = 132;
constexpr std::size_t kLastSampleOffset = 136;

constexpr std::array<std::uint8_t, 4> kMagic{'G', 'D', 'M', 0xFE};
constexpr std::array<std::uint8_t, 3> kDosEof{0x0D, 0x0A, 0x1A};
constexpr std::array<std::uint8_t, 4> kMark2{'G', 'M', 'F', 'S'};
constexpr std::uint8_t kUnusedChannel = 0xFF;
constexpr std::uint8_t kOrderEnd = 0xFF;
constexpr std::uint8_t kOrderSkip = 0xFE;
constexpr std::uint8_t kSampleCompressed = 0x10;
constexpr std::uint8_t kSampleStereo = 0x20;
constexpr std::size_t kSampleLengthOffset = 45;
constexpr std::size_t kSampleFlagsOffset = 57;

// Low byte first: 0x34 0x12 reads as 0x1234. Neither reader checks bounds, so the caller must have
// proved that the bytes exist.
std::uint32_t read_u16(std::span<const std::uint8_t> file, std::size_t at) {
  return static_cast<std::uint32_t>(file[at] | (file[at + 1] << 8));
}

// Returns 64 bits so that offsets and lengths can be added up without wrapping. Each byte is
// widened before its shift for the same reason.
std::uint64_t read_u32(std::span<const std::uint8_t> file, std::size_t at) {
  return std::uint64_t{file[at]} | (std::uint64_t{file[at + 1]} << 8) |
         (std::uint64_t{file[at + 2]} << 16) | (std::uint64_t{file[at + 3]} << 24);
}

// The caller must make sure that the file reaches as far as the expected bytes do.
bool bytes_equal(std::span<const std::uint8_t> file, std::size_t at,
                 std::span<const std::uint8_t> expected) {
  return std::equal(expected.begin(), expected.end(), file.begin() + static_cast<long>(at));
}

// One pattern's packed rows: every entry whole, channels inside the pan map, at most 64
// rows and nothing after the 64th.
bool pattern_rows_sound(std::span<const std::uint8_t> rows, std::size_t channels) {
  std::size_t at = 0;
  std::size_t rows_closed = 0;
  while (at < rows.size()) {
    // Bytes are left although 64 rows are closed. Fewer than 64 rows are accepted.
    if (rows_closed == kGdmRowsPerPattern) return false;
    const std::uint8_t channel_byte = rows[at++];
    if (channel_byte == 0) {
      ++rows_closed;
      continue;
    }
    // The low five bits are the channel, counted from 0, and the higher bits say what follows.
    // 0x63 is channel 3 with a note and instrument and with effects, so at least four more bytes
    // must come.
    if ((channel_byte & 0x1F) >= channels) return false;
    if (channel_byte & 0x20) {  // note and instrument
      // The position never passes the end, so this subtraction cannot wrap.
      if (rows.size() - at < 2) return false;
      at += 2;
    }
    if (channel_byte & 0x40) {  // effect pairs, each saying whether another follows
      bool another = true;
      while (another) {
        // Checked anew for each pair, because a chain of effects has no length of its own and
        // could otherwise run past the pattern.
        if (rows.size() - at < 2) return false;
        another = (rows[at] & 0x20) != 0;
        at += 2;
      }
    }
  }
  return true;
}

}  // namespace

std::size_t gdm_channel_count(std::span<const std::uint8_t> file) {
  // A file too short to hold the whole pan map counts as having no channels.
  if (file.size() < kGdmPanMapOffset + kModuleHeaderPanEntries) return 0;
  std::size_t channels = 0;
  while (channels < kModuleHeaderPanEntries && file[kGdmPanMapOffset + channels] != kUnusedChannel)
    ++channels;
  return channels;
}

GdmVerdict check_gdm_module(std::span<const std::uint8_t> file) {
  // Comes before the header's size check, so a short file of another kind is called not a GDM, and
  // only one with the right magic is called cut short.
  if (file.size() < kMagic.size() || !bytes_equal(file, kMagicOffset, kMagic))
    return {ModuleLoad::not_gdm, "no GDM magic"};
  // From here on each fixed header field can be read without a further check, the last of them
  // being at byte 136.
  if (file.size() < kGdmHeaderBytes) return {ModuleLoad::unreadable, "header cut short"};
  if (!bytes_equal(file, kDosEofOffset, kDosEof))
    return {ModuleLoad::not_gdm, "no DOS end-of-file bytes"};
  if (!bytes_equal(file, kMark2Offset, kMark2)) return {ModuleLoad::not_gdm, "no GMFS mark"};
  if (file[kVersionMajorOffset] != 1 || file[kVersionMinorOffset] != 0)
    return {ModuleLoad::unsupported, "format version is not 1.0"};
  const std::uint32_t original_format = read_u16(file, kOriginalFormatOffset);
  if (original_format < 1 || original_format > 9)
    return {ModuleLoad::unsupported, "original format outside 1..9"};
  const std::size_t channels = gdm_channel_count(file);
  if (channels == 0) return {ModuleLoad::unsupported, "no channel in use"};

  const std::uint64_t size = file.size();

  // Patterns: back to back from the pattern block, each a length word counting itself.
  const std::size_t pattern_count = std::size_t{file[kLastPatternOffset]} + 1;
  std::array<bool, 256> pattern_has_rows{};
  std::uint64_t at = read_u32(file, kPatternOffsetOffset);
  for (std::size_t pattern = 0; pattern < pattern_count; ++pattern) {
    // The first test must come first, or the unsigned subtraction would wrap for an offset beyond
    // the file.
    if (at > size || size - at < 2)
      return {ModuleLoad::bad_pattern_data, "pattern block outside the file"};
    const std::uint32_t length = read_u16(file, static_cast<std::size_t>(at));
    // Keeps the length - 2 below from wrapping. A length of exactly 2 is allowed and means a
    // pattern without rows.
    if (length < 2) return {ModuleLoad::bad_pattern_data, "pattern length below its own word"};
    if (size - at < length) return {ModuleLoad::bad_pattern_data, "pattern cut short"};
    const auto rows = file.subspan(static_cast<std::size_t>(at) + 2, length - 2);
    if (!pattern_rows_sound(rows, channels))
      return {ModuleLoad::bad_pattern_data, "pattern rows malformed"};
    pattern_has_rows[pattern] = !rows.empty();
    at += length;
  }

  // Orders: pattern numbers, with the usual skip and end markers.
  const std::uint64_t order_offset = read_u32(file, kOrderOffsetOffset);
  const std::size_t order_count = std::size_t{file[kLastOrderOffset]} + 1;
  if (order_offset > size || size - order_offset < order_count)
    return {ModuleLoad::bad_pattern_data, "order list outside the file"};
  bool an_order_plays = false;
  for (std::size_t i = 0; i < order_count; ++i) {
    const std::uint8_t entry = file[static_cast<std::size_t>(order_offset) + i];
    // The markers are tested before the pattern number, since both would otherwise count as one.
    // Entries behind an end marker are not checked.
    if (entry == kOrderEnd) break;
    if (entry == kOrderSkip) continue;
    if (entry >= pattern_count)
      return {ModuleLoad::bad_pattern_data, "order names a missing pattern"};
    // Does not stop at the first order that plays, so that the later entries are still checked for
    // missing patterns.
    an_order_plays = an_order_plays || pattern_has_rows[entry];
  }
  if (!an_order_plays) return {ModuleLoad::bad_pattern_data, "no order that plays"};

  // Samples: the headers, then the data of each in turn.
  const std::size_t sample_count = std::size_t{file[kLastSampleOffset]} + 1;
  const std::uint64_t header_offset = read_u32(file, kSampleHeaderOffsetOffset);
  if (header_offset > size || size - header_offset < sample_count * kGdmSampleHeaderBytes)
    return {ModuleLoad::bad_sample_data, "sample headers outside the file"};
  // Starts at the data offset and grows by each sample's length, as the data lie back to back. It
  // never shrinks, so one comparison after the loop covers every sample.
  std::uint64_t data_end = read_u32(file, kSampleDataOffsetOffset);
  for (std::size_t sample = 0; sample < sample_count; ++sample) {
    const auto header_at = static_cast<std::size_t>(header_offset) + sample * kGdmSampleHeaderBytes;
    const std::uint8_t flags = file[header_at + kSampleFlagsOffset];
    if (flags & (kSampleCompressed | kSampleStereo))
      return {ModuleLoad::unsupported, "compressed or stereo sample"};
    data_end += read_u32(file, header_at + kSampleLengthOffset);
  }
  if (data_end > size) return {ModuleLoad::bad_sample_data, "sample data outside the file"};
  return {};
}

void fill_module_header(std::span<const std::uint8_t> file, ModuleHeader& header) {
  // Clears what the caller's header held before, so the bytes behind the channel count, and those
  // a short file does not fill, read 0.
  header.bytes.fill(0);
  header.bytes[0] = kModuleHeaderLayoutMark;
  const std::size_t copied = std::min(file.size(), kGdmHeaderBytes);
  std::memcpy(header.bytes.data() + kModuleHeaderFileOffset, file.data(), copied);
  const std::size_t channels = gdm_channel_count(file);
  // Must follow the copy, which would otherwise bring back the file's own entries behind the first
  // unused one. A map of 0, 15, 0xFF, 7 gives two channels, and the 7 becomes 0xFF.
  for (std::size_t i = channels; i < kModuleHeaderPanEntries; ++i)
    header.bytes[kModuleHeaderPanOffset + i] = kUnusedChannel;
  header.bytes[kModuleHeaderChannelsOffset] = static_cast<std::uint8_t>(channels);
}

}  // namespace kakka
