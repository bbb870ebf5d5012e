// The sound setup against a scripted kit and console: the menu and its keys, every
// driver-load and module-load outcome, the channel count and the status lines.
#include "demo/sound_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "demo/demo_state.h"
#include "machine/machine.h"
#include "support/test_doubles.h"

namespace kakka {
namespace {

using testing::CallLog;

// The screen as code page 437 bytes: the menu, below it what follows.
const std::string kMenu =
    "\n"
    " Valitse \x84\x84nik\x94rtti:\n"
    "   1 ... GUS\n"
    "   2 ... SB 1.0\n"
    "   3 ... SB 2.0\n"
    "   4 ... SB Pro\n"
    "   5 ... SB 16\n";
// The status lines that the scripted kit's default answers lead to; tests that leave port, irq,
// dma and rate alone compare against this text.
const std::string kStatusFor220 = "portti220h  irq:7  dma:1\nsamplerate: 44100\n";

// Runs setup_sound against doubles that write their calls into one shared log, so a test can check
// the order of calls across console, kit and program exit. The doubles are plain members: a test
// scripts their answers before run() and reads what they recorded afterwards.
class SoundSetup : public ::testing::Test {
 protected:
  // Runs the setup; the exit code when it ended the program, nothing when it returned.
  std::optional<int> run() {
    // The terminate double throws ProgramEnded instead of ending the process, which unwinds out of
    // setup_sound. The failures tested here exit with code 0, so an optional is needed to tell an
    // ended program from a normal return.
    try {
      setup_sound(state, machine);
      return std::nullopt;
    } catch (const ProgramEnded& ended) {
      return ended.exit_code;
    }
  }

  // A fresh run with these menu keys: empty log, kit with its default answers, zero state.
  void start_over(std::string keys) {
    // The doubles are assigned in place because machine was built on these very objects and has to
    // see the new scripts. The display, clock and heap are not reset. Script the kit after this
    // call, since the assignment discards earlier answers.
    log.clear();
    console = testing::ScriptedConsole(std::move(keys), &log);
    kit = testing::ScriptedKit(&log);
    program_exit = testing::RecordingProgramExit(&log);
    state = DemoState{};
  }

  bool logged(const std::string& entry) const {
    return std::find(log.begin(), log.end(), entry) != log.end();
  }
  // Position of an entry in the log, or log.size() if it is not there.
  std::size_t position(const std::string& entry) const {
    // A missing entry ranks behind every present one, so an EXPECT_LT on two positions fails when
    // its left-hand entry was never logged.
    return static_cast<std::size_t>(std::find(log.begin(), log.end(), entry) - log.begin());
  }

