#pragma once
// The preferences file on disk: where it lives, reading it, and writing it
// whole through a temporary file and a rename, so that a crash or a second
// instance saving at the same moment never leaves a torn file. There is no
// cache: every change reads the file, changes one value and writes it back,
// and only when that value changed. GUI thread (not locked: the last writer
// wins).
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "guiutil/prefs_format.h"

namespace vesk::gui {

inline constexpr std::string_view kPrefsFileName = "vesk-gui.ini";
inline constexpr std::string_view kPrefsFolderName = "VESK";

// What prefsPath decides from; the seam for tests.
struct prefsLocation {
  std::filesystem::path executableDir;  // the running program's folder, links resolved
  std::string configDir;                // the user's configuration folder; empty: not found
  std::function<bool(const std::filesystem::path&)> writable;
};

// Portable mode: a regular "vesk-gui.ini" in executableDir that this user
// may write. Otherwise configDir/VESK/vesk-gui.ini. A portable file that is
// not writable is logged (once per process and path) and passed over.
Result<std::filesystem::path> prefsPathFor(const prefsLocation& where);

// prefsPathFor with the executable's folder, $XDG_CONFIG_HOME (or
// ~/.config) and access(W_OK).
Result<std::filesystem::path> prefsPath();

// The file's record; a missing file gives the defaults, so does one that
// cannot be read (an error).
Result<guiutil::prefs> readPrefsFile(const std::filesystem::path& file);

// Writes the record as the whole file, creating its folder (0755); a new
// file gets 0644, an existing one keeps its mode.
Status writePrefsFile(const std::filesystem::path& file, const guiutil::prefs& p);

// How many times this process has written a preferences file (tests check
// that a change writes once).
int prefsWriteCount();

// The record at prefsPath(); never fails: anything unreadable gives the defaults.
guiutil::prefs loadPrefs();

// Writes p to prefsPath().
Status savePrefs(const guiutil::prefs& p);

// Loads, lets change() edit the record and saves when the record differs.
// A failure (also a file that exists but cannot be read, which a save
// would erase) goes to the log as "<context> <error>".
void updatePrefs(std::string_view context, const std::function<void(guiutil::prefs&)>& change);

// One value each, through updatePrefs.
void saveLocale(std::string_view locale);
void saveTheme(std::string_view theme);
void saveCheckUpdates(bool on);
void saveLastUpdateCheck(guiutil::TimePoint t);
void saveLastAddFolder(std::string_view folder);     // trimmed; empty is ignored
void saveLastOutputFolder(std::string_view folder);  // trimmed
void saveOutputOriginalFolder(bool on);
void saveWindowPlacement(const guiutil::windowPlacement& w);  // ignored unless valid with a positive size
void saveFileListColumnWidths(
    const guiutil::fileListColumnWidths& c);  // ignored unless valid and all positive
enum class prefsPanel { FileHandling, Metadata, Transparency, Animation };
void savePanelExpandState(prefsPanel panel, bool expanded);
void saveSelectedPreset(guiutil::presetID id);
// The Last Used snapshot, which also becomes the selected preset.
void saveLastUsed(const guiutil::settingsPreset& snapshot);

// The trimmed path when it names an existing folder, else empty.
std::string folderDialogStart(std::string_view path);
// The first of the two that names an existing folder, else fallback.
std::string destDialogStart(std::string_view first, std::string_view second, std::string_view fallback);

}  // namespace vesk::gui
