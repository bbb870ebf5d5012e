// The window display on SDL's window-less "dummy" video driver: what reaches the window,
// the window's close, and a machine with no display at all.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "flash_counter.h"
#include "hosts/window/real_clock.h"
#include "hosts/window/sdl_display.h"
#include "hosts/window/sdl_keys.h"
#include "show/screen_console.h"
#include "show/show_interruption.h"
#include "support/test_doubles.h"

namespace kakka {
namespace {

// The pictures the window shows, as its presentation thread tells them.
class PictureWatch {
 public:
  PresentObserver observer() {
    return [this](const std::uint32_t* pixels, int width, int height) {
      std::lock_guard lock(mutex_);
      width_ = width;
      last_.assign(pixels, pixels + static_cast<std::ptrdiff_t>(width) * height);
      ++count_;
    };
  }
  // The last picture shown `width` pixels wide; empty if none was.
  std::vector<std::uint32_t> last(int width) const {
    std::lock_guard lock(mutex_);
    return width_ == width ? last_ : std::vector<std::uint32_t>{};
  }
  std::uint64_t count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  mutable std::mutex mutex_;
  int width_ = 0;
  std::vector<std::uint32_t> last_;
  std::uint64_t count_ = 0;
};

class SdlDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 1); }
  void TearDown() override { unsetenv("SDL_VIDEODRIVER"); }

  // Waits (bounded) until the window shows `colour` at pixel (x, y) of the 320 x 200 picture.
  ::testing::AssertionResult shows(int x, int y, std::uint32_t colour) {
    std::uint32_t seen = 0;
    for (int attempt = 0; attempt < 500; ++attempt) {
      const std::vector<std::uint32_t> picture = watch.last(kPictureWidth);
      seen = picture.empty() ? 0 : picture[static_cast<std::size_t>(y * kPictureWidth + x)];
      if (!picture.empty() && seen == colour) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ::testing::AssertionFailure()
           << std::hex << "pixel shows 0x" << seen << ", not 0x" << colour;
  }

  ShowInterruption interruption;
  SteadyTimeSource time{interruption};
  testing::ScriptedConsole terminal;
  PictureWatch watch;
  SdlDisplaySettings settings{.frames_per_second = 0.0, .on_present = watch.observer()};
};

TEST_F(SdlDisplayTest, ShowsMemoryThroughThePaletteAsItStands) {
  SdlDisplay display(interruption, time, &terminal, settings);
  display.set_mode(VideoMode::graphics_320x200);
  ASSERT_TRUE(display.window_open());
  EXPECT_TRUE(shows(0, 0, 0xFF000000u));  // graphics mode opens black

  std::vector<std::uint8_t> frame(kDisplayMemoryBytes, 0);
  frame[10 * 320 + 20] = 7;
  display.write_palette(7, 63, 32, 0);
  display.write_memory(frame.data(), frame.size());
  EXPECT_TRUE(shows(20, 10, 0xFFFF8200u));

  // A palette write with no frame copy after it still reaches the window, on the pixels
  // already shown: colour 0 flashing over a still picture.
  display.write_palette(0, 0, 0, 63);
  EXPECT_TRUE(shows(0, 0, 0xFF0000FFu));
  EXPECT_TRUE(shows(20, 10, 0xFFFF8200u));
  // Components keep their low 6 bits, as the adapter does.
  display.write_palette(7, 64 + 63, 255, 64);
  EXPECT_TRUE(shows(20, 10, 0xFFFFFF00u));
}

