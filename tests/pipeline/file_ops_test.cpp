/*
 * Tests the low-level file operations the pipeline writes through: random name ids, recognising
 * temporary names, name claims, no-replace moves, the busy-retry rule of replaceFile, keeping mode
 * and owner, and writeFileAtomic under injected faults. Faults come from replacing single
 * FileHooks members for one scope with ScopedFileHooks, mostly by wrapping the real hook from
 * defaultFileHooks. Scene builds a folder with one original of known bytes and time. After each
 * failure, expectIntact checks that the original is unchanged and that no temporary or partial
 * file is left.
 */
#include "pipeline/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "file_test_util.h"
#include "pipeline/atomic_write.h"
#include "pipeline/file_handling.h"
#include "support/testdata.h"

namespace vesk::pipeline {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::modeOf;
using test::names;
using test::readText;
using test::writeText;

// Substring check for error texts whose full wording includes paths or system messages.
bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// 16 ids of eight lowercase hex digits. Requiring more than 14 distinct allows at most one repeat,
// so a constant source fails.
TEST(FileOps, RandomIdIsEightHexDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    auto id = randomUniqueNameID();
    ASSERT_TRUE(id);
    EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{8}"))) << *id;
    seen.insert(*id);
  }
  EXPECT_GT(seen.size(), 14u);
}

// Both temporary spellings count: .vesk-tmp-<id> after the full name, or before the extension. A
// dated unique name with the same hex shape does not count.
TEST(FileOps, TemporaryNamesAreRecognised) {
  EXPECT_TRUE(isTemporaryOutputName("photo.jpg.vesk-tmp-0a1b2c3d"));
  EXPECT_TRUE(isTemporaryOutputName("photo.vesk-tmp-0a1b2c3d.webp"));
  EXPECT_FALSE(isTemporaryOutputName("photo_20240101-0a1b2c3d.webp"));
  EXPECT_FALSE(isTemporaryOutputName("photo_original.jpg"));
}

TEST(FileOps, ClaimsReserveNamesWithoutCreatingFiles) {
  test::TempDir dir;
  writeText(dir / "taken.jpg", "t");
  std::string p = (dir / "x.jpg").string();
  {
    // A claim reserves a name without creating a file. A second claim on the same name, even
    // spelled with ./, is refused.
    NameClaim c = claimExclusivePath(p);
    ASSERT_TRUE(c);
    EXPECT_EQ(c.path(), p);
    EXPECT_FALSE(fs::exists(p)) << "nothing may sit under a final name before the output";
    EXPECT_FALSE(claimExclusivePath(p)) << "held by this worker";
    EXPECT_FALSE(claimExclusivePath((dir / "." / "x.jpg").string())) << "another spelling, same name";
    NameClaim moved = std::move(c);
    // A moved-from claim tests false, like a failed one, and the name stays held by moved.
    EXPECT_FALSE(c);
    EXPECT_FALSE(claimExclusivePath(p)) << "the claim moved, it was not released";
  }
  EXPECT_TRUE(claimExclusivePath(p)) << "released with its holder";
  // Existing files, folders and the empty path cannot be claimed.
  EXPECT_FALSE(claimExclusivePath((dir / "taken.jpg").string()));
  EXPECT_FALSE(claimExclusivePath(dir.path().string())) << "a folder occupies the name too";
  EXPECT_FALSE(claimExclusivePath(""));
}

