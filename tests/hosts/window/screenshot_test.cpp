// F12's file: the first free name in the folder, the encoder's bytes, and a plain reason
// when either fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/window/window_screenshot.h"

namespace kakka {
namespace {

namespace fs = std::filesystem;

// Each test works in a folder of its own under the system's temporary directory, named after the
// test, so the files of one cannot change the free names another finds.
class ScreenshotTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / (std::string("kakkademo-screenshot-test-") +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run cut off before TearDown can leave files behind, and those would shift the numbers
    // expected in the names.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string.
  static std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path folder_;
};

ScreenPicture small_picture(int scene, std::uint64_t frame) {
  ScreenPicture picture;
  picture.width = 2;
  picture.height = 1;
  picture.indices = {0, 1};
  picture.colours = {Rgb8{0, 0, 0}, Rgb8{255, 255, 255}};
  picture.scene = scene;
  picture.frame = frame;
  return picture;
}

// Writes the scene and frame as the file's bytes, so that each file says which it is.
const IndexedPngEncoder kNamingEncoder = [](int, int, std::span<const std::uint8_t> indices,
                                            std::span<const Rgb8> colours,
                                            std::vector<std::uint8_t>& image) {
  // The bytes are the indices followed by the number of colours: small_picture gives 00 01 02
  // whatever its scene and frame.
  image.assign(indices.begin(), indices.end());
  image.push_back(static_cast<std::uint8_t>(colours.size()));
  return true;
};

TEST_F(ScreenshotTest, TakesTheFirstFreeNameAndOverwritesNothing) {
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // first save looks for a name.
  std::ofstream(folder_ / "kakkademo-3-500.png") << "someone's own";
  const SavedScreenshot first = save_screenshot(small_picture(3, 500), kNamingEncoder, folder_);
  const SavedScreenshot second = save_screenshot(small_picture(3, 500), kNamingEncoder, folder_);
  const SavedScreenshot other = save_screenshot(small_picture(0, 12), kNamingEncoder, folder_);
  ASSERT_TRUE(first.saved && second.saved && other.saved);
  // The plain name is taken, so numbering starts at 2; the second save finds that taken too and
  // gets 3. Scene 0 puts "text" where the scene number would stand.
  EXPECT_EQ(first.path, folder_ / "kakkademo-3-500-2.png");
  EXPECT_EQ(second.path, folder_ / "kakkademo-3-500-3.png");
  EXPECT_EQ(other.path, folder_ / "kakkademo-text-12.png");
  EXPECT_EQ(contents(folder_ / "kakkademo-3-500.png"), "someone's own");
  // The length is given because the first byte is zero, where a plain C string would end.
  EXPECT_EQ(contents(first.path), std::string("\x00\x01\x02", 3));
}

TEST_F(ScreenshotTest, SaysWhyWhenNothingCouldBeSaved) {
  const IndexedPngEncoder refusing = [](int, int, std::span<const std::uint8_t>,
                                        std::span<const Rgb8>,
                                        std::vector<std::uint8_t>&) { return false; };
  struct Case {
    const char* name;
    IndexedPngEncoder encoder;
    fs::path folder;
    const char* reason;
  };
  // The last row has a working encoder, so only the write can fail there.
  const Case cases[] = {
      {"encoder refuses", refusing, folder_, "could not be encoded"},
      {"no encoder", nullptr, folder_, "could not be encoded"},
      {"folder missing", kNamingEncoder, folder_ / "gone", "cannot write"},
  };
  for (const Case& c : cases) {
    const SavedScreenshot result = save_screenshot(small_picture(2, 7), c.encoder, c.folder);
    EXPECT_FALSE(result.saved) << c.name;
    EXPECT_NE(result.error.find(c.reason), std::string::npos) << c.name << ": " << result.error;
  }
  // A failed save leaves no partial file, and the missing folder is not created to make room for
  // one.
  EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace
}  // namespace kakka
