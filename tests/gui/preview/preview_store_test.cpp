/*
 * Tests a preview cache that keeps each finished preview in its own numbered job folder under a
 * locked per-run root, and finds it again by source stamp and cache key. The fixture writes one
 * source image and records its stamp. The helper store() makes a job folder, writes an output into
 * it and records it with rememberSearch, so every entry starts as a real file on disk. The tests
 * expect at most six entries, with the shown key exempt from eviction. They also expect entries to
 * be dropped when the source or the output changes, extra results to be tied to the entry of their
 * stamp, and removals to stay inside the root. The last two cover cleanup closing the store and a
 * vanished root being made again.
 */
#include "gui/preview/preview_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/testdata.h"

namespace vesk::gui {
namespace {

namespace fs = std::filesystem;
using guiutil::previewCacheKey;
using guiutil::sourceStamp;

// The temporary ofstream truncates, writes and closes at the end of the statement, so the file is
// complete when the call returns; the default text gives a one-byte file.
void writeFile(const fs::path& p, const std::string& text = "x") { std::ofstream(p) << text; }

// Moves a file's modification time by a second, keeping its size.
void touch(const fs::path& p) {
  struct stat st;
  // ASSERT in a void helper returns only from the helper; the failure is still recorded for the
  // test.
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // UTIME_OMIT leaves the access time alone; the new mtime is the old one plus one second with the
  // same nanoseconds, so only the time can show the file changed.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

class PreviewStore : public ::testing::Test {
 protected:
  // Tests compare lookups against this stamp, so any later change to the source (see touch) makes
  // it stale.
  void SetUp() override {
    writeFile(source, "source pixels");
    auto s = guiutil::sourceStampOf(source);
    ASSERT_TRUE(s);
    stamp = *s;
  }

  // Keys differ only by quality unless src is given; for example key(3) is the fixture source,
  // jpeg, quality 3.
  previewCacheKey key(int quality, const std::string& src = {}) const {
    previewCacheKey k;
    k.source = src.empty() ? source : src;
    k.format = "jpeg";
    k.jpegQuality = quality;
    return k;
  }

  // A finished preview in a new job folder, stored under k.
  fs::path store(const previewCacheKey& k) {
    auto dir = previews.newJobDir();
    // EXPECT rather than ASSERT, because the helper returns a value; on failure it returns an
    // empty path.
    EXPECT_TRUE(dir) << dir.error().text;
    if (!dir) return {};
    const fs::path out = *dir / "out.jpg";
    writeFile(out);
    // The stamp comes from k.source, not the fixture stamp, so a key for another file gets that
    // file's own stamp.
    auto s = guiutil::sourceStampOf(k.source);
    EXPECT_TRUE(s);
    // ChosenQ is set to the key's quality so that each entry's search record can be told apart by
    // lookupSearch.
    previews.rememberSearch(out, "warned", s.value_or(sourceStamp{}), k, {.ChosenQ = k.jpegQuality}, true);
    return out;
  }

  // Declaration order matters: source and previews are both built from tmp, so tmp must come
  // first.
  test::TempDir tmp;
  const std::string source = tmp / "a.png";
  sourceStamp stamp;
  previewStore previews{tmp.path()};
};

// Qualities 0 to 6 give seven entries against an expected cap of six, so q=0, the oldest, goes,
// and its job folder with it.
TEST_F(PreviewStore, SeventhPreviewEvictsTheFirstWithItsFolder) {
  std::vector<fs::path> outs;
  for (int q = 0; q < 7; ++q) outs.push_back(store(key(q)));

  const fs::path root = previews.root();
  EXPECT_TRUE(root.filename().native().starts_with(kPreviewDirPrefix)) << root;
  EXPECT_TRUE(fs::exists(root / kRunLockName)) << "the folder is locked for this run";
  // Job folders are expected to be numbered from "0" under the root.
  EXPECT_EQ(outs[0].parent_path(), root / "0");
  // Only the permission bits are compared; job folders are expected to be owner-only.
  EXPECT_EQ(fs::status(outs[6].parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  EXPECT_EQ(previews.size(), 6u);
  EXPECT_FALSE(previews.lookup(stamp, key(0)));
  EXPECT_FALSE(fs::exists(outs[0].parent_path()));
  for (int q = 1; q < 7; ++q) {
    auto hit = previews.lookup(stamp, key(q));
    ASSERT_TRUE(hit) << q;
    EXPECT_EQ(hit->path, outs[q]);
    EXPECT_EQ(hit->warning, "warned");
    // The search record comes back with the ChosenQ it was stored with, one per quality.
    EXPECT_EQ(previews.lookupSearch(stamp, key(q))->ChosenQ, q);
  }
}

// Nine stores with key 0 shown and a cap of six evict 1, 2 and 3, leaving 0 and 4 to 8; once the
// shown key is cleared, storing key 9 makes 0 the oldest, and it is evicted.
TEST_F(PreviewStore, ShownKeyIsNeverEvicted) {
  const fs::path shown = store(key(0));
  previews.setShownKey(key(0));
  for (int q = 1; q < 9; ++q) store(key(q));

  EXPECT_EQ(previews.size(), 6u);
  ASSERT_TRUE(previews.lookup(stamp, key(0)));
  EXPECT_TRUE(fs::exists(shown));
  EXPECT_FALSE(previews.lookup(stamp, key(1))) << "the oldest of the others goes instead";
  EXPECT_TRUE(previews.lookup(stamp, key(8)));

  previews.setShownKey(std::nullopt);
  store(key(9));
  EXPECT_FALSE(previews.lookup(stamp, key(0)));
}

// Removing the output file makes the next lookup a miss and also drops the entry, so size falls to
// zero.
TEST_F(PreviewStore, DeletedOutputIsAMiss) {
  const fs::path out = store(key(1));
  fs::remove(out);
  EXPECT_FALSE(previews.lookup(stamp, key(1)));
  EXPECT_EQ(previews.size(), 0u);
}

// Two sources share the store; only the touched one should lose its entries, folder, noted stamp
// and remembered features.
TEST_F(PreviewStore, TouchedSourceForgetsItsEntries) {
  const std::string other = tmp / "b.png";
  writeFile(other);
  const fs::path mine = store(key(1));
  const fs::path theirs = store(key(1, other));
  // noteStamp gives sourceReplaced a stamp to compare against the file on disk.
  previews.noteStamp(source, stamp);
  previews.rememberFeatures(source, {.Known = true, .HasAlpha = true, .IsAnimated = true});
  EXPECT_FALSE(previews.sourceReplaced(source));
  EXPECT_FALSE(previews.discardIfReplaced(source));

  touch(source);
  // A preview that finished after the change shows the old file: not kept.
  previews.rememberSearch(tmp / "late.jpg", "", stamp, key(2), {}, false);
  // The late result carries the stamp from before the touch, so it is not added and size stays at
  // two.
  EXPECT_EQ(previews.size(), 2u);

  EXPECT_TRUE(previews.sourceReplaced(source));
  // discardIfReplaced reports true when it drops that source's entries, taking size from two to
  // one.
  EXPECT_TRUE(previews.discardIfReplaced(source));
  EXPECT_FALSE(previews.sourceReplaced(source)) << "the stamp was forgotten with the entries";
  EXPECT_EQ(previews.size(), 1u);
  EXPECT_FALSE(fs::exists(mine.parent_path()));
  // The other source's entry is untouched and still matches its own current stamp.
  EXPECT_TRUE(previews.lookup(*guiutil::sourceStampOf(other), key(1, other)));
  EXPECT_TRUE(fs::exists(theirs));
  // The guess from the name again: a PNG is known, still and (unreadable) opaque.
  EXPECT_EQ(previews.lookupFeatures(source), (pipeline::SourceFeatures{.Known = true}));

  // A missing file is not "replaced": nothing to compare.
  previews.noteStamp(other, stamp);
  // With its file gone, the noted stamp of other has nothing to compare with, so it is not
  // reported replaced.
  fs::remove(other);
  EXPECT_FALSE(previews.sourceReplaced(other));
}

// A stamp one second older misses and also forgets the entry and its folder, so even the right
// stamp misses afterwards.
TEST_F(PreviewStore, LookupWithAnotherStampForgetsTheEntry) {
  const fs::path out = store(key(1));
  sourceStamp older = stamp;
  older.mtime -= 1;
  EXPECT_FALSE(previews.lookup(older, key(1)));
  EXPECT_FALSE(fs::exists(out.parent_path()));
  EXPECT_FALSE(previews.lookup(stamp, key(1)));
}

// Results are stored only for an existing entry with the same stamp and a non-empty value, and
// they are lost when the entry is stored again.
TEST_F(PreviewStore, ResultsAttachToTheEntryOfTheirStamp) {
  store(key(1));
  sourceStamp older = stamp;
  older.mtime -= 1;
  const imaging::AppliedEncode applied{.Format = "jpeg", .JPEG = {.Quality = 77}};

  // None of the four calls before the checks attach anything: an empty first string, a default
  // AppliedEncode, the older stamp, and key(2), which has no entry.
  previews.rememberVisual(stamp, "", "tip", key(1));
  previews.rememberApplied(stamp, key(1), imaging::AppliedEncode{});
  previews.rememberVisual(older, "92", "tip", key(1));
  previews.rememberApplied(older, key(1), applied);
  previews.rememberVisual(stamp, "91", "tip", key(2));
  EXPECT_FALSE(previews.lookupVisual(stamp, key(1)));
  EXPECT_FALSE(previews.lookupApplied(stamp, key(1)));

  previews.rememberVisual(stamp, "91", "tip", key(1));
  previews.rememberApplied(stamp, key(1), applied);
  EXPECT_EQ(previews.lookupVisual(stamp, key(1)), (std::pair<std::string, std::string>{"91", "tip"}));
  EXPECT_EQ(previews.lookupApplied(stamp, key(1)), applied);

  // A preview stored again starts without them.
  store(key(1));
  EXPECT_FALSE(previews.lookupVisual(stamp, key(1)));
  EXPECT_FALSE(previews.lookupApplied(stamp, key(1)));

  // Recording the entry again with a default search and false leaves lookupSearch empty.
  previews.rememberSearch(previews.lookup(stamp, key(1))->path, "", stamp, key(1), {}, false);
  EXPECT_FALSE(previews.lookupSearch(stamp, key(1)));
}

// Features with Known false are not kept; the lookup then gives default-constructed features for
// the missing GIF.
TEST_F(PreviewStore, RememberedFeaturesOnlyWhenKnown) {
  const pipeline::SourceFeatures animated{.Known = true, .IsAnimated = true};
  previews.rememberFeatures("", animated);
  previews.rememberFeatures(tmp / "c.gif", {.IsAnimated = true});
  EXPECT_EQ(previews.lookupFeatures(tmp / "c.gif"), pipeline::SourceFeatures{});
  previews.rememberFeatures(tmp / "c.gif", animated);
  EXPECT_EQ(previews.lookupFeatures(tmp / "c.gif"), animated);
}

// Recording out under key(2) makes two keys share one folder, so replacing key(1)'s entry must
// keep out on disk.
TEST_F(PreviewStore, ReplacedOutputKeepsAFolderAnotherKeyShares) {
  // A re-keyed preview: the same file under the key with the features known.
  const fs::path out = store(key(1));
  previews.rememberSearch(out, "", stamp, key(2), {}, false);
  const fs::path newer = store(key(1));
  EXPECT_TRUE(fs::exists(out));
  EXPECT_EQ(previews.lookup(stamp, key(2))->path, out);
  EXPECT_EQ(previews.lookup(stamp, key(1))->path, newer);
}

// Each path either escapes the root or names the root itself; replacing an entry that points at it
// must never delete outside the root or remove the root.
TEST_F(PreviewStore, RemovesNothingOutsideItsRoot) {
  ASSERT_TRUE(previews.newJobDir());
  const fs::path root = previews.root();
  test::TempDir victim;
  writeFile(victim / "keep");
  // The sibling's name starts with the root's name, so a plain string-prefix test would wrongly
  // take it as inside.
  const fs::path sibling = root.native() + "-evil";
  fs::create_directory(sibling);
  writeFile(sibling / "x");
  fs::create_directory_symlink(victim.path(), root / "link");
  auto job = previews.newJobDir();
  ASSERT_TRUE(job);
  fs::create_directory_symlink(victim.path(), *job / "inner");

  const std::string paths[] = {
      sibling / "x",
      root / ".." / sibling.filename() / "x",
      root / "link" / "keep",
      *job / "inner" / "keep",
      root.native() + "/",
      root.native(),
      "",
  };
  for (const std::string& p : paths) {
    SCOPED_TRACE(p);
    previews.rememberSearch(p, "", stamp, key(1), {}, false);
    // On each pass, rememberSearch makes p key(1)'s output and store() then replaces that entry,
    // which is when the old folder would be removed.
    store(key(1));  // replaces the entry, removing the old one's folder
    EXPECT_TRUE(fs::exists(victim / "keep"));
    EXPECT_TRUE(fs::exists(sibling / "x"));
    EXPECT_TRUE(fs::is_directory(root));
  }
  // The links themselves were inside the root: unlinked, never followed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link")));
  // The job holding the inner link is expected to be removed as the folder of a replaced entry.
  EXPECT_FALSE(fs::exists(*job));
}

// After cleanup the store is closed: the root and every entry are gone, newJobDir fails, and a
// second cleanup must be harmless.
TEST_F(PreviewStore, NewJobDirAfterCleanupFails) {
  store(key(1));
  const fs::path root = previews.root();
  previews.cleanup();
  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ(previews.size(), 0u);
  auto dir = previews.newJobDir();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().text, "preview store closed");
  EXPECT_FALSE(fs::exists(root)) << "not made again";
  previews.cleanup();
}

// When something outside deletes the root, the next store makes a new root with a new name and
// lock, and forgets the old entries, leaving one.
TEST_F(PreviewStore, VanishedRootIsMadeAgain) {
  store(key(1));
  const fs::path first = previews.root();
  fs::remove_all(first);  // a temporary-file cleaner
  const fs::path out = store(key(2));
  const fs::path second = previews.root();
  EXPECT_NE(second, first);
  EXPECT_TRUE(fs::exists(out));
  EXPECT_TRUE(fs::exists(second / kRunLockName));
  EXPECT_EQ(previews.size(), 1u) << "the entries of the vanished folder are gone";
}

}  // namespace
}  // namespace vesk::gui
