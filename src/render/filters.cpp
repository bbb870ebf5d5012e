/*
 * Smooths the frame buffer in place, each filter replacing pixels by a scaled sum of nine taps.
 * There is no second buffer, so a pixel already written can be read again by later steps; the
 * rising order of k is part of the result.
 */
#include "render/filters.h"

#include "render/frame_buffer.h"

namespace kakka {

namespace {

std::uint32_t tap(const FrameBuffer& buffer, std::int32_t k, std::int32_t offset) {
  return buffer[index16(k + offset)];
}

}  // namespace

// With both displacements 0 the taps are those of spread_filter_b.
void spread_filter_a(FrameBuffer& buffer, Int16 displacement_a, Int16 displacement_b,
                     Int16 shift_source) {
  const std::int32_t shift = div_trunc(shift_source, 1222);
  for (std::int32_t k = 0; k < kFilterSteps; ++k) {
    const std::uint32_t sum = tap(buffer, k, 1) + tap(buffer, k, -displacement_a) +
                              tap(buffer, k, -1 - displacement_b) + tap(buffer, k, 319) +
                              tap(buffer, k, 320) + tap(buffer, k, 321) + tap(buffer, k, 639) +
                              tap(buffer, k, 640) + tap(buffer, k, 641);
    // Nine taps divided by four brighten: nine pixels of 40 give 90. Larger sums wrap, so nine of
    // 200 give 450, stored as 194.
    buffer[index16(k + 320 + shift)] = low_byte(static_cast<std::int32_t>(sum >> 2));
  }
}

void spread_filter_b(FrameBuffer& buffer, Int16 shift_source) {
  const std::int32_t shift = div_trunc(shift_source, 1222);
  for (std::int32_t k = 0; k < kFilterSteps; ++k) {
    const std::uint32_t sum = tap(buffer, k, 1) + tap(buffer, k, 0) + tap(buffer, k, -1) +
                              tap(buffer, k, 319) + tap(buffer, k, 320) + tap(buffer, k, 321) +
                              tap(buffer, k, 639) + tap(buffer, k, 640) + tap(buffer, k, 641);
    buffer[index16(k + 320 + shift)] = low_byte(static_cast<std::int32_t>(sum >> 2));
  }
}

void box_blur(FrameBuffer& buffer, Int16 shift_source) {
  // Truncates towards zero: sources from -8 to 8 give no shift.
  const std::int32_t shift = div_trunc(shift_source, 9);
  for (std::int32_t k = 0; k < kFilterSteps; ++k) {
    const std::uint32_t sum = tap(buffer, k, -321) + tap(buffer, k, -320) +
                              tap(buffer, k, -319) + tap(buffer, k, -1) + tap(buffer, k, 0) +
                              tap(buffer, k, 1) + tap(buffer, k, 319) + tap(buffer, k, 320) +
                              tap(buffer, k, 321);
    // Nine bytes divided by nine never exceed 255, so no wrapping is needed here.
    buffer[index16(k + shift)] = static_cast<std::uint8_t>(sum / 9);
  }
}

}  // namespace kakka
