// The off-screen frame store, the display model behind it and the operations
// that reach the display: mode switches, palette writes and the frame copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "demo/render/numbers.h"

namespace kakka {

class Display;
class Heap;
struct DemoState;

// The picture: 320 x 200, one palette index per byte.
inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr std::size_t kPictureBytes = 64000;
// The frame buffer proper: 202 rows of 320 bytes, two margin rows below the picture.
inline constexpr std::size_t kFrameBufferBytes = 64640;
// Every 16-bit index addresses one store of 65536 bytes whose first 64640 bytes are the
// frame buffer proper; indices 64640 to 65535 read and write the rest of that store.
inline constexpr std::size_t kFrameStoreBytes = 65536;

struct FrameBuffer {
  std::array<std::uint8_t, kFrameStoreBytes> store{};  // zero when allocated

  std::uint8_t& operator[](std::uint16_t index) { return store[index]; }
  std::uint8_t operator[](std::uint16_t index) const { return store[index]; }
  std::uint8_t* data() { return store.data(); }
  const std::uint8_t* data() const { return store.data(); }
};

// Obtains the frame store through the heap, zeroed, and keeps it in the state.
// Returns false when the heap refuses; the caller ends the program with code 203.
bool allocate_frame_buffer(DemoState& state, Heap& heap);
// Gives the frame store back to the heap; the state holds no frame buffer afterwards.
void free_frame_buffer(DemoState& state, Heap& heap);

void enter_graphics_mode(Display& display);
void enter_text_mode(Display& display);

// Zeroes the 64640 bytes of the frame buffer proper; the rest of the store keeps its bytes.
void clear_buffer(FrameBuffer& buffer);
// Copies the 64000 picture bytes to display memory in one block.
void copy_frame(const FrameBuffer& source, Display& destination);
// Sends the low bytes of index, red, green and blue to the palette; the display keeps
// the low 6 bits of each component.
void set_colour(Display& display, Int16 index, Int16 red, Int16 green, Int16 blue);

}  // namespace kakka
