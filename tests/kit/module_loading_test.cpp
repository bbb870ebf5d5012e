// Loading modules through the kit's files: what is a GDM module, the code for each way a
// file is refused, and the kit's ModuleHeader.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "gdm_fixture.h"
#include "kit_loading.h"
#include "kit/gdm_check.h"
#include "support/headless_kit.h"

namespace kakka {
namespace {

using testing::Bytes;
using testing::GdmFixture;

// Writes the value low byte first over four bytes already there. It neither grows the file nor
// checks the range, so at + 3 must lie inside it.
void put32(Bytes& file, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// Reads back what put32 writes. The top byte is widened before its shift because as a plain int, a
// byte of 0x80 or more shifted by 24 would reach the sign bit.
std::uint32_t get32(const Bytes& file, std::size_t at) {
  return file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) |
         (std::uint32_t{file[at + 3]} << 24);
}

// One way to spoil a module: spoil edits a sound song in place and code is what the load must then
// give. The name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct RefusalCase {
  const char* name;
  std::function<void(Bytes&)> spoil;
  ModuleLoad code;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of RefusalCase.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const RefusalCase& refusal, std::ostream* out) {
  *out << refusal.name;
}

class ModuleLoading : public ::testing::TestWithParam<RefusalCase> {};

// Takes the bytes the whole way: written to a fresh directory, opened by name, loaded from offset
// 0 and closed. The flags must come back 0 for refused files too. A failed open is reported but
// does not stop the helper, which then loads with the bad handle.
ModuleLoad load_through_kit(const Bytes& file, ModuleHeader& header) {
  testing::KitDirectory dir;
  testing::write_file("kakka.gdm", file);
  VirtualClock clock;
  testing::HeadlessKit headless(clock);
  Kit& kit = headless.kit;
  const std::int16_t handle = kit.open_file("kakka.gdm");
  EXPECT_GE(handle, 0);
  std::uint16_t flags = 0;
  const ModuleLoad code = kit.load_module(handle, 0, flags, header);
  kit.close_file(handle);
  EXPECT_EQ(flags, 0);
  return code;
}

TEST_P(ModuleLoading, GivesItsCode) {
  Bytes file = GdmFixture::song(17).bytes();
  GetParam().spoil(file);
  ModuleHeader header;
  EXPECT_EQ(load_through_kit(file, header), GetParam().code);
  // The check alone agrees with the kit, apart from what only the decoder finds.
  if (GetParam().code != ModuleLoad::out_of_memory) {
    // The same spoiled bytes go straight to the check, without a file or a kit, so a disagreement
    // shows which of the two paths went wrong.
    EXPECT_EQ(check_gdm_module(file).code, GetParam().code);
  }
}

const std::size_t kPatternsAt = 157 + 17;  // header, then 17 orders
// Four patterns of 10 bytes follow the orders, so this is 174 + 40 = 214. Each 10 counts the
// pattern's own two length bytes. A change to the fixture's orders or patterns moves both
// constants and every case built on them.
const std::size_t kSampleHeaderAt = kPatternsAt + 4 * 10;

// Each case but the first breaks a sound song in one respect, so the code can come from that
// alone. The codes also fix the order of the checks: an empty file has no magic and is not_gdm,
// while one cut to 100 bytes still has it and is unreadable. The huge values probe the range
// checks: a sample length of 0xFFFFFFF0 added to its start in 32 bits would wrap round to a small
// number and seem to fit.
INSTANTIATE_TEST_SUITE_P(
    EachWay, ModuleLoading,
    ::testing::Values(
        RefusalCase{"sound", [](Bytes&) {}, ModuleLoad::ok},
        RefusalCase{"empty", [](Bytes& f) { f.clear(); }, ModuleLoad::not_gdm},
        RefusalCase{"wrong_magic", [](Bytes& f) { f[3] = 0xFD; }, ModuleLoad::not_gdm},
        RefusalCase{"a_mod_file", [](Bytes& f) { std::fill(f.begin(), f.begin() + 4, 'M'); },
                    ModuleLoad::not_gdm},
        RefusalCase{"header_cut_short", [](Bytes& f) { f.resize(100); }, ModuleLoad::unreadable},
        RefusalCase{"no_dos_eof", [](Bytes& f) { f[70] = 0; }, ModuleLoad::not_gdm},
        RefusalCase{"no_gmfs", [](Bytes& f) { f[74] = 'X'; }, ModuleLoad::not_gdm},
        RefusalCase{"version_1_1", [](Bytes& f) { f[76] = 1; }, ModuleLoad::unsupported},
        RefusalCase{"version_2_0", [](Bytes& f) { f[75] = 2; }, ModuleLoad::unsupported},
        RefusalCase{"original_format_0", [](Bytes& f) { f[116] = 0; }, ModuleLoad::unsupported},
        RefusalCase{"original_format_10", [](Bytes& f) { f[116] = 10; }, ModuleLoad::unsupported},
        RefusalCase{"no_channel", [](Bytes& f) { f[81] = 0xFF; }, ModuleLoad::unsupported},
        RefusalCase{"compressed_sample", [](Bytes& f) { f[kSampleHeaderAt + 57] |= 0x10; },
                    ModuleLoad::unsupported},
        RefusalCase{"stereo_sample", [](Bytes& f) { f[kSampleHeaderAt + 57] |= 0x20; },
                    ModuleLoad::unsupported},
        RefusalCase{"orders_outside", [](Bytes& f) { put32(f, 118, 0xFFFFFF00); },
                    ModuleLoad::bad_pattern_data},
        RefusalCase{"order_names_missing_pattern", [](Bytes& f) { f[157 + 5] = 4; },
                    ModuleLoad::bad_pattern_data},
        RefusalCase{"only_end_marker", [](Bytes& f) { f[157] = 0xFF; },
                    ModuleLoad::bad_pattern_data},
        RefusalCase{"patterns_outside", [](Bytes& f) { put32(f, 123, 0x7FFFFFFF); },
                    ModuleLoad::bad_pattern_data},
        RefusalCase{"pattern_longer_than_file", [](Bytes& f) { f[kPatternsAt + 1] = 0xF0; },
                    ModuleLoad::bad_pattern_data},
        RefusalCase{"pattern_length_below_two", [](Bytes& f) { f[kPatternsAt] = 1; },
                    ModuleLoad::bad_pattern_data},
        RefusalCase{"channel_beyond_pan_map", [](Bytes& f) { f[kPatternsAt + 2] = 0x24; },
                    ModuleLoad::bad_pattern_data},
        RefusalCase{"entry_cut_short",
                    [](Bytes& f) {
                      // Row 1's effect pair says another follows, which runs into the end.
                      f[kPatternsAt + 2 + 5] = 0x2D;
                      // 2 + 7 = 9 is the last of the pattern's 10 bytes, so the second pair has
                      // its first byte there and its other byte would lie beyond the pattern.
                      f[kPatternsAt + 2 + 7] = 0x40;
                    },
                    ModuleLoad::bad_pattern_data},
        RefusalCase{"sixty_five_rows",
                    [](Bytes& f) {
                      // Pattern 0 gets 64 more empty rows.
                      f.insert(f.begin() + static_cast<long>(kPatternsAt + 10), 64, 0);
                      // The length counts its own two bytes and becomes 74, which still fits the
                      // low byte, so the high byte can stay 0.
                      f[kPatternsAt] = 10 + 64;
                      // What lies behind pattern 0 has moved by 64 bytes, so the offsets pointing
                      // there move too. Otherwise the sample headers would be misplaced as well,
                      // and the case would no longer be about the rows alone.
                      put32(f, 128, get32(f, 128) + 64);
                      put32(f, 132, get32(f, 132) + 64);
                    },
                    ModuleLoad::bad_pattern_data},
        RefusalCase{"sample_headers_outside", [](Bytes& f) { put32(f, 128, 0x10000000); },
                    ModuleLoad::bad_sample_data},
        RefusalCase{"sample_data_cut_short", [](Bytes& f) { f.pop_back(); },
                    ModuleLoad::bad_sample_data},
        RefusalCase{"sample_longer_than_file",
                    [](Bytes& f) { put32(f, kSampleHeaderAt + 45, 0xFFFFFFF0); },
                    ModuleLoad::bad_sample_data}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing has been opened here, so even 5 and 6, numbers an open could give, must be refused. -1
// is what a failed open_file returns, so a caller that passes it on unchecked gets unreadable.
TEST(ModuleLoadingFiles, RefusesHandlesThatAreNotOpen) {
  VirtualClock clock;
  testing::HeadlessKit headless(clock);
  Kit& kit = headless.kit;
  ModuleHeader header;
  std::uint16_t flags = 0;
  for (const std::int16_t handle : {-1, 0, 4, 5, 6, 300})
    EXPECT_EQ(kit.load_module(handle, 0, flags, header), ModuleLoad::unreadable) << handle;
}

// The handle was good once, so the load has to go by what is open now, not by whether the number
// was ever given out.
TEST(ModuleLoadingFiles, ClosedHandleCannotLoad) {
  testing::KitDirectory dir;
  testing::write_file("kakka.gdm", GdmFixture::song(3).bytes());
  VirtualClock clock;
  testing::HeadlessKit headless(clock);
  Kit& kit = headless.kit;
  const std::int16_t handle = kit.open_file("kakka.gdm");
  kit.close_file(handle);
  ModuleHeader header;
  std::uint16_t flags = 0;
  EXPECT_EQ(kit.load_module(handle, 0, flags, header), ModuleLoad::unreadable);
}

// The song's own offsets are not adjusted for the 300 bytes before it, so the kit must count them
// from the offset given and not from the start of the file.
TEST(ModuleLoadingFiles, ReadsFromTheOffsetGiven) {
  testing::KitDirectory dir;
  Bytes file(300, 0x55);
  const Bytes song = GdmFixture::song(3).bytes();
  file.insert(file.end(), song.begin(), song.end());
  testing::write_file("packed.dat", file);
  VirtualClock clock;
  testing::HeadlessKit headless(clock);
  Kit& kit = headless.kit;
  const std::int16_t handle = kit.open_file("packed.dat");
  ModuleHeader header;
  std::uint16_t flags = 0;
  // At offset 0 the magic reads as 0x55 bytes. The refusal must leave the handle open, since the
  // next load uses it again.
  EXPECT_EQ(kit.load_module(handle, 0, flags, header), ModuleLoad::not_gdm);
  EXPECT_EQ(kit.load_module(handle, 300, flags, header), ModuleLoad::ok);
}

TEST(ModuleLoadingFiles, TooLargeAModuleIsOutOfMemory) {
  testing::KitDirectory dir;
  testing::write_file("kakka.gdm", GdmFixture::song(3).bytes());
  // 65 MiB is 68157440 bytes. The song at the front is still whole and the rest reads as zeros, so
  // only the size can be the cause of the refusal.
  std::filesystem::resize_file("kakka.gdm", 65u << 20);  // sparse: nothing is written
  VirtualClock clock;
  testing::HeadlessKit headless(clock);
  Kit& kit = headless.kit;
  const std::int16_t handle = kit.open_file("kakka.gdm");
  ModuleHeader header;
  std::uint16_t flags = 0;
  EXPECT_EQ(kit.load_module(handle, 0, flags, header), ModuleLoad::out_of_memory);
}

TEST(ModuleLoadingFiles, OpensPlainNamesOfTheCurrentDirectoryOnly) {
  testing::KitDirectory dir;
  testing::write_file("kakka.gdm", GdmFixture::song(3).bytes());
  std::filesystem::create_directory("sub");
  testing::write_file("sub/inner.gdm", GdmFixture::song(3).bytes());
  VirtualClock clock;
  testing::HeadlessKit headless(clock);
  Kit& kit = headless.kit;
  // DOS keeps handles 0 to 4 for its standard devices, so a file's handle starts at 5 or above.
  // The first file is still open when the second name is tried.
  EXPECT_GE(kit.open_file("kakka.gdm"), 5);
  EXPECT_GE(kit.open_file("KAKKA.GDM"), 5);  // names ignore case, as on DOS
  // sub/inner.gdm does exist, so it is refused for the path in its name and not for being missing.
  // The last name, sub, is a plain name but belongs to a directory.
  for (const char* refused : {"", "missing.gdm", "sub/inner.gdm", "sub\\inner.gdm", "../kakka.gdm",
                              "..", "C:kakka.gdm", "sub"})
    EXPECT_EQ(kit.open_file(refused), -1) << refused;
}

// Each file is looked for on its own, in the places given in order: the song of the first
// place with a song, the driver of the first with that driver.
TEST(ModuleLoadingFiles, LooksForEachFileInThePlacesInOrder) {
  // The renames and the removal below need the driver files to be here already and this directory
  // to be the current one.
  testing::KitDirectory dir;
  namespace fs = std::filesystem;
  fs::create_directories("first");
  fs::create_directories("second");
  fs::rename("SB16.MSE", "second/sb16.mse");  // names ignore case there too
  fs::remove("GUS.MSE");
  testing::write_file("first/kakka.gdm", GdmFixture::song(3).bytes());
  testing::write_file("second/kakka.gdm", Bytes(10, 0));  // not a module: never reached
  VirtualClock clock;
  testing::HeadlessKit headless(clock);
  Kit& kit = headless.kit;
  // SB16 is found in the second place and SB1X only in the third, so a place that lacks a file is
  // passed over for that file alone. GUS is in none of them.
  kit.look_in({dir.path() / "first", dir.path() / "second", dir.path()});
  EXPECT_EQ(testing::load_card(kit, "SB16.MSE"), DriverLoad::ok);
  EXPECT_EQ(testing::load_card(kit, "SB1X.MSE"), DriverLoad::ok);
  EXPECT_EQ(testing::load_card(kit, "GUS.MSE"), DriverLoad::driver_file_read_failure);
  EXPECT_EQ(testing::load_module_file(kit, "kakka.gdm"), ModuleLoad::ok);
  // A new list replaces the old one: SB1X lies only in the directory no longer listed, and the
  // song found is now the ten zero bytes in second.
  kit.look_in({dir.path() / "second"});
  EXPECT_EQ(testing::load_card(kit, "SB1X.MSE"), DriverLoad::driver_file_read_failure);
  EXPECT_NE(testing::load_module_file(kit, "kakka.gdm"), ModuleLoad::ok);
}

// A song given by its path takes the place of the one the program opens by name, wherever
// it lies and whatever its name; the driver files are still looked for in the places.
TEST(ModuleLoadingFiles, AFileGivenByPathTakesTheNamesPlace) {
  testing::KitDirectory dir;
  namespace fs = std::filesystem;
  fs::create_directories("places");
  fs::rename("SB16.MSE", "places/SB16.MSE");
  testing::write_file("places/kakka.gdm", Bytes(10, 0));  // not a module: never reached
  fs::create_directories("Musiikki");
  testing::write_file("Musiikki/oma biisi.gdm", GdmFixture::song(3).bytes());
  VirtualClock clock;
  testing::HeadlessKit headless(clock);
  Kit& kit = headless.kit;
  kit.look_in({dir.path() / "places"});
  // The first argument is the name the program will ask for, matched without regard to case. The
  // song in places is no module, so an ok below can only come from the path given here.
  kit.open_as("kakka.gdm", dir.path() / "Musiikki" / "oma biisi.gdm");
  EXPECT_EQ(testing::load_card(kit, "SB16.MSE"), DriverLoad::ok);
  EXPECT_EQ(testing::load_module_file(kit, "kakka.gdm"), ModuleLoad::ok);
  EXPECT_EQ(testing::load_module_file(kit, "KAKKA.GDM"), ModuleLoad::ok);
  EXPECT_EQ(kit.open_file("oma biisi.gdm"), -1);  // only under the name it stands for

  // What cannot be opened is the program's own failure, and standard error names it.
  struct Refusal {
    fs::path file;
    const char* said;
  };
  const Refusal refusals[] = {{dir.path() / "Musiikki" / "puuttuu.gdm", "no such file"},
                              {dir.path() / "Musiikki", "it is a directory"}};
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.said);
    // Each refusal gets a kit of its own, so no earlier open_as can answer for it.
    testing::HeadlessKit headless_given(clock);
    Kit& given = headless_given.kit;
    given.look_in({dir.path() / "places"});
    given.open_as("kakka.gdm", refusal.file);
    ::testing::internal::CaptureStderr();
    // places still holds a kakka.gdm, so -1 also shows that the kit does not fall back on it when
    // the given path fails.
    EXPECT_EQ(given.open_file("kakka.gdm"), -1);
    // This ends the capture as well as reading it. GoogleTest allows one capture of standard error
    // at a time, so the next round could not start without it.
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(refusal.file.string()), std::string::npos) << said;
    EXPECT_NE(said.find(refusal.said), std::string::npos) << said;
  }
}

