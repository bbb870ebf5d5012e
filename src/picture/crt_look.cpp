#include "picture/crt_look.h"

#include <algorithm>
#include <array>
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

// The beam's profile across one line, sin^2 of the position in it (0 at the gaps, 1 at the
// centre), and its integral, for the mean over the part of a line that one output row
// covers: at any pitch each row gets what it covers, so no row is left out of a line.
double beam_integral(double t) {
  return t / 2 - std::sin(2 * std::numbers::pi * t) / (4 * std::numbers::pi);
}

// The mean of the mask over whole lines and triads: the share of a colour's light that
// its beam keeps.
constexpr double kRowMean = kGapLevel + (1 - kGapLevel) / 2;
constexpr double kColumnMean = (255.0 + 2.0 * kGrilleOther) / (3.0 * 255.0);
constexpr double kMaskMean = kRowMean * kColumnMean;
// How much of the gaps a colour too bright for its beam fills: all of it would keep every
// brightness and blur full colours into flat ones; this keeps their lines.
constexpr double kBloomShare = 0.6;
// The glow in 1/256: of a pixel's light a tenth spills onto each neighbour in its row.
constexpr int kSideWeight = 26;
constexpr int kCentreWeight = 256 - 2 * kSideWeight;

// a * b / 255, rounded, for bytes.
constexpr std::uint32_t multiply_bytes(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t product = a * b + 128;
  return (product + (product >> 8)) >> 8;
}

// Each channel level's beam and bloom (crt_look.h).
struct LightTables {
  std::uint8_t beam[256];
  std::uint8_t bloom[256];
};

LightTables make_light_tables() {
  LightTables tables{};
  for (int level = 0; level < 256; ++level) {
    const double c = level / 255.0;
    const double lit = std::min(1.0, c / kMaskMean);
    const double bloom = kBloomShare * std::max(0.0, (c - kMaskMean) / (1 - kMaskMean));
    const long bloom_level = std::lround(255 * bloom);
    tables.bloom[level] = static_cast<std::uint8_t>(bloom_level);
    tables.beam[level] = static_cast<std::uint8_t>(std::lround(255 * lit) - bloom_level);
  }
  return tables;
}

const LightTables& light_tables() {
  static const LightTables tables = make_light_tables();
  return tables;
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
  const auto row_length = static_cast<std::size_t>(width_);
  std::array<int, 256> class_of_weight{};
  class_of_weight.fill(-1);
  row_classes_.resize(static_cast<std::size_t>(height_));
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t weight = rows_[static_cast<std::size_t>(y)];
    int& row_class = class_of_weight[weight];
    if (row_class < 0) {
      row_class = static_cast<int>(distinct_rows_.size() / std::max<std::size_t>(row_length, 1));
      for (std::size_t x = 0; x < row_length; ++x) {
        const std::uint32_t stripe = stripes[x % 3];
        distinct_rows_.push_back(0xFF000000u | multiply_bytes(stripe >> 16 & 0xFF, weight) << 16 |
                                 multiply_bytes(stripe >> 8 & 0xFF, weight) << 8 |
                                 multiply_bytes(stripe & 0xFF, weight));
      }
    }
    row_classes_[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(row_class);
  }
  pixels_.resize(row_length * static_cast<std::size_t>(height_));
  for (int y = 0; y < height_; ++y) {
    std::copy_n(row(y), row_length, pixels_.begin() + static_cast<std::ptrdiff_t>(row_length) * y);
  }
}

void crt_light(const std::uint32_t* picture, int width, int height, std::uint32_t* beam,
               std::uint32_t* bloom) {
  const LightTables& tables = light_tables();
  for (int y = 0; y < height; ++y) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * width;
    const std::uint32_t* in = picture + row;
    for (int x = 0; x < width; ++x) {
      // At the picture's edges the pixel stands in for the neighbour it lacks.
      const std::uint32_t left = in[x > 0 ? x - 1 : x];
      const std::uint32_t centre = in[x];
      const std::uint32_t right = in[x + 1 < width ? x + 1 : x];
      std::uint32_t beam_pixel = 0xFF000000u;
      std::uint32_t bloom_pixel = 0xFF000000u;
      for (const int shift : {16, 8, 0}) {
        const std::uint32_t sides = (left >> shift & 0xFF) + (right >> shift & 0xFF);
        const std::uint32_t level =
            (kCentreWeight * (centre >> shift & 0xFF) + kSideWeight * sides + 128) >> 8;
        beam_pixel |= std::uint32_t{tables.beam[level]} << shift;
        bloom_pixel |= std::uint32_t{tables.bloom[level]} << shift;
      }
      beam[row + x] = beam_pixel;
      bloom[row + x] = bloom_pixel;
    }
  }
}

