#include "pipeline/source_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "support/testdata.h"

namespace vesk::pipeline {
namespace {

namespace fs = std::filesystem;

TEST(CollectImagesInDir, RegularImageFilesInNameOrder) {
  test::TempDir dir;
  const fs::path& d = dir.path();
  fs::create_directories(d / "sub" / "deeper");
  test::writeText(d / "b.jpg", "x");
  test::writeText(d / "a.PNG", "x");
  test::writeText(d / "notes.txt", "x");
  test::writeText(d / "b.vesk-tmp-0a1b2c3d.webp", "x");  // left by a killed run
  test::writeText(d / "sub" / "c.webp.vesk-tmp-0a1b2c3d", "x");
  test::writeText(d / "sub" / "c.webp", "x");
  test::writeText(d / "sub" / "deeper" / "d.gif", "x");
  ASSERT_EQ(::mkfifo((d / "pipe.jpg").c_str(), 0600), 0);  // would block a reader
  fs::create_directory(d / "folder.png");
  fs::create_symlink(d / "sub", d / "zlink");        // a link to a folder is not walked
  fs::create_symlink(d / "b.jpg", d / "alias.jpg");  // a link to a file is a file

  auto flat = collectImagesInDir(d.string(), false);
  ASSERT_TRUE(flat) << flat.error().text;
  EXPECT_EQ(*flat, (std::vector<std::string>{(d / "a.PNG").string(), (d / "alias.jpg").string(),
                                             (d / "b.jpg").string()}));
  auto deep = collectImagesInDir(d.string(), true);
  ASSERT_TRUE(deep);
  EXPECT_EQ(*deep, (std::vector<std::string>{(d / "a.PNG").string(), (d / "alias.jpg").string(),
                                             (d / "b.jpg").string(), (d / "sub" / "c.webp").string(),
                                             (d / "sub" / "deeper" / "d.gif").string()}));
  EXPECT_TRUE(isRegularFile((d / "alias.jpg").string()));
  EXPECT_FALSE(isRegularFile((d / "pipe.jpg").string()));
  EXPECT_FALSE(isRegularFile((d / "sub").string()));

  auto missing = collectImagesInDir((d / "nope").string(), true);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text.find("read folder"), std::string::npos);
}

}  // namespace
}  // namespace vesk::pipeline
