// The three whole-frame filters. Each is one ascending pass over k = 0..64000 that
// reads nine taps and writes one byte into the same store, so every step sees the
// writes of the steps before it.
#pragma once

#include "demo/render/numbers.h"

namespace kakka {

struct FrameBuffer;

inline constexpr int kFilterSteps = 64001;

// Nine taps around the row of k (two of them displaced sideways), sum div 4 as a byte,
// written at k + 320 + shift_source div 1222.
void spread_filter_a(FrameBuffer& buffer, Int16 displacement_a, Int16 displacement_b,
                     Int16 shift_source);
// The 3 x 3 block whose top row is the row of k, sum div 4 as a byte, written at
// k + 320 + shift_source div 1222.
void spread_filter_b(FrameBuffer& buffer, Int16 shift_source);
// The 3 x 3 block centred on k, sum div 9, written at k + shift_source div 9.
void box_blur(FrameBuffer& buffer, Int16 shift_source);

}  // namespace kakka
