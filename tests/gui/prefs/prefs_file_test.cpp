/*
 * Tests the GUI preferences file: how its path is chosen, how saves create and replace it, and how
 * load and save deal with odd or broken files. Path choice covers the per-user location under
 * XDG_CONFIG_HOME and a portable file beside the program. Saves create missing folders, set modes
 * from the umask, keep unknown keys and an existing file's mode, and skip the write when nothing
 * changed. Failed saves are logged with their context, and concurrent writers replace the file
 * without ever exposing a partial one. The fixture points XDG_CONFIG_HOME at a temporary folder
 * and forces a 022 umask, restoring both in TearDown.
 */
#include "gui/prefs/prefs_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/testdata.h"

namespace vesk::gui {
namespace {

namespace fs = std::filesystem;
using guiutil::prefs;

// Binary mode keeps the bytes as stored, so checks on line endings see exactly what the saver
// wrote.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeText(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// A failed stat records a non-fatal failure and returns the zeroed struct, so the caller's own
// comparisons fail as well instead of reading garbage.
struct stat statOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

// Each test has its own configuration folder, one level below a folder
// that does not exist yet.
class PrefsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous value, or its absence, is kept so TearDown can restore the environment exactly,
    // including unsetting a variable that was never set.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    oldConfig_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // A fixed 022 mask makes the expected modes below predictable; the caller's mask is kept for
    // TearDown.
    oldUmask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(oldUmask_);
    if (oldConfig_)
      setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

  test::TempDir tmp;
  const fs::path config = tmp / "home/config";
  // The path prefsPath is expected to return: a VESK subfolder of XDG_CONFIG_HOME holding
  // vesk-gui.ini.
  const fs::path file = config / "VESK" / "vesk-gui.ini";