  // The log comes first because the doubles below take its address, and machine comes after the
  // doubles it is built from; members are initialised in declaration order.
  CallLog log;
  testing::ScriptedConsole console{"1", &log};
  testing::ScriptedKit kit{&log};
  testing::RecordingProgramExit program_exit{&log};
  testing::LoggingDisplay display{&log};
  testing::ManualClock clock{&log};
  testing::FakeHeap heap{&log};
  Machine machine{display, console, clock, heap, program_exit, kit};
  DemoState state{};
};

TEST_F(SoundSetup, EachMenuKeyChoosesItsDriverAndOtherKeysArePassedOver) {
  struct Case {
    std::string keys;
    const char* driver_file;
    int keys_read;
  };
  // The explicit length 7 keeps the NUL byte inside the string, where a plain literal would stop
  // at it. Those seven bytes are passed over, the 3 is the eighth key read and picks SB2X.MSE, and
  // the 5 behind it stays unread.
  const Case kCases[] = {
      {"1", "GUS.MSE", 1},
      {"2", "SB1X.MSE", 1},
      {"3", "SB2X.MSE", 1},
      {"4", "SBPRO.MSE", 1},
      {"5", "SB16.MSE", 1},
      {"x4", "SBPRO.MSE", 2},
      {std::string("06\0 \x1b\x84\xff", 7) + "35", "SB2X.MSE", 8},
      {"51", "SB16.MSE", 1},  // the first card key counts, nothing more is read
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.keys);
    start_over(c.keys);
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(kit.loaded_driver_file, c.driver_file);
    EXPECT_EQ(state.sound.driver_file, c.driver_file);
    EXPECT_EQ(console.keys_read, c.keys_read);
    // One menu, no second prompt, then the status lines.
    EXPECT_EQ(console.screens_cleared, 1);
    EXPECT_EQ(console.all_text, kMenu + kStatusFor220);
  }
}

// None of these inputs holds a key from 1 to 5, so the setup runs out of keys. It still asks the
// kit to load a driver, with an empty name, and it is the kit's failure code that ends the
// program.
TEST_F(SoundSetup, InputThatEndsBeforeACardKeyLeavesTheNameEmpty) {
  for (const char* keys : {"", "x", "6789"}) {
    SCOPED_TRACE(keys);
    start_over(keys);
    // What loading a driver without a name gives.
    kit.load_driver_code = DriverLoad::driver_file_read_failure;
    EXPECT_EQ(run(), 0);
    // The trailing space belongs to the entry: the file name that would follow it is empty.
    EXPECT_TRUE(logged("load_driver "));
    EXPECT_EQ(state.sound.driver_file, "");
    EXPECT_EQ(console.all_text, kMenu + "\nMSE disk read failure\n");
  }
}

TEST_F(SoundSetup, TheDriverIsAskedToDetectItsSettings) {
  state.sound.module_handle = 9;  // whatever was there, no file is open at the start
  // A failing load ends the setup straight after load_driver, so the values checked below come
  // from that call and from what the setup did before it.
  kit.load_driver_code = DriverLoad::port_detection_failed;
  EXPECT_EQ(run(), 0);
  // Port, irq and dma are passed by reference and go in with all bits set, the request for
  // detection; the kit records these incoming values.
  EXPECT_EQ(kit.passed_base_port, 0xFFFF);
  EXPECT_EQ(kit.passed_irq, 0xFF);
  EXPECT_EQ(kit.passed_dma, 0xFF);
  EXPECT_EQ(kit.passed_over_rate, 45);
  EXPECT_EQ(kit.passed_buffer_size, 4096);
  EXPECT_EQ(state.sound.module_handle, -1);
  EXPECT_EQ(kit.files_closed, 0);
}

// At this point no exit handler is installed yet, so terminate has nothing to run: the driver is
// not released and "terminate 0" stays the last log entry. Module failures, which come after the
// installation, end differently.
TEST_F(SoundSetup, EachFailingDriverLoadCodeEndsWithItsMessageAndReleasesNothing) {
  struct Case {
    DriverLoad code;
    const char* message;
  };
  const Case kCases[] = {
      {DriverLoad::port_detection_failed, "Base I/O address autodetection failure"},
      {DriverLoad::irq_detection_failed, "IRQ level autodetection failure"},
      {DriverLoad::dma_detection_failed, "DMA channel autodetection failure"},
      {DriverLoad::dma_not_supported, "DMA channel not supported"},
      {DriverLoad::device_does_not_respond, "Sound device does not respond"},
      {DriverLoad::memory_blocks_destroyed, "Memory control blocks destroyed"},
      {DriverLoad::no_memory_for_mixing_buffers, "Insufficient memory for mixing buffers"},
      {DriverLoad::no_memory_for_driver_file, "Insufficient memory for MSE file"},
      {DriverLoad::invalid_driver_file, "MSE has invalid identification string"},
      {DriverLoad::driver_file_read_failure, "MSE disk read failure"},
      {DriverLoad::mixer_driver_not_loaded, "MVSOUND.SYS not loaded"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    start_over("2");
    kit.load_driver_code = c.code;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(console.text, kMenu + "\n" + c.message + "\n");
    EXPECT_EQ(program_exit.handlers_installed, 0);
    EXPECT_FALSE(logged("exit_handler"));
    EXPECT_EQ(kit.drivers_released, 0);
    EXPECT_EQ(kit.files_closed, 0);
    EXPECT_FALSE(logged("ems_present"));
    EXPECT_EQ(log.back(), "terminate 0");
  }
}

TEST_F(SoundSetup, DriverLoadCodesWithoutAMessageLetTheSetupGoOn) {
  // The codes are cast from raw numbers so that the kit can answer with values that have no
  // message. The setup carries on with them exactly as it does with 0.
  for (std::uint16_t code : {0, 5, 13, 14, 255, 0xFFFF}) {
    SCOPED_TRACE(code);
    start_over("3");
    kit.load_driver_code = static_cast<DriverLoad>(code);
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(console.all_text, kMenu + kStatusFor220);
    EXPECT_TRUE(logged("start_music"));
    // The handler has to be in place before the module steps begin, because a failure there relies
    // on it to release the driver.
    EXPECT_LT(position("load_driver SB2X.MSE"), position("install_exit_handler"));
    EXPECT_LT(position("install_exit_handler"), position("ems_present"));
  }
}

// A handle of -1 means the file could not be opened, so there is nothing to load or close. The
// driver is already loaded by then, and its release comes from the exit handler that terminate
// runs, not from the setup itself.
TEST_F(SoundSetup, AMissingModuleEndsTheProgramAndTheExitHandlerReleasesTheDriver) {
  kit.open_file_handle = -1;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(kit.opened_file_name, "kakka.gdm");
  EXPECT_EQ(console.text, kMenu + "\nModulefile puuttuu tai on virheellinen\n");
  EXPECT_EQ(kit.files_closed, 0);
  EXPECT_FALSE(logged("load_module -1"));
  EXPECT_EQ(kit.drivers_released, 1);
  const CallLog tail(log.end() - 3, log.end());
  EXPECT_EQ(tail, (CallLog{"terminate 0", "exit_handler", "release_driver"}));
}

TEST_F(SoundSetup, EachFailingModuleLoadCodeClosesTheFileThenEnds) {
  struct Case {
    ModuleLoad code;
    const char* message;
  };
  // The texts are compared byte for byte, including the \x8E in one message where the similar ones
  // have \x84. When editing them, note that a hex escape swallows any hex digits that follow it;
  // here a letter such as s or h, or a space, ends each one. The two bad-data codes share one
  // text.
  const Case kCases[] = {
      {ModuleLoad::unreadable, "VIRHEE!!! "},
      {ModuleLoad::not_gdm, "Virhe."},
      {ModuleLoad::unsupported, "Ohhoh. T\x8Ess\x84 on joku virhe."},
      {ModuleLoad::out_of_memory, "Liian v\x84h\x84 muistia modulin lataamiseen."},
      {ModuleLoad::bad_pattern_data, "Oho. T\x84ss\x84 on ny joku virhe."},
      {ModuleLoad::bad_sample_data, "Oho. T\x84ss\x84 on ny joku virhe."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    start_over("5");
    // A handle other than the kit's usual 5 shows that the file closed is the one that was opened.
    kit.open_file_handle = 12;
    kit.load_module_code = c.code;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(console.text, kMenu + "\n" + c.message + "\n");
    EXPECT_EQ(kit.files_closed, 1);
    EXPECT_EQ(kit.drivers_released, 1);
    EXPECT_FALSE(logged("start_output"));
    const CallLog tail(log.end() - 4, log.end());
    // The file is closed before terminate, since the exit handler releases the driver but closes
    // no file.
    EXPECT_EQ(tail, (CallLog{"close_file 12", "terminate 0", "exit_handler", "release_driver"}));
  }
}

TEST_F(SoundSetup, ModuleLoadCodesWithoutAMessageLetTheSetupGoOn) {
  for (std::uint16_t code : {0, 7, 8, 100, 0xFFFF}) {
    SCOPED_TRACE(code);
    start_over("1");
    kit.load_module_code = static_cast<ModuleLoad>(code);
    EXPECT_EQ(run(), std::nullopt);
    // The file is closed before the output starts; 5 and 8 are the kit's default handle and
    // channel count.
    EXPECT_LT(position("close_file 5"), position("start_output 8 0"));
    EXPECT_EQ(console.all_text, kMenu + kStatusFor220);
  }
}

TEST_F(SoundSetup, TheModuleIsLoadedFromOffsetZeroWithTheExpandedMemoryFlag) {
  for (bool ems : {false, true}) {
    start_over("1");
    kit.ems = ems;
    kit.open_file_handle = 3;
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_TRUE(logged("load_module 3"));
    EXPECT_EQ(kit.passed_file_offset, 0u);
    // Expanded memory, when the kit reports it, is passed on as load flag 1; without it the flags
    // are 0.
    EXPECT_EQ(kit.passed_load_flags, ems ? 1 : 0);
    EXPECT_EQ(state.sound.module_handle, 3);  // not set back once the file is closed
  }
}

TEST_F(SoundSetup, TheChannelCountComesFromThePanEntriesAlone) {
  // Two used entries far apart, the second in the last slot, tell counting from taking the highest
  // used index: the result is 2, not 32. The values 0x00 and 0xFE both count as used.
  auto scattered = [] {
    ModuleHeader header = testing::ScriptedKit::header_with_channels(0);
    header.bytes[kModuleHeaderPanOffset + 3] = 0x00;
    header.bytes[kModuleHeaderPanOffset + 31] = 0xFE;
    return header;
  };
  // Sets the bytes directly before and after the map to 0x00, which would count as used inside it.
  // A loop that starts one entry early or runs one too far would report 1 or 2 channels instead of
  // 0.
  auto outside_the_pan_map = [] {
    ModuleHeader header = testing::ScriptedKit::header_with_channels(0);
    header.bytes[kModuleHeaderPanOffset - 1] = 0x00;
    header.bytes[kModuleHeaderPanOffset + kModuleHeaderPanEntries] = 0x00;
    return header;
  };
  struct Case {
    const char* name;
    ModuleHeader header;
    std::uint8_t channels;
  };
  const Case kCases[] = {
      {"all unused", testing::ScriptedKit::header_with_channels(0), 0},
      {"one", testing::ScriptedKit::header_with_channels(1), 1},
      {"eight", testing::ScriptedKit::header_with_channels(8), 8},
      {"all", testing::ScriptedKit::header_with_channels(32), 32},
      {"scattered", scattered(), 2},
      {"bytes beside the map", outside_the_pan_map(), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    start_over("1");
    kit.module_header = c.header;
    EXPECT_EQ(run(), std::nullopt);
    // The count has to agree in three places: the argument the kit received, the sound state, and
    // the logged start_output call.
    EXPECT_EQ(kit.passed_channels, c.channels);
    EXPECT_EQ(state.sound.channel_count, c.channels);
    EXPECT_TRUE(logged("start_output " + std::to_string(c.channels) + " 0"));
  }
}

TEST_F(SoundSetup, TheStatusLinesFollowTheMenuAfterTheMusicHasStarted) {
  struct Case {
    std::uint16_t port;
    std::uint8_t irq, dma;
    std::uint16_t rate;
    const char* status;
  };
  // The port is printed as its low twelve bits in three digits, so 0x1234 shows as 234h, while the
  // state keeps the full value. The 0xFFFF and 65535 row checks that the numbers print as
  // unsigned.
  const Case kCases[] = {
      {0x220, 7, 1, 44100, "portti220h  irq:7  dma:1\nsamplerate: 44100\n"},
      {0x1234, 11, 5, 19293, "portti234h  irq:11  dma:5\nsamplerate: 19293\n"},
      {0xFFFF, 255, 255, 65535, "porttiFFFh  irq:255  dma:255\nsamplerate: 65535\n"},
      {0x0000, 0, 0, 0, "portti000h  irq:0  dma:0\nsamplerate: 0\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.status);
    start_over("4");
    kit.detected_base_port = c.port;
    kit.detected_irq = c.irq;
    kit.detected_dma = c.dma;
    kit.output_rate = c.rate;
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(console.all_text, kMenu + c.status);
    EXPECT_EQ(state.sound.base_port, c.port);
    EXPECT_EQ(state.sound.sample_rate, c.rate);
    // The first status line reaches the console as a single write, so its full text is one log
    // entry and can be located by exact match.
    EXPECT_LT(position("start_music"),
              position("write portti" + format_hex_word(c.port) + "  irq:" + std::to_string(c.irq) +
                       "  dma:" + std::to_string(c.dma)));
  }
}

TEST_F(SoundSetup, ASuccessfulSetupCallsTheKitInItsOrder) {
  EXPECT_EQ(run(), std::nullopt);
  CallLog calls;
  // Console text is left out so that the list holds the calls whose order matters: handler after
  // driver load, file closed before output starts, music last.
  for (const std::string& entry : log)
    if (!entry.starts_with("write") && entry != "line_end") calls.push_back(entry);
  EXPECT_EQ(calls, (CallLog{"clear_screen", "read_key", "load_driver GUS.MSE",
                            "install_exit_handler", "ems_present", "open_file kakka.gdm",
                            "load_module 5", "close_file 5", "start_output 8 0", "start_music"}));
  // Ending on a line end, with start_music last among the other calls, places the status lines
  // after the music has begun.
  EXPECT_EQ(log.back(), "line_end");
  EXPECT_TRUE(program_exit.handler_installed());
}

// A kit whose release_driver releases only a loaded driver, as the real kit does.
class ReleasingOnceKit : public testing::ScriptedKit {
 public:
  using ScriptedKit::ScriptedKit;
  DriverLoad load_driver(const std::string& file, std::uint16_t over_rate,
                         std::uint16_t buffer_size, std::uint16_t& port, std::uint8_t& irq,
                         std::uint8_t& dma) override {
    // The flag is set whatever code the base class returns; the test using this kit keeps the
    // default answer, with which the setup completes.
    loaded = true;
    return ScriptedKit::load_driver(file, over_rate, buffer_size, port, irq, dma);
  }
  void release_driver() override {
    ScriptedKit::release_driver();
    // The exchange clears the flag as it reads it, so a second request raises the base class's
    // drivers_released but not real_releases.
    if (std::exchange(loaded, false)) ++real_releases;
  }
  bool loaded = false;
  int real_releases = 0;
};

// The handler stays installed after an explicit shutdown, so the kit is asked twice in that pass,
// and the kit's own flag keeps the second request from releasing again. Without the shutdown there
// is one request and one release.
TEST(SoundSetupExitHandler, ReleasesTheDriverThroughTheKitOnlyWhileItIsLoaded) {
  for (bool shutdown_first : {false, true}) {
    SCOPED_TRACE(shutdown_first);
    testing::ScriptedConsole console("1");
    ReleasingOnceKit kit;
    testing::RecordingProgramExit program_exit;
    testing::LoggingDisplay display;
    testing::ManualClock clock;
    testing::FakeHeap heap;
    Machine machine{display, console, clock, heap, program_exit, kit};
    DemoState state{};
    setup_sound(state, machine);
    if (shutdown_first) kit.release_driver();  // as the shutdown does
    EXPECT_THROW(program_exit.terminate(0), ProgramEnded);
    EXPECT_EQ(kit.drivers_released, shutdown_first ? 2 : 1);  // the handler asks once
    EXPECT_EQ(kit.real_releases, 1);
  }
}

TEST(SoundSetupHelpers, FormatHexWordShowsTwelveBitsInUpperCase) {
  // The top four bits are dropped and short values are padded with zeros: 0xF0F0 gives 0F0h and
  // 0x000F gives 00Fh.
  const std::pair<std::uint16_t, const char*> kCases[] = {
      {0x220, "220h"},  {0x1234, "234h"}, {0xFFFF, "FFFh"}, {0x0000, "000h"},
      {0x0ABC, "ABCh"}, {0x000F, "00Fh"}, {0xF0F0, "0F0h"}, {0x0240, "240h"},
  };
  for (const auto& [value, text] : kCases) EXPECT_EQ(format_hex_word(value), text) << value;
}

TEST(SoundSetupHelpers, TheModuleFileIsKakkaGdm) {
  EXPECT_EQ(module_file_name(), "kakka.gdm");
}

}  // namespace
}  // namespace kakka
