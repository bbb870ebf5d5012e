/*
 * Builds the frame store in heap memory, tears it down, and passes mode, palette and picture bytes
 * to the display; the state's pointer alone records whether a store exists.
 */
#include "demo/render/frame_buffer.h"

#include <cstring>
#include <new>

#include "demo/demo_state.h"
#include "machine/display.h"
#include "machine/heap.h"

namespace kakka {

bool allocate_frame_buffer(DemoState& state, Heap& heap) {
  void* block = heap.allocate(sizeof(FrameBuffer));
  if (block == nullptr) return false;
  state.frame_buffer = new (block) FrameBuffer{};
  return true;
}

void free_frame_buffer(DemoState& state, Heap& heap) {
  if (state.frame_buffer == nullptr) return;
  // Placement new needs this explicit destructor call before the block is released; the pointer
  // nulled afterwards turns a second call into a no-op.
  state.frame_buffer->~FrameBuffer();
  heap.release(state.frame_buffer);
  state.frame_buffer = nullptr;
}

void enter_graphics_mode(Display& display) {
  display.set_mode(VideoMode::graphics_320x200);
}

void enter_text_mode(Display& display) {
  display.set_mode(VideoMode::text_80x25);
}

void clear_buffer(FrameBuffer& buffer) {
  std::memset(buffer.data(), 0, kFrameBufferBytes);
}

void copy_frame(const FrameBuffer& source, Display& destination) {
  // The two margin rows, 640 bytes, stay behind.
  destination.write_memory(source.data(), kPictureBytes);
}

void set_colour(Display& display, Int16 index, Int16 red, Int16 green, Int16 blue) {
  display.write_palette(low_byte(index), low_byte(red), low_byte(green), low_byte(blue));
}

}  // namespace kakka