// Byte 0 of the kit's header is a mark and the file's header follows, so file byte n is found at n
// + 1 and the pan map at 81 begins at 82.
TEST(ModuleHeaderLayout, HoldsThePanEntriesAt82) {
  GdmFixture fixture = GdmFixture::song(3);
  fixture.channels = 6;
  Bytes file = fixture.bytes();
  // A later entry after the first unused channel is not played either.
  file[81 + 10] = 7;
  ModuleHeader header;
  ASSERT_EQ(load_through_kit(file, header), ModuleLoad::ok);
  EXPECT_EQ(header.bytes[0], kModuleHeaderLayoutMark);
  // Entries 0 to 5 are the file's own and 6 to 31 must be 0xFF. Entry 10 holds 7 in the file, yet
  // byte 92 here must read 0xFF.
  for (std::size_t i = 0; i < 32; ++i)
    EXPECT_EQ(header.bytes[82 + i], i < 6 ? file[81 + i] : 0xFF) << i;
  EXPECT_EQ(header.bytes[kModuleHeaderChannelsOffset], 6);
  // The rest of the file header is there as it was: title, speed, tempo.
  EXPECT_EQ(header.bytes[1 + 4], 'f');
  EXPECT_EQ(header.bytes[1 + 114], fixture.speed);
  EXPECT_EQ(header.bytes[1 + 115], fixture.tempo);
  int counted = 0;
  // The map's 32 entries end at byte 113. An entry other than 0xFF is a channel in use, so this
  // count must agree with the channel count checked above.
  for (std::size_t i = 82; i < 114; ++i) counted += header.bytes[i] != 0xFF;
  EXPECT_EQ(counted, 6);
}

// A full map has no 0xFF to end it, so the count must stop after 32 entries and not run on into
// the bytes behind them.
TEST(ModuleHeaderLayout, ThirtyTwoChannels) {
  GdmFixture fixture = GdmFixture::song(3);
  fixture.channels = 32;
  ModuleHeader header;
  ASSERT_EQ(load_through_kit(fixture.bytes(), header), ModuleLoad::ok);
  int counted = 0;
  for (std::size_t i = 82; i < 114; ++i) counted += header.bytes[i] != 0xFF;
  EXPECT_EQ(counted, 32);
}

}  // namespace
}  // namespace kakka
