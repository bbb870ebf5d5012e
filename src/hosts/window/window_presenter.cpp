#include "hosts/window/window_presenter.h"

#include <SDL.h>
#include <SDL_syswm.h>
// The wake-up through a pipe beside the X connection, where SDL has X11 (Linux).
#if defined(SDL_VIDEO_DRIVER_X11)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "hosts/window/sdl_keys.h"
#include "hosts/window/thread_priority.h"
#include "hosts/window/window_picture.h"
#include "picture/colours.h"
#include "picture/gentle_scanout.h"
#include "show/cp437_key.h"

namespace kakka {

namespace {

// Set once a presentation thread was left to a window system that did not answer.
std::atomic<bool> g_window_thread_abandoned{false};
// How long opening the window may take before the show gives up on it.
constexpr std::chrono::seconds kOpenTimeout{10};
// The event that a publish or the stop sends to wake the thread in SDL's wait (where it
// waits there).
constexpr Uint32 kWakeEvent = SDL_USEREVENT;

// The failure of the window's thread reaches the opening thread, if it still waits (an
// empty reason; standard error has it).
void tell_failure(std::promise<WindowOpening>& promise) noexcept {
  try {
    promise.set_value(WindowOpening{});
  } catch (const std::exception&) {
    // The window had opened, and the show sees end_asked_ instead.
  }
}

}  // namespace

bool WindowPresenter::start(std::string& error) {
  std::promise<WindowOpening> opened;
  std::future<WindowOpening> result = opened.get_future();
  thread_ = std::thread([self = shared_from_this(), promise = std::move(opened)]() mutable {
    // Nothing leaves the thread: a failure there ends the show with exit code 1.
    try {
      self->run(promise);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "kakkademo: the window stopped: %s\n", failure.what());
      self->end_asked_->store(1);
      tell_failure(promise);
    }
  });
  if (result.wait_for(kOpenTimeout) != std::future_status::ready) {
    // A window system that never answers: leave the thread to it (it holds its own
    // reference and touches nothing else) and go on without a window; SDL must then
    // not be shut down under it.
    stop_requested();
    thread_.detach();
    g_window_thread_abandoned = true;
    error = "the window system did not answer";
    return false;
  }
  WindowOpening open = result.get();
  if (!open.open) {
    thread_.join();
    error = open.error.empty() ? "the window stopped" : open.error;
    return false;
  }
  renderer_ = open.renderer;
  window_ = open.window;
  return true;
}

void WindowPresenter::stop() {
  stop_requested();
  if (thread_.joinable()) thread_.join();
}

void WindowPresenter::stop_requested() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    key_arrived_.notify_all();
    presented_cv_.notify_all();
  }
  wake();
}

void WindowPresenter::wake() {
  std::lock_guard lock(wake_mutex_);
  if (!waits_for_events_) return;  // not waiting yet (it looks at the state first), or gone
#if defined(SDL_VIDEO_DRIVER_X11)
  if (x11_connection_ >= 0) {
    const char byte = 1;
    // A full pipe holds wake-ups enough already.
    [[maybe_unused]] const ssize_t written = write(wake_pipe_[1], &byte, 1);
    return;
  }
#endif
  SDL_Event event{};
  event.type = kWakeEvent;
  SDL_PushEvent(&event);
}

void WindowPresenter::start_waking() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  std::lock_guard lock(wake_mutex_);
#if defined(SDL_VIDEO_DRIVER_X11)
  if (SDL_GetWindowWMInfo(screen_.window(), &info) == SDL_TRUE &&
      info.subsystem == SDL_SYSWM_X11 && pipe2(wake_pipe_, O_NONBLOCK | O_CLOEXEC) == 0)
    x11_connection_ = ConnectionNumber(info.info.x11.display);
#endif
  waits_for_events_ = true;
}

void WindowPresenter::stop_waking() {
  std::lock_guard lock(wake_mutex_);
  waits_for_events_ = false;
#if defined(SDL_VIDEO_DRIVER_X11)
  for (int& end : wake_pipe_) {
    if (end >= 0) close(end);
    end = -1;
  }
#endif
  x11_connection_ = -1;
}