// The no-replace move and its hard-link form behave alike.
TEST(FileOps, MovesToFreeNamesNeverReplace) {
  using Move = std::function<vesk::Result<bool>(const std::string&, const std::string&)>;
  Move viaRename = [](const std::string& a, const std::string& b) { return moveToFreeName(a, b); };
  // moveByLink reports a taken name as EEXIST. The adapter turns that into false, so both forms
  // share moveToFreeName's contract: true moved, false taken, error otherwise.
  Move viaLink = [](const std::string& a, const std::string& b) -> vesk::Result<bool> {
    FileStatus r = moveByLink(a, b);
    if (r) return true;
    if (r.error().code == EEXIST) return false;
    return fail(toError(r.error()));
  };
  // Each form gets a fresh folder, so both start from the same files.
  for (const Move& move : {viaRename, viaLink}) {
    test::TempDir dir;
    writeText(dir / "a.tmp", "new");
    writeText(dir / "b.jpg", "old");
    auto taken = move((dir / "a.tmp").string(), (dir / "b.jpg").string());
    ASSERT_TRUE(taken);
    EXPECT_FALSE(*taken);
    EXPECT_EQ(readText(dir / "b.jpg"), "old");
    EXPECT_EQ(readText(dir / "a.tmp"), "new");

    auto free = move((dir / "a.tmp").string(), (dir / "c.jpg").string());
    ASSERT_TRUE(free);
    EXPECT_TRUE(*free);
    EXPECT_EQ(readText(dir / "c.jpg"), "new");
    // a.tmp is gone after the move, so the no-replace move does not leave a copy.
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"b.jpg", "c.jpg"}));

    auto missing = move((dir / "gone.tmp").string(), (dir / "d.jpg").string());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(contains(missing.error().text, "No such file or directory")) << missing.error().text;
    // ENOENT maps to ErrorKind::NotFound as well as to its text.
    EXPECT_TRUE(missing.error().is(ErrorKind::NotFound));
  }
}

// ---- Busy retry ---------------------------------------------------------

// Hooks whose rename (and remove) report busy until `until`.
struct BusyHooks {
  // Deadline on the steady clock; before it the hooked calls fail as busy.
  std::chrono::steady_clock::time_point until;
  // Counts of hooked calls, read by the tests to show that retries or the fallback happened.
  std::atomic<int> renames{0}, removes{0};
  FileHooks make(bool removeBusyToo) {
    FileHooks h = defaultFileHooks();
    // The real hooks, captured by value, so the wrappers can call through to them after the
    // deadline.
    auto real = h;
    // this is captured, so the BusyHooks object must outlive the installed hooks.
    h.rename = [this, real](const std::string& from, const std::string& to) -> FileStatus {
      ++renames;
      if (std::chrono::steady_clock::now() < until) return std::unexpected(fileBusyError(to));
      return real.rename(from, to);
    };
    h.remove = [this, real, removeBusyToo](const std::string& p) -> FileStatus {
      ++removes;
      if (removeBusyToo && std::chrono::steady_clock::now() < until) {
        return std::unexpected(sysError(EBUSY, "remove " + p));
      }
      return real.remove(p);
    };
    return h;
  }
};

// Busy for 300 ms, inside the default 1 s rename window. A later rename works, so the remove
// fallback is never reached.
TEST(FileOps, BusyDestinationIsReplacedAfterRetries) {
  test::TempDir dir;
  writeText(dir / "new", "new");
  writeText(dir / "dest", "old");
  BusyHooks busy;
  busy.until = std::chrono::steady_clock::now() + 300ms;
  ScopedFileHooks scoped(busy.make(true));
  ASSERT_TRUE(replaceFile((dir / "new").string(), (dir / "dest").string()));
  EXPECT_EQ(readText(dir / "dest"), "new");
  // More than three renames shows the call was retried, not done on the first try.
  EXPECT_GT(busy.renames.load(), 3);
  EXPECT_EQ(busy.removes.load(), 0) << "the rename alone succeeded within the window";
}

// Busy for 10 s, far beyond both windows. replaceFile retries rename for one window, then
// remove-and-rename for another. It fails with the remove's busy error and leaves both files as
// they were.
TEST(FileOps, LongBusyFailsAfterBothWindows) {
  test::TempDir dir;
  writeText(dir / "new", "new");
  writeText(dir / "dest", "old");
  BusyHooks busy;
  busy.until = std::chrono::steady_clock::now() + 10s;
  FileHooks h = busy.make(true);
  // Scaled-down windows: the same rule, 100 ms instead of 1 s.
  h.retryWindow = 100ms;
  h.retryPause = 5ms;
  ScopedFileHooks scoped(h);
  auto start = std::chrono::steady_clock::now();
  auto r = replaceFile((dir / "new").string(), (dir / "dest").string());
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "remove " + (dir / "dest").string() + ": Device or resource busy");
  EXPECT_GE(took, 200ms) << "rename window, then remove-and-rename window";
  // The 2 s bound shows the 10 s busy period was not waited out.
  EXPECT_LT(took, 2s);
  EXPECT_GT(busy.removes.load(), 3);
  EXPECT_EQ(readText(dir / "dest"), "old");
  EXPECT_EQ(readText(dir / "new"), "new");
}

