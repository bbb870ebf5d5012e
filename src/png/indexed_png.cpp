/*
 * Palette pictures become PNG bytes in the caller's vector through libpng's write interface. The
 * DisplayMemory overload supplies the fixed size and the palette's colours; the general one checks
 * its input, builds the colour table and row pointers, and hands them to encode_rows, whose output
 * arrives through append_to_image. The vectors belong to the callers of encode_rows, since an
 * error leaves it by longjmp, which runs no destructors.
 */
#include "png/indexed_png.h"

#include <png.h>

#include <csetjmp>
#include <new>

namespace kakka {

namespace {

// Called from inside libpng: no exception may cross its C frames, so a refused allocation
// becomes libpng's own error (a longjmp back to encode_rows, past no C++ object).
void append_to_image(png_structp png, png_bytep data, png_size_t length) {
  auto* image = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    image->insert(image->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    stored = false;
  }
  // Raised only after the handler has ended, so that the jump does not leave a caught exception
  // half handled.
  if (!stored) png_error(png, "out of memory");
}

// Given explicitly because libpng's default flush would treat the vector pointer as a stdio FILE.
void flush_nothing(png_structp) {}

// libpng's own messages stay off the terminal: the caller reports a failure, once.
void error_quietly(png_structp png, png_const_charp /*message*/) {
  // An error function must not return to libpng; this lands at the setjmp in encode_rows, which
  // then returns false.
  png_longjmp(png, 1);
}
void warn_quietly(png_structp /*png*/, png_const_charp /*message*/) {}

// Kept free of C++ objects with destructors: libpng leaves by longjmp on an error.
bool encode_rows(png_structp png, png_infop info, int width, int height, png_colorp colours,
                 int colour_count, png_bytepp rows, std::vector<std::uint8_t>* image) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, image, append_to_image, flush_nothing);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, colour_count);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

}  // namespace

bool encode_indexed_png(int width, int height, std::span<const std::uint8_t> indices,
                        std::span<const Rgb8> colours, std::vector<std::uint8_t>& file_image) {
  // Widened before multiplying, so that a large width times height does not overflow int.
  if (width <= 0 || height <= 0 || colours.empty() || colours.size() > 256 ||
      indices.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return false;
  std::vector<png_color> table;
  std::vector<png_bytep> rows;
  try {
    table.reserve(colours.size());
    for (const Rgb8& colour : colours)
      table.push_back(png_color{colour.red, colour.green, colour.blue});
    rows.resize(static_cast<std::size_t>(height));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Rows point into the caller's pixels without a copy: at width 320, row 2 starts at index 640.
  for (int y = 0; y < height; ++y)
    rows[static_cast<std::size_t>(y)] =
        const_cast<png_bytep>(indices.data() + static_cast<std::size_t>(y) * width);

  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, error_quietly, warn_quietly);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // The refusals above leave the caller's vector untouched; from here its old contents are gone,
  // and a failed encode can leave part of a PNG.
  file_image.clear();
  file_image.reserve(24 * 1024);
  const bool ok = encode_rows(png, info, width, height, table.data(),
                              static_cast<int>(table.size()), rows.data(), &file_image);
  png_destroy_write_struct(&png, &info);
  return ok;
}

bool encode_indexed_png(const DisplayMemory& picture, const Palette& palette,
                        std::vector<std::uint8_t>& file_image) {
  const Colours shown = colours_of(palette);
  return encode_indexed_png(
      kPictureWidth, kPictureHeight,
      std::span<const std::uint8_t>(picture.data(), kPictureWidth * kPictureHeight), shown,
      file_image);
}

}  // namespace kakka
