/*
 * Tests the sweep that deletes old temporary folders carrying a given name prefix, and
 * PrivateTempDir, which creates such folders. Helpers build folders with a file inside and set
 * modification times with utimensat, without following links, so each test decides exactly which
 * entries are older than the cutoff of now minus kStaleTempDirAge. The sweep tests pin what is
 * removed: prefixed directories modified at or before the cutoff whose lock nobody holds. They
 * also pin what is kept: recent folders, other prefixes, plain files, symlinks and whatever those
 * links reach. The last test checks that a PrivateTempDir is owner-only, holds a lock file,
 * survives a move and disappears with its owner.
 */
#include "gui/app/tempdirs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/testdata.h"

namespace vesk::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Creates or truncates the file and writes one byte.
void touchFile(const fs::path& p) { std::ofstream(p) << "x"; }

// Sets a path's modification time (not following a link).
void setMtime(const fs::path& p, system_clock::time_point t) {
  const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  // The modification time is split into seconds and nanoseconds. For t at 1.5 s past the epoch, ns
  // is 1,500,000,000, giving {1, 500000000}. The access time is left untouched.
  struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)}};
  // AT_SYMLINK_NOFOLLOW changes the time of a link itself, not of its target.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// A prefixed folder with a file inside, last modified at `t`.
fs::path makeRunDir(const fs::path& parent, const std::string& name, system_clock::time_point t) {
  fs::path d = parent / name;
  fs::create_directory(d);
  touchFile(d / "preview.webp");
  // The time is set after the file is created, because creating the file would otherwise bump the
  // folder's modification time to now.
  setMtime(d, t);
  return d;
}

class Sweep : public ::testing::Test {
 protected:
  test::TempDir tmp;
  // Captured once, so the cutoff and every time derived from `now` agree within a test.
  const system_clock::time_point now = system_clock::now();
  const system_clock::time_point cutoff = now - kStaleTempDirAge;
};

TEST_F(Sweep, RemovesOnlyOldPrefixedDirectories) {
  // Modified exactly at the cutoff: the boundary case, which must be removed.
  const fs::path exactlyCutoff = makeRunDir(tmp.path(), "vesk-gui-preview-a", cutoff);
  const fs::path older = makeRunDir(tmp.path(), "vesk-gui-preview-b", now - hours(100));
  // Just under a day old, so newer than the cutoff and kept.
  const fs::path recent = makeRunDir(tmp.path(), "vesk-gui-preview-c", now - hours(23));
  const fs::path otherPrefix = makeRunDir(tmp.path(), "vesk-gui-clipboard-d", now - hours(100));
  // A plain file with the right prefix and an old time, to show that only directories are swept.
  const fs::path plainFile = tmp / "vesk-gui-preview-file";
  touchFile(plainFile);
  setMtime(plainFile, now - hours(100));

  removeStalePrefixedDirs(tmp.path(), kPreviewDirPrefix, cutoff);

  EXPECT_FALSE(fs::exists(exactlyCutoff)) << "modified at the cutoff counts as stale";
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::exists(recent / "preview.webp"));
  EXPECT_TRUE(fs::exists(otherPrefix / "preview.webp"));
  EXPECT_TRUE(fs::exists(plainFile));
}

TEST_F(Sweep, NeverFollowsLinks) {
  // Someone else's folder, reachable through links planted under our prefix:
  // one link in the temp folder itself, one inside a stale folder of ours.
  test::TempDir victim;
  touchFile(victim / "precious.txt");
  setMtime(victim.path(), now - hours(100));
  const fs::path planted = tmp / "vesk-gui-preview-planted";
  fs::create_directory_symlink(victim.path(), planted);
  // Sets the age of the link itself, so only its type keeps the sweep away from it.
  setMtime(planted, now - hours(100));
  // Created with the current time, and aged only after the inner link is added, since adding the
  // link updates the folder's time.
  const fs::path stale = makeRunDir(tmp.path(), "vesk-gui-preview-stale", now);
  fs::create_directory_symlink(victim.path(), stale / "inner-link");
  setMtime(stale, now - hours(100));

  removeStalePrefixedDirs(tmp.path(), kPreviewDirPrefix, cutoff);

  EXPECT_TRUE(fs::exists(victim / "precious.txt"));
  EXPECT_TRUE(fs::is_symlink(planted)) << "not a directory of ours: left alone";
  // symlink_status looks at the entry itself, so the folder counts as gone even if a link of that
  // name remained.
  EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));
}

TEST_F(Sweep, KeepsFoldersOfALiveRun) {
  // The PrivateTempDir still holds its run lock, and that alone must protect the folder even
  // though its time is set to 100 hours back.
  auto live = PrivateTempDir::createIn(tmp.path(), kPreviewDirPrefix);
  ASSERT_TRUE(live.has_value()) << live.error().text;
  touchFile(live->path() / "item.png");
  setMtime(live->path(), now - hours(100));
  // A run that died: its lock file is there but nobody holds it.
  const fs::path dead = makeRunDir(tmp.path(), "vesk-gui-preview-dead", now);
  // A lock file that exists but is not held does not protect the folder.
  touchFile(dead / std::string(kRunLockName));
  setMtime(dead, now - hours(100));

  removeStalePrefixedDirs(tmp.path(), kPreviewDirPrefix, cutoff);

  EXPECT_TRUE(fs::exists(live->path() / "item.png"));
  EXPECT_FALSE(fs::exists(dead));

  const fs::path livePath = live->path();
  // An explicit remove() deletes the folder before the object goes out of scope.
  live->remove();
  EXPECT_FALSE(fs::exists(livePath));
}

TEST_F(Sweep, UnlistableFolderIsNotAnError) {
  // A parent that does not exist gives no error and no exception.
  removeStalePrefixedDirs(tmp / "missing", kPreviewDirPrefix, cutoff);
}

TEST(PrivateTempDir, PrivateLockedAndRemovedWithItsOwner) {
  test::TempDir tmp;
  fs::path made;
  {
    auto d = PrivateTempDir::createIn(tmp.path(), kClipboardDirPrefix);
    ASSERT_TRUE(d.has_value()) << d.error().text;
    made = d->path();
    EXPECT_EQ(made.parent_path(), tmp.path());
    EXPECT_TRUE(made.filename().native().starts_with(kClipboardDirPrefix));
    // owner_all is read, write and search for the owner only (0700).
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_regular_file(made / std::string(kRunLockName)));

    // Moving transfers ownership. The moved-from object reports itself invalid and the folder
    // stays.
    PrivateTempDir moved = std::move(*d);
    EXPECT_FALSE(d->valid());
    EXPECT_EQ(moved.path(), made);
    EXPECT_TRUE(fs::is_directory(made));
  }
  // The folder is removed when the moved-to object leaves the scope.
  EXPECT_FALSE(fs::exists(made));

  auto bad = PrivateTempDir::createIn(tmp / "missing", kClipboardDirPrefix);
  ASSERT_FALSE(bad.has_value());
  // Creating inside a missing folder fails with a message containing this phrase.
  EXPECT_NE(bad.error().text.find("failed to create temporary folder"), std::string::npos);
}

}  // namespace
}  // namespace vesk::gui
