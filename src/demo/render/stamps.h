// Block stamps and the dot pattern. Blocks are visited row by row from the top and
// left to right, each read seeing every earlier write, with 16-bit index wrap.
#pragma once

#include "demo/render/numbers.h"

namespace kakka {

struct DemoState;
struct FrameBuffer;

// 11 x 11 block at (x, y): each pixel gains 5 modulo 256, except that 55 stays 55.
void brighten_block(FrameBuffer& buffer, Int16 x, Int16 y);
// 11 x 11 block at (x, y): each pixel gains 10 modulo 256.
void lighten_block(FrameBuffer& buffer, Int16 x, Int16 y);
// 4 x 4 block at (x, y): each pixel takes the pixel at (y + i) * 320 - (x + j), plus 1.
void reflect_block(FrameBuffer& buffer, Int16 x, Int16 y);
// 3 x 3 block written at (y + i) * 320 - (x + j): the mirror image of column x.
void stamp_dot(FrameBuffer& buffer, Int16 x, Int16 y, Int16 colour);
// 159 x 99 dots at the even columns and rows: ((m - col rem (m + 1)) xor row) mod 256.
// The row counter is kept in the state's pattern_row. `ramp_top` must not be -1.
void draw_pattern(DemoState& state, Int16 ramp_top);

}  // namespace kakka
