#include "hosts/record/video/yuv.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "picture/colours.h"

namespace kakka {

namespace {

constexpr double kRedWeight = 0.2126;
constexpr double kBlueWeight = 0.0722;
constexpr double kGreenWeight = 1.0 - kRedWeight - kBlueWeight;

std::uint8_t rounded(double value) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

// Two pixels of the picture are ten video columns, five chroma samples: the first pixel's
// chroma twice, the mean of both, the second pixel's twice.
static_assert(2 * kPixelWidthScale == 10);
constexpr int kPixelsPerGroup = 2;
constexpr int kChromaBytesPerGroup = 10;

// Byte by byte (Cb with Cb, Cr with Cr), (a + b + 1) / 2.
constexpr std::uint16_t rounded_mean_of_bytes(std::uint16_t a, std::uint16_t b) {
  return static_cast<std::uint16_t>((a | b) - (((a ^ b) & 0xFEFEu) >> 1));
}
static_assert(rounded_mean_of_bytes(0x0301, 0x0402) == 0x0402);
static_assert(rounded_mean_of_bytes(0xFFFF, 0x0000) == 0x8080);

// The chroma pairs are packed into one word by shifts, which puts them in memory order
// only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

// A store of `bytes` at `to`, whatever its alignment.
template <typename Bytes>
void store(std::uint8_t* to, Bytes bytes) {
  std::memcpy(to, &bytes, sizeof bytes);
}

// How a decoder turns limited-range BT.709 back into RGB: per luma step, and per chroma
// step the parts of red, green and blue.
constexpr double kLumaGain = 255.0 / 219.0;
constexpr double kChromaGain = 255.0 / 224.0;
constexpr double kRedPerCr = kChromaGain * 2.0 * (1.0 - kRedWeight);
constexpr double kBluePerCb = kChromaGain * 2.0 * (1.0 - kBlueWeight);
constexpr double kGreenPerCb = kBluePerCb * kBlueWeight / kGreenWeight;
constexpr double kGreenPerCr = kRedPerCr * kRedWeight / kGreenWeight;

// What the chroma adds to red, green and blue.
std::array<double, 3> chroma_parts(int cb, int cr) {
  return {kRedPerCr * (cr - 128), -kGreenPerCb * (cb - 128) - kGreenPerCr * (cr - 128),
          kBluePerCb * (cb - 128)};
}

// The squared distance of the colour decoded from (luma, cb, cr), rounded and clipped as
// a decoder does, from `wanted`.
int decoded_error(int luma, const std::array<double, 3>& parts, const std::array<int, 3>& wanted) {
  int error = 0;
  for (int k = 0; k < 3; ++k) {
    const double level = kLumaGain * (luma - 16) + parts[k];
    const int got = static_cast<int>(std::lround(std::clamp(level, 0.0, 255.0)));
    error += (got - wanted[k]) * (got - wanted[k]);
  }
  return error;
}

}  // namespace

std::uint8_t luma_nearest(Rgb8 wanted, int cb, int cr) {
  const std::array<double, 3> parts = chroma_parts(cb, cr);
  const std::array<int, 3> target = {wanted.red, wanted.green, wanted.blue};
  // With u the luma's part of every component, component k is clip(u + parts[k]), flat
  // outside [-parts[k], 255 - parts[k]]. Between two of these six bends the error is a
  // quadratic in u over the unclipped components; its least point in each stretch, the
  // best of all of them.
  // u itself goes only as far as a luma of 0 and of 255 take it.
  constexpr double kLeastU = kLumaGain * (0 - 16);
  constexpr double kMostU = kLumaGain * (255 - 16);
  std::array<double, 8> bends{kLeastU, kMostU};
  for (int k = 0; k < 3; ++k) {
    bends[2 + 2 * k] = std::clamp(-parts[k], kLeastU, kMostU);
    bends[3 + 2 * k] = std::clamp(255.0 - parts[k], kLeastU, kMostU);
  }
  std::sort(bends.begin(), bends.end());
  double best_u = 0;
  double best_error = 1e30;
  for (std::size_t i = 0; i + 1 < bends.size(); ++i) {
    const double low = bends[i];
    const double high = bends[i + 1];
    const double middle = 0.5 * (low + high);
    double sum = 0;
    int unclipped = 0;
    for (int k = 0; k < 3; ++k) {
      if (middle + parts[k] > 0 && middle + parts[k] < 255) {
        sum += target[k] - parts[k];
        ++unclipped;
      }
    }
    const double u = unclipped > 0 ? std::clamp(sum / unclipped, low, high) : middle;
    double error = 0;
    for (int k = 0; k < 3; ++k) {
      const double got = std::clamp(u + parts[k], 0.0, 255.0);
      error += (got - target[k]) * (got - target[k]);
    }
    if (error < best_error) {
      best_error = error;
      best_u = u;
    }
  }
  // The whole luma steps around it, as the decoder rounds.
  const int around = static_cast<int>(std::floor(16.0 + best_u / kLumaGain));
  int best = std::clamp(around, 0, 255);
  int least = decoded_error(best, parts, target);
  for (int luma = std::max(0, around - 3); luma <= std::min(255, around + 4); ++luma) {
    const int error = decoded_error(luma, parts, target);
    if (error < least) {
      least = error;
      best = luma;
    }
  }
  return static_cast<std::uint8_t>(best);
}

Yuv rgb_to_bt709(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const double r = red / 255.0;
  const double g = green / 255.0;
  const double b = blue / 255.0;
  const double luma = kRedWeight * r + kGreenWeight * g + kBlueWeight * b;
  const double blue_difference = (b - luma) / (2.0 * (1.0 - kBlueWeight));
  const double red_difference = (r - luma) / (2.0 * (1.0 - kRedWeight));
  return Yuv{rounded(16.0 + 219.0 * luma), rounded(128.0 + 224.0 * blue_difference),
             rounded(128.0 + 224.0 * red_difference)};
}

namespace {

// Both colours of a pair as one key, with a bit that no unknown entry has.
std::uint64_t pair_key(Rgb8 left, Rgb8 right) {
  return std::uint64_t{1} << 48 | std::uint64_t{left.red} << 40 | std::uint64_t{left.green} << 32 |
         std::uint64_t{left.blue} << 24 | std::uint64_t{right.red} << 16 |
         std::uint64_t{right.green} << 8 | right.blue;
}

}  // namespace

Nv12Converter::Nv12Converter() : edges_(std::make_unique<EdgeLuma[]>(256 * 256)) {}
Nv12Converter::~Nv12Converter() = default;

void picture_to_nv12(const DisplayMemory& memory, const Palette& palette,
                     std::span<std::uint8_t, kNv12FrameBytes> frame) {
  Nv12Converter().convert(memory, palette, frame);
}

void Nv12Converter::convert(const DisplayMemory& memory, const Palette& palette,
                            std::span<std::uint8_t, kNv12FrameBytes> frame) {
  // Per colour: its luma byte repeated across eight bytes, and its Cb Cr pair as the two
  // bytes of the chroma plane (Cb first in memory).
  std::array<std::uint64_t, 256> luma_bytes{};
  std::array<std::uint16_t, 256> chroma_pair{};
  const Colours colours = colours_of(palette);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const Yuv yuv = rgb_to_bt709(colours[i].red, colours[i].green, colours[i].blue);
    luma_bytes[i] = 0x0101010101010101u * yuv.y;
    const std::uint8_t pair[2] = {yuv.u, yuv.v};
    std::memcpy(&chroma_pair[i], pair, sizeof pair);
  }
  constexpr std::size_t kRowBytes = kVideoWidth;  // luma and chroma rows alike
  constexpr int kChromaRowsPerPixel = kPixelHeightScale / 2;
  std::uint8_t* const luma_plane = frame.data();
  std::uint8_t* const chroma_plane = luma_plane + kLumaPlaneBytes;

