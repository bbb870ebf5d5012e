// The headless capture of the whole show with the silent stand-in kit.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_state.h"
#include "demo/render/big_font.h"
#include "demo/render/filters.h"
#include "demo/render/frame_buffer.h"
#include "hosts/record/capture_run.h"
#include "hosts/record/headless_show.h"
#include "hosts/record/png_writer.h"
#include "picture/colours.h"
#include "support/silent_kit.h"
#include "support/test_doubles.h"

namespace kakka {
namespace {

// One line of timeline.tsv as SetUpTestSuite splits it. The order stays text because the opening
// scene writes "-" where the other scenes give a number.
struct TimelineRow {
  long frame;
  int scene;
  long scene_frame;
  double time_ms;
  std::string order;
};

// A picture as read back from disk: one palette index per byte, rows joined without padding. When
// the file cannot be opened or libpng gives up, the sizes stay 0 and the vectors empty, so tests
// assert the sizes before they index.
struct DecodedPng {
  int width = 0, height = 0, bit_depth = 0, colour_type = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<png_color> palette;
};

// Kept free of C++ objects with destructors between setjmp and the reads.
bool read_rows(png_structp png, png_infop info, std::FILE* file) {
  // libpng reports an error by jumping back to this point with a non-zero value, so a broken file
  // ends here as false instead of aborting the test program.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  // The identity transform leaves the stored indices and bit depth alone, which lets the tests
  // compare raw palette indices rather than converted colours.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

// Everything wanted is copied out of libpng's structures before they are destroyed; the caller
// gets plain values and no libpng pointer.
DecodedPng read_png(const std::filesystem::path& path) {
  DecodedPng out;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (read_rows(png, info, file)) {
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    out.bit_depth = png_get_bit_depth(png, info);
    out.colour_type = png_get_color_type(png, info);
    png_bytepp rows = png_get_rows(png, info);
    // Taking width bytes from each row assumes 8-bit indexed pictures, where a pixel is one byte.
    // Packed depths have shorter rows, and this copy would run past their end.
    for (int y = 0; y < out.height; ++y)
      out.pixels.insert(out.pixels.end(), rows[y], rows[y] + out.width);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0)
      out.palette.assign(colours, colours + count);
  }
  // This also frees the rows and the palette that belong to info, so it has to follow both copies
  // above.
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return out;
}

// Runs the whole capture once for the suite and lets each test inspect the files and rows it left.
// The tests must only read, since they share one directory and one list of rows.
class Capture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes running at the same time out of each other's directory.
    directory_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                           ("kakka_capture_test_" + std::to_string(getpid())));
    // Process ids come round again, and a directory that already holds a capture is refused, so
    // leftovers have to go first.
    std::filesystem::remove_all(*directory_);
    CaptureSettings settings;
    settings.directory = *directory_;
    testing::ScriptedConsole console("1");
    settings.console = &console;
    // Half a second per order keeps the run short; the opening scene (83 refreshes,
    // 1.19 s) still ends before the song has left order 2.
    settings.make_kit = [](VirtualClock& clock) {
      return ShowKit{
          std::make_unique<testing::SilentKit>(clock, VirtualClock::kUnitsPerSecond / 2)};
    };
    settings.encoder_threads = 2;
    // Kept rather than checked here, so that a failing run is reported by a test of its own.
    exit_code_ = capture_show(settings);

    rows_ = new std::vector<TimelineRow>;
    std::ifstream timeline(*directory_ / "timeline.tsv");
    // The header is taken off before the loop, which would otherwise parse it as a row. getline
    // drops the line end, so the comparison with kTimelineHeader adds it back.
    std::getline(timeline, header_);
    for (std::string line; std::getline(timeline, line);) {
      std::istringstream fields(line);
      TimelineRow row;
      fields >> row.frame >> row.scene >> row.scene_frame >> row.time_ms >> row.order;
      rows_->push_back(row);
    }
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*directory_);
    delete directory_;
    delete rows_;
  }

  // googletest builds a new fixture object for each test, so what the suite shares must be static.
  // The pointers are filled by SetUpTestSuite and freed by TearDownTestSuite.
  static inline std::filesystem::path* directory_ = nullptr;
  static inline std::vector<TimelineRow>* rows_ = nullptr;
  static inline std::string header_;
  // Starts at -1 so that a capture that never returned cannot pass for one that ended with 0.
  static inline int exit_code_ = -1;
};

