/*
 * Tests how an encoded output gets its file name and reaches disk. The name is chosen under each
 * exists policy (resolveCollision, collisionAllowsWrite, uniqueOutputPath) and held with a claim.
 * prepareChosenOutput re-checks the name and makes a backup, placeOutput moves the temporary file
 * in, and finishFileHandling restores times and deletes originals. Each test starts from a
 * resolvedVariant built by variantFor and works in a fresh TempDir. Faults and races are injected
 * by swapping FileHooks for one scope with ScopedFileHooks, for example a fixed random source, a
 * fixed clock, or a rename that lets another writer go first. The tests call the steps in the
 * order decide, prepare, place, finish.
 */
#include "pipeline/file_handling.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "file_test_util.h"
#include "pipeline/atomic_write.h"
#include "pipeline/file_ops.h"
#include "pipeline/original.h"
#include "pipeline/resolve.h"
#include "support/testdata.h"

namespace vesk::pipeline {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::modeOf;
using test::names;
using test::readText;
using test::writeText;

// Reads the modification time at nanosecond resolution. A failed stat is reported as a test
// failure, and the zeroed struct is still returned.
timespec mtimeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mtim;
}

// An old, exact time, so "unchanged" cannot pass by accident.
void setOldTime(const fs::path& p) {
  // Access and modification times get the same seconds and a nonzero nanosecond part, so a copy
  // that kept only whole seconds would not match.
  timespec ts[2] = {{978307200, 123456789}, {978307200, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
}

// Compares both fields, since timespec has no operator==.
bool sameTime(timespec a, timespec b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Builds the resolved variant a source gets for one format, destination and file handling, with 0
// as the index passed to resolveVariant. An empty format or destination is passed through as it
// is. A resolve failure is reported through EXPECT.
resolvedVariant variantFor(const std::string& source, const std::string& format, const FileHandling& fh,
                           const std::string& dest = "") {
  Variant v;
  v.Settings.Format = format;
  v.Settings.Destination = dest;
  v.Settings.FileHandling = fh;
  auto rv = resolveVariant(source, 0, v);
  EXPECT_TRUE(rv) << rv.error().text;
  return *rv;
}

// Today's date as YYYYMMDD, to replace the DATE placeholder in expected unique names. gmtime_r
// keeps it in UTC, whatever the local time zone.
std::string todayUTC() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

// ---- Collision policies -------------------------------------------------

struct CollisionCase {
  const char* name;
  const char* source;    // created in the folder
  const char* existing;  // also created ("" for none)
  const char* format;
  // Policy text for ParseExistsPolicy. The cases with "" skip over a taken name, which is the
  // don't-replace behaviour.
  const char* policy;
  // Copied into FileHandling::ReplaceOtherFormat. Under replace, false sends a taken cat.webp to
  // the cat.png.webp spelling, and true writes over it.
  bool replaceOther;
  // Keep mode: the path comes from keepOriginalOutputPath instead of rv.outPath.
  bool keepMode;
  // Expected final file name as a regex (DATE stands for today's UTC date);
  // "skip" for a skip.
  const char* expect;
  // Whether the decision holds a name claim on the chosen path.
  bool claimed;
  TakenAction onTaken = TakenAction::Fail;  // if the name is taken before the move
};

class CollisionTable : public ::testing::TestWithParam<CollisionCase> {};

// Deciding must have no side effects. Both queries run before any assertion, and afterwards the
// folder's names and the files' bytes must equal what was there before.
TEST_P(CollisionTable, Decides) {
  const CollisionCase& c = GetParam();
  test::TempDir dir;
  writeText(dir / c.source, "source");
  // An empty existing name means only the source is created.
  if (*c.existing) writeText(dir / c.existing, "existing");
  auto before = names(dir.path());

  FileHandling fh;
  fh.IfExists = ParseExistsPolicy(c.policy).value();
  fh.ReplaceOtherFormat = c.replaceOther;
  std::string source = (dir / c.source).string();
  resolvedVariant rv = variantFor(source, c.format, fh);
  // In keep mode the candidate is the original's own output path; otherwise it is the path the
  // variant planned.
  std::string path = c.keepMode ? keepOriginalOutputPath(source, rv) : rv.outPath;

  // The yes/no query and the full decision use the same inputs and must agree: a skip gives false,
  // any other decision gives true.
  auto allowed = collisionAllowsWrite(source, path, c.keepMode, rv);
  auto d = resolveCollision(source, path, c.keepMode, rv);
  ASSERT_TRUE(allowed) << allowed.error().text;
  ASSERT_TRUE(d) << d.error().text;
  if (std::string(c.expect) == "skip") {
    EXPECT_TRUE(d->skip);
    EXPECT_FALSE(*allowed);
    EXPECT_EQ(names(dir.path()), before) << "a skip writes nothing";
    return;
  }
  EXPECT_TRUE(*allowed);
  EXPECT_FALSE(d->skip);
  // DATE becomes today's UTC date, so cat_DATE-[0-9a-f]{8}\\.jpg must match a name like
  // cat_<YYYYMMDD>-<8 hex>.jpg.
  std::string re = std::regex_replace(c.expect, std::regex("DATE"), todayUTC());
  std::string got = fs::path(d->path).filename().string();
  EXPECT_TRUE(std::regex_match(got, std::regex(re))) << got << " !~ " << re;
  // Whatever the policy, the chosen name stays in the source's folder.
  EXPECT_EQ(fs::path(d->path).parent_path(), dir.path());
  EXPECT_EQ(d->claimed(), c.claimed);
  EXPECT_EQ(d->onTaken, c.onTaken);
  // A claimed decision holds its claim on exactly the chosen path, and that name was not already
  // in the folder.
  if (d->claimed()) {
    EXPECT_EQ(d->claim.path(), d->path);
    EXPECT_EQ(before.count(got), 0u) << "a claim is a free name";
  }
  EXPECT_EQ(names(dir.path()), before) << "deciding creates nothing";
  // Existing files are never touched by deciding.
  EXPECT_EQ(readText(dir / c.source), "source");
  if (*c.existing) {
    EXPECT_EQ(readText(dir / c.existing), "existing");
  }
}

// With "", a taken name is skipped. replace writes in place only over the source itself, or over
// another file when ReplaceOtherFormat is set; otherwise it goes to cat.png.webp. unique_name
// dates the name when the planned path is the source itself (cat.jpg to jpeg). It uses the plain
// name when free, and cat.png.webp when cat.webp is taken. In keep mode unique_name skips, and
// only replace writes over the original.
INSTANTIATE_TEST_SUITE_P(
    Table, CollisionTable,
    ::testing::Values(
        CollisionCase{"keep_policy_free", "cat.png", "", "webp", "", false, false, "cat\\.webp", true},
        CollisionCase{"keep_policy_taken", "cat.png", "cat.webp", "webp", "", false, false, "skip", false},
        CollisionCase{"replace_other_format", "cat.png", "cat.webp", "webp", "replace", false, false,
                      "cat\\.png\\.webp", true, TakenAction::NextUnique},
        CollisionCase{"replace_other_format_free", "cat.png", "", "webp", "replace", false, false,
                      "cat\\.webp", true, TakenAction::NextUnique},
        CollisionCase{"replace_other_format_allowed", "cat.png", "cat.webp", "webp", "replace", true, false,
                      "cat\\.webp", false, TakenAction::Replace},
        CollisionCase{"replace_same_format_in_place", "cat.png", "", "png", "replace", false, false,
                      "cat\\.png", false, TakenAction::Replace},
        CollisionCase{"unique_same_format", "cat.jpg", "", "jpeg", "unique_name", false, false,
                      "cat_DATE-[0-9a-f]{8}\\.jpg", true, TakenAction::NextUnique},
        CollisionCase{"unique_free_path_claimed", "cat.png", "", "webp", "unique_name", false, false,
                      "cat\\.webp", true, TakenAction::NextUnique},
        CollisionCase{"unique_other_format", "cat.png", "cat.webp", "webp", "unique_name", false, false,
                      "cat\\.png\\.webp", true, TakenAction::NextUnique},
        CollisionCase{"unique_same_format_png", "cat.png", "", "original", "unique_name", false, false,
                      "cat_DATE-[0-9a-f]{8}\\.png", true, TakenAction::NextUnique},
        CollisionCase{"keep_mode_in_place_dont_replace", "cat.png", "", "", "", false, true, "skip", false},
        CollisionCase{"keep_mode_never_unique", "cat.png", "", "png", "unique_name", false, true, "skip",
                      false},
        CollisionCase{"keep_mode_replace", "cat.png", "", "png", "replace", false, true, "cat\\.png", false,
                      TakenAction::Replace},
        CollisionCase{"keep_mode_optimal_replace", "cat.PNG", "cat.webp", "", "replace", false, true,
                      "cat\\.PNG", false, TakenAction::Replace}),
    [](const auto& info) { return std::string(info.param.name); });

// With both cat.webp and cat.png.webp taken, unique_name falls back to the dated form built on the
// cat.png stem, so .png stays inside the name. An empty output path is an error in both entry
// points, in normal and keep mode.
TEST(Collision, TakenSpellingsAndErrors) {
  test::TempDir dir;
  writeText(dir / "cat.png", "s");
  writeText(dir / "cat.png.webp", "taken");
  writeText(dir / "cat.webp", "taken");
  FileHandling fh;
  fh.IfExists = ExistsPolicy::UniqueName;
  std::string source = (dir / "cat.png").string();
  resolvedVariant rv = variantFor(source, "webp", fh);
  // The first spelling is taken: the dated name keeps the source extension.
  auto d = resolveCollision(source, rv.outPath, false, rv);
  ASSERT_TRUE(d);
  EXPECT_TRUE(std::regex_match(fs::path(d->path).filename().string(),
                               std::regex("cat\\.png_" + todayUTC() + "-[0-9a-f]{8}\\.webp")))
      << d->path;

  EXPECT_EQ(collisionAllowsWrite(source, "", false, rv).error().text, "output path is empty");
  EXPECT_EQ(resolveCollision(source, "", true, rv).error().text, "output path is empty");
}

TEST(Collision, UniqueNameExhaustionAndRandomFailure) {
  test::TempDir dir;
  writeText(dir / "cat.jpg", "s");
  FileHooks h = defaultFileHooks();
  // Every random byte is 0xab, so the random part is always abababab and only one unique name can
  // be produced.
  h.random = [](std::span<std::uint8_t> b) -> FileStatus {
    std::fill(b.begin(), b.end(), 0xab);
    return {};
  };
  ScopedFileHooks scoped(h);
  FileHandling fh;
  fh.IfExists = ExistsPolicy::UniqueName;
  std::string source = (dir / "cat.jpg").string();
  resolvedVariant rv = variantFor(source, "jpeg", fh);
  // The first call claims cat_<date>-abababab.jpg and holds that claim while first lives. The
  // second call therefore finds no free name and gives up with an error naming the folder.
  auto first = uniqueOutputPath(source, rv);
  ASSERT_TRUE(first);
  EXPECT_EQ(fs::path(first->path()).filename(), "cat_" + todayUTC() + "-abababab.jpg");
  // The only name the fixed random part gives is now held.
  EXPECT_EQ(uniqueOutputPath(source, rv).error().text,
            "could not allocate unique output name in " + dir.path().string());

  FileHooks broken = defaultFileHooks();
  // A failing random source: the system error's text must reach the caller's error.
  broken.random = [](std::span<std::uint8_t>) -> FileStatus {
    return std::unexpected(sysError(ENOSYS, "read random source"));
  };
  ScopedFileHooks scoped2(broken);
  auto e = uniqueOutputPath(source, rv);
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().text.find("read random source"), std::string::npos) << e.error().text;
}

// Eight threads race resolveCollision for one planned name under unique_name.
TEST(Collision, ConcurrentWorkersGetDifferentNames) {
  test::TempDir dir;
  writeText(dir / "photo.jpg", "s");
  FileHandling fh;
  fh.IfExists = ExistsPolicy::UniqueName;
  std::string source = (dir / "photo.jpg").string();
  resolvedVariant rv = variantFor(source, "png", fh);

  constexpr int kWorkers = 8;
  std::vector<std::string> got(kWorkers);
  // Keeping each decision alive keeps its claim held. Dropping one early would free its name for a
  // later worker, and two workers could report the same path.
  std::vector<collisionDecision> held(kWorkers);  // claims live until all have decided
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWorkers; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kWorkers) std::this_thread::yield();
      auto d = resolveCollision(source, rv.outPath, false, rv);
      // A failed or unclaimed decision leaves an empty string in got, which shrinks the set and
      // fails the size check.
      if (d && d->claimed()) {
        got[i] = d->path;
        held[i] = std::move(*d);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(got.begin(), got.end());
  // Eight distinct paths: one is the planned photo.png and one is photo.jpg.png, so the other six
  // must be further, different names.
  EXPECT_EQ(distinct.size(), size_t{kWorkers}) << "every worker claimed its own name";
  EXPECT_EQ(distinct.count(rv.outPath), 1u) << "exactly one worker won the planned name";
  EXPECT_EQ(distinct.count((dir / "photo.jpg.png").string()), 1u);
}

// ---- Backups ------------------------------------------------------------

TEST(Backup, NamingSequenceNeverOverwrites) {
  // Four backups of one file under a fixed clock. They give the plain _original name, then the
  // stamped name, then _1 and _2. Each keeps the bytes of its own round and the file's 0640 mode.
  test::TempDir dir;
  fs::path photo = dir / "photo.jpg";
  FileHooks h = defaultFileHooks();
  // A fixed clock: the stamp is the same for every call, so the numbered
  // names must come into play.
  std::tm tm{};
  // mktime reads these fields as local time, and tm_isdst -1 lets it work out daylight saving.
  // tm_mon is zero-based, so 2 is March and the stamp reads 20240305-070809.
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 7;
  tm.tm_min = 8;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  auto fixed = Clock::from_time_t(std::mktime(&tm));
  h.now = [fixed] { return fixed; };
  ScopedFileHooks scoped(h);

  std::vector<std::string> expected = {"photo_original.jpg", "photo_original_20240305-070809.jpg",
                                       "photo_original_20240305-070809_1.jpg",
                                       "photo_original_20240305-070809_2.jpg"};
  for (size_t i = 0; i < expected.size(); ++i) {
    writeText(photo, "version " + std::to_string(i));
    ::chmod(photo.c_str(), 0640);
    // Each round rewrites photo.jpg and backs it up again, so every earlier backup name is taken
    // when the next one is chosen.
    auto b = backupFile(photo.string());
    ASSERT_TRUE(b) << b.error().text;
    EXPECT_EQ(fs::path(*b).filename(), expected[i]);
    EXPECT_EQ(modeOf(*b), 0640u) << "a backup keeps the original's mode";
  }
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(readText(dir / expected[i]), "version " + std::to_string(i));

  // The extension is the file name's last dot; none gives none.
  std::string last = backupPathFor((dir / "x.y.png").string(), fixed);
  EXPECT_EQ(fs::path(last).filename(), "x.y_original.png");
  EXPECT_EQ(fs::path(backupPathFor((dir / "noext").string(), fixed)).filename(), "noext_original");
}

// Once the plain name, the stamped name and all 999 numbered names are taken, backupPathFor uses
// nanoseconds since the epoch. 1700000000 s becomes 1700000000000000000.
TEST(Backup, NanosecondFallbackAndLostRace) {
  test::TempDir dir;
  auto now = Clock::from_time_t(1700000000);
  std::string p = (dir / "a.png").string();
  std::string stamp;
  {
    // The stamp is built with localtime_r and %Y%m%d-%H%M%S, the format that appears in the backup
    // names above.
    std::time_t t = 1700000000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    stamp = buf;
  }
  writeText(dir / "a_original.png", "");
  writeText(dir / ("a_original_" + stamp + ".png"), "");
  // Numbers 1 to 999 are all occupied, so the numbered sequence has no free slot.
  for (int n = 1; n <= 999; ++n)
    writeText(dir / ("a_original_" + stamp + "_" + std::to_string(n) + ".png"), "");
  EXPECT_EQ(fs::path(backupPathFor(p, now)).filename(), "a_original_1700000000000000000.png");

  // The copy never overwrites an existing target (another worker's backup).
  writeText(dir / "a.png", "mine");
  writeText(dir / "other.png", "theirs");
  // copyFile onto an existing file fails with the EEXIST text and leaves the target's bytes alone.
  auto r = copyFile(p, (dir / "other.png").string());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("File exists"), std::string::npos) << r.error().text;
  EXPECT_EQ(readText(dir / "other.png"), "theirs");
}

// ---- Placing: the name is taken after it was chosen ----------------------

struct PlaceCase {
  const char* name;
  const char* policy;
  bool replaceOther;
  // Copied into FileHandling::BackupOriginals. When replace writes over the intruder, its bytes
  // are kept in cat_original.webp.
  bool backup;
  // The final file's name as a regex, or "" for the error below.
  const char* expect;
};

class PlaceRace : public ::testing::TestWithParam<PlaceCase> {};

// Another program writes cat.webp between the decision (it was free) and the
// move: it is never overwritten unless the policy replaces, and then only
// after its backup.
TEST_P(PlaceRace, IntruderIsHandledByPolicy) {
  const PlaceCase& c = GetParam();
  test::TempDir dir;
  writeText(dir / "cat.png", "source");
  FileHandling fh;
  fh.IfExists = ParseExistsPolicy(c.policy).value();
  fh.ReplaceOtherFormat = c.replaceOther;
  fh.BackupOriginals = c.backup;
  std::string source = (dir / "cat.png").string();
  resolvedVariant rv = variantFor(source, "webp", fh);
  // cat.webp is free at decision time, so the decision claims the planned path itself.
  auto d = resolveCollision(source, rv.outPath, false, rv);
  ASSERT_TRUE(d) << d.error().text;
  ASSERT_EQ(d->path, rv.outPath);
  ASSERT_TRUE(d->claimed());
  // prepareChosenOutput runs while the name is still free. The intruder appears only later, inside
  // placeOutput's first no-replace rename.
  auto prep = prepareChosenOutput(source, d->path, d->claimed(), fh);
  ASSERT_TRUE(prep) << prep.error().text;
  // Written directly in the shape of a temporary output name; the fixed random part only gives it
  // a known path.
  std::string tmp = (dir / "cat.vesk-tmp-00000000.webp").string();
  writeText(tmp, "output");

  FileHooks h = defaultFileHooks();
  auto real = h.renameNoReplace;
  int intrusions = 0;
  // Only the first no-replace rename is preceded by the intruder's write. Later attempts, such as
  // a move to another name, see the folder as it is.
  h.renameNoReplace = [&](const std::string& from, const std::string& to) {
    if (intrusions++ == 0) writeText(to, "intruder");
    return real(from, to);
  };
  ScopedFileHooks scoped(h);
  auto placed = placeOutput(tmp, source, rv, *d, *prep);
  EXPECT_EQ(readText(dir / "cat.png"), "source");
  // The default policy refuses: the intruder keeps cat.webp, and the temporary output stays for
  // the caller.
  if (!*c.expect) {
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().text, "file exists and overwrite is disabled: " + rv.outPath);
    EXPECT_EQ(readText(rv.outPath), "intruder");
    EXPECT_EQ(readText(tmp), "output") << "the caller decides about its temporary file";
    return;
  }
  ASSERT_TRUE(placed) << placed.error().text;
  // The returned path is the one stored back into the decision, which can differ from the planned
  // rv.outPath.
  EXPECT_EQ(*placed, d->path);
  std::string re = std::regex_replace(c.expect, std::regex("DATE"), todayUTC());
  EXPECT_TRUE(std::regex_match(fs::path(*placed).filename().string(), std::regex(re))) << *placed;
  EXPECT_EQ(readText(*placed), "output");
  EXPECT_FALSE(fs::exists(tmp));
  // When placement went to another name the intruder keeps cat.webp. When it replaced cat.webp
  // with backup on, the intruder's bytes are in cat_original.webp.
  if (*placed != rv.outPath) {
    EXPECT_EQ(readText(rv.outPath), "intruder");
  } else if (c.backup) {
    EXPECT_EQ(readText(dir / "cat_original.webp"), "intruder");
  }
}

