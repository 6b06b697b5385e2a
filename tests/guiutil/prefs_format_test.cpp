/*
 * Tests formatPrefs and parsePrefs, which write and read the preferences file. The file holds a
 * header comment, top-level key=value lines in a fixed order and an optional [LastUsed] section
 * carrying a settings preset. The fixture pins the local time zone so written time stamps have
 * known text. The tests check exact output for default and fully set preferences, lenient reading
 * through a case table, the line-length limit, and that unrecognised keys and sections survive a
 * read and write unchanged.
 */
#include "guiutil/prefs_format.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <functional>

namespace vesk::guiutil {
namespace {

using namespace std::chrono;

class PrefsFormat : public ::testing::Test {
 protected:
  // Written times are local; pin the zone so the text is known.
  void SetUp() override {
    // The value is copied into a string because a later setenv may invalidate the pointer getenv
    // returned.
    const char* tz = std::getenv("TZ");
    // nullopt records that TZ was unset, so TearDown removes it rather than setting it to an empty
    // value.
    oldTZ_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC-1", 1);  // POSIX sign: one hour east
    // tzset makes the C library reread TZ; without it, local-time conversions could still use the
    // previous zone.
    tzset();
  }
  void TearDown() override {
    // Restores the zone for the tests that run after this one in the same process.
    if (oldTZ_)
      setenv("TZ", oldTZ_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was unset before SetUp.
  std::optional<std::string> oldTZ_;
};

// Every field here differs from its default, so every optional key is written.
// WritesEveryKeyInOrder calls it twice, once to format and once to compare the parsed result with
// a fresh value.
prefs everythingSet() {
  prefs p;
  p.Locale = "de-DE";
  p.Theme = "fusion-dark";
  p.CheckUpdates = false;
  // 14:05:09 UTC is written as 15:05:09+01:00 under the pinned one-hour-east zone, as the expected
  // head below shows.
  p.LastUpdateCheck = sys_days{2026y / 12 / 17} + hours{14} + minutes{5} + seconds{9};
  p.LastAddFolder = "/home/u/in";
  p.LastOutputFolder = "/home/u/out";
  p.OutputOriginalFolder = true;
  p.Window = {-8, 40, 1280, 800, true, true};
  p.Columns = {300, 80, 90, 100, 70, true};
  p.SelectedPreset = presetID::LastUsed;
  p.PanelFileHandlingExpanded = false;
  p.PanelMetadataExpanded = true;
  // The snapshot starts from the Default preset, so most of its lines match the defaults and only
  // strategy and the rotate fields stand out.
  settingsPreset s = defaultSettingsPreset();
  s.Settings.Strategy = imaging::QualityStrategy::Basic;
  s.Rotate = 90;
  // Both flags are set so that rotate-flip and rotate-flip-shown are written as true.
  s.RotateFlip = s.RotateFlipShown = true;
  p.LastUsed = s;
  return p;
}

// Checks the exact text up to the first snapshot line, then samples the rest, then reads the
// output back.
TEST_F(PrefsFormat, WritesEveryKeyInOrder) {
  const std::string text = formatPrefs(everythingSet());
  const std::string head =
      "# vesk-gui preferences\nlocale=de-DE\ntheme=fusion-dark\ncheck-updates=false\n"
      "last-update-check=2026-12-17T15:05:09+01:00\nlast-add-folder=/home/u/in\n"
      "last-output-folder=/home/u/out\noutput-original-folder=true\n"
      "window-x=-8\nwindow-y=40\nwindow-width=1280\nwindow-height=800\nwindow-maximized=true\n"
      "file-list-path-width=300\nfile-list-size-width=80\nfile-list-status-width=90\n"
      "file-list-output-size-width=100\nfile-list-saved-width=70\nselected-preset=last-used\n"
      "panel-file-handling-expanded=false\npanel-metadata-expanded=true\n"
      "panel-transparency-expanded=false\npanel-animation-expanded=false\n\n[LastUsed]\nformat=auto\n";
  // Only the prefix is compared exactly; the snapshot body is covered by the preset tests.
  EXPECT_EQ(text.substr(0, head.size()), head);
  // These three keys keep the preset's own order: rotate-flip, rotate-flip-shown, then rotate.
  EXPECT_NE(text.find("\nrotate-flip=true\nrotate-flip-shown=true\nrotate=90\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("auto-preview=true\n"));
  // Reading the output gives back an equal value, including the UTC instant written with a local
  // offset.
  EXPECT_EQ(parsePrefs(text), everythingSet());
}

// With defaults, locale, the update time, folders, window placement, column widths and the
// selected preset are all left out, and so is the [LastUsed] section.
TEST_F(PrefsFormat, DefaultsWriteOnlyTheAlwaysPresentKeys) {
  EXPECT_EQ(formatPrefs(prefs{}),
            "# vesk-gui preferences\ntheme=system\ncheck-updates=true\noutput-original-folder=false\n"
            "panel-file-handling-expanded=true\npanel-metadata-expanded=false\n"
            "panel-transparency-expanded=false\npanel-animation-expanded=false\n");
  // An empty file, blank lines, a lone comment, a lone byte-order mark and a line without '=' all
  // read as the defaults.
  for (const char* text : {"", "\n\n", "# only a comment\n", "\xEF\xBB\xBF", "garbage without equals"})
    EXPECT_EQ(parsePrefs(text), prefs{}) << text;
}

// One file's text and what reading it must give.
struct ReadCase {
  // Shown by the EXPECT message when a case fails.
  const char* name;
  const char* text;
  std::function<void(prefs&)> want;  // applied to the defaults
};

TEST_F(PrefsFormat, ReadsKeys) {
  // Key names are exact, while values are trimmed and their words are case-insensitive. An unknown
  // word or malformed value leaves the field at its default, and reading continues with the next
  // line.
  const ReadCase cases[] = {
      {"spaces around equals", "check-updates = No \n", [](prefs& p) { p.CheckUpdates = false; }},
      {"unknown word keeps updates on", "check-updates=maybe\n", [](prefs&) {}},
      {"theme any case", "theme= FUSION-Light\n", [](prefs& p) { p.Theme = "fusion-light"; }},
      {"unknown theme", "theme=solarized\n", [](prefs&) {}},
      {"locale as written", "locale=pt-BR\n", [](prefs& p) { p.Locale = "pt-BR"; }},
      {"time with Z", "last-update-check=2026-12-17T14:05:09Z\n",
       [](prefs& p) { p.LastUpdateCheck = sys_days{2026y / 12 / 17} + hours{14} + minutes{5} + seconds{9}; }},
      {"time without zone", "last-update-check=2026-12-17T14:05:09\n", [](prefs&) {}},
      {"folders", "last-add-folder=/a b\nlast-output-folder= /c \n",
       [](prefs& p) {
         // Spaces inside a value are kept; only the ends are trimmed.
         p.LastAddFolder = "/a b";
         p.LastOutputFolder = "/c";
       }},
      {"original folder", "output-original-folder=YES\n", [](prefs& p) { p.OutputOriginalFolder = true; }},
      {"original folder unknown word", "output-original-folder=maybe\n", [](prefs&) {}},
      {"placement", "window-x=-10\nwindow-y=20\nwindow-width=800\nwindow-height=600\nwindow-maximized=1\n",
       [](prefs& p) { p.Window = {-10, 20, 800, 600, true, true}; }},
      {"zero width invalidates placement",
       "window-x=1\nwindow-y=2\nwindow-width=0\nwindow-height=600\nwindow-maximized=true\n",
       [](prefs& p) { p.Window.Maximized = true; }},
      {"a missing number invalidates placement", "window-x=1\nwindow-width=800\nwindow-height=600\n",
       [](prefs&) {}},
      {"a malformed number invalidates placement",
       "window-x=1px\nwindow-y=2\nwindow-width=800\nwindow-height=600\ntheme=fusion-dark\n",
       [](prefs& p) { p.Theme = "fusion-dark"; }},
      {"columns",
       "file-list-path-width=1\nfile-list-size-width=2\nfile-list-status-width=3\n"
       "file-list-output-size-width=4\nfile-list-saved-width=5\n",
       [](prefs& p) { p.Columns = {1, 2, 3, 4, 5, true}; }},
      {"a zero column invalidates widths",
       "file-list-path-width=1\nfile-list-size-width=2\nfile-list-status-width=0\n"
       "file-list-output-size-width=4\nfile-list-saved-width=5\n",
       [](prefs&) {}},
      {"preset default", "selected-preset= Default\n",
       [](prefs& p) { p.SelectedPreset = presetID::Default; }},
      {"preset lastused", "selected-preset=LastUsed\n",
       [](prefs& p) { p.SelectedPreset = presetID::LastUsed; }},
      {"preset last-used", "selected-preset=last-used\n",
       [](prefs& p) { p.SelectedPreset = presetID::LastUsed; }},
      {"preset unknown", "selected-preset=mine\n", [](prefs&) {}},
      {"panels",
       "panel-file-handling-expanded=off\npanel-metadata-expanded=on\npanel-animation-expanded=maybe\n",
       [](prefs& p) {
         // panel-animation-expanded=maybe is not a known word, so it stays at its default.
         p.PanelFileHandlingExpanded = false;
         p.PanelMetadataExpanded = true;
       }},
      {"keys are exact", "Theme=fusion-dark\n", [](prefs& p) { p.UnknownKeys = {"Theme=fusion-dark"}; }},
      {"last duplicate wins", "theme=fusion-dark\ntheme=fusion-light\nlocale=a\nlocale=b\n",
       [](prefs& p) {
         // A repeated key overwrites the earlier value, for strings as well as numbers.
         p.Theme = "fusion-light";
         p.Locale = "b";
       }},
      {"duplicate number, last malformed",
       "window-x=1\nwindow-y=2\nwindow-width=800\nwindow-height=600\nwindow-width=wide\n", [](prefs&) {}},
      {"lower-case section is the snapshot", "[lastused]\nrotate=90\n",
       [](prefs& p) {
         // The section name matches in any case, and its keys go to the preset reader rather than
         // to top-level fields.
         p.LastUsed = settingsPresetFromMap({{"rotate", "90"}});
       }},
      {"top-level keys inside a section are not top-level", "[Other]\ntheme=fusion-dark\n",
       [](prefs& p) {
         // A top-level key inside an unknown section is not applied; it is kept as a raw line of
         // that section.
         p.UnknownSections = {{"Other", {"theme=fusion-dark"}}};
       }},
      {"comments", "# theme=fusion-dark\n; theme=fusion-dark\n   \n", [](prefs&) {}},
      {"CRLF", "theme=fusion-dark\r\nlocale=fr\r\n[LastUsed]\r\nrotate=180\r\n",
       [](prefs& p) {
         // The trailing '\r' is stripped before values are read, in both the top level and the
         // section.
         p.Theme = "fusion-dark";
         p.Locale = "fr";
         p.LastUsed = settingsPresetFromMap({{"rotate", "180"}});
       }},
      {"byte-order mark", "\xEF\xBB\xBFtheme=fusion-dark\n", [](prefs& p) { p.Theme = "fusion-dark"; }},
      {"torn in the snapshot", "locale=fr\n[LastUsed]\nformat=png\nmode=man",
       [](prefs& p) {
         // The last line has no newline and is still read.
         p.Locale = "fr";
         p.LastUsed = settingsPresetFromMap({{"format", "png"}, {"mode", "man"}});
       }},
  };
  for (const ReadCase& c : cases) {
    // Each case starts from a default-constructed prefs, so the lambda only names the fields that
    // change.
    prefs want;
    c.want(want);
    EXPECT_EQ(parsePrefs(c.text), want) << c.name;
  }
}

// A line longer than kMaxPrefsLine is dropped on its own, without ending the read.
TEST_F(PrefsFormat, OverlongLineIsSkippedAndReadingGoesOn) {
  const std::string longValue(kMaxPrefsLine, 'x');
  // The folder line is 16 + kMaxPrefsLine bytes long, which is over the limit, so LastAddFolder
  // stays empty.
  const std::string text = "theme=fusion-dark\nlast-add-folder=" + longValue + "\nlocale=fr\n";
  prefs want;
  want.Theme = "fusion-dark";
  want.Locale = "fr";
  EXPECT_EQ(parsePrefs(text), want);

  // At the limit the line is still read.
  const std::string atLimit = "last-add-folder=" + std::string(kMaxPrefsLine - 16, 'y');
  ASSERT_EQ(atLimit.size(), kMaxPrefsLine);
  // The "\r\n" ending does not count toward the limit, so the full value of kMaxPrefsLine - 16
  // bytes is read.
  EXPECT_EQ(parsePrefs(atLimit + "\r\n").LastAddFolder.size(), kMaxPrefsLine - 16);
}

// A file from a newer version: what this one does not know survives a save.
TEST_F(PrefsFormat, KeepsWhatItDoesNotUnderstand) {
  const std::string text =
      "future-key = 42\n"
      "theme=fusion-dark\n"
      "window-x=oops\n"
      "[Plugins]\n"
      "a=1\n"
      "; a comment\n"
      "[LastUsed]\n"
      "rotate=90\n"
      "future-preset-key=yes\n"
      "[Plugins]\n"
      "b=2\n"
      "[Empty]\n";
  const prefs p = parsePrefs(text);
  EXPECT_EQ(p.Theme, "fusion-dark");
  // The unknown line is kept verbatim, including the spaces around '='.
  EXPECT_EQ(p.UnknownKeys, std::vector<std::string>{"future-key = 42"});
  EXPECT_EQ(p.UnknownLastUsed, std::vector<std::string>{"future-preset-key=yes"});
  // The two [Plugins] sections stay separate entries rather than being merged, and [Empty] makes
  // the third.
  ASSERT_EQ(p.UnknownSections.size(), 3u);
  // A section with no lines is still kept, with an empty list.
  EXPECT_EQ(p.UnknownSections[2], (unknownSection{"Empty", {}}));

  const std::string written = formatPrefs(p);
  for (const char* line : {"\nfuture-key = 42\n", "\n[Plugins]\na=1\n", "\nfuture-preset-key=yes\n",
                           "\n[Plugins]\nb=2\n", "\n[Empty]\n"})
    EXPECT_NE(written.find(line), std::string::npos) << line;
  // The round trip keeps every unknown part and its position relative to the known keys.
  EXPECT_EQ(parsePrefs(written), p);
  // Formatting is stable: a second read and write produces identical text.
  EXPECT_EQ(formatPrefs(parsePrefs(written)), written);

  // Unknown snapshot keys alone are kept too, though they make no snapshot.
  const prefs onlyUnknown = parsePrefs("[LastUsed]\nfuture=1\n");
  // The section has no known key, so no snapshot exists, yet its unknown line is still written
  // back.
  EXPECT_FALSE(onlyUnknown.LastUsed);
  EXPECT_EQ(parsePrefs(formatPrefs(onlyUnknown)), onlyUnknown);
}

}  // namespace
}  // namespace vesk::guiutil
