// `vesk optimize` run twice over the same folder, in place: the second run
// must never take the first run's backups for sources, so the original bytes
// survive in the first backup whatever the user repeats.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/run_vesk.h"
#include "pipeline/file_test_util.h"
#include "pipeline/pipeline_fixtures.h"
#include "support/testdata.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

TEST(CliRerun, BackupsOfAnEarlierRunAreNeverSources) {
  struct Row {
    const char* what;
    std::vector<std::string> second;  // the options of the second run
  } rows[] = {
      {"backup again", {"--backup"}},
      {"yes instead of backup", {"--yes"}},
  };
  auto check = [&](const Row& row) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    // Large enough that re-encoding shrinks it.
    const std::string src = saveImage(noisyPhoto(200, 150), dir.path(), "photo.jpg", "Q=100");
    const std::string original = readText(src);
    const std::vector<std::string> base = {"optimize", "--format",   "original", "--if-exists",
                                           "replace",  "--strategy", "basic"};

    std::vector<std::string> first = base;
    first.push_back("--backup");
    first.push_back(dir.path().string());
    auto r1 = runVesk(first, true);
    ASSERT_EQ(r1.code, 0) << r1.out;
    const fs::path backup = dir.path() / "photo_original.jpg";
    ASSERT_TRUE(fs::exists(backup)) << r1.out;
    ASSERT_EQ(readText(backup), original);

    std::vector<std::string> again = base;
    again.insert(again.end(), row.second.begin(), row.second.end());
    again.push_back(dir.path().string());
    auto r2 = runVesk(again, true);
    ASSERT_EQ(r2.code, 0) << r2.out;
    EXPECT_EQ(readText(backup), original) << "the first backup changed";
    for (const std::string& name : names(dir.path())) {
      EXPECT_EQ(name.find("_original_original"), std::string::npos) << name;
    }
    EXPECT_EQ(r2.out.find("photo_original.jpg"), std::string::npos) << r2.out;

    // Named explicitly, a backup is refused and stays as it is.
    auto r3 = runVesk(
        {"optimize", "--format", "original", "--if-exists", "replace", "--yes", backup.string()}, true);
    EXPECT_EQ(r3.code, 1) << r3.out;
    EXPECT_NE(r3.out.find("is a backup of"), std::string::npos) << r3.out;
    EXPECT_EQ(readText(backup), original);
  };
  for (const Row& row : rows) check(row);
}

}  // namespace
}  // namespace vesk::test
