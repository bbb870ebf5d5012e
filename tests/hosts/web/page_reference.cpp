// The native side of the page's end-to-end checks (tests/e2e/run_web_show.py): what the
// page must show, computed by the native build.
//
//   kakka_page_reference text DIR KEY   the text screen's picture at the menu and at the
//                                       program's end, running in DIR (driver files and
//                                       kakka.gdm) with the menu key KEY on the virtual clock
//   kakka_page_reference gentle FILE    the page's gentle scanouts replayed through the
//                                       gentle scanout; every colour drawn must be its own
//   kakka_page_reference flashes FILE   the flash counter over the canvas's pictures
//
// `text` prints the 16 text colours ("colours RRGGBB ..."), then for each moment (menu, end)
// and each phase of the cursor (shown, hidden) a line "picture MOMENT PHASE HEX", one hex
// digit (the colour) per pixel of the 720 x 400 picture, and "exit CODE mode MODE".
// `gentle` reads lines "SECONDS BEGAN REQUESTED SHOWN" (BEGAN 1 where a scanout begins, the
// 768 palette bytes asked for and the 768 colour bytes drawn, in hex); `flashes` reads lines
// "MILLISECONDS RRGGBB:PIXELS ..." and prints the most transitions in any second.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_state.h"
#include "demo/running_order.h"
#include "flash_counter.h"
#include "machine/machine.h"
#include "machine/virtual_clock.h"
#include "picture/colours.h"
#include "picture/gentle_scanout.h"
#include "picture/text_picture.h"
#include "show/screen_console.h"
#include "support/headless_kit.h"
#include "support/test_doubles.h"

namespace {

// The show's display on the virtual clock: each frame copy takes one refresh.
class ClockedDisplay : public kakka::MemoryDisplay {
 public:
  explicit ClockedDisplay(kakka::VirtualClock& clock) : clock_(clock) {}

 protected:
  void on_frame_copied() override { clock_.advance_refresh(); }

 private:
  kakka::VirtualClock& clock_;
};

void print_pictures(const char* moment, const kakka::TextScreen& screen) {
  std::vector<std::uint8_t> pixels(kakka::kTextPixelCount);
  for (const bool cursor_shown : {true, false}) {
    kakka::render_text(
        screen, kakka::TextBlink{.cursor_shown = cursor_shown},
        std::span<std::uint8_t, kakka::kTextPixelCount>(pixels.data(), kakka::kTextPixelCount));
    std::string hex(pixels.size(), '0');
    for (std::size_t i = 0; i < pixels.size(); ++i) hex[i] = "0123456789abcdef"[pixels[i] & 0xF];
    std::printf("picture %s %s %s\n", moment, cursor_shown ? "shown" : "hidden", hex.c_str());
  }
}

int text_pictures(const char* dir, int key) {
  std::error_code error;
  std::filesystem::current_path(dir, error);
  if (error) {
    std::fprintf(stderr, "cannot enter %s\n", dir);
    return 2;
  }
  std::printf("colours");
  for (const kakka::Rgb8& c : kakka::kVgaTextPalette)
    std::printf(" %02x%02x%02x", c.red, c.green, c.blue);
  std::printf("\n");

  kakka::VirtualClock clock;
  ClockedDisplay display(clock);
  bool menu_shown = false;
  kakka::ScreenConsole console(display, [&] {
    if (menu_shown) return -1;
    menu_shown = true;
    print_pictures("menu", display.text_screen());
    return key;
  });
  kakka::testing::HeadlessKit headless(clock);
  kakka::testing::FakeHeap heap;
  kakka::testing::RecordingProgramExit program_exit;
  kakka::Machine machine{display, console, clock, heap, program_exit, headless.kit};
  auto state = std::make_unique<kakka::DemoState>();
  int exit_code = 0;
  try {
    exit_code = kakka::run_show(*state, machine);
  } catch (const kakka::ProgramEnded& ended) {
    exit_code = ended.exit_code;
  }
  print_pictures("end", display.text_screen());
  std::printf("exit %d mode %s\n", exit_code,
              display.mode() == kakka::VideoMode::text_80x25 ? "text" : "graphics");
  return 0;
}

std::optional<std::vector<std::uint8_t>> from_hex(const std::string& text, std::size_t bytes) {
  if (text.size() != 2 * bytes) return std::nullopt;
  std::vector<std::uint8_t> out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    char* end = nullptr;
    const std::string pair = text.substr(2 * i, 2);
    out[i] = static_cast<std::uint8_t>(std::strtoul(pair.c_str(), &end, 16));
    if (end != pair.c_str() + 2) return std::nullopt;
  }
  return out;
}

