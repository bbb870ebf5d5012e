// The demo in a browser page: the running order with the page's canvas, clock, keys and
// audio. The page (site/page.js) loads the driver files and the song into the files of
// the current directory before this runs, and passes the frame rate as the only
// argument ("70" by default, "0" unpaced).
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "demo/demo_state.h"
#include "demo/running_order.h"
#include "hosts/web/page.h"
#include "hosts/web/web_display.h"
#include "hosts/web/web_sound_kit.h"
#include "machine/heap.h"
#include "machine/machine.h"
#include "machine/program_exit.h"

namespace {

// Carries an early end (a failed setup) out to main, where the program ends.
struct ProgramEnded {
  int exit_code = 0;
};

// The end of the program on a page: the exit handler runs and main returns; the page
// stays with what the screen shows.
class PageProgramExit : public kakka::ProgramExit {
 public:
  void install_exit_handler(std::function<void()> handler) override {
    handler_ = std::move(handler);
  }
  [[noreturn]] void terminate(int exit_code) override {
    run_exit_handler();
    throw ProgramEnded{exit_code};
  }
  void run_exit_handler() {
    std::function<void()> handler = std::move(handler_);
    handler_ = nullptr;
    if (handler) handler();
  }

 private:
  std::function<void()> handler_;
};

// The kit as the demo reaches it, with every answer about the song's position also
// shown in the status object.
class StatusReportingKit : public kakka::SoundKit {
 public:
  explicit StatusReportingKit(kakka::SoundKit& kit) : kit_(kit) {}
  std::uint16_t load_driver(const std::string& driver_file, std::uint16_t over_rate,
                            std::uint16_t buffer_size, std::uint16_t& base_port, std::uint8_t& irq,
                            std::uint8_t& dma) override {
    return kit_.load_driver(driver_file, over_rate, buffer_size, base_port, irq, dma);
  }
  bool ems_present() override { return kit_.ems_present(); }
  std::int16_t open_file(const std::string& file_name) override {
    return kit_.open_file(file_name);
  }
  std::uint16_t load_module(std::int16_t handle, std::uint32_t file_offset,
                            std::uint16_t& load_flags, kakka::ModuleHeader& header) override {
    return kit_.load_module(handle, file_offset, load_flags, header);
  }
  void close_file(std::int16_t handle) override { kit_.close_file(handle); }
  std::uint16_t start_output(std::uint8_t channels, std::uint8_t options) override {
    return kit_.start_output(channels, options);
  }
  void start_music() override { kit_.start_music(); }
  std::uint8_t music_order(std::uint8_t order) override {
    const std::uint8_t heard = kit_.music_order(order);
    kakka::page::set_order(heard);
    return heard;
  }
  void stop_output() override { kit_.stop_output(); }
  void unload_module() override { kit_.unload_module(); }
  void release_driver() override { kit_.release_driver(); }

 private:
  kakka::SoundKit& kit_;
};

}  // namespace

int main(int argc, char** argv) {
  const double frames_per_second = argc > 1 ? std::atof(argv[1]) : 70.0;
  kakka::TextGrid text;
  text.clear();
  kakka::PageFramePacer pacer(frames_per_second);
  kakka::WebDisplay display(text, pacer);
  kakka::WebConsole console(text, display);
  kakka::WebClock clock(display);
  kakka::WebSoundKit web_kit;
  StatusReportingKit kit(web_kit);
  kakka::SystemHeap heap;
  PageProgramExit program_exit;
  kakka::Machine machine{display, console, clock, heap, program_exit, kit};
  display.present();

  auto state = std::make_unique<kakka::DemoState>();
  int exit_code = 0;
  try {
    exit_code = kakka::run_show(*state, machine, [](int scene) {
      if (scene == 1) kakka::page::set_state("show");
      kakka::page::set_scene(scene);
    });
    program_exit.run_exit_handler();
  } catch (const ProgramEnded& ended) {
    exit_code = ended.exit_code;
  }
  kakka::page::set_state("ended");
  return exit_code;
}