// Only replace with ReplaceOtherFormat writes over the intruder. replace without it and
// unique_name both move to cat.png.webp, and the default policy fails.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaceRace,
    ::testing::Values(PlaceCase{"dont_replace", "", false, false, ""},
                      PlaceCase{"unique_name", "unique_name", false, false, "cat\\.png\\.webp"},
                      PlaceCase{"replace_other_format_goes_unique", "replace", false, false,
                                "cat\\.png\\.webp"},
                      PlaceCase{"replace_allowed", "replace", true, false, "cat\\.webp"},
                      PlaceCase{"replace_allowed_backs_up", "replace", true, true, "cat\\.webp"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two sources of one batch planned onto the same output under "Don't
// replace": one writes it, the other skips; neither overwrites.
TEST(Collision, SameOutputFromTwoSourcesInOneRun) {
  test::TempDir dir;
  writeText(dir / "cat.png", "png");
  writeText(dir / "cat.jpg", "jpg");
  FileHandling fh;
  resolvedVariant a = variantFor((dir / "cat.png").string(), "webp", fh);
  resolvedVariant b = variantFor((dir / "cat.jpg").string(), "webp", fh);
  // Both sources plan cat.webp, since only the stem is used.
  ASSERT_EQ(a.outPath, b.outPath);
  auto da = resolveCollision((dir / "cat.png").string(), a.outPath, false, a);
  auto db = resolveCollision((dir / "cat.jpg").string(), b.outPath, false, b);
  ASSERT_TRUE(da && db);
  // The first decision holds a claim on cat.webp. That claim alone, with no file on disk, makes
  // the second source skip.
  EXPECT_TRUE(da->claimed());
  EXPECT_TRUE(db->skip) << "the name is another worker's until its output is there";
  // Releasing the claim without writing an output frees cat.webp for the second source.
  da->claim.release();
  db = resolveCollision((dir / "cat.jpg").string(), b.outPath, false, b);
  ASSERT_TRUE(db);
  EXPECT_TRUE(db->claimed()) << "released and still free";
}

// ---- Preparing and finishing --------------------------------------------

TEST(Prepare, RechecksBacksUpAndRefusesNonFiles) {
  // Runs prepareChosenOutput through a free destination, one that appeared later, a claimed one, a
  // replace with backup, a folder in the way, and a missing source.
  test::TempDir dir;
  std::string source = (dir / "a.png").string();
  std::string dest = (dir / "a.webp").string();
  writeText(source, "src");
  setOldTime(source);
  FileHandling fh;
  fh.KeepDateTime = true;

  // Free destination: just the source's times.
  auto p = prepareChosenOutput(source, dest, false, fh);
  ASSERT_TRUE(p) << p.error().text;
  EXPECT_FALSE(p->destExists);
  // With KeepDateTime both times come from the source's mtime. The expected value is setOldTime's
  // seconds plus its nanoseconds, so sub-second precision is checked.
  EXPECT_EQ(p->times.mtime, p->times.atime);
  EXPECT_EQ(p->times.mtime.time_since_epoch(),
            std::chrono::seconds(978307200) + std::chrono::nanoseconds(123456789));

  // Appeared meanwhile under "Don't replace".
  writeText(dest, "someone else's");
  EXPECT_EQ(prepareChosenOutput(source, dest, false, fh).error().text,
            "file exists and overwrite is disabled: " + dest);
  // Claimed: no re-check.
  EXPECT_TRUE(prepareChosenOutput(source, dest, true, fh));

  // Replace with BackupOriginals: the existing destination is copied to a_original.webp before
  // anything writes over it, and destExists reports that it was there.
  fh.IfExists = ExistsPolicy::Replace;
  fh.BackupOriginals = true;
  p = prepareChosenOutput(source, dest, false, fh);
  ASSERT_TRUE(p) << p.error().text;
  EXPECT_TRUE(p->destExists);
  EXPECT_EQ(readText(dir / "a_original.webp"), "someone else's");

  // A folder under the output name is never replaced or "backed up".
  fs::create_directory(dir / "b.webp");
  auto e = prepareChosenOutput(source, (dir / "b.webp").string(), false, fh);
  ASSERT_FALSE(e);
  // The folder check comes before the backup, so no a_original-style copy of the folder is made.
  EXPECT_EQ(e.error().text, "cannot replace " + (dir / "b.webp").string() + ": it is not a regular file");

  // A missing source fails the time lookup. rfind at 0 checks that the message starts with the
  // fixed prefix, whatever stat error text follows.
  EXPECT_EQ(prepareChosenOutput((dir / "gone.png").string(), dest, false, fh)
                .error()
                .text.rfind("could not keep original date/time: stat ", 0),
            0u);
}

// In-place replacement, where source and destination are one path. Times read before the replace
// are restored afterwards by finishFileHandling, and DeleteOriginals must leave the only file
// alone.
TEST(Finish, KeepsTimesOnInPlaceReplacement) {
  test::TempDir dir;
  fs::path src = dir / "photo.jpg";
  writeText(src, "original bytes");
  setOldTime(src);
  timespec old = mtimeOf(src);
  FileHandling fh;
  fh.IfExists = ExistsPolicy::Replace;
  fh.KeepDateTime = true;
  fh.DeleteOriginals = true;  // must not delete the in-place output

  auto prep = prepareChosenOutput(src.string(), src.string(), false, fh);
  ASSERT_TRUE(prep) << prep.error().text;
  writeText(dir / "photo.vesk-tmp-00000000.jpg", "smaller");
  ASSERT_TRUE(replaceFile((dir / "photo.vesk-tmp-00000000.jpg").string(), src.string()));
  // The replace alone does not keep the old mtime, so the match after finishFileHandling shows
  // that it restored the time.
  EXPECT_FALSE(sameTime(mtimeOf(src), old));
  ASSERT_TRUE(finishFileHandling(src.string(), src.string(), fh, prep->times));
  EXPECT_TRUE(sameTime(mtimeOf(src), old));
  EXPECT_EQ(readText(src), "smaller");
  // No backup, temporary or second file is left beside the replaced photo.
  EXPECT_EQ(names(dir.path()), std::set<std::string>{"photo.jpg"});
}

// DeleteOriginals compares files, not path strings: a .. spelling and a hard link both count as
// the output itself, so the original is kept.
TEST(Finish, DeleteOriginalsNeverDeletesTheOutput) {
  test::TempDir dir;
  fs::create_directory(dir / "sub");
  writeText(dir / "a.png", "a");
  fs::create_hard_link(dir / "a.png", dir / "link.png");
  FileHandling fh;
  fh.DeleteOriginals = true;
  FileTimes none;

  // The same file under another spelling or a hard link.
  EXPECT_TRUE(finishFileHandling((dir / "a.png").string(), (dir / "sub/../a.png").string(), fh, none));
  EXPECT_TRUE(finishFileHandling((dir / "a.png").string(), (dir / "link.png").string(), fh, none));
  EXPECT_TRUE(fs::exists(dir / "a.png"));

  // The output is missing: the original stays and the error says why.
  auto e = finishFileHandling((dir / "a.png").string(), (dir / "a.webp").string(), fh, none);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text,
            "could not delete original file: output " + (dir / "a.webp").string() + " is missing");
  EXPECT_TRUE(fs::exists(dir / "a.png"));

  // A real, different output: the original goes; a second delete is fine.
  writeText(dir / "a.webp", "out");
  EXPECT_TRUE(finishFileHandling((dir / "a.png").string(), (dir / "a.webp").string(), fh, none));
  EXPECT_FALSE(fs::exists(dir / "a.png"));
  // Deleting an original that is already gone succeeds, and the output is untouched.
  EXPECT_TRUE(finishFileHandling((dir / "a.png").string(), (dir / "a.webp").string(), fh, none));
  EXPECT_EQ(readText(dir / "a.webp"), "out");
}

// A setTimes failure is returned, yet the original is still deleted. sysError(EPERM, "chtimes p")
// appears as "chtimes p: Operation not permitted" after the date/time prefix.
TEST(Finish, TimesErrorDoesNotStopDeletion) {
  test::TempDir dir;
  writeText(dir / "a.png", "a");
  writeText(dir / "a.webp", "b");
  FileHooks h = defaultFileHooks();
  h.setTimes = [](const std::string& p, const FileTimes&) -> FileStatus {
    return std::unexpected(sysError(EPERM, "chtimes " + p));
  };
  ScopedFileHooks scoped(h);
  FileHandling fh;
  fh.KeepDateTime = true;
  fh.DeleteOriginals = true;
  auto e = finishFileHandling((dir / "a.png").string(), (dir / "a.webp").string(), fh, FileTimes{});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text, "could not keep original date/time: chtimes " + (dir / "a.webp").string() +
                                ": Operation not permitted");
  EXPECT_FALSE(fs::exists(dir / "a.png"));
}

