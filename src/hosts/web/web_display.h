// The display and the clock of the show in a browser: the display's text memory or picture
// memory drawn on the page's canvas, the frames paced to the page's clock, every wait a
// turn for the page.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/display.h"
#include "picture/colours.h"
#include "picture/gentle_scanout.h"
#include "picture/text_picture.h"
#include "show/frame_schedule.h"
#include "show/scene_skip.h"

namespace kakka {

// What the page shows, as the VGA shows it: in text mode the 720 x 400 picture of text
// memory with its blinking cursor (picture/text_picture.h), in graphics mode the 320 x 200
// picture through the palette, both on the same canvas, which the page shows at 4:3.
// Drawn at every frame copy, mode change and text written, at a wait after palette writes,
// and while the display waits whenever the picture changes by itself: at each blink of the
// text screen (only the rows that the blink changes), and at every refresh while the
// gentle scanout fades. Between those the page sleeps.
//
// With the page's gentle control on, the picture is scanned out through the gentle scanout
// (picture/gentle_scanout.h), on the display's own clock from its start; the text screen
// goes out as it is. The control may change at any time: switched on, a new scanout begins.
class WebDisplay : public MemoryDisplay {
 public:
  explicit WebDisplay(double frames_per_second);

  // Draws what the screen shows now (text or picture) on the canvas.
  void present();
  // Draws the picture again if a palette write came after the last drawing.
  void present_if_changed();
  // Gives the page its turn until `due_ms` on its clock, drawing meanwhile whatever changes
  // by itself; with `or_input`, until the viewer's input (a key, or the request to run
  // again) if that comes first.
  void wait_until(double due_ms, bool or_input = false);
  // While `skip` skips (a show started at a later scene), frame copies and palette writes
  // are neither drawn nor paced, each copy moving the skip's clock by a refresh, and the
  // demo's waits move it by their time (WebClock). None: everything is shown.
  void set_skip(SceneSkip* skip) { skip_ = skip; }
  SceneSkip* skip() const { return skip_; }
  // Ends the show (ShowInterrupted, as a closed window does) when the viewer has asked
  // for another scene meanwhile.
  void leave_if_asked();
  // The program has ended: the screen stays as it is, the cursor blinking, until the viewer
  // asks to run it again.
  void hold_until_asked_again();
  // Where the program is on the page's clock. In sight, the clock itself. Out of sight the
  // browser wakes the page late, and the program goes on from the time its last wait was
  // due, not from the late wake-up: it runs the frames it is behind one after another, so
  // that it keeps its machine's pace (a scene that counts its frames lasts as long as in
  // sight) without ever spinning. Further behind than a few seconds, it takes up the
  // page's clock again and goes on from now, as after a stall.
  double program_now();
  // The scene (1 to 7) that begins now, and the blink the text screen shows: for the
  // screenshot (web_screenshot.h).
  void scene_begins(int scene) { scene_ = scene; }
  int scene() const { return scene_; }
  TextBlink blink_shown() const { return blink_shown_; }

 protected:
  void on_mode_set() override;
  void on_palette_written(std::uint8_t index) override;
  void on_frame_copied() override;
  void on_text_changed() override;

 private:
  void present_at(double now_ms);
  void present_text(double now_ms);
  // Draws again only the text rows that the blink of `now_ms` changes.
  void present_blink(double now_ms);
  void present_graphics(double now_ms);
  // When the picture changes next by itself after `now_ms`; none when it does not.
  std::optional<double> next_change_ms(double now_ms) const;
  // Draws again what has changed by itself by now.
  void refresh(double now_ms);
  // The page's turn until `due_ms` (wait_until's, on the page's clock alone).
  void wait_on_the_page(double due_ms, bool or_input);
  // Hands the page the text screen's characters when they have changed.
  void mirror_text();

  // The frames paced on the page's clock, in milliseconds.
  FrameSchedule frame_schedule_;
  double started_ms_;     // the gentle scanout's time 0
  double text_since_ms_;  // when the text mode was set: its blinks count from there
  double program_ms_;     // the time that program_now() gives out of sight
  TextBlink blink_shown_{};
  double picture_shown_ms_ = 0.0;
  bool palette_changed_ = false;
  std::optional<GentleScanout> gentle_;
  bool gentle_began_ = false;
  std::vector<std::uint8_t> text_pixels_;
  std::string mirrored_;
  Colours colours_{};
  int scene_ = 0;
  SceneSkip* skip_ = nullptr;
};

// The keyboard of the console: the page's key events. Sleeps until a key comes, the screen
// drawn meanwhile; never ends by itself (a page has no end of input).
int wait_for_page_key(WebDisplay& display);

// The demo's waits, for real on the page's clock; a palette changed before a wait shows.
class WebClock : public Clock {
 public:
  explicit WebClock(WebDisplay& display) : display_(display) {}
  void delay_ms(std::uint16_t milliseconds) override;

 private:
  WebDisplay& display_;
};

}  // namespace kakka
