// Stand-ins for the platform that tests can script and inspect. Every double can write
// what it is asked to do into one shared log, so that tests can check the order of
// calls across the display, the clock, the heap, the exit and the sound kit.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "machine/clock.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/heap.h"
#include "machine/program_exit.h"
#include "machine/sound_kit.h"
#include "show/unwinding_program_exit.h"
#include "support/load_codes.h"

namespace kakka::testing {

using CallLog = std::vector<std::string>;

// A null log turns logging off, which is the default of each double. The doubles keep a plain
// pointer and do not own the log, so it has to outlive them.
inline void note(CallLog* log, std::string entry) {
  if (log != nullptr) log->push_back(std::move(entry));
}

// The program exit that unwinds to the test (ProgramEnded) where the real one would end
// the process, logging what it is asked and when its exit handler runs.
class RecordingProgramExit : public UnwindingProgramExit {
 public:
  explicit RecordingProgramExit(CallLog* log = nullptr) : log_(log) {}
  void install_exit_handler(std::function<void()> handler) override {
    note(log_, "install_exit_handler");
    ++handlers_installed;
    installed_ = static_cast<bool>(handler);
    if (!handler) return UnwindingProgramExit::install_exit_handler(nullptr);
    UnwindingProgramExit::install_exit_handler([this, handler = std::move(handler)] {
      // The real exit takes its handler out before it runs it, once.
      installed_ = false;
      note(log_, "exit_handler");
      handler();
    });
  }
  [[noreturn]] void terminate(int exit_code) override {
    note(log_, "terminate " + std::to_string(exit_code));
    UnwindingProgramExit::terminate(exit_code);
  }
  bool handler_installed() const { return installed_; }
  int handlers_installed = 0;

 private:
  CallLog* log_;
  bool installed_ = false;
};

class FakeHeap : public Heap {
 public:
  explicit FakeHeap(CallLog* log = nullptr) : log_(log) {}
  void* allocate(std::size_t bytes) override {
    note(log_, "allocate " + std::to_string(bytes));
    // A refused request is logged but not counted, so allocations holds only the blocks really
    // handed out and can be compared with releases.
    if (refuse) return nullptr;
    ++allocations;
    return ::operator new(bytes);
  }
  void release(void* block) override {
    note(log_, "release");
    // Releasing a null block also counts here, although deleting null does nothing.
    ++releases;
    ::operator delete(block);
  }
  bool refuse = false;
  int allocations = 0;
  int releases = 0;

 private:
  CallLog* log_;
};

class ScriptedConsole : public Console {
 public:
  explicit ScriptedConsole(std::string keys = {}, CallLog* log = nullptr)
      : keys_(keys.begin(), keys.end()), log_(log) {}
  void clear_screen() override {
    note(log_, "clear_screen");
    ++screens_cleared;
    // Only the visible text is dropped; all_text keeps what was written before the clear.
    text.clear();
  }
  void write(std::string_view cp437_text) override {
    note(log_, "write " + std::string(cp437_text));
    text += cp437_text;
    all_text += cp437_text;
  }
  void write_line_end() override {
    note(log_, "line_end");
    text += '\n';
    all_text += '\n';
  }
  int read_key() override {
    note(log_, "read_key");
    // Counted before the empty check, so a read that finds no key left and returns -1 is counted
    // as well.
    ++keys_read;
    if (keys_.empty()) return -1;
    // Going through unsigned char keeps key codes from 0x80 up positive: 0x84 gives 132, and a
    // scripted 0xFF gives 255 and not the -1 that means no key.
    const int key = static_cast<unsigned char>(keys_.front());
    keys_.pop_front();
    return key;
  }
  std::string text;      // what the screen shows since the last clear
  std::string all_text;  // everything written
  int screens_cleared = 0;
  int keys_read = 0;

 private:
  std::deque<char> keys_;
  CallLog* log_;
};

class ManualClock : public Clock {
 public:
  explicit ManualClock(CallLog* log = nullptr) : log_(log) {}
  void delay_ms(std::uint16_t milliseconds) override {
    note(log_, "delay_ms " + std::to_string(milliseconds));
    // The delay returns at once and only adds up, so tests take no real time. The 64-bit total has
    // room for many 16-bit delays.
    elapsed_ms += milliseconds;
  }
  std::uint64_t elapsed_ms = 0;

 private:
  CallLog* log_;
};

// A display that also logs its mode switches and frame copies.
class LoggingDisplay : public MemoryDisplay {
 public:
  explicit LoggingDisplay(CallLog* log = nullptr) : log_(log) {}