// ---- Keep mode ----------------------------------------------------------

TEST(KeepMode, WhenTheOriginalMayStandIn) {
  FileHandling fh;
  auto rv = [&](const char* source, const char* format) {
    resolvedVariant r = variantFor(source, format, fh);
    // Mode::AutoNormal is forced on every variant built here, since keep mode is judged for it.
    r.settings.Mode = Mode::AutoNormal;
    return r;
  };
  SourceFeatures plain, alpha, animated;
  alpha.HasAlpha = true;
  animated.IsAnimated = true;
  // ops holds one default-constructed Operation, enough to make the list non-empty.
  std::vector<Operation> none, ops(1);

  // Allowed only when the target format equals the source's or is empty. A different format, any
  // operation, or a .tif source with no format rules it out.
  EXPECT_TRUE(canKeepOriginal("/i/a.png", none, plain, rv("/i/a.png", "png")));
  EXPECT_TRUE(canKeepOriginal("/i/a.png", none, plain, rv("/i/a.png", "")));
  EXPECT_FALSE(canKeepOriginal("/i/a.png", none, plain, rv("/i/a.png", "webp")));
  EXPECT_FALSE(canKeepOriginal("/i/a.png", ops, plain, rv("/i/a.png", "png")));
  EXPECT_FALSE(canKeepOriginal("/i/a.tif", none, plain, rv("/i/a.tif", "")));

  resolvedVariant manual = rv("/i/a.png", "png");
  manual.automatic = false;
  // A variant that is not automatic cannot stand in, even with matching format.
  EXPECT_FALSE(canKeepOriginal("/i/a.png", none, plain, manual));

  resolvedVariant r = rv("/i/a.png", "png");
  r.settings.Quantization.Enabled = true;
  EXPECT_FALSE(canKeepOriginal("/i/a.png", none, plain, r));
  r = rv("/i/a.png", "png");
  r.settings.Transparency.Mode = imaging::TransparencyMode::Blend;
  // Blend rules the original out only when the source has alpha; a plain source still qualifies.
  EXPECT_TRUE(canKeepOriginal("/i/a.png", none, plain, r));
  EXPECT_FALSE(canKeepOriginal("/i/a.png", none, alpha, r));
  r = rv("/i/a.gif", "gif");
  r.settings.Animation.Mode = imaging::AnimationMode::Remove;
  // Removing animation rules out an animated source, but a still one with the same settings
  // qualifies.
  EXPECT_FALSE(canKeepOriginal("/i/a.gif", none, animated, r));
  EXPECT_TRUE(canKeepOriginal("/i/a.gif", none, plain, r));
}

TEST(KeepMode, OutputPath) {
  FileHandling fh;
  fh.OutputSuffix = "_s";
  // /i/a.PNG with destination /o and suffix _s gives /o/a_s.PNG, keeping the extension's case.
  EXPECT_EQ(keepOriginalOutputPath("/i/a.PNG", variantFor("/i/a.PNG", "", fh, "/o")), "/o/a_s.PNG");
  resolvedVariant rv = variantFor("/i/a.png", "png", FileHandling{});
  rv.stem = "";
  rv.outPath = "/i/x.png";
  // With an empty stem, outPath is returned unchanged.
  EXPECT_EQ(keepOriginalOutputPath("/i/a.png", rv), "/i/x.png");
}

}  // namespace
}  // namespace vesk::pipeline