void WindowPresenter::wait_for_event(int timeout_ms) {
  SDL_Event event;
  if (x11_connection_ < 0) {
    if (SDL_WaitEventTimeout(&event, timeout_ms) != 0) handle(event);
    return;
  }
#if defined(SDL_VIDEO_DRIVER_X11)
  // SDL has read every event that came so far (the loop polled them all just now); what
  // comes next makes the connection readable.
  pollfd waits[2] = {{x11_connection_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
  if (poll(waits, 2, timeout_ms) > 0 && (waits[1].revents & POLLIN) != 0) {
    char bytes[64];
    while (read(wake_pipe_[0], bytes, sizeof bytes) > 0) {
    }
  }
#endif
}

void WindowPresenter::mark_dirty() {
  bool was_clean = false;
  {
    std::lock_guard lock(mutex_);
    was_clean = !std::exchange(dirty_, true);
  }
  if (was_clean) wake();
}

void WindowPresenter::publish(const DisplayMemory& memory, const Palette& palette) {
  {
    std::lock_guard lock(mutex_);
    memory_ = memory;
    palette_ = palette;
    text_mode_ = false;
    keys_.clear();  // keys do nothing during the show
  }
  mark_dirty();
}

void WindowPresenter::publish_memory(const DisplayMemory& memory) {
  {
    std::lock_guard lock(mutex_);
    memory_ = memory;
  }
  mark_dirty();
}

void WindowPresenter::publish_show_place(int scene, std::uint64_t frame) {
  std::lock_guard lock(mutex_);
  scene_ = scene;
  frame_ = frame;
}

void WindowPresenter::end_controls() {
  {
    std::lock_guard lock(mutex_);
    controls_ended_ = true;
  }
  mark_dirty();  // the title loses its pause
}

void WindowPresenter::begin_controls() {
  {
    std::lock_guard lock(mutex_);
    controls_ended_ = false;
    paused_ = false;  // the time was resumed as the last run ended
  }
  mark_dirty();
}

void WindowPresenter::publish_palette_entry(std::uint8_t index, Rgb6 colour) {
  {
    std::lock_guard lock(mutex_);
    palette_[index] = colour;
  }
  mark_dirty();
}

void WindowPresenter::publish_text_mode(const TextScreen& screen) {
  {
    std::lock_guard lock(mutex_);
    text_mode_ = true;
    text_since_ = SteadyClock::now();
    text_cells_ = screen.cells();
    text_cursor_ = screen.cursor();
  }
  mark_dirty();
}

void WindowPresenter::publish_text(const TextScreen& screen) {
  bool shown = false;
  {
    std::lock_guard lock(mutex_);
    text_cells_ = screen.cells();
    text_cursor_ = screen.cursor();
    shown = text_mode_;
  }
  if (shown) mark_dirty();
}

std::uint64_t WindowPresenter::presented() const {
  std::lock_guard lock(mutex_);
  return presented_count_;
}

TextBlink WindowPresenter::blink_at(SteadyClock::time_point when) const {
  return text_blink_at_seconds(std::chrono::duration<double>(when - text_since_).count());
}

WindowPresenter::SteadyClock::time_point WindowPresenter::next_blink(
    SteadyClock::time_point now) const {
  const double next =
      next_text_blink_change(std::chrono::duration<double>(now - text_since_).count());
  return text_since_ + std::chrono::ceil<SteadyClock::duration>(std::chrono::duration<double>(next));
}

void WindowPresenter::present(const Shown& shown) {
  const std::uint32_t* pixels = nullptr;
  int width = kPictureWidth;
  int height = kPictureHeight;
  if (shown.text_mode) {
    const bool blink_only = converted_text_of_ && converted_text_of_->first == shown.cells &&
                            converted_text_of_->second == shown.cursor;
    convert_text_picture(shown.cells, shown.cursor, shown.blink, text_indices_, converted_text_,
                         blink_only);
    converted_text_of_.emplace(shown.cells, shown.cursor);
    pixels = converted_text_.data();
    width = kTextPixelWidth;
    height = kTextPixelHeight;
  } else {
    convert_picture(shown.memory, shown.palette, converted_.get(), kPictureWidth * 4);
    converted_text_of_.reset();
    pixels = converted_.get();
  }
  screen_.present(pixels, width, height);
  if (observer_) observer_(pixels, width, height);
  std::lock_guard lock(mutex_);
  ++presented_count_;
  presented_cv_.notify_all();
}

bool WindowPresenter::open_on_this_thread(std::promise<WindowOpening>& opened) {
  // A little below the demo's thread: when both want one processor, the demo's thread,
  // waking for its next frame, takes it at once, and its frames stay on time; the
  // presenter shows whatever is latest a moment later.
  lower_this_thread_priority();
  WindowOpening opening;
  if (!screen_.open(opening)) {
    screen_.close();
    opened.set_value(std::move(opening));
    return false;
  }
  // The menu reads the characters typed, not the keys' names.
  SDL_StartTextInput();
  start_waking();
  opened.set_value(std::move(opening));
  return true;
}

void WindowPresenter::run(std::promise<WindowOpening>& opened) {
  if (!open_on_this_thread(opened)) return;
  auto shown = std::make_unique<Shown>();
  // The gentle scanout keeps its own time from the window's opening; while it fades, the
  // picture is shown again at every refresh though the demo writes nothing. The text
  // screen does not flash and goes out as it is.
  std::optional<GentleScanout> gentle;
  if (gentle_) gentle.emplace();
  const SteadyClock::time_point opened_at = SteadyClock::now();
  SteadyClock::time_point earliest = opened_at;
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) handle(event);
    end_key_without_text();
    std::unique_lock lock(mutex_);
    if (stop_) break;
    const SteadyClock::time_point now = SteadyClock::now();
    // The title's pause goes with the show, a screenshot's line after a moment.
    const bool pause_over = paused_ && controls_ended_;
    if (pause_over) paused_ = false;
    const bool note_over = title_note_until_ && now >= *title_note_until_;
    if (note_over) {
      title_note_.clear();
      title_note_until_.reset();
    }
    if (pause_over || note_over) {
      lock.unlock();
      show_title();
      continue;
    }
    // In text mode the cursor's blink changes the picture by itself.
    const bool blinked = text_mode_ && shown->text_mode && blink_at(now) != shown->blink;
    const bool to_show = dirty_ || redraw_ || blinked;
    if (to_show && now >= earliest) {
      shown->text_mode = text_mode_;
      if (text_mode_) {
        shown->cells = text_cells_;
        shown->cursor = text_cursor_;
        shown->blink = blink_at(now);
      } else {
        shown->memory = memory_;
        shown->palette = palette_;
      }
      dirty_ = false;
      lock.unlock();
      redraw_ = false;
      if (gentle && !shown->text_mode) {
        const std::chrono::duration<double> since = SteadyClock::now() - opened_at;
        shown->palette = gentle->palette_at(since.count(), shown->palette);
        redraw_ = !gentle->settled();
      }
      present(*shown);
      // At most one picture per monitor refresh. With vsync the present has waited for
      // the refresh already; the guard only keeps a renderer whose vsync does not wait
      // from presenting faster than the monitor.
      earliest = screen_.vsync() ? SteadyClock::now() + screen_.refresh_period() * 3 / 4
                                 : now + screen_.refresh_period();
      continue;
    }
    // Nothing to show now: sleep until the next event, a publish (which wakes it), or
    // the moment something is due by itself.
    std::optional<SteadyClock::time_point> due;
    if (to_show) {
      due = earliest;
    } else if (text_mode_) {
      due = next_blink(now);
    }
    if (title_note_until_ && (!due || *title_note_until_ < *due)) due = title_note_until_;
    lock.unlock();
    int timeout_ms = -1;  // for ever
    if (due) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
      timeout_ms = static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
    }
    wait_for_event(timeout_ms);
  }
  // Woken through the pipe, the window was never named in a wake-up of SDL's.
  const bool woken_by_sdl = x11_connection_ < 0;
  stop_waking();
  screen_.close(woken_by_sdl);
}

bool window_thread_abandoned() {
  return g_window_thread_abandoned;
}

}  // namespace kakka
