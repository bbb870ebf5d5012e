// What the demo sees of the display adapter: two video modes, a 256-entry
// palette of 6-bit components and 64000 bytes of picture memory, and the text memory of
// the text mode, which the console writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "machine/text_screen.h"

namespace kakka {

enum class VideoMode : std::uint8_t {
  text_80x25 = 0x03,        // the mode the program leaves behind
  graphics_320x200 = 0x13,  // 256 colours, one byte per pixel
};

struct Rgb6 {
  std::uint8_t red = 0;  // each 0..63
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb6&, const Rgb6&) = default;
};

using Palette = std::array<Rgb6, 256>;
inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 200;
inline constexpr std::size_t kDisplayMemoryBytes = std::size_t{kPictureWidth} * kPictureHeight;
using DisplayMemory = std::array<std::uint8_t, kDisplayMemoryBytes>;

class Display {
 public:
  virtual ~Display() = default;
  // Setting a mode clears the screen; the graphics mode shows colour 0 everywhere
  // and loads the adapter's default palette, the text mode shows blanks in light grey on
  // black with the cursor at the top left.
  virtual void set_mode(VideoMode mode) = 0;
  // One palette write as the bytes go out to the port; the display keeps the low
  // 6 bits of each component.
  virtual void write_palette(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                             std::uint8_t blue) = 0;
  // The frame copy: `count` bytes (at most 64000) into picture memory from index 0.
  virtual void write_memory(const std::uint8_t* source, std::size_t count) = 0;
};

// The display as plain memory. Real displays build on it and act in the hooks.
class MemoryDisplay : public Display {
 public:
  MemoryDisplay();

  void set_mode(VideoMode mode) override;
  void write_palette(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                     std::uint8_t blue) override;
  void write_memory(const std::uint8_t* source, std::size_t count) override;

  // The console's way into text memory (the display starts in text mode, as the PC did).
  void clear_text();
  void write_text(std::string_view cp437_text);

  VideoMode mode() const { return mode_; }
  const TextScreen& text_screen() const { return text_screen_; }
  const Palette& palette() const { return palette_; }
  const DisplayMemory& memory() const { return memory_; }
  // How many frame copies have reached the display so far.
  std::uint64_t frames_copied() const { return frames_copied_; }

 protected:
  virtual void on_mode_set() {}
  virtual void on_palette_written(std::uint8_t /*index*/) {}
  virtual void on_frame_copied() {}
  virtual void on_text_changed() {}

 private:
  VideoMode mode_ = VideoMode::text_80x25;
  TextScreen text_screen_;
  Palette palette_{};
  DisplayMemory memory_{};
  std::uint64_t frames_copied_ = 0;
};

// The 256 colours that the adapter loads when the graphics mode is set.
Palette default_vga_palette();

}  // namespace kakka