  for (int row = 0; row < kPictureHeight; ++row) {
    const std::uint8_t* const pixels = memory.data() + std::size_t{kPictureWidth} * row;
    // Eight bytes stored for each five-byte block: the three extra land in the next block,
    // or past the row's end in the row below, which is written after this one (a picture
    // row is six video rows, so its first row is never the last of the plane).
    std::uint8_t* const first_luma_row = luma_plane + kRowBytes * kPixelHeightScale * row;
    for (int x = 0; x < kPictureWidth; ++x) {
      store(first_luma_row + kPixelWidthScale * x, luma_bytes[pixels[x]]);
    }
    // The two columns that share a mixed chroma sample, one pixel's last and the next
    // one's first, each get the luma that decodes nearest to their own colour with it.
    for (int x = 0; x < kPictureWidth; x += kPixelsPerGroup) {
      const std::uint8_t left = pixels[x];
      const std::uint8_t right = pixels[x + 1];
      if (chroma_pair[left] == chroma_pair[right]) continue;
      // Worked out once for each pair of colours that meet there, while they stay the
      // pair's colours: most pictures have the colours of the one before.
      EdgeLuma& known = edges_[left << 8 | right];
      const std::uint64_t key = pair_key(colours[left], colours[right]);
      if (known.colours != key) {
        const std::uint16_t mean = rounded_mean_of_bytes(chroma_pair[left], chroma_pair[right]);
        const int cb = mean & 0xFF;
        const int cr = mean >> 8;
        known = {key, {luma_nearest(colours[left], cb, cr), luma_nearest(colours[right], cb, cr)}};
      }
      std::uint8_t* const edge = first_luma_row + kPixelWidthScale * x + kPixelWidthScale - 1;
      edge[0] = known.luma[0];
      edge[1] = known.luma[1];
    }
    for (int copy = 1; copy < kPixelHeightScale; ++copy) {
      std::memcpy(first_luma_row + kRowBytes * copy, first_luma_row, kRowBytes);
    }

    std::uint8_t* const first_chroma_row = chroma_plane + kRowBytes * kChromaRowsPerPixel * row;
    for (int x = 0; x < kPictureWidth; x += kPixelsPerGroup) {
      const std::uint16_t left = chroma_pair[pixels[x]];
      const std::uint16_t right = chroma_pair[pixels[x + 1]];
      const std::uint64_t mean = rounded_mean_of_bytes(left, right);
      std::uint8_t* const to = first_chroma_row + kChromaBytesPerGroup / kPixelsPerGroup * x;
      store(to, left | std::uint64_t{left} << 16 | mean << 32 | std::uint64_t{right} << 48);
      store(to + 8, right);
    }
    for (int copy = 1; copy < kChromaRowsPerPixel; ++copy) {
      std::memcpy(first_chroma_row + kRowBytes * copy, first_chroma_row, kRowBytes);
    }
  }
}

