#include "demo/render/stamps.h"

#include <cstring>

#include "demo/demo_state.h"
#include "demo/render/frame_buffer.h"

// Each stamp works out its block's first index once. When no index of the block wraps
// round the store, it walks rows by pointer; otherwise it computes every index with the
// 16-bit wrap. Both visit the pixels in the same order.

namespace kakka {

namespace {

std::uint16_t block_index(Int16 x, Int16 y, int i, int j) {
  return index16((std::int32_t{y} + i) * kScreenWidth + (std::int32_t{x} + j));
}

std::uint16_t mirrored_index(Int16 x, Int16 y, int i, int j) {
  return index16((std::int32_t{y} + i) * kScreenWidth - (std::int32_t{x} + j));
}

// Whether indices first + lowest .. first + highest all lie in the store unwrapped.
bool fits(std::int32_t first, std::int32_t lowest, std::int32_t highest) {
  return first + lowest >= 0 && first + highest < static_cast<std::int32_t>(kFrameStoreBytes);
}

constexpr int kBigBlock = 11;
constexpr int kRowWindow = 16;  // a row of a big block is read and written in 16 bytes

using Bytes16 = std::uint8_t __attribute__((vector_size(kRowWindow)));

// The last five bytes of a 16-byte row window lie outside the block and keep their values.
Bytes16 block_columns() {
  Bytes16 inside{};
  for (int j = 0; j < kBigBlock; ++j) inside[j] = 0xFF;
  return inside;
}

// `change` maps a window of 16 pixels to their new values. When the block and the five
// bytes after each of its rows lie in the store unwrapped, each row is read, changed
// and written back as one window, the bytes outside the block written back as read.
// Every pixel of the block is distinct, so the order does not matter here.
template <typename ChangeWindow, typename ChangePixel>
void change_block(FrameBuffer& buffer, Int16 x, Int16 y, ChangeWindow change_window,
                  ChangePixel change_pixel) {
  const std::int32_t first = block_index(x, y, 0, 0);
  if (fits(first, 0, (kBigBlock - 1) * kScreenWidth + kRowWindow - 1)) {
    static const Bytes16 inside = block_columns();
    std::uint8_t* row = buffer.data() + first;
    for (int i = 0; i < kBigBlock; ++i, row += kScreenWidth) {
      Bytes16 pixels;
      std::memcpy(&pixels, row, kRowWindow);
      pixels = (change_window(pixels) & inside) | (pixels & ~inside);
      std::memcpy(row, &pixels, kRowWindow);
    }
    return;
  }
  for (int i = 0; i < kBigBlock; ++i)
    for (int j = 0; j < kBigBlock; ++j) {
      std::uint8_t& pixel = buffer[block_index(x, y, i, j)];
      pixel = change_pixel(pixel);
    }
}

// Adds 1 to each of the four bytes of `value`, each modulo 256.
std::uint32_t add_one_to_each_byte(std::uint32_t value) {
  return ((value & 0x7F7F7F7Fu) + 0x01010101u) ^ (value & 0x80808080u);
}

std::uint32_t reverse_bytes(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

}  // namespace

void brighten_block(FrameBuffer& buffer, Int16 x, Int16 y) {
  change_block(
      buffer, x, y,
      [](Bytes16 v) {
        const Bytes16 held = reinterpret_cast<Bytes16>(v == 55);  // 0xFF where v is 55
        return (v & held) | ((v + 5) & ~held);
      },
      [](std::uint8_t v) -> std::uint8_t { return v == 55 ? std::uint8_t{55} : low_byte(v + 5); });
}

void lighten_block(FrameBuffer& buffer, Int16 x, Int16 y) {
  change_block(
      buffer, x, y, [](Bytes16 v) { return v + 10; },
      [](std::uint8_t v) { return low_byte(v + 10); });
}

void reflect_block(FrameBuffer& buffer, Int16 x, Int16 y) {
  const std::int32_t destination = block_index(x, y, 0, 0);
  const std::int32_t source = mirrored_index(x, y, 0, 0);
  const std::int32_t last_row = 3 * kScreenWidth;
  if (fits(destination, 0, last_row + 3) && fits(source, -3, last_row)) {
    std::uint8_t* m = buffer.data();
    // Destination (i, j) meets source (i', j') when the distance between the first
    // indices plus 320 (i - i') + j + j' is zero. Otherwise no pixel of the block is
    // read after the block has written it, and each row moves as one word.
    // With u = distance + 966 that is u = 320 t + (0..6) for some t from 0 to 6.
    const std::int32_t u = destination - source + 966;
    const bool meets = u >= 0 && u <= 6 * kScreenWidth + 6 && u % kScreenWidth <= 6;
    if (!meets) {
      for (int i = 0; i < 4; ++i) {
        std::uint32_t word;
        std::memcpy(&word, m + source + i * kScreenWidth - 3, 4);
        word = add_one_to_each_byte(reverse_bytes(word));
        std::memcpy(m + destination + i * kScreenWidth, &word, 4);
      }
      return;
    }
    // Near the middle columns a step reads what an earlier one wrote: byte by byte.
    for (int i = 0; i < 4; ++i) {
      std::uint8_t* to = m + destination + i * kScreenWidth;
      const std::uint8_t* from = m + source + i * kScreenWidth;
      for (int j = 0; j < 4; ++j) to[j] = low_byte(from[-j] + 1);
    }
    return;
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      buffer[block_index(x, y, i, j)] = low_byte(buffer[mirrored_index(x, y, i, j)] + 1);
}

void stamp_dot(FrameBuffer& buffer, Int16 x, Int16 y, Int16 colour) {
  const std::uint8_t value = low_byte(colour);
  const std::int32_t first = mirrored_index(x, y, 0, 0);
  if (fits(first, -2, 2 * kScreenWidth)) {
    // Every write is the same byte, so the three of a row go at once.
    for (int i = 0; i < 3; ++i) std::memset(buffer.data() + first + i * kScreenWidth - 2, value, 3);
    return;
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) buffer[mirrored_index(x, y, i, j)] = value;
}

// The dots are all distinct pixels, so they are written row by row here; the colour of
// column col is the low byte of m - (col rem (m + 1)), exclusive-or the row. A dot row is
// read, changed at its even bytes and written back in windows of 16 bytes. A ramp top
// of -1 would divide by zero: then nothing is drawn (the caller must not pass it).
void draw_pattern(DemoState& state, Int16 ramp_top) {
  if (ramp_top == -1) return;
  constexpr int kColumns = 159;
  constexpr int kRows = 99;
  constexpr int kWindows = kScreenWidth / kRowWindow;
  const std::int32_t divisor = std::int32_t{ramp_top} + 1;
  // Row 0 of the pattern and where its dots lie, spread over a picture row.
  Bytes16 ramp[kWindows] = {};
  Bytes16 dots[kWindows] = {};
  for (int col = 0; col < kColumns; ++col) {
    ramp[2 * col / kRowWindow][2 * col % kRowWindow] =
        low_byte(wrap16(ramp_top - rem_trunc(col, divisor)));
    dots[2 * col / kRowWindow][2 * col % kRowWindow] = 0xFF;
  }
  std::uint8_t* row = state.frame_buffer->data();
  for (int r = 0; r < kRows; ++r, row += 2 * kScreenWidth) {
    const Bytes16 row_byte = Bytes16{} + static_cast<std::uint8_t>(r);
    for (int w = 0; w < kWindows; ++w) {
      Bytes16 pixels;
      std::memcpy(&pixels, row + w * kRowWindow, kRowWindow);
      pixels = (pixels & ~dots[w]) | ((ramp[w] ^ row_byte) & dots[w]);
      std::memcpy(row + w * kRowWindow, &pixels, kRowWindow);
    }
  }
  state.pattern_row = kRows - 1;
}

}  // namespace kakka
