/*
 * Changes small squares of the frame buffer in place and fills it with an XOR pattern. The squares
 * are addressed either forwards from (x, y) or through an index that runs backwards along the row.
 */
#include "render/stamps.h"

#include "app/demo_state.h"
#include "render/frame_buffer.h"

namespace kakka {

namespace {

std::uint16_t block_index(Int16 x, Int16 y, int i, int j) {
  return index16((std::int32_t{y} + i) * kScreenWidth + (std::int32_t{x} + j));
}

// The column is subtracted, so x counts leftwards from the row's start: x 10, y 5 gives 1590,
// column 310 of row 4.
std::uint16_t mirrored_index(Int16 x, Int16 y, int i, int j) {
  return index16((std::int32_t{y} + i) * kScreenWidth - (std::int32_t{x} + j));
}

}  // namespace

void brighten_block(FrameBuffer& buffer, Int16 x, Int16 y) {
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 11; ++j) {
      std::uint8_t& pixel = buffer[block_index(x, y, i, j)];
      // A pixel at 55 stays there, but 51 steps over it to 56, and 253 wraps to 2.
      if (pixel != 55) pixel = low_byte(pixel + 5);
    }
}

void lighten_block(FrameBuffer& buffer, Int16 x, Int16 y) {
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 11; ++j) {
      std::uint8_t& pixel = buffer[block_index(x, y, i, j)];
      pixel = low_byte(pixel + 10);
    }
}

void reflect_block(FrameBuffer& buffer, Int16 x, Int16 y) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      buffer[block_index(x, y, i, j)] = low_byte(buffer[mirrored_index(x, y, i, j)] + 1);
}

void stamp_dot(FrameBuffer& buffer, Int16 x, Int16 y, Int16 colour) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) buffer[mirrored_index(x, y, i, j)] = low_byte(colour);
}

// For ramp_top 15, column 18 leaves remainder 2, so row 5 gets 13 ^ 5 = 8. A ramp_top of -1 would
// make the divisor 0. The row counter lives in the state and is left at 98.
void draw_pattern(DemoState& state, Int16 ramp_top) {
  FrameBuffer& buffer = *state.frame_buffer;
  const std::int32_t divisor = std::int32_t{ramp_top} + 1;
  for (Int16 col = 0; col <= 158; ++col) {
    for (state.pattern_row = 0;; state.pattern_row = increment16(state.pattern_row)) {
      const std::int32_t r = rem_trunc(col, divisor);
      const std::int32_t colour =
          static_cast<std::uint16_t>(wrap16(ramp_top - r)) ^
          static_cast<std::uint16_t>(state.pattern_row);
      put_pixel(buffer, wrap16(2 * col), wrap16(2 * state.pattern_row), wrap16(colour));
      if (state.pattern_row == 98) break;
    }
  }
}

}  // namespace kakka