 private:
  std::optional<std::string> oldConfig_;
  mode_t oldUmask_ = 022;
};

TEST_F(PrefsFile, PerUserPathUnderTheConfigFolder) {
  auto path = prefsPath();
  ASSERT_TRUE(path) << path.error().text;
  EXPECT_EQ(*path, file);
}

TEST_F(PrefsFile, FirstSaveCreatesTheFolders) {
  EXPECT_EQ(loadPrefs(), prefs{});
  saveTheme("fusion-dark");
  ASSERT_TRUE(fs::is_regular_file(file));
  // Under the fixture's 022 umask a new file gets 0644 and a new folder 0755.
  EXPECT_EQ(statOf(file).st_mode & 07777, 0644u);
  EXPECT_EQ(statOf(file.parent_path()).st_mode & 07777, 0755u);
  EXPECT_EQ(loadPrefs().Theme, "fusion-dark");
}

TEST_F(PrefsFile, NewFileModeFollowsTheUmask) {
  struct Case {
    mode_t umask, want;
  } cases[] = {{022, 0644}, {002, 0644}, {027, 0640}, {077, 0600}};
  for (const Case& c : cases) {
    // Each case removes the file first, because an existing file keeps its mode on save.
    fs::remove(file);
    ::umask(c.umask);
    ASSERT_TRUE(savePrefs(prefs{}));
    EXPECT_EQ(statOf(file).st_mode & 07777, c.want) << std::oct << c.umask;
  }
}

TEST_F(PrefsFile, SaveKeepsUnknownKeysAndTheFileMode) {
  fs::create_directories(file.parent_path());
  // CRLF endings, an unknown top-level key, an unknown key inside LastUsed and a whole unknown
  // section; the checks below expect them all kept, rewritten with LF endings.
  writeText(file,
            "future-key=1\r\ntheme=fusion-light\r\n[LastUsed]\r\nrotate=90\r\nfuture-preset=2\r\n"
            "[Plugins]\r\nx=y\r\n");
  // 0600 differs from the 0644 a new file would get under the 022 umask, so the check below shows
  // the old mode was carried over.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);

  saveLocale("fr");

  EXPECT_EQ(statOf(file).st_mode & 07777, 0600u);
  const std::string text = readText(file);
  // Each fragment is bounded by newlines so only a whole line matches.
  for (const char* line : {"\nfuture-key=1\n", "\nlocale=fr\n", "\ntheme=fusion-light\n", "\nrotate=90\n",
                           "\nfuture-preset=2\n", "\n[Plugins]\nx=y\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(PrefsFile, WritesOnlyWhenAValueChanges) {
  // Creates the file; its inode is the baseline for telling whether any later call rewrote it.
  saveSelectedPreset(guiutil::presetID::Default);
  const struct stat before = statOf(file);

  // Each call stores what the file already holds.
  saveSelectedPreset(guiutil::presetID::Default);
  saveTheme("system");
  saveCheckUpdates(true);
  savePanelExpandState(prefsPanel::FileHandling, true);
  saveOutputOriginalFolder(false);
  saveLastAddFolder("   ");                          // empty: ignored
  saveWindowPlacement({0, 0, 0, 600, false, true});  // no width: ignored
  saveFileListColumnWidths({1, 2, 0, 4, 5, true});   // a zero width: ignored
  saveFileListColumnWidths({1, 2, 3, 4, 5, false});  // not valid: ignored
  EXPECT_EQ(statOf(file).st_ino, before.st_ino);     // a write renames a new file over it

  // Storing a snapshot also makes LastUsed the selected preset, as the load below shows, so this
  // call does write.
  saveLastUsed(guiutil::defaultSettingsPreset());
  const struct stat afterSnapshot = statOf(file);
  EXPECT_NE(afterSnapshot.st_ino, before.st_ino);
  guiutil::settingsPreset same = guiutil::defaultSettingsPreset();
  // The destination is not part of the stored snapshot, so a preset that differs only there
  // compares equal and causes no write.
  same.Settings.Destination = "/not/stored";
  saveLastUsed(same);
  EXPECT_EQ(statOf(file).st_ino, afterSnapshot.st_ino);

  const prefs p = loadPrefs();
  EXPECT_EQ(p.SelectedPreset, guiutil::presetID::LastUsed);
  ASSERT_TRUE(p.LastUsed);
  EXPECT_TRUE(guiutil::settingsPresetsEqual(*p.LastUsed, guiutil::defaultSettingsPreset()));
}

TEST_F(PrefsFile, OneValueSaversChangeOnlyTheirValue) {
  saveLocale("de");
  saveTheme("fusion-dark");
  saveCheckUpdates(false);
  const guiutil::TimePoint t = std::chrono::sys_days{std::chrono::year{2026} / 12 / 17};
  saveLastUpdateCheck(t);
  saveLastAddFolder("  /in  ");
  saveLastOutputFolder(" /out ");
  saveOutputOriginalFolder(true);
  saveWindowPlacement({10, 20, 800, 600, true, true});
  saveFileListColumnWidths({1, 2, 3, 4, 5, true});
  savePanelExpandState(prefsPanel::Animation, true);
  saveSelectedPreset(guiutil::presetID::Default);

  prefs want;
  want.Locale = "de";
  want.Theme = "fusion-dark";
  want.CheckUpdates = false;
  want.LastUpdateCheck = t;
  want.LastAddFolder = "/in";
  want.LastOutputFolder = "/out";
  want.OutputOriginalFolder = true;
  want.Window = {10, 20, 800, 600, true, true};
  want.Columns = {1, 2, 3, 4, 5, true};
  want.PanelAnimationExpanded = true;
  want.SelectedPreset = guiutil::presetID::Default;
  EXPECT_EQ(loadPrefs(), want);
}

TEST_F(PrefsFile, FailuresAreLoggedWithTheirContext) {
  // The configuration "folder" is a file: nothing can be created below it.
  fs::create_directories(config.parent_path());
  writeText(config, "not a folder");
  testing::internal::CaptureStderr();
  saveTheme("fusion-dark");
  saveWindowPlacement({1, 2, 3, 4, false, true});
  const std::string err = testing::internal::GetCapturedStderr();
  // The message names the saver and the folder it could not create: VESK under the path that is a
  // file.
  EXPECT_NE(err.find("prefs: save theme: create " + (config / "VESK").native()), std::string::npos) << err;
  EXPECT_NE(err.find("prefs: save window placement: create "), std::string::npos) << err;
  EXPECT_EQ(readText(config), "not a folder");
}

TEST_F(PrefsFile, UnreadableFileGivesDefaultsAndIsNotReplaced) {
  fs::create_directories(file);  // a folder where the file should be
  // An unreadable path loads as defaults.
  EXPECT_EQ(loadPrefs(), prefs{});
  testing::internal::CaptureStderr();
  saveTheme("fusion-dark");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("prefs: save theme: read " + file.native()), std::string::npos) << err;
  // The save reads before it writes, so the failed read stops it and the folder is not replaced by
  // a file of defaults.
  EXPECT_TRUE(fs::is_directory(file));
}

// Two writers replacing the file as fast as they can while a reader keeps
// opening it: every read sees one writer's whole file, never a mix or a
// truncated one.
TEST_F(PrefsFile, ConcurrentSavesNeverLeaveATornFile) {
  prefs a, b;
  a.Locale = "aa";
  a.LastUsed = guiutil::defaultSettingsPreset();
  b.Locale = "bb";
  // The two formatted texts differ in length, so any mix or truncation of them matches neither.
  b.LastAddFolder = std::string(4000, 'b');  // a different size, so a mix shows
  const std::string textA = guiutil::formatPrefs(a), textB = guiutil::formatPrefs(b);
  // The file exists before the reader starts, so a read never finds it missing and counts that as
  // torn.
  ASSERT_TRUE(savePrefs(a));

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, reads{0};
  std::thread reader([&] {
    while (!stop) {
      const std::string t = readText(file);
      if (t != textA && t != textB) ++torn;
      ++reads;
    }
  });
  auto writer = [&](const prefs& p) {
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(writePrefsFile(file, p));
  };
  std::thread wa(writer, std::cref(a)), wb(writer, std::cref(b));
  wa.join();
  wb.join();
  // Set only after both writers finish, so the reader runs through the whole race.
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  const std::string last = readText(file);
  EXPECT_TRUE(last == textA || last == textB);
  // No temporary files left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(PrefsPath, PortableFileBesideTheProgram) {
  test::TempDir tmp;
  const fs::path exe = tmp / "bin", cfg = tmp / "cfg";
  fs::create_directories(exe);
  const fs::path perUser = cfg / "VESK" / "vesk-gui.ini", portable = exe / "vesk-gui.ini";
  // The writability check is passed in, so a read-only portable file can be faked.
  const auto yes = [](const fs::path&) { return true; };
  const auto no = [](const fs::path&) { return false; };

  // No file beside the program.
  EXPECT_EQ(prefsPathFor({exe, cfg, yes}).value(), perUser);
  // With no config folder and no portable file there is no usable path.
  EXPECT_FALSE(prefsPathFor({exe, "", yes}));

  writeText(portable, "theme=fusion-dark\n");
  EXPECT_EQ(prefsPathFor({exe, cfg, yes}).value(), portable);
  // A portable file is used even when no config folder is known.
  EXPECT_EQ(prefsPathFor({exe, "", yes}).value(), portable);

  // Read-only (faked: root may write anything).
  testing::internal::CaptureStderr();
  EXPECT_EQ(prefsPathFor({exe, cfg, no}).value(), perUser);
  EXPECT_EQ(prefsPathFor({exe, cfg, no}).value(), perUser);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string logLine = "prefs: " + portable.native() + " is not writable";
  ASSERT_NE(err.find(logLine), std::string::npos) << err;
  // Searching again from just past the first match finds nothing: two fallbacks, one message.
  EXPECT_EQ(err.find(logLine, err.find(logLine) + 1), std::string::npos) << "logged once";

  // Only a regular file counts.
  fs::remove(portable);
  fs::create_directory(portable);
  // A folder with the file's name does not count as a portable file.
  EXPECT_EQ(prefsPathFor({exe, cfg, yes}).value(), perUser);
}

TEST(DialogStart, ExistingFoldersOnly) {
  test::TempDir tmp;
  const fs::path dir = tmp / "d", file = tmp / "f";
  fs::create_directory(dir);
  writeText(file, "x");
  // Spaces around the path are trimmed, and only an existing folder is returned; a file, a missing
  // path or an empty string give an empty result.
  EXPECT_EQ(folderDialogStart("  " + dir.native() + " "), dir.native());
  EXPECT_EQ(folderDialogStart(file.native()), "");
  EXPECT_EQ(folderDialogStart((tmp / "missing").native()), "");
  EXPECT_EQ(folderDialogStart(""), "");
  // The first candidate that is an existing folder wins; if neither is one, the fallback is
  // returned as given, even though no such folder exists.
  EXPECT_EQ(destDialogStart(file.native(), dir.native(), "/fallback"), dir.native());
  EXPECT_EQ(destDialogStart(dir.native(), "/nowhere", "/fallback"), dir.native());
  EXPECT_EQ(destDialogStart("", file.native(), "/fallback"), "/fallback");
}

}  // namespace
}  // namespace vesk::gui