// The window's own pixels take this for every output pixel, 70 times a second: where the
// system can choose at load time, a processor with wider vectors takes twice the bytes.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__)
#define KAKKA_WIDER_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define KAKKA_WIDER_VECTORS
#endif

KAKKA_WIDER_VECTORS
void compose_crt(const CrtMask& mask, const std::uint32_t* beam, const std::uint32_t* bloom,
                 int width, int height, std::uint32_t* area, int pitch, int row_begin,
                 int row_end) {
  const int area_width = mask.width();
  const int area_height = mask.height();
  row_begin = std::max(row_begin, 0);
  row_end = std::min(row_end, area_height);
  // The pictures' column under each output column, as scale_picture takes it.
  std::vector<int> columns(static_cast<std::size_t>(area_width));
  for (int x = 0; x < area_width; ++x) {
    columns[static_cast<std::size_t>(x)] = static_cast<int>(std::int64_t{x} * width / area_width);
  }
  // One picture row of each, widened: the rows below it take it from here.
  const std::size_t row_bytes = static_cast<std::size_t>(area_width) * 4;
  std::vector<std::uint32_t> wide_beam(static_cast<std::size_t>(area_width));
  std::vector<std::uint32_t> wide_bloom(static_cast<std::size_t>(area_width));
  int widened_row = -1;
  const auto row_at = [&](int y) {
    return reinterpret_cast<std::uint8_t*>(area) + static_cast<std::ptrdiff_t>(y) * pitch;
  };
  const auto source_row = [&](int y) {
    return static_cast<int>(std::int64_t{y} * height / area_height);
  };
  for (int y = row_begin; y < row_end; ++y) {
    const int source_y = source_row(y);
    // A row of the same picture row under the same weight a few rows up (every third at
    // three pixels a line) comes out the same: copied, not worked out again.
    int same = 0;
    for (int back = 1; back <= 3 && same == 0; ++back) {
      if (y - back >= row_begin && source_row(y - back) == source_y &&
          mask.row_weight(y - back) == mask.row_weight(y))
        same = back;
    }
    if (same != 0) {
      std::memcpy(row_at(y), row_at(y - same), row_bytes);
      continue;
    }
    if (source_y != widened_row) {
      const std::uint32_t* beam_row = beam + static_cast<std::ptrdiff_t>(source_y) * width;
      const std::uint32_t* bloom_row = bloom + static_cast<std::ptrdiff_t>(source_y) * width;
      for (std::size_t x = 0; x < wide_beam.size(); ++x) {
        wide_beam[x] = beam_row[columns[x]];
        wide_bloom[x] = bloom_row[columns[x]];
      }
      widened_row = source_y;
    }
    std::uint8_t* const bytes = row_at(y);
    const auto* factors = reinterpret_cast<const std::uint8_t*>(mask.row(y));
    const auto* beams = reinterpret_cast<const std::uint8_t*>(wide_beam.data());
    const auto* blooms = reinterpret_cast<const std::uint8_t*>(wide_bloom.data());
    // As bytes in 16 bits, which a vector unit takes many at a time: a * b + 128 fits, and
    // so does the rounding's sum. The alpha bytes (255 times 255, plus 255) stay opaque.
    for (std::size_t i = 0; i < row_bytes; ++i) {
      const auto product = static_cast<std::uint16_t>(beams[i] * factors[i] + 128);
      const auto masked = static_cast<std::uint16_t>((product + (product >> 8)) >> 8);
      const auto shown = static_cast<std::uint16_t>(masked + blooms[i]);
      bytes[i] = static_cast<std::uint8_t>(shown > 255 ? 255 : shown);
    }
  }
}

void render_crt(const std::uint32_t* picture, int width, int height, const CrtMask& mask,
                std::uint32_t* output) {
  const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint32_t> beam(size);
  std::vector<std::uint32_t> bloom(size);
  crt_light(picture, width, height, beam.data(), bloom.data());
  compose_crt(mask, beam.data(), bloom.data(), width, height, output, mask.width() * 4, 0,
              mask.height());
}

}  // namespace kakka
