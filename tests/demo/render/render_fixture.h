// A frame store on the heap for the rendering tests, with helpers to address it by
// column and row and to fill it.
#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "demo/render/frame_buffer.h"

namespace kakka::test {

inline std::unique_ptr<FrameBuffer> make_buffer() {
  return std::make_unique<FrameBuffer>();
}

inline std::uint8_t& pixel(FrameBuffer& buffer, int x, int y) {
  return buffer.store[static_cast<std::size_t>(y * kScreenWidth + x)];
}

// Every byte of the store, the part past the frame buffer proper included.
inline void fill_random(FrameBuffer& buffer, std::uint32_t seed) {
  std::mt19937 random(seed);
  for (auto& byte : buffer.store) byte = static_cast<std::uint8_t>(random());
}

inline int count_non_zero(const FrameBuffer& buffer) {
  int count = 0;
  for (auto byte : buffer.store) count += byte != 0;
  return count;
}

}  // namespace kakka::test
