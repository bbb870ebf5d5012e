#include "demo/render/filters.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "demo/render/frame_buffer.h"

// Every pass gives exactly the bytes of the plain ascending loop. Steps whose taps or
// write could wrap round the 16-bit index run that loop as written; the other steps
// run without index arithmetic, in chunks. Within a chunk, every tap whose value
// cannot change during the chunk (it was written before the chunk began, or it is
// written only after the step that reads it) is summed ahead of the chunk in one
// vectorisable loop; the taps that earlier steps of the same chunk write are added in
// a short sequential loop in ascending order, so every step sees what the steps before
// it wrote.

namespace kakka {

namespace {

constexpr std::int32_t kChunk = 256;
constexpr std::int32_t kWideChunk = 16;  // steps that share no dependency in box_blur

// The steps k of a pass whose indices k + offset, for every offset in
// [lowest, highest], stay within the store without wrapping.
struct StepRange {
  std::int32_t begin;
  std::int32_t end;
};

StepRange unwrapped_steps(std::int32_t lowest, std::int32_t highest) {
  const std::int32_t begin = std::max(0, -lowest);
  const std::int32_t end = std::min<std::int32_t>(kFilterSteps, 65536 - highest);
  return {std::min(begin, end), end};
}

// --- spread filters -------------------------------------------------------------------

// One step of spread_filter_a as the plain loop has it; `Wrap` selects the 16-bit index
// (any step) or the plain one (steps inside an unwrapped range only).
template <bool Wrap>
inline void spread_step(std::uint8_t* m, std::int32_t k, std::int32_t da, std::int32_t db,
                        std::int32_t write_offset) {
  auto at = [m](std::int32_t i) -> std::uint32_t { return m[Wrap ? index16(i) : i]; };
  const std::uint32_t sum = at(k + 1) + at(k - da) + at(k - 1 - db) + at(k + 319) + at(k + 320) +
                            at(k + 321) + at(k + 639) + at(k + 640) + at(k + 641);
  m[Wrap ? index16(k + write_offset) : k + write_offset] =
      low_byte(static_cast<std::int32_t>(sum >> 2));
}

// Steps [begin, end) of a spread pass whose shift lies in -26..26 (every 16-bit
// shift_source) and whose displaced taps reach at most 64 bytes to the right of k.
// The taps of the row of k and of the row two below are never written within a chunk
// of 256 steps before they are read. Of the three taps one row below, tap k + 319 + x
// was written by step k - 1 + x - shift when that step comes before k; the others still
// hold their values from before the pass.
void spread_chunks(std::uint8_t* m, std::int32_t begin, std::int32_t end, std::int32_t da,
                   std::int32_t db, std::int32_t shift) {
  const std::int32_t write_offset = 320 + shift;
  // Which of the taps k + 319, k + 320, k + 321 earlier steps of the pass have written.
  const bool new_319 = shift >= 0;
  const bool new_320 = shift >= 1;
  const bool new_321 = shift >= 2;
  // A chunk ends before the first step whose rightmost tap of its own row another step
  // of the chunk writes.
  const std::int32_t chunk = std::min(kChunk, write_offset - std::max({1, -da, -1 - db}));
  std::uint16_t part[kChunk];
  std::uint8_t out[kChunk];
  // The taps k + 319 and k + 320 of step `begin` as earlier steps left them: shift 0
  // keeps the write of step k - 1, shift 1 those of steps k - 2 and k - 1.
  std::uint32_t previous = m[begin + 319];
  std::uint32_t before_previous = m[begin + 319];
  std::uint32_t last = m[begin + 320];
  for (std::int32_t k0 = begin; k0 < end; k0 += chunk) {
    const std::int32_t length = std::min(chunk, end - k0);
    const std::uint8_t* row = m + k0;
    for (std::int32_t i = 0; i < length; ++i)
      part[i] = static_cast<std::uint16_t>(
          row[i + 1] + row[i - da] + row[i - 1 - db] + (new_319 ? 0 : row[i + 319]) +
          (new_320 ? 0 : row[i + 320]) + (new_321 ? 0 : row[i + 321]) + row[i + 639] +
          row[i + 640] + row[i + 641]);
    if (shift < 0) {
      // Nothing this chunk writes is read by a later step of it.
      for (std::int32_t i = 0; i < length; ++i) out[i] = low_byte(part[i] >> 2);
      std::memcpy(m + k0 + write_offset, out, static_cast<std::size_t>(length));
    } else if (shift == 0) {
      // Tap k + 319 is the write of step k - 1: keep it in a register.
      std::uint8_t* dest = m + k0 + write_offset;
      for (std::int32_t i = 0; i < length; ++i) {
        previous = (part[i] + previous) >> 2 & 0xFF;
        dest[i] = static_cast<std::uint8_t>(previous);
      }
    } else if (shift == 1) {
      // Taps k + 319 and k + 320 are the writes of steps k - 2 and k - 1.
      std::uint8_t* dest = m + k0 + write_offset;
      for (std::int32_t i = 0; i < length; ++i) {
        const std::uint32_t value = (part[i] + before_previous + last) >> 2 & 0xFF;
        before_previous = last;
        last = value;
        dest[i] = static_cast<std::uint8_t>(value);
      }
    } else {
      // Two or more steps lie between a write and its first reader.
      std::uint8_t* at = m + k0;
      for (std::int32_t i = 0; i < length; ++i)
        at[i + write_offset] = low_byte((part[i] + at[i + 319] + at[i + 320] + at[i + 321]) >> 2);
    }
  }
}

void spread_pass(FrameBuffer& buffer, std::int32_t da, std::int32_t db, Int16 shift_source) {
  std::uint8_t* m = buffer.data();
  const std::int32_t shift = div_trunc(shift_source, 1222);
  const std::int32_t write_offset = 320 + shift;
  const std::int32_t left_tap = std::min({1, -da, -1 - db});
  const std::int32_t right_tap = std::max({1, -da, -1 - db});
  const StepRange plain = unwrapped_steps(std::min(left_tap, write_offset),
                                          std::max(641, std::max(right_tap, write_offset)));
  for (std::int32_t k = 0; k < plain.begin; ++k) spread_step<true>(m, k, da, db, write_offset);
  if (right_tap <= 64) {
    spread_chunks(m, plain.begin, plain.end, da, db, shift);
  } else {
    for (std::int32_t k = plain.begin; k < plain.end; ++k)
      spread_step<false>(m, k, da, db, write_offset);
  }
  for (std::int32_t k = plain.end; k < kFilterSteps; ++k)
    spread_step<true>(m, k, da, db, write_offset);
}

// --- box blur ----------------------------------------------------------------------------

template <bool Wrap>
inline void box_step(std::uint8_t* m, std::int32_t k, std::int32_t shift) {
  auto at = [m](std::int32_t i) -> std::uint32_t { return m[Wrap ? index16(i) : i]; };
  const std::uint32_t sum = at(k - 321) + at(k - 320) + at(k - 319) + at(k - 1) + at(k) +
                            at(k + 1) + at(k + 319) + at(k + 320) + at(k + 321);
  m[Wrap ? index16(k + shift) : k + shift] = static_cast<std::uint8_t>(sum / 9);
}

inline std::uint32_t row_above(const std::uint8_t* at) {
  return at[-321] + at[-320] + at[-319];
}
inline std::uint32_t row_below(const std::uint8_t* at) {
  return at[319] + at[320] + at[321];
}

// Shifts 17 to 300: within 16 steps no step reads what another writes, since the tap
// k + 1 was written 16 or more steps before and the taps one row below are written
// only after they are read.
void box_wide_chunks(std::uint8_t* m, std::int32_t begin, std::int32_t end, std::int32_t shift) {
  std::int32_t k0 = begin;
  for (; k0 + kWideChunk <= end; k0 += kWideChunk) {
    const std::uint8_t* at = m + k0;
    std::uint8_t out[kWideChunk];
    // Sums of nine bytes fit 16 bits, so the division runs on 16-bit lanes.
    for (std::int32_t i = 0; i < kWideChunk; ++i) {
      const std::uint16_t sum = static_cast<std::uint16_t>(row_above(at + i) + at[i - 1] + at[i] +
                                                           at[i + 1] + row_below(at + i));
      out[i] = static_cast<std::uint8_t>(sum / 9);
    }
    std::memcpy(m + k0 + shift, out, kWideChunk);
  }
  for (; k0 < end; ++k0) box_step<false>(m, k0, shift);
}

// Shifts -63 to 16, in chunks of 256 steps. The row above was written at least 256 steps
// before, and the row below is written only after the steps that read it. Of the three
// taps of k's own row, tap k + x was written by step k + x - shift when that step comes
// before k, and still holds its value from before the pass otherwise.
struct BoxChunk {
  std::int32_t begin;
  std::int32_t length;
};

// The taps of step k0 + i that no step of the chunk writes before it reads them.
void box_stable_taps(const std::uint8_t* m, BoxChunk chunk, std::int32_t shift,
                     std::uint16_t* part) {
  const bool new_left = shift >= 0;
  const bool new_centre = shift >= 1;
  const bool new_right = shift >= 2;
  const std::uint8_t* row = m + chunk.begin;
  for (std::int32_t i = 0; i < chunk.length; ++i)
    part[i] = static_cast<std::uint16_t>(row_above(row + i) + (new_left ? 0 : row[i - 1]) +
                                         (new_centre ? 0 : row[i]) + (new_right ? 0 : row[i + 1]) +
                                         row_below(row + i));
}

// Shift S from 2 to 16: tap k + x of k's own row is the write of step k + x - S, so the
// S - 1 steps of a group depend only on the S + 1 writes before the group, which stay
// in registers from group to group.
template <int S>
void box_grouped(std::uint8_t* m, std::int32_t begin, std::int32_t end) {
  constexpr std::int32_t kGroup = S - 1;
  constexpr std::int32_t kChunkSteps = kChunk / kGroup * kGroup;
  // window[t] is the value at index k - 1 + t, written by step k - 1 - S + t.
  std::uint32_t window[S + 1];
  for (int t = 0; t <= S; ++t) window[t] = m[begin - 1 + t];
  std::uint16_t part[kChunk];
  std::int32_t k0 = begin;
  for (; k0 + kGroup <= end; k0 += kChunkSteps) {
    const std::int32_t length = std::min(kChunkSteps, (end - k0) / kGroup * kGroup);
    box_stable_taps(m, {k0, length}, S, part);
    std::uint8_t* dest = m + k0 + S;
    for (std::int32_t g0 = 0; g0 < length; g0 += kGroup) {
      std::uint32_t out[kGroup];
      for (int g = 0; g < kGroup; ++g)
        out[g] = (part[g0 + g] + window[g] + window[g + 1] + window[g + 2]) / 9;
      window[0] = window[S - 1];
      window[1] = window[S];
      for (int g = 0; g < kGroup; ++g) {
        window[g + 2] = out[g];
        dest[g0 + g] = static_cast<std::uint8_t>(out[g]);
      }
    }
    if (length < kChunkSteps) {
      k0 += length;
      break;
    }
  }
  for (; k0 < end; ++k0) box_step<false>(m, k0, S);
}

void box_chunks(std::uint8_t* m, std::int32_t begin, std::int32_t end, std::int32_t shift) {
  std::uint16_t part[kChunk];
  std::uint8_t out[kChunk];
  std::uint32_t previous = m[begin - 1];         // shift 0: the write of step begin - 1
  std::uint32_t before_previous = m[begin - 1];  // shift 1: the writes of steps
  std::uint32_t last = m[begin];                 // begin - 2 and begin - 1
  for (std::int32_t k0 = begin; k0 < end; k0 += kChunk) {
    const std::int32_t length = std::min(kChunk, end - k0);
    box_stable_taps(m, {k0, length}, shift, part);
    if (shift < 0) {
      // With a negative shift a step reads its own row before it is written.
      for (std::int32_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(part[i] / 9);
      std::memcpy(m + k0 + shift, out, static_cast<std::size_t>(length));
    } else if (shift == 0) {
      std::uint8_t* dest = m + k0;
      for (std::int32_t i = 0; i < length; ++i) {
        previous = (part[i] + previous) / 9;
        dest[i] = static_cast<std::uint8_t>(previous);
      }
    } else {
      std::uint8_t* dest = m + k0 + 1;
      for (std::int32_t i = 0; i < length; ++i) {
        const std::uint32_t value = (part[i] + before_previous + last) / 9;
        before_previous = last;
        last = value;
        dest[i] = static_cast<std::uint8_t>(value);
      }
    }
  }
}

template <int... S>
void box_grouped_for(std::uint8_t* m, std::int32_t begin, std::int32_t end, std::int32_t shift,
                     std::integer_sequence<int, S...>) {
  ((shift == S + 2 ? box_grouped<S + 2>(m, begin, end) : void()), ...);
}

}  // namespace

void spread_filter_a(FrameBuffer& buffer, Int16 displacement_a, Int16 displacement_b,
                     Int16 shift_source) {
  spread_pass(buffer, displacement_a, displacement_b, shift_source);
}

// The taps k, k - 1 are those of spread_filter_a with both displacements 0.
void spread_filter_b(FrameBuffer& buffer, Int16 shift_source) {
  spread_pass(buffer, 0, 0, shift_source);
}

void box_blur(FrameBuffer& buffer, Int16 shift_source) {
  std::uint8_t* m = buffer.data();
  const std::int32_t shift = div_trunc(shift_source, 9);
  const StepRange plain = unwrapped_steps(std::min(-321, shift), std::max(321, shift));
  for (std::int32_t k = 0; k < plain.begin; ++k) box_step<true>(m, k, shift);
  if (shift >= kWideChunk + 1 && shift <= 300) {
    box_wide_chunks(m, plain.begin, plain.end, shift);
  } else if (shift >= 2 && shift <= kWideChunk) {
    box_grouped_for(m, plain.begin, plain.end, shift,
                    std::make_integer_sequence<int, kWideChunk - 1>{});
  } else if (shift >= -63 && shift <= 1) {
    box_chunks(m, plain.begin, plain.end, shift);
  } else {
    for (std::int32_t k = plain.begin; k < plain.end; ++k) box_step<false>(m, k, shift);
  }
  for (std::int32_t k = plain.end; k < kFilterSteps; ++k) box_step<true>(m, k, shift);
}

}  // namespace kakka
