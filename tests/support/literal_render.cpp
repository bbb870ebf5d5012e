/*
 * Draws text, dots, blocks and a pattern into the frame buffer and runs filters over it, one byte
 * at a time. Each address goes through index16, so a position outside the picture wraps within 16
 * bits and is not clipped. The filters read and write the same buffer, which makes their loop
 * order part of the result. draw_text builds on draw_glyph and draw_pattern on put_pixel, while
 * copy_frame hands the finished picture to the display.
 */
#include "support/literal_render.h"

#include <array>

#include "demo/demo_state.h"
#include "machine/display.h"
#include "demo/render/big_font.h"
#include "demo/render/frame_buffer.h"

namespace kakka::literal {

namespace {

// Offsets may reach below the start: k = 0 with offset -321 reads byte 65215. The 32-bit return
// type lets nine taps be added without overflow.
std::uint32_t tap(const FrameBuffer& buffer, std::int32_t k, std::int32_t offset) {
  return buffer[index16(k + offset)];
}

// A column past the right edge runs on into the next row, because the sum is made in 32 bits and
// wrapped only at the end.
std::uint16_t block_index(Int16 x, Int16 y, int i, int j) {
  return index16((std::int32_t{y} + i) * kScreenWidth + (std::int32_t{x} + j));
}

// The column is subtracted, so x counts back from the start of the row: x = 5, y = 10 gives 3195,
// which is column 315 of row 9.
std::uint16_t mirrored_index(Int16 x, Int16 y, int i, int j) {
  return index16((std::int32_t{y} + i) * kScreenWidth - (std::int32_t{x} + j));
}

}  // namespace

// Clear and copy go one byte per step; the volatile access keeps the compiler from
// turning them into block moves.
void clear_buffer(FrameBuffer& buffer) {
  volatile std::uint8_t* bytes = buffer.data();
  for (std::size_t i = 0; i < kFrameBufferBytes; ++i) bytes[i] = 0;
}

void copy_frame(const FrameBuffer& source, Display& destination) {
  // The display takes one block; the byte loop fills it.
  static std::array<std::uint8_t, kPictureBytes> staging;
  volatile std::uint8_t* bytes = staging.data();
  // Only the first kPictureBytes of the store are shown; what lies beyond them is left out.
  for (std::size_t i = 0; i < kPictureBytes; ++i) bytes[i] = source.store[i];
  destination.write_memory(staging.data(), kPictureBytes);
}

void put_pixel(FrameBuffer& buffer, Int16 x, Int16 y, Int16 colour) {
  buffer[index16(std::int32_t{y} * kScreenWidth + x)] = low_byte(colour);
}

void draw_glyph(FrameBuffer& buffer, Int16 x, Int16 y, std::uint8_t glyph) {
  const BigFont& font = big_font();
  // Each font byte becomes a 4 by 4 square. For glyph 2, i = 9 and j = 6 read font byte 128 + 16 +
  // 1 = 145. Zero bytes are written too, so a glyph replaces what was behind it.
  for (int i = 0; i < kGlyphPixels; ++i)
    for (int j = 0; j < kGlyphPixels; ++j)
      buffer[block_index(x, y, i, j)] =
          font[static_cast<std::size_t>(glyph * 64 + (i / 4) * 8 + j / 4)];
}

void draw_text(FrameBuffer& buffer, Int16 x, Int16 y, std::string_view word) {
  Int16 count = 0;
  for (char c : word) {
    const int glyph = glyph_for_character(static_cast<std::uint8_t>(c));
    // A character without a glyph is skipped before count moves, so it leaves no gap and the next
    // glyph takes its place.
    if (glyph < 0) continue;
    literal::draw_glyph(buffer, wrap16(std::int32_t{x} + kGlyphAdvance * count), y,
                        static_cast<std::uint8_t>(glyph));
    count = increment16(count);
  }
}

void spread_filter_a(FrameBuffer& buffer, Int16 displacement_a, Int16 displacement_b,
                     Int16 shift_source) {
  const std::int32_t shift = div_trunc(shift_source, 1222);
  // With a shift of 0, step k writes byte k + 320, which step k + 1 reads as its tap at 319. The
  // filter thus feeds on its own output, and running the loop in another order or from a copy
  // would change the picture.
  for (std::int32_t k = 0; k < 64001; ++k) {
    const std::uint32_t sum = tap(buffer, k, 1) + tap(buffer, k, -displacement_a) +
                              tap(buffer, k, -1 - displacement_b) + tap(buffer, k, 319) +
                              tap(buffer, k, 320) + tap(buffer, k, 321) + tap(buffer, k, 639) +
                              tap(buffer, k, 640) + tap(buffer, k, 641);
    // Nine taps divided by 4 brighten: a flat area of 40 gives 360 / 4 = 90. The largest sum,
    // 2295, gives 573, of which the low byte 61 is stored.
    buffer[index16(k + 320 + shift)] = low_byte(static_cast<std::int32_t>(sum >> 2));
  }
}

// Gives the same taps as spread_filter_a with both displacements at 0.
void spread_filter_b(FrameBuffer& buffer, Int16 shift_source) {
  const std::int32_t shift = div_trunc(shift_source, 1222);
  for (std::int32_t k = 0; k < 64001; ++k) {
    const std::uint32_t sum = tap(buffer, k, 1) + tap(buffer, k, 0) + tap(buffer, k, -1) +
                              tap(buffer, k, 319) + tap(buffer, k, 320) + tap(buffer, k, 321) +
                              tap(buffer, k, 639) + tap(buffer, k, 640) + tap(buffer, k, 641);
    buffer[index16(k + 320 + shift)] = low_byte(static_cast<std::int32_t>(sum >> 2));
  }
}

void box_blur(FrameBuffer& buffer, Int16 shift_source) {
  const std::int32_t shift = div_trunc(shift_source, 9);
  for (std::int32_t k = 0; k < 64001; ++k) {
    const std::uint32_t sum = tap(buffer, k, -321) + tap(buffer, k, -320) + tap(buffer, k, -319) +
                              tap(buffer, k, -1) + tap(buffer, k, 0) + tap(buffer, k, 1) +
                              tap(buffer, k, 319) + tap(buffer, k, 320) + tap(buffer, k, 321);
    // This is a true average, at most 255, so nothing is cut off. With a shift of 0 the result
    // lands on byte k and is the next step's tap at -1, so this filter feeds on its output too.
    buffer[index16(k + shift)] = static_cast<std::uint8_t>(sum / 9);
  }
}

void brighten_block(FrameBuffer& buffer, Int16 x, Int16 y) {
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 11; ++j) {
      std::uint8_t& pixel = buffer[block_index(x, y, i, j)];
      // Only the exact value 55 stops the rise: 45 goes to 50, then 55, and stays, while 53 jumps
      // to 58 and climbs on until it wraps.
      pixel = pixel == 55 ? 55 : low_byte(pixel + 5);
    }
}