TEST_F(SdlDisplayTest, ClosingTheWindowEndsTheShowAtTheNextFrameAndOnlyOnce) {
  SdlDisplay display(interruption, time, &terminal, settings);
  display.set_mode(VideoMode::graphics_320x200);
  ASSERT_TRUE(display.window_open());
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  std::vector<std::uint8_t> frame(kDisplayMemoryBytes, 1);
  bool interrupted = false;
  for (int attempt = 0; attempt < 500 && !interrupted; ++attempt) {
    try {
      display.write_memory(frame.data(), frame.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } catch (const ShowInterrupted& end) {
      EXPECT_EQ(end.exit_code, 0);
      interrupted = true;
    }
  }
  ASSERT_TRUE(interrupted);
  // The shutdown's own calls pass; text mode keeps the window (it shows the text screen
  // until the window closes) and clears the terminal.
  EXPECT_NO_THROW(display.write_palette(0, 0, 0, 0));
  EXPECT_NO_THROW(display.set_mode(VideoMode::text_80x25));
  EXPECT_TRUE(display.window_open());
  EXPECT_EQ(terminal.screens_cleared, 1);
}

// Waits (bounded) until the window's fullscreen state is `wanted`.
bool becomes_fullscreen(const SdlDisplay& display, bool wanted) {
  for (int attempt = 0; attempt < 300 && display.fullscreen() != wanted; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return display.fullscreen() == wanted;
}

SDL_Event key_press(SDL_Keycode key, Uint16 modifiers) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.sym = key;
  event.key.keysym.mod = modifiers;
  return event;
}

// A key press that types no text.
void press(SDL_Keycode key, Uint16 modifiers = KMOD_NONE) {
  SDL_Event event = key_press(key, modifiers);
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// A key press and the text it typed, as the window system hands them over: both in one
// batch, so that the presenter never drains the queue between them (pushed one by one,
// it may, and then takes the press for one that typed nothing).
void press_typing(SDL_Keycode key, const char* utf8, Uint16 modifiers = KMOD_NONE) {
  SDL_Event events[2] = {key_press(key, modifiers), {}};
  events[1].type = SDL_TEXTINPUT;
  std::snprintf(events[1].text.text, sizeof events[1].text.text, "%s", utf8);
  ASSERT_EQ(SDL_PeepEvents(events, 2, SDL_ADDEVENT, 0, 0), 2);
}

TEST_F(SdlDisplayTest, F11AndAltEnterToggleFullscreenAndOtherKeysDoNothing) {
  SdlDisplay display(interruption, time, &terminal, settings);
  display.set_mode(VideoMode::graphics_320x200);
  ASSERT_TRUE(display.window_open());
  press(SDLK_F11);
  EXPECT_TRUE(becomes_fullscreen(display, true));
  press(SDLK_RETURN, KMOD_LALT);
  EXPECT_TRUE(becomes_fullscreen(display, false));
  for (SDL_Keycode key : {SDLK_ESCAPE, SDLK_SPACE, SDLK_q, SDLK_RETURN}) press(key);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(display.fullscreen());
  EXPECT_FALSE(interruption.requested());
  std::vector<std::uint8_t> frame(kDisplayMemoryBytes, 1);
  EXPECT_NO_THROW(display.write_memory(frame.data(), frame.size()));
}

TEST_F(SdlDisplayTest, TextModeShowsTheTextScreenAndKeepsTheKeysPressedMeanwhile) {
  SdlDisplay display(interruption, time, &terminal, settings);
  std::string error;
  ASSERT_TRUE(display.open(error)) << error;
  ScreenConsole console(display, [] { return -1; });
  console.write("\xDB");  // a full block in light grey at the top left
  bool shown = false;
  for (int attempt = 0; attempt < 500 && !shown; ++attempt) {
    const std::vector<std::uint32_t> picture = watch.last(kTextPixelWidth);
    shown = picture.size() == kTextPixelCount && picture[0] == 0xFFAAAAAAu &&
            picture[8] == 0xFFAAAAAAu && picture[9] == 0xFF000000u;
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(shown);

  press(SDLK_LSHIFT);  // a modifier alone gives no key
  // The characters typed count, whichever key typed them; a key that typed none (Ctrl+3,
  // the number pad without NumLock) is a key without a character.
  press_typing(SDLK_5, "5");
  press_typing(SDLK_KP_3, "3");
  press_typing(SDLK_1, "!", KMOD_LSHIFT);
  press(SDLK_3, KMOD_LCTRL);
  press(SDLK_KP_1);
  press_typing(SDLK_a, "\xC3\xA4");  // a dead key and a: the character of 0x84
  press_typing(0xFC, "\xC3\xBC");    // a letter the console does not read: no key to it
  for (const int expected : {int{'5'}, int{'3'}, int{'!'}, 0, 0, 0x84})
    EXPECT_EQ(display.take_key(std::chrono::milliseconds(2000)), std::optional<int>(expected));
  EXPECT_EQ(display.take_key(std::chrono::milliseconds(50)), std::nullopt);

  // Keys during the show do nothing, and none is left over for the text mode after it.
  display.set_mode(VideoMode::graphics_320x200);
  press(SDLK_1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  display.set_mode(VideoMode::text_80x25);
  EXPECT_EQ(display.take_key(std::chrono::milliseconds(50)), std::nullopt);
}

TEST(ConsoleKey, WindowKeysGiveTheCharactersAConsoleReads) {
  struct Case {
    SDL_Keycode key;
    std::optional<int> character;
  };
  const Case cases[] = {{SDLK_5, kKeyTypesText}, {SDLK_KP_5, kKeyTypesText},
                        {SDLK_a, kKeyTypesText}, {SDLK_SPACE, kKeyTypesText},
                        {SDLK_KP_PERIOD, kKeyTypesText},
                        {SDLK_RETURN, '\r'},   {SDLK_KP_ENTER, '\r'},
                        {SDLK_ESCAPE, 0x1B},   {SDLK_BACKSPACE, '\b'}, {SDLK_F1, 0},
                        {SDLK_UP, 0},          {SDLK_LSHIFT, std::nullopt},
                        {SDLK_RCTRL, std::nullopt},
                        // a Finnish keyboard's letters type their characters
                        {0xE4, kKeyTypesText}, {0xF6, kKeyTypesText}, {0x20AC, kKeyTypesText}};
  for (const Case& c : cases) EXPECT_EQ(console_key(c.key), c.character) << c.key;
}

TEST_F(SdlDisplayTest, CtrlCDuringAPaletteLoadEndsTheShowWithCode130) {
  SdlDisplay display(interruption, time, &terminal, settings);
  display.set_mode(VideoMode::graphics_320x200);
  ASSERT_TRUE(display.window_open());
  display.write_palette(1, 1, 1, 1);
  interruption.request(130);
  try {
    display.write_palette(2, 2, 2, 2);
    FAIL() << "no ShowInterrupted";
  } catch (const ShowInterrupted& end) {
    EXPECT_EQ(end.exit_code, 130);
  }
}

// Without a desktop SDL would fall back to a window nobody sees; that counts as no display.
TEST_F(SdlDisplayTest, WithNoDisplayItSaysSoAndEndsWithCode1) {
  unsetenv("SDL_VIDEODRIVER");
  const char* old_display = std::getenv("DISPLAY");
  const std::string saved = old_display != nullptr ? old_display : "";
  unsetenv("DISPLAY");
  const char* old_wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string saved_wayland = old_wayland != nullptr ? old_wayland : "";
  unsetenv("WAYLAND_DISPLAY");
  SdlDisplay display(interruption, time, &terminal, settings);
  ::testing::internal::CaptureStderr();
  int exit_code = -1;
  try {
    display.set_mode(VideoMode::graphics_320x200);
  } catch (const ShowInterrupted& end) {
    exit_code = end.exit_code;
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  if (old_display != nullptr) setenv("DISPLAY", saved.c_str(), 1);
  if (old_wayland != nullptr) setenv("WAYLAND_DISPLAY", saved_wayland.c_str(), 1);
  EXPECT_EQ(exit_code, 1);
  EXPECT_FALSE(display.window_open());
  EXPECT_NE(said.find("cannot open a window"), std::string::npos) << said;
  // The shutdown's text mode leaves the message on the terminal: nothing is cleared.
  display.set_mode(VideoMode::text_80x25);
  EXPECT_EQ(terminal.screens_cleared, 0);
}

TEST_F(SdlDisplayTest, PacesFrameCopiesAtTheChosenRate) {
  SdlDisplay display(interruption, time, &terminal, SdlDisplaySettings{.frames_per_second = 100.0, .gentle = false, .on_present = nullptr});
  display.set_mode(VideoMode::graphics_320x200);
  std::vector<std::uint8_t> frame(kDisplayMemoryBytes, 3);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 11; ++i) display.write_memory(frame.data(), frame.size());
  // Ten periods of 10 ms at least; only the lower bound is certain on a busy machine.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

// The window's own pictures through the gentle scanout: a strobe of colour 0 at a hundred
// flashes a second reaches the window slowed under three a second, and a change that the
// demo makes once is faded in to the end though nothing is written after it.
TEST_F(SdlDisplayTest, GentleSlowsAStrobeAndFinishesEachFade) {
  SdlDisplay display(interruption, time, &terminal,
                     SdlDisplaySettings{.frames_per_second = 0.0, .gentle = true,
                                        .on_present = watch.observer()});
  display.set_mode(VideoMode::graphics_320x200);
  ASSERT_TRUE(display.window_open());
  flash::FlashCounter counter;
  std::uint64_t seen_presents = 0;
  const auto start = std::chrono::steady_clock::now();
  auto look = [&] {
    if (watch.count() == seen_presents) return;
    seen_presents = watch.count();
    const std::vector<std::uint32_t> picture = watch.last(kPictureWidth);
    if (picture.empty()) return;
    const std::uint32_t pixel = picture[0];
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start;
    const flash::LinearRgb colour = flash::linear_rgb(
        static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
        static_cast<std::uint8_t>(pixel));
    counter.add(since.count(), {flash::relative_luminance(colour), flash::red_intensity(colour)});
  };
  for (int half = 0; half < 300; ++half) {  // 1.5 s of 5 ms halves, white and black
    const std::uint8_t level = half % 2 == 0 ? 63 : 0;
    display.write_palette(0, level, level, level);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    look();
  }
  EXPECT_TRUE(counter.within_thresholds())
      << counter.most_transitions_per_window() << " transitions in a second";

  display.write_palette(0, 63, 0, 63);  // once, and nothing after it
  EXPECT_TRUE(shows(0, 0, 0xFFFF00FFu));
}

}  // namespace
}  // namespace kakka
