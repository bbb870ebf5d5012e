#include "hosts/window/window_geometry.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kakka {

PixelRect picture_rect(int output_width, int output_height) {
  const int scale = std::min(output_width / kPictureWidth, output_height / kShownHeight);
  int width = kPictureWidth * scale;
  int height = kShownHeight * scale;
  if (scale < 1) {
    // Smaller than one picture: the largest 4:3 rectangle, no longer a whole multiple.
    const bool wide = output_width * 3 >= output_height * 4;
    width = wide ? output_height * 4 / 3 : output_width;
    height = wide ? output_height : output_width * 3 / 4;
  }
  return PixelRect{(output_width - width) / 2, (output_height - height) / 2, width, height};
}

void scale_picture(const std::uint32_t* picture, std::uint32_t* output, int output_pitch,
                   int output_width, int output_height, const PixelRect& rect,
                   int picture_width, int picture_height, RowSpan rows) {
  auto row_at = [&](int y) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(output) +
                                            static_cast<std::ptrdiff_t>(y) * output_pitch);
  };
  const auto width = static_cast<std::size_t>(output_width);
  const int first = std::max(rows.begin, 0);
  const int end = std::min(rows.end, output_height);
  for (int y = first; y < std::min(rect.y, end); ++y) std::fill_n(row_at(y), width, 0xFF000000u);
  int built_from = -1;  // the picture row that the previous output row shows, built here
  for (int y = std::max(rect.y, first); y < std::min(rect.y + rect.height, end); ++y) {
    std::uint32_t* row = row_at(y);
    // Nearest neighbour: output row y shows the picture row under its top edge.
    const int source_y =
        static_cast<int>(std::int64_t{y - rect.y} * picture_height / rect.height);
    if (source_y == built_from) {
      std::memcpy(row, row_at(y - 1), width * 4);
      continue;
    }
    built_from = source_y;
    const std::uint32_t* source = picture + static_cast<std::ptrdiff_t>(source_y) * picture_width;
    std::fill_n(row, rect.x, 0xFF000000u);
    // Column x shows picture column x * picture_width / width, stepped without a division
    // per pixel.
    int source_x = 0;
    int remainder = 0;
    for (int x = 0; x < rect.width; ++x) {
      row[rect.x + x] = source[source_x];
      remainder += picture_width;
      while (remainder >= rect.width) {
        remainder -= rect.width;
        ++source_x;
      }
    }
    std::fill(row + rect.x + rect.width, row + output_width, 0xFF000000u);
  }
  for (int y = std::max(rect.y + rect.height, first); y < end; ++y)
    std::fill_n(row_at(y), width, 0xFF000000u);
}

RowSpan changed_rows(const std::uint32_t* before, const std::uint32_t* after, int width,
                     int height) {
  const auto row_bytes = static_cast<std::size_t>(width) * 4;
  const auto differs = [&](int y) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * width;
    return std::memcmp(before + at, after + at, row_bytes) != 0;
  };
  int first = 0;
  while (first < height && !differs(first)) ++first;
  if (first == height) return RowSpan{0, 0};
  int end = height;
  while (!differs(end - 1)) --end;
  return RowSpan{first, end};
}

RowSpan output_rows_showing(RowSpan picture_rows, const PixelRect& rect, int picture_height) {
  // Output row y of the rect shows picture row floor(y * picture_height / rect.height), so
  // picture row r is shown from output row ceil(r * rect.height / picture_height).
  const auto first_showing = [&](int row) {
    return rect.y + static_cast<int>((std::int64_t{row} * rect.height + picture_height - 1) /
                                     picture_height);
  };
  if (picture_rows.empty()) return RowSpan{0, 0};
  return RowSpan{first_showing(std::max(picture_rows.begin, 0)),
                 first_showing(std::min(picture_rows.end, picture_height))};
}

PixelRect initial_window_rect(int usable_width, int usable_height) {
  constexpr int kComfortableScale = 5;  // 1600 x 1200
  const int scale = std::clamp(std::min(usable_width / kPictureWidth, usable_height / kShownHeight),
                               1, kComfortableScale);
  return PixelRect{0, 0, kPictureWidth * scale, kShownHeight * scale};
}

}  // namespace kakka
