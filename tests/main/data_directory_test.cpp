// Where the program finds its driver files and song: the current directory first, then
// beside the program, then ../share/kakkademo from it.
#include "main/data_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kakka {
namespace {

namespace fs = std::filesystem;

class DataDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kakka-data-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    for (const char* dir : {"work", "prefix/bin", "prefix/share/kakkademo"})
      fs::create_directories(root_ / dir);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(DataDirectoryTest, LooksInTheCurrentDirectoryThenBesideTheProgramThenItsShare) {
  const std::vector<fs::path> places = data_directories(root_ / "work", root_ / "prefix/bin");
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0], root_ / "work");
  EXPECT_EQ(places[1], root_ / "prefix/bin");
  // Here the spelling counts: a path still containing "bin/.." would not compare equal.
  EXPECT_EQ(places[2], root_ / "prefix/share/kakkademo");
  // Where the program cannot be found, the current directory alone.
  EXPECT_EQ(data_directories(root_ / "work", fs::path()), std::vector<fs::path>{root_ / "work"});
}

}  // namespace
}  // namespace kakka
