// Item processing on real file systems that fail: a small tmpfs that is full,
// and one mounted read-only. Mounting needs CAP_SYS_ADMIN; where it is
// refused the tests skip (the injected faults of the file-step tests cover the
// same paths).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "pipeline/file_ops.h"
#include "pipeline/item.h"
#include "pipeline_fixtures.h"
#include "support/small_fs.h"
#include "support/testdata.h"

namespace vesk::pipeline {
namespace {

namespace fs = std::filesystem;
using test::manualJPEG;
using test::noisyPhoto;
using test::readText;
using test::saveImage;
using test::variantOf;

using test::SmallFileSystem;

// GTEST_SKIP returns from the test function. Inside the case loop below, a refused mount therefore
// skips every remaining case, not just the current one.
#define VESK_REQUIRE_MOUNT(sfs)                                            \
  if (!(sfs).mounted())                                                    \
  GTEST_SKIP() << "cannot mount a small file system here (" << (sfs).why() \
               << "); injected faults cover these paths"

// The mtime is kept to the nanosecond, so a rewrite with identical bytes is still caught.
struct Snapshot {
  std::string bytes;
  timespec mtime{};
};

Snapshot snapshot(const fs::path& p) {
  Snapshot s;
  s.bytes = readText(p);
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  s.mtime = st.st_mtim;
  return s;
}

void expectUnchanged(const fs::path& p, const Snapshot& before) {
  Snapshot now = snapshot(p);
  EXPECT_TRUE(now.bytes == before.bytes) << p << " changed";
  EXPECT_EQ(now.mtime.tv_sec, before.mtime.tv_sec) << p;
  EXPECT_EQ(now.mtime.tv_nsec, before.mtime.tv_nsec) << p;
}

TEST(RealFileSystem, FullDiskLeavesTheSourceAndNoFiles) {
  struct Case {
    const char* name;
    const char* format;
    const char* policy;
    bool backup;
    // The backup case leaves 24 KiB free, while the others leave 0, so the backup copy is the step
    // that fails.
    off_t leave;        // free bytes left: enough for the encode, not for a backup
    const char* error;  // a regex the error text must contain
  };
  for (const Case& c : {Case{"in place", "jpeg", "replace", false, 0, "vesk-tmp-.*No space left on device"},
                        Case{"new output", "webp", "", false, 0, "vesk-tmp-.*No space left on device"},
                        Case{"backup before replacing", "jpeg", "replace", true, 24 * 1024,
                             "backup failed: write .*: No space left on device"}}) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh 512 KiB file system, so no filler or output carries over between
    // cases.
    SmallFileSystem sfs(512 * 1024);
    VESK_REQUIRE_MOUNT(sfs);
    // Q=100 makes the source larger than its re-encode at quality 60.
    std::string src = saveImage(noisyPhoto(200, 150), sfs.root(), "photo.jpg", "Q=100");
    Snapshot before = snapshot(src);
    ASSERT_TRUE(sfs.fill(c.leave));
    Settings s = manualJPEG(60);
    s.Format = c.format;
    s.WebP.Quality = 60;
    s.FileHandling.IfExists = ParseExistsPolicy(c.policy).value();
    s.FileHandling.BackupOriginals = c.backup;
    // KeepDateTime is on, so a step that touches the source's time would show in expectUnchanged.
    s.FileHandling.KeepDateTime = true;
    auto results = processItem(0, src, {variantOf(s)}, nullptr, nullptr);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].Err) << "a full disk must not report success";
    EXPECT_TRUE(std::regex_search(results[0].Err->text, std::regex(c.error))) << results[0].Err->text;
    EXPECT_EQ(results[0].OutputPath, "");
    expectUnchanged(src, before);
    // Only the filler and the untouched source may remain, meaning no temporary output and no
    // partial backup was left behind.
    EXPECT_EQ(test::names(sfs.root()), (std::set<std::string>{"filler", "photo.jpg"}))
        << results[0].Err->text;
  }
}

TEST(RealFileSystem, ReadOnlyFolderLeavesTheSource) {
  SmallFileSystem sfs(512 * 1024);
  VESK_REQUIRE_MOUNT(sfs);
  std::string src = saveImage(noisyPhoto(200, 150), sfs.root(), "photo.jpg", "Q=100");
  Snapshot before = snapshot(src);
  // makeReadOnly presumably sets errno on failure, which is why strerror(errno) is printed.
  ASSERT_TRUE(sfs.makeReadOnly()) << std::strerror(errno);
  Settings s = manualJPEG(60);
  s.FileHandling.IfExists = ExistsPolicy::Replace;
  // Replace plus DeleteOriginals asks for the most destructive handling, yet the source must
  // survive the read-only folder.
  s.FileHandling.DeleteOriginals = true;
  auto results = processItem(0, src, {variantOf(s)}, nullptr, nullptr);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].Err);
  EXPECT_NE(results[0].Err->text.find("Read-only file system"), std::string::npos) << results[0].Err->text;
  expectUnchanged(src, before);
  EXPECT_EQ(test::names(sfs.root()), std::set<std::string>{"photo.jpg"});
}

}  // namespace
}  // namespace vesk::pipeline