TEST_F(Capture, EndsWithExitCodeZeroAndOnePictureForEveryLine) {
  EXPECT_EQ(exit_code_, 0);
  EXPECT_EQ(header_ + "\n", kTimelineHeader);
  // Guards the loops of the comparisons against passing on a nearly empty timeline; the opening
  // scene alone brings 83 rows.
  ASSERT_GT(rows_->size(), 300u);
  std::size_t pictures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(*directory_ / "frames"))
    pictures += entry.path().extension() == ".png";
  EXPECT_EQ(pictures, rows_->size());
  char last[32];
  // Pictures are numbered from 1 with six digits, so the last number equals the row count: 412
  // rows would end with 000412.png.
  std::snprintf(last, sizeof last, "%06zu.png", rows_->size());
  EXPECT_TRUE(std::filesystem::exists(*directory_ / "frames" / last));
}

TEST_F(Capture, TimelineCountsFramesScenesAndTheirOrders) {
  // The song order that ends each scene. A scene without an entry, such as 3, makes at() throw
  // below and so fails the test.
  const std::map<int, std::string> awaited = {{2, "2"}, {4, "7"}, {5, "11"}, {6, "15"}, {7, "16"}};
  std::map<int, long> frames_per_scene;
  for (std::size_t n = 0; n < rows_->size(); ++n) {
    const TimelineRow& row = (*rows_)[n];
    SCOPED_TRACE(row.frame);
    ASSERT_EQ(row.frame, static_cast<long>(n) + 1);
    // A new map entry starts at 0, so the first row of a scene must carry 1 and each later one the
    // next number.
    ASSERT_EQ(row.scene_frame, ++frames_per_scene[row.scene]);
    if (row.scene == 1) {
      EXPECT_EQ(row.order, "-");
      continue;
    }
    // The size is tested first, so the row after the last one is never read. The comparison below
    // then works both ways: the awaited order must stand on the scene's last row and on no earlier
    // one.
    const bool last_of_scene = n + 1 == rows_->size() || (*rows_)[n + 1].scene != row.scene;
    EXPECT_EQ(row.order == awaited.at(row.scene), last_of_scene);
  }
  EXPECT_EQ(frames_per_scene[1], 83);
  EXPECT_EQ(frames_per_scene.count(3), 0u);  // the strobe copies nothing
  for (int scene : {2, 4, 5, 6, 7}) EXPECT_GE(frames_per_scene[scene], 1) << scene;
}

TEST_F(Capture, TimeAdvancesOneRefreshPerCopyAndByEveryWait) {
  const double refresh_ms = 1000.0 / 70.0;
  for (std::size_t n = 1; n < rows_->size(); ++n) {
    const TimelineRow& row = (*rows_)[n];
    const TimelineRow& before = (*rows_)[n - 1];
    // Between two scenes other time may pass, as the strobe's does, so only steps inside a scene
    // are held to the refresh.
    if (row.scene != before.scene) continue;
    const double step = row.scene == 4 ? refresh_ms + 1 : refresh_ms;  // the chain waits 1 ms
    // Both times are rounded to three decimals, so their difference can be off by up to 0.001:
    // 14.286 to 28.571 gives 14.285, where the refresh is 14.2857.
    ASSERT_NEAR(row.time_ms - before.time_ms, step, 0.0011) << row.frame;
  }
  EXPECT_EQ((*rows_)[0].time_ms, 0.0);
  // The strobe's 10 ms cycles run between the wave grid and the block chain.
  for (std::size_t n = 1; n < rows_->size(); ++n) {
    if ((*rows_)[n].scene == 4 && (*rows_)[n - 1].scene == 2) {
      EXPECT_GE((*rows_)[n].time_ms - (*rows_)[n - 1].time_ms, 10.0);
    }
  }
}

