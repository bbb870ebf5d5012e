#include "picture/crt_look.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

namespace kakka {

namespace {

// The beam's brightness between two lines, as a share of a line's centre: faint gaps, so
// that the lines show without the picture turning into stripes.
constexpr double kGapLevel = 0.65;
// An aperture grille's stripe lets its own colour through and a little less of the others.
constexpr std::uint32_t kGrilleOther = 230;
// Of a pixel's light, the share that spills onto each neighbour in its row.
constexpr double kGlowSpill = 0.1;

// The beam's profile across one line, sin^2 of the position in it (0 at the gaps, 1 at the
// centre), and its integral, for the mean over the part of a line that one output row
// covers: at any pitch each row gets what it covers, so no row is left out of a line.
double beam_integral(double t) {
  return t / 2 - std::sin(2 * std::numbers::pi * t) / (4 * std::numbers::pi);
}

// The mean of the mask over whole lines and triads, which the gain makes good.
constexpr double kRowMean = kGapLevel + (1 - kGapLevel) / 2;
constexpr double kColumnMean = (255.0 + 2.0 * kGrilleOther) / (3.0 * 255.0);
constexpr double kGain = 1.0 / (kRowMean * kColumnMean);
// crt_light's weights in 1/256: the pixel itself and each neighbour.
const int kCentreWeight = static_cast<int>(std::lround(kGain * (1 - 2 * kGlowSpill) * 256));
const int kSideWeight = static_cast<int>(std::lround(kGain * kGlowSpill * 256));

// a * b / 255, rounded, for bytes.
constexpr std::uint32_t multiply_bytes(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t product = a * b + 128;
  return (product + (product >> 8)) >> 8;
}

}  // namespace

CrtMask::CrtMask(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {
  rows_.resize(static_cast<std::size_t>(height_));
  const double lines_per_row = static_cast<double>(kCrtScanLines) / std::max(height_, 1);
  for (int y = 0; y < height_; ++y) {
    const double top = y * lines_per_row;
    const double bottom = (y + 1) * lines_per_row;
    const double beam = (beam_integral(bottom) - beam_integral(top)) / lines_per_row;
    rows_[static_cast<std::size_t>(y)] =
        static_cast<std::uint8_t>(std::lround(255 * (kGapLevel + (1 - kGapLevel) * beam)));
  }
  // Red, green and blue stripes, one output pixel each, from the area's left edge.
  const std::uint32_t stripes[3] = {255u << 16 | kGrilleOther << 8 | kGrilleOther,
                                    kGrilleOther << 16 | 255u << 8 | kGrilleOther,
                                    kGrilleOther << 16 | kGrilleOther << 8 | 255u};
  pixels_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
  for (int y = 0; y < height_; ++y) {
    const std::uint32_t row = rows_[static_cast<std::size_t>(y)];
    std::uint32_t* out = pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    for (int x = 0; x < width_; ++x) {
      const std::uint32_t stripe = stripes[x % 3];
      out[x] = 0xFF000000u | multiply_bytes(stripe >> 16 & 0xFF, row) << 16 |
               multiply_bytes(stripe >> 8 & 0xFF, row) << 8 | multiply_bytes(stripe & 0xFF, row);
    }
  }
}

void crt_light(const std::uint32_t* picture, int width, int height, std::uint32_t* lit) {
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* in = picture + static_cast<std::ptrdiff_t>(y) * width;
    std::uint32_t* out = lit + static_cast<std::ptrdiff_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      // At the picture's edges the pixel stands in for the neighbour it lacks.
      const std::uint32_t left = in[x > 0 ? x - 1 : x];
      const std::uint32_t centre = in[x];
      const std::uint32_t right = in[x + 1 < width ? x + 1 : x];
      std::uint32_t pixel = 0xFF000000u;
      for (const int shift : {16, 8, 0}) {
        const int sides = static_cast<int>((left >> shift & 0xFF) + (right >> shift & 0xFF));
        const int value =
            (kCentreWeight * static_cast<int>(centre >> shift & 0xFF) + kSideWeight * sides + 128) >> 8;
        pixel |= static_cast<std::uint32_t>(std::min(value, 255)) << shift;
      }
      out[x] = pixel;
    }
  }
}

void apply_crt_mask(const CrtMask& mask, std::uint32_t* area, int pitch, int row_begin,
                    int row_end) {
  const auto width = static_cast<std::size_t>(mask.width());
  row_begin = std::max(row_begin, 0);
  row_end = std::min(row_end, mask.height());
  for (int y = row_begin; y < row_end; ++y) {
    // As bytes, so that the compiler can take many channels at once.
    auto* bytes = reinterpret_cast<std::uint8_t*>(area) + static_cast<std::ptrdiff_t>(y) * pitch;
    const auto* factors = reinterpret_cast<const std::uint8_t*>(mask.pixels().data() + y * width);
    for (std::size_t i = 0; i < width * 4; ++i) {
      bytes[i] = static_cast<std::uint8_t>(multiply_bytes(bytes[i], factors[i]));
    }
  }
}

void render_crt(const std::uint32_t* picture, int width, int height, const CrtMask& mask,
                std::uint32_t* output) {
  std::vector<std::uint32_t> lit(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  crt_light(picture, width, height, lit.data());
  const int out_width = mask.width();
  const int out_height = mask.height();
  for (int y = 0; y < out_height; ++y) {
    const std::uint32_t* source =
        lit.data() + static_cast<std::ptrdiff_t>(std::int64_t{y} * height / out_height) * width;
    std::uint32_t* row = output + static_cast<std::ptrdiff_t>(y) * out_width;
    for (int x = 0; x < out_width; ++x) row[x] = source[std::int64_t{x} * width / out_width];
  }
  apply_crt_mask(mask, output, out_width * 4, 0, out_height);
}

}  // namespace kakka
