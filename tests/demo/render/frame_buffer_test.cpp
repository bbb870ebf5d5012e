/*
 * Checks pixel addressing, clearing, copying, palette writes, frame store allocation and mode
 * switches, each on a buffer, display or heap of its own, so no test depends on another's state or
 * order. The clear and copy tests loop over two implementations, the plain one and its counterpart
 * in literal, and hold both to the same expectations. Pixel writes go through the literal version.
 * Results are read back from the store's raw bytes or from what the display double recorded.
 */
#include "demo/render/frame_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "demo/demo_state.h"
#include "support/literal_render.h"
#include "machine/display.h"
#include "support/test_doubles.h"
#include "demo/render/render_fixture.h"

namespace kakka {
namespace {

using test::fill_random;
using test::make_buffer;

struct PixelIndex {
  Int16 x;
  Int16 y;
  std::uint16_t index;
};

class PutPixel : public ::testing::TestWithParam<PixelIndex> {};

TEST_P(PutPixel, WritesTheWrapped16BitIndex) {
  const PixelIndex c = GetParam();
  auto buffer = make_buffer();
  literal::put_pixel(*buffer, c.x, c.y, 300);  // only the low byte, 44, is stored
  EXPECT_EQ(buffer->store[c.index], 44);
  // The count over the whole store rules out a second write elsewhere; it relies on make_buffer
  // handing out a zeroed store.
  EXPECT_EQ(test::count_non_zero(*buffer), 1);
}

// The index is y * 320 + x modulo 65536: (100, -15) gives -4800 + 100 = -4700, which wraps to
// 60836, and (0, 205) gives 65600, which wraps to 64. Nothing is clipped, so (320, 0) lands on the
// first pixel of row 1.
INSTANTIATE_TEST_SUITE_P(Indices, PutPixel,
                         ::testing::Values(PixelIndex{319, 199, 63999}, PixelIndex{0, 200, 64000},
                                           PixelIndex{100, -15, 60836}, PixelIndex{-1, 0, 65535},
                                           PixelIndex{0, -1, 65216}, PixelIndex{319, 201, 64639},
                                           PixelIndex{0, 205, 64}, PixelIndex{320, 0, 320},
                                           PixelIndex{-32768, 0, 32768}));

TEST(ClearBuffer, ZeroesTheFrameBufferAndKeepsTheRestOfTheStore) {
  for (auto clear : {&clear_buffer, &literal::clear_buffer}) {
    auto buffer = make_buffer();
    buffer->store.fill(0xAB);
    clear(*buffer);
    EXPECT_TRUE(std::all_of(buffer->store.begin(), buffer->store.begin() + kFrameBufferBytes,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(buffer->store.begin() + kFrameBufferBytes, buffer->store.end(),
                            [](std::uint8_t b) { return b == 0xAB; }));
  }
}

TEST(CopyFrame, ShowsThe64000PictureBytes) {
  for (auto copy : {&copy_frame, &literal::copy_frame}) {
    auto buffer = make_buffer();
    // Random bytes make a copy from a shifted offset show up as a mismatch, which a uniform fill
    // would hide.
    fill_random(*buffer, 5);
    MemoryDisplay display;
    copy(*buffer, display);
    EXPECT_EQ(display.frames_copied(), 1u);
    EXPECT_TRUE(
        std::equal(display.memory().begin(), display.memory().end(), buffer->store.begin()));
  }
}

struct ColourCase {
  Int16 index;
  Int16 component;
  std::uint8_t entry;
  std::uint8_t shown;
};

class SetColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(SetColour, KeepsTheLowSixBitsOfEachByteSent) {
  const ColourCase c = GetParam();
  MemoryDisplay display;
  set_colour(display, c.index, c.component, 0, c.component);
  EXPECT_EQ(display.palette()[c.entry], (Rgb6{c.shown, 0, c.shown}));
}

// As a byte -170 is 86, and 86 & 63 = 22; 64 has none of the low six bits set, so it shows as 0.
// The index keeps its low eight bits: 256 addresses entry 0 and 511 entry 255.
INSTANTIATE_TEST_SUITE_P(Components, SetColour,
                         ::testing::Values(ColourCase{7, 63, 7, 63}, ColourCase{7, 64, 7, 0},
                                           ColourCase{7, 255, 7, 63}, ColourCase{7, -170, 7, 22},
                                           ColourCase{7, -1, 7, 63}, ColourCase{256, 5, 0, 5},
                                           ColourCase{-1, 5, 255, 5}, ColourCase{511, 5, 255, 5}));

TEST(FrameStore, IsObtainedZeroedThroughTheHeapAndGivenBack) {
  testing::FakeHeap heap;
  DemoState state;
  ASSERT_TRUE(allocate_frame_buffer(state, heap));
  ASSERT_NE(state.frame_buffer, nullptr);
  EXPECT_EQ(test::count_non_zero(*state.frame_buffer), 0);
  EXPECT_EQ(heap.allocations, 1);
  free_frame_buffer(state, heap);
  EXPECT_EQ(state.frame_buffer, nullptr);
  EXPECT_EQ(heap.releases, 1);
}

TEST(FrameStore, ReportsARefusingHeap) {
  testing::FakeHeap heap;
  heap.refuse = true;
  DemoState state;
  // A refusal is reported twice over, by the false result and by the pointer staying null.
  EXPECT_FALSE(allocate_frame_buffer(state, heap));
  EXPECT_EQ(state.frame_buffer, nullptr);
}

TEST(DisplayModes, SwitchBetweenGraphicsAndText) {
  MemoryDisplay display;
  enter_graphics_mode(display);
  EXPECT_EQ(display.mode(), VideoMode::graphics_320x200);
  enter_text_mode(display);
  EXPECT_EQ(display.mode(), VideoMode::text_80x25);
}

}  // namespace
}  // namespace kakka