TEST_F(Capture, FirstPictureIsTheOpeningWordInTheOpeningPalette) {
  const DecodedPng png = read_png(*directory_ / "frames" / "000001.png");
  ASSERT_EQ(png.width, 320);
  ASSERT_EQ(png.height, 200);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(png.palette.size(), 256u);
  // Entry 0 shows (22, 0, 0) and entry 255 (21, 63, 63): 22 * 255 / 63 = 89.05, 21 -> 85.
  EXPECT_EQ(png.palette[0].red, 89);
  EXPECT_EQ(png.palette[0].green, 0);
  EXPECT_EQ(png.palette[255].red, 85);
  EXPECT_EQ(png.palette[255].blue, 255);

  // The expected picture is drawn afresh with the demo's own text and filter routines, so the test
  // compares every pixel without a stored reference image.
  FrameBuffer expected{};
  draw_text(expected, 50, 50, kWordList[0]);
  spread_filter_a(expected, 2, 6, 255);
  // std::equal below is given no end for the expected picture, so the sizes must agree before it
  // runs.
  ASSERT_EQ(png.pixels.size(), kPictureBytes);
  EXPECT_TRUE(std::equal(png.pixels.begin(), png.pixels.end(), expected.data()));
}

TEST_F(Capture, PicturesCarryThePaletteOfTheirMoment) {
  // The last picture is a frame of the closing words: a grey ramp.
  char name[32];
  std::snprintf(name, sizeof name, "%06zu.png", rows_->size());
  const DecodedPng png = read_png(*directory_ / "frames" / name);
  ASSERT_EQ(png.palette.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    // Dividing by 4 turns the index into a 6-bit component, so four neighbours share a grey:
    // entries 84 to 87 all have component 21, which shows as 85.
    const auto grey = expand_component(static_cast<std::uint8_t>(i / 4));
    ASSERT_EQ(png.palette[i].red, grey) << i;
    ASSERT_EQ(png.palette[i].blue, grey) << i;
  }
}

TEST(CaptureFormat, TimelineLinesGiveMillisecondsWithThreeDecimals) {
  EXPECT_EQ(timeline_line(FrameRecord{1, 1, 1, 0, std::nullopt}), "1\t1\t1\t0.000\t-\n");
  // The clock counts 70 units to the millisecond and 1000 to a refresh: 83 refreshes are 83000
  // units, and 83000 / 70 = 1185.714. Order 0 prints as "0", while a missing order prints as "-".
  EXPECT_EQ(timeline_line(FrameRecord{84, 2, 1, 83000, 0}), "84\t2\t1\t1185.714\t0\n");
  EXPECT_EQ(timeline_line(FrameRecord{9, 4, 3, 70, 7}), "9\t4\t3\t1.000\t7\n");
}

