// The plain literal form of every rendering primitive: each index worked out in full
// with its 16-bit wrap, one byte at a time. The benchmarks measure the real primitives
// against these, and the tests check that both give the same bytes.
#pragma once

#include <string_view>

#include "demo/render/numbers.h"

namespace kakka {
class Display;
struct DemoState;
struct FrameBuffer;
}  // namespace kakka

namespace kakka::literal {

void clear_buffer(FrameBuffer& buffer);
void copy_frame(const FrameBuffer& source, Display& destination);
void put_pixel(FrameBuffer& buffer, Int16 x, Int16 y, Int16 colour);

void draw_glyph(FrameBuffer& buffer, Int16 x, Int16 y, std::uint8_t glyph);
void draw_text(FrameBuffer& buffer, Int16 x, Int16 y, std::string_view word);

void spread_filter_a(FrameBuffer& buffer, Int16 displacement_a, Int16 displacement_b,
                     Int16 shift_source);
void spread_filter_b(FrameBuffer& buffer, Int16 shift_source);
void box_blur(FrameBuffer& buffer, Int16 shift_source);

void brighten_block(FrameBuffer& buffer, Int16 x, Int16 y);
void lighten_block(FrameBuffer& buffer, Int16 x, Int16 y);
void reflect_block(FrameBuffer& buffer, Int16 x, Int16 y);
void stamp_dot(FrameBuffer& buffer, Int16 x, Int16 y, Int16 colour);
void draw_pattern(DemoState& state, Int16 ramp_top);

}  // namespace kakka::literal
