// The picture as the H.264 encoder takes it: 1600 x 1200 NV12 (4:2:0, BT.709, limited
// range), made straight from the indexed picture. Each pixel becomes a block of 5 x 6;
// with only 256 colours a frame, every colour is converted once and the planes are filled
// by lookups, far cheaper than converting and scaling 1.9 million RGB pixels. NV12 is the
// encoder's own layout, so it takes the frame without reshuffling the chroma.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "machine/display.h"
#include "picture/colours.h"
#include "picture/crt_look.h"
#include "hosts/record/video/encoding.h"
#include "hosts/record/video/sampler.h"

namespace kakka {

inline constexpr int kPixelWidthScale = kVideoWidth / kPictureWidth;     // 5
inline constexpr int kPixelHeightScale = kVideoHeight / kPictureHeight;  // 6
static_assert(kPixelWidthScale * kPictureWidth == kVideoWidth);
static_assert(kPixelHeightScale * kPictureHeight == kVideoHeight);
// A chroma sample covers 2 x 2 pixels of the video; whole blocks of even height keep each
// chroma row inside one row of the picture.
static_assert(kPixelHeightScale % 2 == 0);

inline constexpr std::size_t kLumaPlaneBytes = std::size_t{kVideoWidth} * kVideoHeight;
// Cb and Cr side by side, one pair per 2 x 2 pixels: as many bytes a row as the luma.
inline constexpr std::size_t kChromaPlaneBytes = kLumaPlaneBytes / 2;
// Y plane, then the interleaved Cb Cr plane, each row after row with no padding.
inline constexpr std::size_t kNv12FrameBytes = kLumaPlaneBytes + kChromaPlaneBytes;

struct Yuv {
  std::uint8_t y, u, v;
};

// An 8-bit RGB colour in BT.709 limited range: Y in 16..235, U and V in 16..240.
Yuv rgb_to_bt709(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The luma (0 to 255) with which a decoder, given the chroma (cb, cr), shows the colour
// nearest to `wanted`: limited-range BT.709 turned back into RGB, rounded and clipped to
// 0..255 as a decoder does.
std::uint8_t luma_nearest(Rgb8 wanted, int cb, int cr);

// DisplayMemory seen through the palette, widened to 5 x 6 per pixel. Each chroma sample
// is the rounded mean of the chroma of its four video pixels: where a 5-wide block ends
// at an odd column, a sample takes half of each neighbour, and the two columns it covers
// get the luma that decodes nearest to their pixels' colours with it (luma_nearest).
void picture_to_nv12(const DisplayMemory& memory, const Palette& palette,
                     std::span<std::uint8_t, kNv12FrameBytes> frame);

// The same, for one picture after another: the lumas beside the mixed samples are kept
// for the pairs of colours that meet there, so that they are worked out once.
class Nv12Converter {
 public:
  Nv12Converter();
  ~Nv12Converter();
  Nv12Converter(const Nv12Converter&) = delete;
  Nv12Converter& operator=(const Nv12Converter&) = delete;
  void convert(const DisplayMemory& memory, const Palette& palette,
               std::span<std::uint8_t, kNv12FrameBytes> frame);

 private:
  struct EdgeLuma {
    std::uint64_t colours = 0;  // both colours the lumas are for; 0 for none
    std::array<std::uint8_t, 2> luma{};
  };
  std::unique_ptr<EdgeLuma[]> edges_;  // by the two palette indices
};

// The picture with the look of a VGA monitor (picture/crt_look.h) at the video's size: its
// 1.9 million pixels are all different, so each is converted on its own, in fixed point.
class CrtNv12Converter {
 public:
  CrtNv12Converter();
  void convert(const DisplayMemory& memory, const Palette& palette,
               std::span<std::uint8_t, kNv12FrameBytes> frame);

 private:
  CrtMask mask_;
  std::vector<std::uint32_t> picture_;
  std::vector<std::uint32_t> shown_;
};

// 1600 x 1200 pixels of 0xFFRRGGBB as NV12 in BT.709 limited range, each chroma sample
// from the mean of its 2 x 2 pixels.
void rgb_to_nv12(const std::uint32_t* pixels, std::span<std::uint8_t, kNv12FrameBytes> frame);

}  // namespace kakka
