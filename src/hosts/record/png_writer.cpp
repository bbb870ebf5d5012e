#include "hosts/record/png_writer.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include "hosts/record/output_file.h"
#include "hosts/record/video/cores.h"
#include "kit/path_text.h"
#include "picture/colours.h"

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
  if (!stored) png_error(png, "out of memory");
}

void flush_nothing(png_structp) {}

// libpng's own messages stay off the terminal: a failure is reported by the pool, once.
void error_quietly(png_structp png, png_const_charp /*message*/) {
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

PngFramePool::PngFramePool(unsigned threads, std::size_t capacity) {
  // One core is left to the show itself.
  if (threads == 0) threads = std::max(1, usable_cores() - 1);
  capacity_ = capacity != 0 ? capacity : 4 * std::size_t{threads};
  // As many workers as the system grants, at least one: short of memory for thread stacks
  // the pictures are written more slowly, not lost.
  for (unsigned i = 0; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      if (workers_.empty()) throw;
      break;
    }
  }
}

PngFramePool::~PngFramePool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  job_ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void PngFramePool::write(std::filesystem::path file, const DisplayMemory& picture,
                         const Palette& palette) {
  std::unique_lock lock(mutex_);
  room_free_.wait(lock, [this] { return jobs_.size() < capacity_; });
  jobs_.push_back(Job{std::move(file), picture, palette});
  lock.unlock();
  job_ready_.notify_one();
}

bool PngFramePool::finish() {
  std::unique_lock lock(mutex_);
  all_done_.wait(lock, [this] { return jobs_.empty() && in_progress_ == 0; });
  return first_error_.empty() && !out_of_memory_;
}

std::string PngFramePool::first_error() const {
  std::lock_guard lock(mutex_);
  if (first_error_.empty() && out_of_memory_) return "not enough memory to write the frames";
  return first_error_;
}

void PngFramePool::work() {
  std::vector<std::uint8_t> image;
  for (;;) {
    std::unique_lock lock(mutex_);
    job_ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, nothing left
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    ++in_progress_;
    lock.unlock();
    room_free_.notify_one();

    // Nothing may leave the thread: a failure is the pool's first error.
    std::string failure;
    bool out_of_memory = false;
    try {
      if (!encode_indexed_png(job.picture, job.palette, image)) {
        failure = "cannot encode " + utf8_text(job.file) + " (out of memory)";
      } else {
        errno = 0;
        std::FILE* out = open_for_writing(job.file);
        bool written =
            out != nullptr && std::fwrite(image.data(), 1, image.size(), out) == image.size();
        if (out != nullptr && std::fclose(out) != 0) written = false;
        // A full disk names itself.
        if (!written)
          failure = "cannot write " + utf8_text(job.file) + ": " +
                    std::strerror(errno != 0 ? errno : EIO);
      }
    } catch (const std::bad_alloc&) {
      out_of_memory = true;  // told by first_error, which needs no memory here
    } catch (const std::exception& error) {
      try {
        failure = "cannot write " + utf8_text(job.file) + ": " + error.what();
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
      }
    }

    lock.lock();
    if (!failure.empty() && first_error_.empty()) first_error_ = std::move(failure);
    if (out_of_memory) out_of_memory_ = true;
    if (out_of_memory || !failure.empty()) failed_.store(true, std::memory_order_relaxed);
    --in_progress_;
    const bool idle = jobs_.empty() && in_progress_ == 0;
    lock.unlock();
    if (idle) all_done_.notify_all();
  }
}

}  // namespace kakka
