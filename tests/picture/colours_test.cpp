// The palette as the colours a screen or a file shows: the 6-bit levels as 8-bit ones.
#include "picture/colours.h"

#include <gtest/gtest.h>

#include <cmath>

#include "picture/text_picture.h"

namespace kakka {
namespace {

TEST(ComponentExpansion, EverySixBitValueRoundsToTheNearestEightBitOne) {
  for (int v = 0; v < 64; ++v) {
    EXPECT_EQ(expand_component(static_cast<std::uint8_t>(v)), std::lround(v * 255.0 / 63.0))
        << "component " << v;
  }
  EXPECT_EQ(expand_component(32), 130);
  // Only the low 6 bits count, as on the adapter.
  EXPECT_EQ(expand_component(64 + 63), 255);
  EXPECT_EQ(expand_component(64), 0);
}

TEST(ComponentExpansion, APaletteBecomesItsColoursEntryForEntry) {
  Palette palette{};
  palette[0] = Rgb6{63, 0, 0};
  palette[200] = Rgb6{21, 42, 63 + 64};
  const Colours colours = colours_of(palette);
  EXPECT_EQ(colours[0], (Rgb8{255, 0, 0}));
  EXPECT_EQ(colours[200], (Rgb8{85, 170, 255}));
  EXPECT_EQ(colours[1], (Rgb8{0, 0, 0}));
  EXPECT_EQ(argb(colours[200]), 0xFF55AAFFu);
}

TEST(ComponentExpansion, TheTextColoursAreTheFirstSixteenOfTheDefaultPalette) {
  const Colours colours = colours_of(default_vga_palette());
  for (std::size_t i = 0; i < kVgaTextPalette.size(); ++i)
    EXPECT_EQ(kVgaTextPalette[i], colours[i]) << "colour " << i;
}

}  // namespace
}  // namespace kakka