void lighten_block(FrameBuffer& buffer, Int16 x, Int16 y) {
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 11; ++j) {
      std::uint8_t& pixel = buffer[block_index(x, y, i, j)];
      // There is no ceiling here, so 250 becomes 4.
      pixel = low_byte(pixel + 10);
    }
}

void reflect_block(FrameBuffer& buffer, Int16 x, Int16 y) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      buffer[block_index(x, y, i, j)] = low_byte(buffer[mirrored_index(x, y, i, j)] + 1);
}

void stamp_dot(FrameBuffer& buffer, Int16 x, Int16 y, Int16 colour) {
  // These are nine of the sixteen bytes that reflect_block reads for the same x and y.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) buffer[mirrored_index(x, y, i, j)] = low_byte(colour);
}

void draw_pattern(DemoState& state, Int16 ramp_top) {
  FrameBuffer& buffer = *state.frame_buffer;
  for (Int16 col = 0; col <= 158; ++col) {
    // The row counter lives in the state. The break comes before the increment, so it holds 98
    // after each column and when the call returns.
    for (state.pattern_row = 0;; state.pattern_row = increment16(state.pattern_row)) {
      // The ramp falls from ramp_top to 0 and starts over. With ramp_top 31, column 33 has
      // remainder 1 and ramp value 30, and row 5 makes that 30 xor 5 = 27. A ramp_top of -1 would
      // make the divisor zero.
      const std::int32_t r = rem_trunc(col, std::int32_t{ramp_top} + 1);
      const std::int32_t colour = static_cast<std::uint16_t>(wrap16(ramp_top - r)) ^
                                  static_cast<std::uint16_t>(state.pattern_row);
      // Only even columns and rows are written, up to x = 316 and y = 196; the pixels between them
      // keep their old values.
      literal::put_pixel(buffer, wrap16(2 * col), wrap16(2 * state.pattern_row), wrap16(colour));
      if (state.pattern_row == 98) break;
    }
  }
}

}  // namespace kakka::literal