// A rename over an existing file fails with ETXTBSY, which is retried as busy. After the window
// the fallback removes dest and renames into the now free name, leaving only dest.
TEST(FileOps, BusyRenameFallsBackToRemoveAndRename) {
  test::TempDir dir;
  writeText(dir / "new", "new");
  writeText(dir / "dest", "old");
  FileHooks h = defaultFileHooks();
  auto real = h;
  // The rename over an existing file stays busy; into a free name it works.
  h.rename = [real](const std::string& from, const std::string& to) -> FileStatus {
    if (fs::exists(to)) return std::unexpected(sysError(ETXTBSY, "rename " + from + " to " + to));
    return real.rename(from, to);
  };
  h.retryWindow = 30ms;
  h.retryPause = 5ms;
  ScopedFileHooks scoped(h);
  ASSERT_TRUE(replaceFile((dir / "new").string(), (dir / "dest").string()));
  EXPECT_EQ(readText(dir / "dest"), "new");
  EXPECT_EQ(names(dir.path()), std::set<std::string>{"dest"});
}

// A non-busy error runs once and is returned. EAGAIN and fileBusyError count as busy, ENOENT does
// not.
TEST(FileOps, NonBusyErrorIsNotRetried) {
  int calls = 0;
  auto r = retryFileOp([&]() -> FileStatus {
    ++calls;
    return std::unexpected(sysError(EACCES, "rename a to b"));
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.error().text, "rename a to b: Permission denied");
  EXPECT_TRUE(isBusyFileError(FileError{EAGAIN, ""}));
  EXPECT_TRUE(isBusyFileError(fileBusyError("x")));
  EXPECT_FALSE(isBusyFileError(FileError{ENOENT, ""}));
}

// ---- Permissions --------------------------------------------------------

TEST(FileOps, ReplacementKeepsTheDestinationsMode) {
  // replaceFile and writeFileAtomic keep the destination's 0600 even when the new bytes came from
  // a 0644 file. A file new at its path takes the given source file's 0640, and its missing
  // folders are created.
  test::TempDir dir;
  writeText(dir / "private.jpg", "old");
  ::chmod((dir / "private.jpg").c_str(), 0600);
  writeText(dir / "enc.tmp", "new");
  ::chmod((dir / "enc.tmp").c_str(), 0644);
  ASSERT_TRUE(replaceFile((dir / "enc.tmp").string(), (dir / "private.jpg").string()));
  EXPECT_EQ(modeOf(dir / "private.jpg"), 0600u);

  ASSERT_TRUE(writeFileAtomic((dir / "private.jpg").string(), std::string_view("kept")));
  EXPECT_EQ(modeOf(dir / "private.jpg"), 0600u);
  EXPECT_EQ(readText(dir / "private.jpg"), "kept");

  // A new file written from kept bytes takes the source's mode.
  writeText(dir / "src.png", "s");
  ::chmod((dir / "src.png").c_str(), 0640);
  ASSERT_TRUE(writeFileAtomic((dir / "out" / "deep" / "k.png").string(), std::string_view("k"),
                              (dir / "src.png").string()));
  EXPECT_EQ(modeOf(dir / "out" / "deep" / "k.png"), 0640u);
  // Only k.png is in the deep folder: no temporary file outlives a successful write.
  EXPECT_EQ(names(dir / "out" / "deep"), std::set<std::string>{"k.png"});
}

TEST(FileOps, ReplacementStaysTheOwnersWhenRunPrivileged) {
  // Needs root to chown to ids 4321 and 4322. The replaced file must keep those owners instead of
  // taking root's.
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged run can write files owned by others";
  test::TempDir dir;
  writeText(dir / "theirs.jpg", "old");
  ASSERT_EQ(::chown((dir / "theirs.jpg").c_str(), 4321, 4322), 0);
  writeText(dir / "enc.tmp", "new");
  ASSERT_TRUE(replaceFile((dir / "enc.tmp").string(), (dir / "theirs.jpg").string()));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "theirs.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(readText(dir / "theirs.jpg"), "new");
}

// ---- writeFileAtomic under faults -----------------------------------------

// A folder with an original whose bytes, mode and time must survive.
struct Scene {
  test::TempDir dir;
  fs::path original = dir / "photo.jpg";
  // Modification time set by the constructor, compared to the nanosecond by expectIntact.
  timespec mtime{};
  Scene() {
    writeText(original, "ORIGINAL BYTES");
    timespec ts[2] = {{1000000000, 5}, {1000000000, 5}};
    ::utimensat(AT_FDCWD, original.c_str(), ts, 0);
    mtime = ts[1];
  }
  // allowedNames lists every name the folder may hold, so a leftover temporary adds a name and
  // fails the check.
  void expectIntact(const std::set<std::string>& allowedNames = {"photo.jpg"}) {
    EXPECT_EQ(readText(original), "ORIGINAL BYTES");
    struct stat st {};
    ASSERT_EQ(::stat(original.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, mtime.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, mtime.tv_nsec);
    EXPECT_EQ(names(dir.path()), allowedNames) << "no temporary or partial file is left";
  }
};

// The write hook puts half the bytes down and then reports ENOSPC, leaving a partial temporary
// file that must be removed. The error names that temporary path and keeps ErrorKind::NoSpace.
TEST(AtomicWrite, DiskFullLeavesTheOriginal) {
  Scene s;
  FileHooks h = defaultFileHooks();
  auto real = h;
  // Half the bytes reach the disk, then it is full.
  h.write = [real](int fd, std::span<const std::uint8_t> d, const std::string& p) -> FileStatus {
    (void)real.write(fd, d.first(d.size() / 2), p);
    return std::unexpected(sysError(ENOSPC, "write " + p));
  };
  ScopedFileHooks scoped(h);
  // 100000 bytes, so the half that is written makes a real partial file.
  auto r = writeFileAtomic(s.original.string(), std::string(100000, 'x'));
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::regex_match(
      r.error().text, std::regex("write .*/photo\\.jpg\\.vesk-tmp-[0-9a-f]{8}: No space left on device")))
      << r.error().text;
  EXPECT_TRUE(r.error().is(ErrorKind::NoSpace));
  s.expectIntact();
}

// Under Replace with BackupOriginals the backup is the first write. When it fails,
// prepareChosenOutput stops, the error gains the "backup failed: " prefix, and nothing in the
// folder changes.
TEST(AtomicWrite, DiskFullDuringBackupLeavesEverything) {
  Scene s;
  FileHooks h = defaultFileHooks();
  h.write = [](int, std::span<const std::uint8_t>, const std::string& p) -> FileStatus {
    return std::unexpected(sysError(ENOSPC, "write " + p));
  };
  ScopedFileHooks scoped(h);
  FileHandling fh;
  fh.IfExists = ExistsPolicy::Replace;
  fh.BackupOriginals = true;
  auto r = prepareChosenOutput(s.original.string(), s.original.string(), false, fh);
  ASSERT_FALSE(r);
  // The backup is written under a temporary name first.
  EXPECT_TRUE(std::regex_match(r.error().text,
                               std::regex("backup failed: write " + (s.dir / "photo_original").string() +
                                          "\\.jpg\\.vesk-tmp-[0-9a-f]{8}: No space left on device")))
      << r.error().text;
  EXPECT_TRUE(r.error().is(ErrorKind::NoSpace)) << "the kind survives the context";
  s.expectIntact();
}

TEST(AtomicWrite, ReadOnlyFolderInjected) {
  Scene s;
  // At the create seam: works whoever runs the test.
  {
    FileHooks h = defaultFileHooks();
    // Failing the create hook with EACCES imitates a folder the process cannot write to.
    h.create = [](const std::string& p, int, mode_t) -> std::expected<int, FileError> {
      return std::unexpected(sysError(EACCES, "open " + p));
    };
    ScopedFileHooks scoped(h);
    auto r = writeFileAtomic(s.original.string(), std::string_view("new"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(contains(r.error().text, "create temporary file: open ")) << r.error().text;
    EXPECT_TRUE(contains(r.error().text, "Permission denied")) << r.error().text;
    EXPECT_TRUE(r.error().is(ErrorKind::Permission));
    s.expectIntact();
  }
}

// Folder mode 0555 forbids creating files in it. The mode is restored before any assertion, so
// TempDir can still clean up when the test fails.
TEST(AtomicWrite, ReadOnlyFolderByPermissionBits) {
  Scene s;
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permission bits; covered by the injected case";
  ::chmod(s.dir.path().c_str(), 0555);
  auto r = writeFileAtomic(s.original.string(), std::string_view("new"));
  ::chmod(s.dir.path().c_str(), 0755);
  ASSERT_FALSE(r);
  EXPECT_TRUE(contains(r.error().text, "Permission denied")) << r.error().text;
  s.expectIntact();
}

// A folder at the destination cannot be renamed over, and its contents survive. A regular file in
// the parent path stops folder creation, with a mkdir error naming that file.
TEST(AtomicWrite, DestinationIsAFolder) {
  Scene s;
  fs::create_directory(s.dir / "out.jpg");
  writeText(s.dir / "out.jpg" / "inside", "keep me");
  auto r = writeFileAtomic((s.dir / "out.jpg").string(), std::string_view("new"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(contains(r.error().text, "rename ")) << r.error().text;
  EXPECT_TRUE(contains(r.error().text, "Is a directory")) << r.error().text;
  EXPECT_EQ(readText(s.dir / "out.jpg" / "inside"), "keep me");
  s.expectIntact({"photo.jpg", "out.jpg"});
  // A file name where a folder should be.
  auto r2 = writeFileAtomic((s.dir / "photo.jpg" / "x.png").string(), std::string_view("new"));
  ASSERT_FALSE(r2);
  EXPECT_TRUE(contains(r2.error().text, "mkdir " + s.original.string() + ": not a directory"))
      << r2.error().text;
  s.expectIntact({"photo.jpg", "out.jpg"});
}

// With every rename failing with EIO, the temporary file is removed and the original is untouched.
TEST(AtomicWrite, RenameFailureRemovesTheTemporaryFile) {
  Scene s;
  FileHooks h = defaultFileHooks();
  h.rename = [](const std::string& from, const std::string& to) -> FileStatus {
    return std::unexpected(sysError(EIO, "rename " + from + " to " + to));
  };
  ScopedFileHooks scoped(h);
  auto r = writeFileAtomic(s.original.string(), std::string_view("new"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(contains(r.error().text, "Input/output error")) << r.error().text;
  s.expectIntact();
}

// EBUSY on every rename: after the window the fallback removes the original, and then its rename
// fails too. The new bytes stay in the temporary file, the only name left in the folder.
TEST(AtomicWrite, BytesSurviveWhenTheFallbackLostTheDestination) {
  Scene s;
  FileHooks h = defaultFileHooks();
  auto real = h;
  // The rename stays busy; the fallback's remove works, its rename does not.
  h.rename = [](const std::string& from, const std::string& to) -> FileStatus {
    return std::unexpected(sysError(EBUSY, "rename " + from + " to " + to));
  };
  h.retryWindow = 20ms;
  h.retryPause = 5ms;
  ScopedFileHooks scoped(h);
  auto r = writeFileAtomic(s.original.string(), std::string_view("NEW BYTES"));
  ASSERT_FALSE(r);
  auto left = names(s.dir.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(std::regex_match(*left.begin(), std::regex("photo\\.jpg\\.vesk-tmp-[0-9a-f]{8}")))
      << *left.begin();
  EXPECT_EQ(readText(s.dir / *left.begin()), "NEW BYTES");
}

// The random source gives 0x11 bytes first, then 0x22. photo.jpg.vesk-tmp-11111111 already exists,
// so the write moves to the second name and neither unrelated file changes.
TEST(AtomicWrite, TemporaryNameNeverTruncatesAnotherFile) {
  Scene s;
  writeText(s.dir / "photo.jpg.tmp", "user's file");
  FileHooks h = defaultFileHooks();
  int calls = 0;
  // The first random name is taken by an unrelated file.
  h.random = [&calls](std::span<std::uint8_t> b) -> FileStatus {
    std::fill(b.begin(), b.end(), calls++ == 0 ? 0x11 : 0x22);
    return {};
  };
  ScopedFileHooks scoped(h);
  writeText(s.dir / "photo.jpg.vesk-tmp-11111111", "someone's temp");
  ASSERT_TRUE(writeFileAtomic(s.original.string(), std::string_view("NEW")));
  EXPECT_EQ(readText(s.original), "NEW");
  EXPECT_EQ(readText(s.dir / "photo.jpg.tmp"), "user's file");
  EXPECT_EQ(readText(s.dir / "photo.jpg.vesk-tmp-11111111"), "someone's temp");
}

}  // namespace
}  // namespace vesk::pipeline