// A sink sees each picture as the copy left it, and each record once its query answered.
TEST(HeadlessShow, SinksSeeEveryCopyAndItsAnswer) {
  // Compares with the display inside the callback, because the display's memory and the clock move
  // on once it returns.
  struct Counting : ShowSink {
    void frame_shown(const FrameRecord& record, const DisplayMemory& picture,
                     const Palette&) override {
      shown.push_back(record);
      // Once one picture differs this stays false, so a single check after the run covers every
      // frame.
      same_as_display = same_as_display && picture == show->display().memory();
      clock_at_copy.push_back(show->clock().now());
    }
    void frame_completed(const FrameRecord& record) override { completed.push_back(record); }
    // Must be set before the show runs, as frame_shown follows it unchecked.
    HeadlessShow* show = nullptr;
    std::vector<FrameRecord> shown, completed;
    std::vector<std::int64_t> clock_at_copy;
    bool same_as_display = true;
  };
  struct NoKeys : Console {
    void clear_screen() override {}
    void write(std::string_view) override {}
    void write_line_end() override {}
    int read_key() override { return '1'; }
  } console;
  HeadlessShow show(console);
  Counting sink;
  sink.show = &show;
  show.add_sink(sink);
  testing::SilentKit kit(show.clock(), VirtualClock::kUnitsPerSecond / 2);
  EXPECT_EQ(show.run(kit), 0);
  EXPECT_EQ(kit.drivers_released(), 1);
  // The loop pairs both lists by index, so unequal lengths have to stop the test here.
  ASSERT_EQ(sink.shown.size(), sink.completed.size());
  EXPECT_TRUE(sink.same_as_display);
  for (std::size_t n = 0; n < sink.shown.size(); ++n) {
    EXPECT_EQ(sink.shown[n].frame, sink.completed[n].frame);
    EXPECT_EQ(sink.clock_at_copy[n], sink.shown[n].time);  // the clock moves after the copy
    EXPECT_FALSE(sink.shown[n].order.has_value());
    // The order is unknown at the copy and filled in by completion; the opening scene never asks
    // for one.
    EXPECT_EQ(sink.completed[n].order.has_value(), sink.completed[n].scene != 1);
  }
  EXPECT_EQ(show.display().mode(), VideoMode::text_80x25);
}

// The screenshot's encoder: any indexed picture, the text screen's 720 x 400 in its 16
// colours among them, comes back as it went in; a picture that does not add up is refused.
TEST(IndexedPng, AnyPictureDecodesAsItWasGiven) {
  struct Case {
    int width, height, colours;
  };
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("kakka_indexed_png_" + std::to_string(getpid()) + ".png");
  for (const Case c : {Case{720, 400, 16}, Case{320, 200, 256}, Case{3, 1, 1}}) {
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(c.width) * c.height);
    // The second term shifts the pattern every 720 pixels. With 16 colours, 720 * 7 = 5040 is a
    // multiple of 16, so without it all rows of the widest picture would be alike and swapped rows
    // would go unnoticed.
    for (std::size_t i = 0; i < indices.size(); ++i)
      indices[i] =
          static_cast<std::uint8_t>((i * 7 + i / 720) % static_cast<std::size_t>(c.colours));
    std::vector<Rgb8> colours;
    // The channels run differently, so a swap of two shows up. Blue wraps at 256: colour 100 is
    // (100, 155, 44).
    for (int i = 0; i < c.colours; ++i)
      colours.push_back(Rgb8{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                             static_cast<std::uint8_t>(i * 3)});
    std::vector<std::uint8_t> image;
    ASSERT_TRUE(encode_indexed_png(c.width, c.height, indices, colours, image)) << c.width;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before read_png opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    const DecodedPng decoded = read_png(file);
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(decoded.pixels, indices) << c.width << " x " << c.height;
    ASSERT_EQ(decoded.palette.size(), colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
      EXPECT_EQ(decoded.palette[i].red, colours[i].red);
      EXPECT_EQ(decoded.palette[i].green, colours[i].green);
      EXPECT_EQ(decoded.palette[i].blue, colours[i].blue);
    }
  }
  std::filesystem::remove(file);

  std::vector<std::uint8_t> image;
  // One entry more than an 8-bit index can reach. Each refusal below breaks a single rule and
  // keeps the other arguments consistent.
  const std::vector<Rgb8> two(2), too_many(257);
  const std::vector<std::uint8_t> four(4);
  EXPECT_FALSE(encode_indexed_png(2, 3, four, two, image));       // too few indices
  EXPECT_FALSE(encode_indexed_png(2, 2, four, too_many, image));  // more than 256 colours
  EXPECT_FALSE(encode_indexed_png(2, 2, four, {}, image));        // no colours
  EXPECT_FALSE(encode_indexed_png(0, 0, {}, two, image));         // no picture
}