 protected:
  void on_mode_set() override {
    // Relies on mode() already giving the new mode when this hook runs. Any mode other than
    // graphics is logged as text.
    note(log_, mode() == VideoMode::graphics_320x200 ? "enter_graphics_mode" : "enter_text_mode");
  }
  void on_frame_copied() override { note(log_, "copy_frame"); }

 private:
  CallLog* log_;
};

// A sound kit whose answers are set by the test and whose calls are logged.
class ScriptedKit : public SoundKit {
 public:
  explicit ScriptedKit(CallLog* log = nullptr) : log_(log) {}

  DriverLoad load_driver(const std::string& driver_file, std::uint16_t over_rate,
                         std::uint16_t buffer_size, std::uint16_t& base_port, std::uint8_t& irq,
                         std::uint8_t& dma) override {
    note(log_, "load_driver " + driver_file);
    loaded_driver_file = driver_file;
    passed_over_rate = over_rate;
    passed_buffer_size = buffer_size;
    passed_base_port = base_port;
    passed_irq = irq;
    passed_dma = dma;
    base_port = detected_base_port;
    irq = detected_irq;
    dma = detected_dma;
    return load_driver_code;
  }
  bool ems_present() override {
    note(log_, "ems_present");
    return ems;
  }
  std::int16_t open_file(const std::string& file_name) override {
    note(log_, "open_file " + file_name);
    opened_file_name = file_name;
    return open_file_handle;
  }
  ModuleLoad load_module(std::int16_t handle, std::uint32_t file_offset, std::uint16_t& load_flags,
                         ModuleHeader& header) override {
    note(log_, "load_module " + std::to_string(handle));
    passed_file_offset = file_offset;
    passed_load_flags = load_flags;
    header = module_header;
    return load_module_code;
  }
  void close_file(std::int16_t handle) override {
    note(log_, "close_file " + std::to_string(handle));
    ++files_closed;
  }
  std::uint16_t start_output(std::uint8_t channels, std::uint8_t options) override {
    note(log_, "start_output " + std::to_string(channels) + " " + std::to_string(options));
    passed_channels = channels;
    return output_rate;
  }
  void start_music() override { note(log_, "start_music"); }
  std::uint8_t music_order(std::uint8_t order) override {
    note(log_, "music_order");
    passed_order_arguments.push_back(order);
    ++order_queries;
    if (order_script) return order_script(order_queries);
    return current_order;
  }
  void stop_output() override { note(log_, "stop_output"); }
  void unload_module() override { note(log_, "unload_module"); }
  void release_driver() override {
    note(log_, "release_driver");
    ++drivers_released;
  }

  // Answers, set by the test.
  DriverLoad load_driver_code = DriverLoad::ok;
  std::uint16_t detected_base_port = 0x220;
  std::uint8_t detected_irq = 7;
  std::uint8_t detected_dma = 1;
  bool ems = false;
  std::int16_t open_file_handle = 5;
  ModuleLoad load_module_code = ModuleLoad::ok;
  ModuleHeader module_header = header_with_channels(8);
  std::uint16_t output_rate = 44100;
  std::uint8_t current_order = 0;
  // When set: the answer to the n-th music_order query (n counted from 1).
  std::function<std::uint8_t(int query)> order_script;

  // What the kit was given.
  std::string loaded_driver_file;
  std::uint16_t passed_over_rate = 0, passed_buffer_size = 0, passed_base_port = 0;
  std::uint8_t passed_irq = 0, passed_dma = 0;
  std::string opened_file_name;
  // The starting values from here to passed_channels have all bits set, so a test can tell a
  // passed 0 from a call that never came.
  std::uint32_t passed_file_offset = 0xFFFFFFFF;
  std::uint16_t passed_load_flags = 0xFFFF;
  std::uint8_t passed_channels = 0xFF;
  std::vector<std::uint8_t> passed_order_arguments;
  int order_queries = 0;
  int files_closed = 0;
  int drivers_released = 0;

  // A header whose first `channels` pan entries are in use and the rest 0xFF.
  static ModuleHeader header_with_channels(int channels) {
    // The braces zero the rest of the header. With 8 channels the entries are 0 to 7 and then
    // 0xFF; from channel 16 on the values start again at 0. A count above kModuleHeaderPanEntries
    // just fills them all.
    ModuleHeader header{};
    for (std::size_t i = 0; i < kModuleHeaderPanEntries; ++i)
      header.bytes[kModuleHeaderPanOffset + i] =
          static_cast<int>(i) < channels ? static_cast<std::uint8_t>(i % 16) : 0xFF;
    return header;
  }

 private:
  CallLog* log_;
};

}  // namespace kakka::testing
