// The display as plain memory: what the demo's mode switches, palette writes and frame
// copies leave in it.
#include "machine/display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kakka {
namespace {

TEST(MemoryDisplay, KeepsTheLowSixBitsOfEachComponent) {
  MemoryDisplay display;
  display.set_mode(VideoMode::graphics_320x200);
  display.write_palette(7, 64 + 63, 255, 64);
  EXPECT_EQ(display.palette()[7], (Rgb6{63, 63, 0}));
}

TEST(MemoryDisplay, GraphicsModeClearsThePictureAndLoadsTheDefaultPalette) {
  MemoryDisplay display;
  std::vector<std::uint8_t> frame(kDisplayMemoryBytes, 9);
  display.set_mode(VideoMode::graphics_320x200);
  display.write_palette(1, 1, 2, 3);
  display.write_memory(frame.data(), frame.size());
  EXPECT_EQ(display.memory()[kDisplayMemoryBytes - 1], 9);
  EXPECT_EQ(display.frames_copied(), 1u);
  display.set_mode(VideoMode::graphics_320x200);
  EXPECT_EQ(display.memory()[kDisplayMemoryBytes - 1], 0);
  EXPECT_EQ(display.palette(), default_vga_palette());
}

}  // namespace
}  // namespace kakka