// A show from a later scene: the sinks see its frames alone, counted and timed from the
// hand-over, and told of the scenes from there; the rest is the whole run's.
TEST(HeadlessShow, FromAGivenSceneSinksSeeThatPartOfTheWholeRun) {
  // Keeps copies of each picture and palette, since the two runs are compared only after their
  // shows are gone.
  struct Recording : ShowSink {
    void frame_shown(const FrameRecord& record, const DisplayMemory& picture,
                     const Palette& palette) override {
      shown.push_back(record);
      pictures.push_back(picture);
      palettes.push_back(palette);
    }
    void scene_began(int scene, std::int64_t time) override { began.emplace_back(scene, time); }
    std::vector<FrameRecord> shown;
    std::vector<DisplayMemory> pictures;
    std::vector<Palette> palettes;
    std::vector<std::pair<int, std::int64_t>> began;
  };
  // Each run gets its own console, show and kit, so nothing carries over between them. The start
  // callback must come exactly once, also for a show from scene 1.
  const auto run = [](int first_scene, Recording& sink, std::optional<std::int64_t>& start) {
    testing::ScriptedConsole console("1");
    HeadlessShow show(console);
    show.add_sink(sink);
    show.start_at_scene(first_scene);
    int told = 0;
    show.on_start([&](std::int64_t time) {
      ++told;
      EXPECT_EQ(time, show.clock().now());
    });
    testing::SilentKit kit(show.clock(), VirtualClock::kUnitsPerSecond / 2);
    EXPECT_EQ(show.run(kit), 0);
    EXPECT_EQ(told, 1);
    start = show.start_time();
  };
  Recording whole;
  std::optional<std::int64_t> whole_start;
  run(1, whole, whole_start);
  EXPECT_EQ(whole_start, 0);
  // Scene 3 is announced too, though it copies no picture, so the entry for a scene is at its
  // number less one.
  ASSERT_EQ(whole.began.size(), 7u);
  for (const int scene : {2, 4, 6}) {
    Recording part;
    std::optional<std::int64_t> start;
    run(scene, part, start);
    const auto handed_over = whole.began[static_cast<std::size_t>(scene - 1)];
    // The part starts at the very clock time at which the whole run reached the scene, so the
    // earlier scenes still take their full time unseen.
    ASSERT_EQ(start, handed_over.second) << scene;
    const auto first = static_cast<std::size_t>(
        std::find_if(whole.shown.begin(), whole.shown.end(),
                     [&](const FrameRecord& r) { return r.scene == scene; }) -
        whole.shown.begin());
    ASSERT_EQ(part.shown.size(), whole.shown.size() - first) << scene;
    for (std::size_t n = 0; n < part.shown.size(); ++n) {
      const FrameRecord& a = part.shown[n];
      const FrameRecord& b = whole.shown[first + n];
      // Frame numbers restart at 1 and times at the hand-over, while the scene number and the
      // frame within the scene stay those of the whole run.
      EXPECT_EQ(a.frame, n + 1);
      EXPECT_EQ(a.scene, b.scene);
      EXPECT_EQ(a.scene_frame, b.scene_frame);
      EXPECT_EQ(a.time, b.time - *start);
      EXPECT_TRUE(part.pictures[n] == whole.pictures[first + n]) << scene << " frame " << n;
      EXPECT_TRUE(part.palettes[n] == whole.palettes[first + n]) << scene << " frame " << n;
    }
    // Seven scenes in all: starting at 4 leaves 4, 5, 6 and 7, which is 8 - 4.
    ASSERT_EQ(part.began.size(), static_cast<std::size_t>(8 - scene));
    for (std::size_t n = 0; n < part.began.size(); ++n) {
      EXPECT_EQ(part.began[n].first, scene + static_cast<int>(n));
      EXPECT_EQ(part.began[n].second, whole.began[scene - 1 + n].second - *start);
    }
  }
}

}  // namespace
}  // namespace kakka
