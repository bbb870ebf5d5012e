// What the writer refuses, and the limits it still accepts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "gdm/gdm_writer.h"
#include "module_readers.h"
#include "small_module.h"

namespace kakka::testing {
namespace {

using gdm::Cell;
using gdm::Command;
using gdm::Effect;
using gdm::ErrorCode;
using gdm::Module;

// One row of the table below: `change` edits a fresh copy of a module that the writer accepts, and
// `refusal` is the exact error code that must come back.
struct Case {
  const char* name;
  std::function<void(Module&)> change;
  std::optional<ErrorCode> refusal;  // none: the writer accepts it
};

// Test names come from the case names; print those too.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Returns a reference, so that a case edits the module under test and not a copy. The indexing is
// unchecked: pattern 0 must exist and hold at least one event when a case calls this.
gdm::Event& first_event(Module& m) {
  return m.patterns[0].events[0];
}
// Replaces the whole effect but leaves the cell's pitch, instrument and volume alone, so a refusal
// points at the effect. The parameter is a plain int, which lets `parameter_256` pass a value that
// no longer fits a byte.
void set_effect(Module& m, Command c, int parameter) {
  first_event(m).cell.effect = Effect{c, parameter};
}
// A reference as well, for the same reason; sample 0 must exist.
gdm::Sample& first_sample(Module& m) {
  return m.samples[0];
}

// Each change should break a single rule, because the test compares the exact error code and a
// second broken rule could be reported first. Many limits come in pairs that pin the boundary from
// both sides: a title of 33 bytes is refused and one of 32 accepted, 257 orders are refused and
// 256 accepted.
const Case kCases[] = {
    // Header
    {"title_of_33_bytes", [](Module& m) { m.title.assign(33, 'x'); }, ErrorCode::kBadText},
    {"title_of_32_bytes", [](Module& m) { m.title.assign(32, 'x'); }, std::nullopt},
    {"speed_0", [](Module& m) { m.speed = 0; }, ErrorCode::kBadHeaderValue},
    {"speed_32", [](Module& m) { m.speed = 32; }, ErrorCode::kBadHeaderValue},
    {"tempo_31", [](Module& m) { m.tempo = 31; }, ErrorCode::kBadHeaderValue},
    {"tempo_32", [](Module& m) { m.tempo = 32; }, std::nullopt},
    {"master_volume_65", [](Module& m) { m.master_volume = 65; }, ErrorCode::kBadHeaderValue},
    // Channels
    {"no_channels", [](Module& m) { m.channel_pans.clear(); }, ErrorCode::kNoChannels},
    {"33_channels", [](Module& m) { m.channel_pans.assign(33, 8); }, ErrorCode::kTooManyChannels},
    {"32_channels", [](Module& m) { m.channel_pans.assign(32, 8); }, std::nullopt},
    {"pan_17", [](Module& m) { m.channel_pans[1] = 17; }, ErrorCode::kBadPan},
    {"pan_surround", [](Module& m) { m.channel_pans[1] = 16; }, std::nullopt},
    {"event_on_missing_channel", [](Module& m) { first_event(m).channel = 3; },
     ErrorCode::kChannelOutOfRange},
    // Orders and patterns
    {"no_orders", [](Module& m) { m.orders.clear(); }, ErrorCode::kNoOrders},
    {"257_orders", [](Module& m) { m.orders.assign(257, 0); }, ErrorCode::kTooManyOrders},
    {"256_orders", [](Module& m) { m.orders.assign(256, 1); }, std::nullopt},
    {"order_names_missing_pattern", [](Module& m) { m.orders[1] = 2; },
     ErrorCode::kOrderOutOfRange},
    {"no_patterns", [](Module& m) { m.patterns.clear(); }, ErrorCode::kNoPatterns},
    {"255_patterns", [](Module& m) { m.patterns.resize(255); }, ErrorCode::kTooManyPatterns},
    {"254_patterns", [](Module& m) { m.patterns.resize(254); }, std::nullopt},
    {"65_rows", [](Module& m) { m.patterns[0].rows = 65; }, ErrorCode::kBadRowCount},
    {"0_rows", [](Module& m) { m.patterns[1].rows = 0; }, ErrorCode::kBadRowCount},
    {"event_beyond_short_pattern", [](Module& m) { m.patterns[1].rows = 15; },
     ErrorCode::kRowOutOfRange},
    {"event_at_row_64", [](Module& m) { first_event(m).row = 64; }, ErrorCode::kRowOutOfRange},
    {"two_events_in_one_cell",
     [](Module& m) { m.patterns[0].events.push_back(m.patterns[0].events[0]); },
     ErrorCode::kDuplicateCell},
    {"short_pattern_without_room_for_its_break",
     [](Module& m) {
       // The old events go first, so that none of them shares a cell with those added below and
       // brings up `kDuplicateCell` instead.
       m.patterns[1].events.clear();
       // Channels 0 to 2 are all filled on row 15. The case counts on these being all the channels
       // and on row 15 being the pattern's last, so that no effect slot is left for a break.
       for (int c = 0; c < 3; ++c) {
         // The cell has no pitch, instrument 0 and no volume; the effect alone is what takes up
         // the place.
         m.patterns[1].events.push_back(
             {15, c, Cell{std::nullopt, 0, Effect{Command::kVibrato, 1}, std::nullopt}});
       }
     },
     ErrorCode::kNoRoomForBreak},
    {"short_pattern_that_jumps_itself",
     [](Module& m) {
       // A jump on the last row leaves the pattern by itself, so the writer needs no room for a
       // break and accepts the module. The target, order 0, is in range, which keeps this apart
       // from `jump_beyond_orders`.
       for (gdm::Event& e : m.patterns[1].events) {
         if (e.row == 15) e.cell.effect = Effect{Command::kPositionJump, 0};
       }
     },
     std::nullopt},
    // Notes and instruments
    {"octave_8",
     [](Module& m) {
       // The lowest note of octave 8 is already refused, so no semitone of that octave can slip
       // through as a special case.
       first_event(m).cell.pitch = gdm::Pitch{8, 0};
     },
     ErrorCode::kNoteOutOfRange},
    {"octave_minus_1",
     [](Module& m) {
       // One semitone below the lowest note of octave 0: -1 * 12 + 11 = -1. The semitone is in
       // range here, so the octave alone has to cause the refusal.
       first_event(m).cell.pitch = gdm::Pitch{-1, 11};
     },
     ErrorCode::kNoteOutOfRange},
    {"semitone_12",
     [](Module& m) {
       // Counted in semitones this equals octave 5, semitone 0 (4 * 12 + 12 = 60), yet it is
       // refused: the semitone must itself stay within 0 to 11 and is not carried over into the
       // octave.
       first_event(m).cell.pitch = gdm::Pitch{4, 12};
     },
     ErrorCode::kNoteOutOfRange},
    {"instrument_3_of_2", [](Module& m) { first_event(m).cell.instrument = 3; },
     ErrorCode::kInstrumentOutOfRange},
    {"cell_volume_65", [](Module& m) { first_event(m).cell.volume = 65; }, ErrorCode::kBadVolume},
    // Effects the two players would play differently
    {"porta_up_E0", [](Module& m) { set_effect(m, Command::kPortaUp, 0xE0); },
     ErrorCode::kBadEffect},
    {"porta_down_DF", [](Module& m) { set_effect(m, Command::kPortaDown, 0xDF); }, std::nullopt},
    {"pattern_break_to_row_10", [](Module& m) { set_effect(m, Command::kPatternBreak, 10); },
     ErrorCode::kBadEffect},
    {"pattern_break_to_row_9", [](Module& m) { set_effect(m, Command::kPatternBreak, 9); },
     std::nullopt},
    {"volume_slide_both_nibbles", [](Module& m) { set_effect(m, Command::kVolumeSlide, 0x11); },
     ErrorCode::kBadEffect},
    {"volume_slide_F", [](Module& m) { set_effect(m, Command::kVolumeSlide, 0x0F); },
     ErrorCode::kBadEffect},
    {"volume_slide_0", [](Module& m) { set_effect(m, Command::kVolumeSlide, 0); },
     ErrorCode::kBadEffect},
    {"volume_slide_E0", [](Module& m) { set_effect(m, Command::kVolumeSlide, 0xE0); },
     std::nullopt},
    {"tempo_effect_31", [](Module& m) { set_effect(m, Command::kSetTempo, 31); },
     ErrorCode::kBadEffect},
    {"speed_effect_0", [](Module& m) { set_effect(m, Command::kSetSpeed, 0); },
     ErrorCode::kBadEffect},
    {"note_cut_0", [](Module& m) { set_effect(m, Command::kNoteCut, 0); }, ErrorCode::kBadEffect},
    {"note_delay_0", [](Module& m) { set_effect(m, Command::kNoteDelay, 0); },
     ErrorCode::kBadEffect},
    {"fine_volume_down_15", [](Module& m) { set_effect(m, Command::kFineVolumeDown, 15); },
     ErrorCode::kBadEffect},
    {"arpeggio_0", [](Module& m) { set_effect(m, Command::kArpeggio, 0); }, ErrorCode::kBadEffect},
    {"retrigger_interval_0", [](Module& m) { set_effect(m, Command::kRetrigger, 0x20); },
     ErrorCode::kBadEffect},
    {"global_volume_65", [](Module& m) { set_effect(m, Command::kGlobalVolume, 65); },
     ErrorCode::kBadEffect},
    {"jump_beyond_orders", [](Module& m) { set_effect(m, Command::kPositionJump, 3); },
     ErrorCode::kBadEffect},
    {"pan_effect_16", [](Module& m) { set_effect(m, Command::kSetPan, 16); },
     ErrorCode::kBadEffect},
    {"parameter_256", [](Module& m) { set_effect(m, Command::kVibrato, 256); },
     ErrorCode::kBadEffect},
    // Samples
    {"no_samples", [](Module& m) { m.samples.clear(); }, ErrorCode::kNoSamples},
    {"256_samples", [](Module& m) { m.samples.resize(256, m.samples[1]); },
     ErrorCode::kTooManySamples},
    {"255_samples", [](Module& m) { m.samples.resize(255, m.samples[1]); }, std::nullopt},
    {"loop_start_at_end", [](Module& m) { first_sample(m).loop_start = 64; },
     ErrorCode::kBadSample},
    {"loop_over_empty_sample",
     [](Module& m) {
       // Both edits are needed: with the data gone, an old loop start above 0 would test no more
       // than a start beyond the end.
       first_sample(m).data.clear();
       // Even the smallest start is not below a length of 0, so a sample without data cannot loop
       // at all.
       first_sample(m).loop_start = 0;
     },
     ErrorCode::kBadSample},
    {"empty_sample_without_loop",
     [](Module& m) {
       // The counterpart of the case above: missing data is accepted as long as no loop refers to
       // it.
       first_sample(m).data.clear();
       // `reset` leaves the optional empty, which means no loop; assigning 0 would mean a loop
       // from the first byte.
       first_sample(m).loop_start.reset();
     },
     std::nullopt},
    {"c4_rate_0", [](Module& m) { first_sample(m).c4_rate = 0; }, ErrorCode::kBadSample},
    {"c4_rate_65536", [](Module& m) { first_sample(m).c4_rate = 65536; }, ErrorCode::kBadSample},
    {"sample_volume_65", [](Module& m) { first_sample(m).volume = 65; }, ErrorCode::kBadVolume},
    {"sample_name_of_33_bytes", [](Module& m) { first_sample(m).name.assign(33, 's'); },
     ErrorCode::kBadText},
    {"file_name_of_13_bytes", [](Module& m) { first_sample(m).file_name.assign(13, 'f'); },
     ErrorCode::kBadText},
};

// Holds no state of its own; it only ties the tests to `Case` as their parameter type.
class WriterLimits : public ::testing::TestWithParam<Case> {};

// Runs once for each row of the table. A refused module must give the expected code and a message;
// an accepted one must also open in libopenmpt and in libxmp, so a limit counts as allowed only if
// both can load the result.
TEST_P(WriterLimits, RefusesOrAcceptsWithBothPlayersLoading) {
  // Built anew for each case, so no change carries over into the next.
  Module m = small_module();
  GetParam().change(m);
  const auto encoded = gdm::encode_module(m);
  if (GetParam().refusal) {
    // An assertion and not an expectation, because the lines below read the error, which is there
    // only after a refusal.
    ASSERT_FALSE(encoded.ok());
    EXPECT_EQ(encoded.error().code, *GetParam().refusal) << encoded.error().message;
    EXPECT_FALSE(encoded.error().message.empty());
    // A refusal leaves no bytes for the players to load.
    return;
  }
  // Stops here on an unexpected refusal and prints the writer's own message, before `value()` is
  // used.
  ASSERT_TRUE(encoded.ok()) << encoded.error().message;
  EXPECT_NE(open_with_openmpt(encoded.value().bytes), nullptr);
  XmpModule xmp(encoded.value().bytes);
  EXPECT_TRUE(xmp.loaded()) << xmp.load_result();
}

// The generator turns the case name into the last part of the test name, as in
// `Cases/WriterLimits.RefusesOrAcceptsWithBothPlayersLoading/speed_0`. GoogleTest wants such names
// unique and made of letters, digits and underscores, so new cases must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, WriterLimits, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The module is the unchanged valid one, so the failure can come only from the path, whose
// directory does not exist.
TEST(WriterFile, ReportsAnUnwritablePath) {
  const auto written = gdm::write_module_file(small_module(), "/nonexistent-dir/x.gdm");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().code, ErrorCode::kFileWrite);
}

TEST(WriterFile, WritesTheEncodedBytes) {
  // The process id keeps test processes that run side by side from writing to the same file.
  const std::string path =
      ::testing::TempDir() + "writer_file_test_" + std::to_string(::getpid()) + ".gdm";
  const auto written = gdm::write_module_file(small_module(), path);
  ASSERT_TRUE(written.ok()) << written.error().message;
  // The module is built and encoded a second time, so the comparison also needs both steps to give
  // the same bytes on every run.
  const Bytes expected = gdm::encode_module(small_module()).value().bytes;
  // On success the result is the number of bytes written.
  EXPECT_EQ(written.value(), expected.size());
  EXPECT_EQ(read_file(path), expected);
}

}  // namespace
}  // namespace kakka::testing
