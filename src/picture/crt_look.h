// The look of a VGA monitor, for viewers who want the picture as it was drawn for: the
// beam's lines with faint dark gaps between them, an aperture grille's stripes and a
// slight glow, on top of the picture as a host scales it (gentle scanout first, if any).
//
// The monitor showed 400 lines over its 4:3 area in both modes (the 320 x 200 picture
// double-scanned, each row twice; the text mode's 400 rows once). The pattern is drawn at
// that pitch in the output's own pixels, which takes at least three output pixels a line
// to be faithful: below that (`crt_look_fits`) a host shows the sharp picture and says so.
//
// It is split so that a GPU can do the expensive part with the plainest blending:
// `crt_light` works on the picture at its own size (the glow, then each channel split in
// two), and the output is the beam picture scaled by nearest neighbour and multiplied by a
// mask made once per output size (`CrtMask`: a texture in SDL_BLENDMODE_MOD), with the
// bloom picture added on top (SDL_BLENDMODE_ADD). A multiply can only darken, so the beam
// is the colour divided by the mask's mean M; a colour brighter than M (whose beam would
// clip) blooms instead, as a bright beam does on a monitor: part of the rest of its light
// fills the gaps. So each channel c shows m * min(1, c / M) + (1 - m) * b * max(0, (c - M) /
// (1 - M)) under a mask value m. Up to M its mean over the pattern is c, exactly the sharp
// picture's; above it the bloom's share b keeps some of the lines visible at the cost of
// a little light (full white a tenth darker at the most).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kakka {

// Lines the monitor drew over its 4:3 area, in both modes.
inline constexpr int kCrtScanLines = 400;
// Output pixels a line needs at the least for the pattern to be drawn.
inline constexpr int kCrtLeastPixelsPerLine = 3;

// Whether the look is drawn where the 4:3 area is `shown_height` output pixels high.
constexpr bool crt_look_fits(int shown_height) {
  return shown_height >= kCrtScanLines * kCrtLeastPixelsPerLine;
}

// Per output pixel of the 4:3 area, what each colour channel is multiplied by (255: kept).
class CrtMask {
 public:
  CrtMask() = default;
  CrtMask(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  // The multipliers as 0xFFRRGGBB pixels, row after row: the texture of a GPU.
  const std::vector<std::uint32_t>& pixels() const { return pixels_; }
  std::uint32_t at(int x, int y) const {
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)];
  }
  // The beam's weight of output row `y` (255 on a line's centre).
  std::uint8_t row_weight(int y) const { return rows_[static_cast<std::size_t>(y)]; }
  // Row `y` of the multipliers, from the few distinct rows (rows of one weight are alike):
  // small enough to stay in the processor's cache, where the whole mask is not.
  const std::uint32_t* row(int y) const {
    return distinct_rows_.data() +
           std::size_t{row_classes_[static_cast<std::size_t>(y)]} * static_cast<std::size_t>(width_);
  }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> rows_;
  std::vector<std::uint32_t> pixels_;
  std::vector<std::uint8_t> row_classes_;  // by weight, into distinct_rows_
  std::vector<std::uint32_t> distinct_rows_;
};

// The picture (`width` x `height` pixels of 0xFFRRGGBB) as the mask wants it: each pixel's
// light spread a little onto its neighbours in the row (the glow), then split into what
// the mask multiplies (`beam`: the shown colour is bloom + mask x beam) and what is added
// over it (`bloom`), both of the picture's size.
void crt_light(const std::uint32_t* picture, int width, int height, std::uint32_t* beam,
               std::uint32_t* bloom);

// Output rows `row_begin` to `row_end` of the 4:3 area (the mask's size, `pitch` bytes a
// row, row 0 its top): the beam picture (`width` x `height`) scaled by nearest neighbour
// times the mask, plus the bloom picture scaled alike. What a GPU does with the textures.
void compose_crt(const CrtMask& mask, const std::uint32_t* beam, const std::uint32_t* bloom,
                 int width, int height, std::uint32_t* area, int pitch, int row_begin,
                 int row_end);

// The whole look in one: the picture lit, scaled by nearest neighbour to the mask's size
// and masked, into `output` (the mask's size, row after row).
void render_crt(const std::uint32_t* picture, int width, int height, const CrtMask& mask,
                std::uint32_t* output);

}  // namespace kakka