namespace {

// BT.709 in limited range as 16.16 fixed point, for 8-bit RGB.
constexpr int fixed(double value) { return static_cast<int>(value * 65536.0 + (value < 0 ? -0.5 : 0.5)); }
constexpr double kLumaScale = 219.0 / 255.0;
constexpr double kChromaScale = 224.0 / 255.0;
constexpr int kLumaRed = fixed(kLumaScale * kRedWeight);
constexpr int kLumaGreen = fixed(kLumaScale * kGreenWeight);
constexpr int kLumaBlue = fixed(kLumaScale * kBlueWeight);
constexpr double kBlueDivisor = 2.0 * (1.0 - kBlueWeight);
constexpr double kRedDivisor = 2.0 * (1.0 - kRedWeight);
constexpr int kBlueRed = fixed(-kChromaScale * kRedWeight / kBlueDivisor);
constexpr int kBlueGreen = fixed(-kChromaScale * kGreenWeight / kBlueDivisor);
constexpr int kBlueBlue = fixed(kChromaScale * (1.0 - kBlueWeight) / kBlueDivisor);
constexpr int kRedRed = fixed(kChromaScale * (1.0 - kRedWeight) / kRedDivisor);
constexpr int kRedGreen = fixed(-kChromaScale * kGreenWeight / kRedDivisor);
constexpr int kRedBlue = fixed(-kChromaScale * kBlueWeight / kRedDivisor);
constexpr int kHalf = 1 << 15;

std::uint8_t clamped_byte(int fixed_value) {
  return static_cast<std::uint8_t>(std::clamp(fixed_value >> 16, 0, 255));
}

}  // namespace

void rgb_to_nv12(const std::uint32_t* pixels, std::span<std::uint8_t, kNv12FrameBytes> frame) {
  std::uint8_t* const luma = frame.data();
  std::uint8_t* const chroma = luma + kLumaPlaneBytes;
  for (int y = 0; y < kVideoHeight; ++y) {
    const std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * kVideoWidth;
    std::uint8_t* out = luma + static_cast<std::ptrdiff_t>(y) * kVideoWidth;
    for (int x = 0; x < kVideoWidth; ++x) {
      const std::uint32_t p = row[x];
      const int r = static_cast<int>(p >> 16 & 0xFF);
      const int g = static_cast<int>(p >> 8 & 0xFF);
      const int b = static_cast<int>(p & 0xFF);
      out[x] = clamped_byte((16 << 16) + kLumaRed * r + kLumaGreen * g + kLumaBlue * b + kHalf);
    }
  }
  for (int y = 0; y < kVideoHeight; y += 2) {
    const std::uint32_t* top = pixels + static_cast<std::ptrdiff_t>(y) * kVideoWidth;
    const std::uint32_t* bottom = top + kVideoWidth;
    std::uint8_t* out = chroma + static_cast<std::ptrdiff_t>(y / 2) * kVideoWidth;
    for (int x = 0; x < kVideoWidth; x += 2) {
      int r = 0;
      int g = 0;
      int b = 0;
      for (const std::uint32_t p : {top[x], top[x + 1], bottom[x], bottom[x + 1]}) {
        r += static_cast<int>(p >> 16 & 0xFF);
        g += static_cast<int>(p >> 8 & 0xFF);
        b += static_cast<int>(p & 0xFF);
      }
      // The sums are four times the mean: a quarter of the weights, with the rounding.
      out[x] = clamped_byte((128 << 16) + (kBlueRed * r + kBlueGreen * g + kBlueBlue * b) / 4 + kHalf);
      out[x + 1] = clamped_byte((128 << 16) + (kRedRed * r + kRedGreen * g + kRedBlue * b) / 4 + kHalf);
    }
  }
}

CrtNv12Converter::CrtNv12Converter()
    : mask_(kVideoWidth, kVideoHeight),
      picture_(std::size_t{kPictureWidth} * kPictureHeight),
      shown_(std::size_t{kVideoWidth} * kVideoHeight) {}

void CrtNv12Converter::convert(const DisplayMemory& memory, const Palette& palette,
                               std::span<std::uint8_t, kNv12FrameBytes> frame) {
  const Colours colours = colours_of(palette);
  for (std::size_t i = 0; i < picture_.size(); ++i) picture_[i] = argb(colours[memory[i]]);
  render_crt(picture_.data(), kPictureWidth, kPictureHeight, mask_, shown_.data());
  rgb_to_nv12(shown_.data(), frame);
}

}  // namespace kakka
