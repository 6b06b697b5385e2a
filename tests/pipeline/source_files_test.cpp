#include "pipeline/source_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "pipeline/file_ops.h"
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
  test::writeText(d / "e.avifs", "x");                     // unreadable here, but reported, never left out
  ASSERT_EQ(::mkfifo((d / "pipe.jpg").c_str(), 0600), 0);  // would block a reader
  fs::create_directory(d / "folder.png");
  fs::create_symlink(d / "sub", d / "zlink");        // a link to a folder is not walked
  fs::create_symlink(d / "b.jpg", d / "alias.jpg");  // a link to a file is a file

  auto flat = collectImagesInDir(d.string(), false);
  ASSERT_TRUE(flat) << flat.error().text;
  EXPECT_EQ(*flat, (std::vector<std::string>{(d / "a.PNG").string(), (d / "alias.jpg").string(),
                                             (d / "b.jpg").string(), (d / "e.avifs").string()}));
  auto deep = collectImagesInDir(d.string(), true);
  ASSERT_TRUE(deep);
  EXPECT_EQ(*deep, (std::vector<std::string>{(d / "a.PNG").string(), (d / "alias.jpg").string(),
                                             (d / "b.jpg").string(), (d / "e.avifs").string(),
                                             (d / "sub" / "c.webp").string(),
                                             (d / "sub" / "deeper" / "d.gif").string()}));
  EXPECT_TRUE(isRegularFile((d / "alias.jpg").string()));
  EXPECT_FALSE(isRegularFile((d / "pipe.jpg").string()));
  EXPECT_FALSE(isRegularFile((d / "sub").string()));

  auto missing = collectImagesInDir((d / "nope").string(), true);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text.find("read folder"), std::string::npos);
}

// Our backups (every name backupPathFor gives, beside their original) never
// become sources; look-alikes without their original, or with another
// extension, are ordinary files.
TEST(CollectImagesInDir, BackupsBesideTheirOriginalsAreNotSources) {
  test::TempDir dir;
  const fs::path& d = dir.path();
  for (const char* name : {"a.jpg", "b_original.jpg", "c.png", "d.webp", "e.tiff"})
    test::writeText(d / name, "x");
  struct Row {
    const char* name;
    const char* original;  // "" when not a backup
  } rows[] = {
      {"a_original.jpg", "a.jpg"},
      {"a_original_20261215-101010.jpg", "a.jpg"},
      {"a_original_20261215-101010_7.jpg", "a.jpg"},
      {"a_original_20261215-101010_999.jpg", "a.jpg"},
      {"a_original_1765793410123456789.jpg", "a.jpg"},
      {"b_original_original.jpg", "b_original.jpg"},  // a backup of a backup
      {"c_original.png", "c.png"},
      {"d_original.webp", "d.webp"},
      {"e_original.tiff", "e.tiff"},
      {"a_original.png", ""},  // another extension: no original beside it
      {"z_original.jpg", ""},
      {"a_originals.jpg", ""},
      {"a_original_2026.jpg", ""},
      {"a_original_20261215-101010_0.jpg", ""},
      {"a_original_20261215-101010_1000.jpg", ""},
      {"a_original_copy.jpg", ""},
      {"_original.jpg", ""},
  };
  for (const Row& r : rows) test::writeText(d / r.name, "x");
  auto check = [&](const Row& r) {
    SCOPED_TRACE(r.name);
    auto got = backupSourceOf((d / r.name).string());
    if (*r.original == '\0') {
      EXPECT_FALSE(got) << *got;
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, (d / r.original).string());
    }
  };
  for (const Row& r : rows) check(r);
  auto found = collectImagesInDir(d.string(), false);
  ASSERT_TRUE(found) << found.error().text;
  for (const std::string& f : *found) {
    EXPECT_FALSE(backupSourceOf(f)) << f;
  }
  // The five plain files (b_original.jpg too: there is no b.jpg) and the
  // eight look-alikes.
  EXPECT_EQ(found->size(), 5u + 8u);
}

// Paths as a user gives them: files as given, folders expanded, each file
// once however it is spelled, and every path that yields nothing reported in
// argument order.
TEST(CollectSources, ArgumentsInOrderEachFileOnce) {
  test::TempDir dir;
  const fs::path& d = dir.path();
  fs::create_directories(d / "shots" / "sub");
  test::writeText(d / "shots" / "a.jpg", "x");
  test::writeText(d / "shots" / "b.png", "x");
  test::writeText(d / "shots" / "sub" / "c.gif", "x");
  test::writeText(d / "notes.txt", "x");  // named by the user: a source, whatever its suffix
  ASSERT_EQ(::mkfifo((d / "pipe.jpg").c_str(), 0600), 0);
  const std::string shots = (d / "shots").string(), b = (d / "shots" / "b.png").string();

  CollectedSources got =
      collectSources({b, (d / "missing.png").string(), shots, (d / "shots" / "." / "a.jpg").string(),
                      (d / "pipe.jpg").string(), (d / "notes.txt").string(), b},
                     false);
  EXPECT_EQ(got.Files,
            (std::vector<std::string>{b, (d / "shots" / "a.jpg").string(), (d / "notes.txt").string()}));
  EXPECT_EQ(got.Bad, (std::vector<BadPath>{{(d / "missing.png").string(), "No such file or directory"},
                                           {(d / "pipe.jpg").string(), "not a regular file"}}));

  CollectedSources deep = collectSources({shots}, true);
  EXPECT_EQ(deep.Files, (std::vector<std::string>{(d / "shots" / "a.jpg").string(), b,
                                                  (d / "shots" / "sub" / "c.gif").string()}));
  EXPECT_TRUE(deep.Bad.empty());
}

}  // namespace
}  // namespace vesk::pipeline