int replay_gentle(const char* file) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file);
    return 2;
  }
  std::optional<kakka::GentleScanout> scanout;
  std::string line;
  int count = 0;
  int begun = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string seconds_text, requested_hex, shown_hex;
    int began = 0;
    if (!(fields >> seconds_text >> began >> requested_hex >> shown_hex)) {
      std::printf("FAIL: line %d is not a scanout\n", count + 1);
      return 1;
    }
    const double seconds = std::strtod(seconds_text.c_str(), nullptr);
    const auto requested = from_hex(requested_hex, sizeof(kakka::Palette));
    const auto shown = from_hex(shown_hex, sizeof(kakka::Palette));
    if (!requested || !shown) {
      std::printf("FAIL: line %d has no palette of 768 bytes\n", count + 1);
      return 1;
    }
    if (began != 0 || !scanout) {
      scanout.emplace();
      ++begun;
    }
    kakka::Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i)
      palette[i] = {(*requested)[3 * i], (*requested)[3 * i + 1], (*requested)[3 * i + 2]};
    const kakka::Palette& expected = scanout->palette_at(seconds, palette);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const std::uint8_t want[3] = {kakka::expand_component(expected[i].red),
                                    kakka::expand_component(expected[i].green),
                                    kakka::expand_component(expected[i].blue)};
      for (int c = 0; c < 3; ++c) {
        if ((*shown)[3 * i + c] != want[c]) {
          std::printf(
              "FAIL: scanout %d at %.6f s, colour %zu drew %02x%02x%02x, the gentle "
              "scanout gives %02x%02x%02x\n",
              count + 1, seconds, i, (*shown)[3 * i], (*shown)[3 * i + 1], (*shown)[3 * i + 2],
              want[0], want[1], want[2]);
          return 1;
        }
      }
    }
    ++count;
  }
  std::printf("scanouts %d begun %d all as the gentle scanout gives them\n", count, begun);
  return count > 0 ? 0 : 1;
}

int count_flashes(const char* file) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file);
    return 2;
  }
  kakka::flash::FlashCounter counter;
  std::string line;
  int pictures = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    double milliseconds = 0;
    if (!(fields >> milliseconds)) continue;
    double luminance = 0;
    double red = 0;
    double total = 0;
    std::string entry;
    while (fields >> entry) {
      unsigned rgb = 0;
      unsigned long pixels = 0;
      if (std::sscanf(entry.c_str(), "%x:%lu", &rgb, &pixels) != 2) {
        std::printf("FAIL: %s is no colour count\n", entry.c_str());
        return 1;
      }
      const kakka::flash::LinearRgb colour = kakka::flash::linear_rgb(
          static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
          static_cast<std::uint8_t>(rgb));
      luminance += static_cast<double>(pixels) * kakka::flash::relative_luminance(colour);
      red += static_cast<double>(pixels) * kakka::flash::red_intensity(colour);
      total += static_cast<double>(pixels);
    }
    if (total == 0) continue;
    counter.add(milliseconds / 1000.0, kakka::flash::PictureLight{luminance / total, red / total});
    ++pictures;
  }
  std::printf("pictures %d transitions %d red %d\n", pictures,
              counter.most_transitions_per_window(), counter.most_red_transitions_per_window());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "text" && argc == 4) return text_pictures(argv[2], argv[3][0]);
  if (command == "gentle" && argc == 3) return replay_gentle(argv[2]);
  if (command == "flashes" && argc == 3) return count_flashes(argv[2]);
  std::fprintf(stderr, "usage: %s text DIR KEY | gentle FILE | flashes FILE\n", argv[0]);
  return 2;
}
