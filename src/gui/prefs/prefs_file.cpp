/*
 * Locates, reads and rewrites the preferences file, and builds each single-value save on one
 * read-modify-write helper. prefsPath chooses again on every call between a writable portable file
 * beside the executable and the per-user configuration folder. readPrefsFile and writePrefsFile do
 * the I/O; writes go through QSaveFile and are counted in writesDone. updatePrefs reads the file,
 * lets a callback edit a copy, and writes only when the copy differs, so saving an unchanged value
 * never touches the disk. The last two functions choose start folders for file dialogs.
 */
#include "gui/prefs/prefs_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "base/executable_dir.h"
#include "base/log.h"
#include "base/strings.h"

namespace vesk::gui {
namespace fs = std::filesystem;
using guiutil::prefs;

namespace {

// On POSIX, native() is a std::string; fromStdString reads it as UTF-8.
QString qpath(const fs::path& p) { return QString::fromStdString(p.native()); }

// Once per path: prefsPath runs on every save.
void logPortableSkipped(const fs::path& file) {
  static std::mutex mu;
  static std::set<fs::path> logged;
  std::lock_guard lock(mu);
  // insert(...).second is true only when the path is new to the set, so each path is logged once.
  if (logged.insert(file).second)
    log::printf("prefs: %s is not writable; using the per-user preferences", file.c_str());
}

// Each missing folder on the way is made 0755 less the umask (a plain
// create_directories would give 0777 less the umask).
Status makeFolders(const fs::path& dir) {
  fs::path sofar;
  // Iterating a path yields its components. For /home/u/.config/VESK, mkdir runs on "/", "/home",
  // "/home/u" and so on; the existing ones fail with EEXIST and are passed over, keeping their
  // modes.
  for (const fs::path& part : dir) {
    sofar /= part;
    if (::mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST)
      return fail(systemError(errno, sformat("create %s: %s", sofar.c_str(), std::strerror(errno))));
  }
  return ok();
}

}  // namespace

Result<fs::path> prefsPathFor(const prefsLocation& where) {
  if (!where.executableDir.empty()) {
    const fs::path portable = where.executableDir / kPrefsFileName;
    std::error_code ec;
    // An error from the check, such as a denied permission, leaves the result false, so it counts
    // as no portable file. A missing file falls through without a log entry.
    if (fs::is_regular_file(portable, ec)) {
      // A null writable callback counts as not writable.
      if (where.writable && where.writable(portable)) return portable;
      logPortableSkipped(portable);
    }
  }
  if (where.configDir.empty()) return fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  // Example: configDir "/home/u/.config" gives "/home/u/.config/VESK/vesk-gui.ini".
  return fs::path(where.configDir) / kPrefsFolderName / kPrefsFileName;
}

Result<fs::path> prefsPath() {
  // access(), not an open for writing: that open would truncate the file.
  return prefsPathFor({
      .executableDir = executableDir(),
      .configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString(),
      .writable = [](const fs::path& p) { return ::access(p.c_str(), W_OK) == 0; },
  });
}

Result<prefs> readPrefsFile(const fs::path& file) {
  QFile f(qpath(file));
  if (!f.open(QIODevice::ReadOnly)) {
    // Only a missing file gives the defaults; a file that exists but cannot be opened gives an
    // error.
    if (!f.exists()) return prefs{};
    return fail(sformat("read %s: %s", file.c_str(), f.errorString().toStdString().c_str()));
  }
  const QByteArray data = f.readAll();
  // A failure while reading is reported even after a successful open.
  if (f.error() != QFileDevice::NoError)
    return fail(sformat("read %s: %s", file.c_str(), f.errorString().toStdString().c_str()));
  return guiutil::parsePrefs(std::string_view(data.constData(), size_t(data.size())));
}

namespace {
// A plain count with no ordering needs, so relaxed atomics are enough.
std::atomic<int> writesDone{0};
}  // namespace

Status writePrefsFile(const fs::path& file, const prefs& p) {
  VESK_TRY(makeFolders(file.parent_path()));
  // Checked before open, because open may create the file itself when writing in place.
  const bool existed = QFile::exists(qpath(file));
  QSaveFile f(qpath(file));
  // Writes in place only where no temporary file can be made beside it (a
  // portable file in a read-only program folder).
  f.setDirectWriteFallback(true);
  const auto failed = [&](const QString& why) {
    return fail(sformat("write %s: %s", file.c_str(), why.toStdString().c_str()));
  };
  if (!f.open(QIODevice::WriteOnly)) return failed(f.errorString());
  // A new file is made 0666 less the umask; 0644 less the umask is wanted.
  if (!existed)
    f.setPermissions(f.permissions() &
                     (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                      QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther));
  const std::string text = guiutil::formatPrefs(p);
  // A short write fails, and the uncommitted QSaveFile is discarded, leaving the old file as it
  // was.
  if (f.write(text.data(), qint64(text.size())) != qint64(text.size())) return failed(f.errorString());
  if (!f.commit()) return failed(f.errorString());
  // Counted only after a successful commit.
  writesDone.fetch_add(1, std::memory_order_relaxed);
  return ok();
}

int prefsWriteCount() { return writesDone.load(std::memory_order_relaxed); }

prefs loadPrefs() {
  auto path = prefsPath();
  // A path that cannot be determined, or a file that cannot be read or parsed, gives the defaults
  // without any log entry.
  if (!path) return prefs{};
  return readPrefsFile(*path).value_or(prefs{});
}

Status savePrefs(const prefs& p) {
  auto path = prefsPath();
  if (!path) return fail(path.error());
  return writePrefsFile(*path, p);
}

void updatePrefs(std::string_view context, const std::function<void(prefs&)>& change) {
  const auto report = [&](const Error& e) {
    log::printf("%.*s %s", int(context.size()), context.data(), e.text.c_str());
  };
  auto path = prefsPath();
  if (!path) return report(path.error());
  auto stored = readPrefsFile(*path);
  // Stops here rather than writing defaults over a file that could not be read.
  if (!stored) return report(stored.error());
  prefs next = *stored;
  change(next);
  // Example: saveTheme("dark") called twice makes the second call read "dark", find the records
  // equal and return, so prefsWriteCount stays the same.
  if (next == *stored) return;
  if (auto w = writePrefsFile(*path, next); !w) report(w.error());
}

void saveLocale(std::string_view locale) {
  updatePrefs("prefs: save locale:", [&](prefs& p) { p.Locale = locale; });
}

void saveTheme(std::string_view theme) {
  updatePrefs("prefs: save theme:", [&](prefs& p) { p.Theme = theme; });
}

void saveCheckUpdates(bool on) {
  updatePrefs("prefs: save check-updates:", [&](prefs& p) { p.CheckUpdates = on; });
}

void saveLastUpdateCheck(guiutil::TimePoint t) {
  updatePrefs("prefs: save last-update-check:", [&](prefs& p) { p.LastUpdateCheck = t; });
}

void saveLastAddFolder(std::string_view folder) {
  folder = trimSpace(folder);
  if (folder.empty()) return;
  updatePrefs("prefs: save last-add-folder:", [&](prefs& p) { p.LastAddFolder = folder; });
}

void saveLastOutputFolder(std::string_view folder) {
  // Unlike saveLastAddFolder, a blank folder is stored as empty and so clears the value.
  updatePrefs("prefs: save last-output-folder:", [&](prefs& p) { p.LastOutputFolder = trimSpace(folder); });
}

void saveOutputOriginalFolder(bool on) {
  updatePrefs("prefs: save output-original-folder:", [&](prefs& p) { p.OutputOriginalFolder = on; });
}

void saveWindowPlacement(const guiutil::windowPlacement& w) {
  if (!w.Valid || w.Width <= 0 || w.Height <= 0) return;
  updatePrefs("prefs: save window placement:", [&](prefs& p) { p.Window = w; });
}

void saveFileListColumnWidths(const guiutil::fileListColumnWidths& c) {
  if (!c.Valid || c.Path <= 0 || c.Size <= 0 || c.Status <= 0 || c.OutputSize <= 0 || c.Saved <= 0) return;
  updatePrefs("prefs: save file-list columns:", [&](prefs& p) { p.Columns = c; });
}

void savePanelExpandState(prefsPanel panel, bool expanded) {
  updatePrefs("prefs: save panel expand:", [&](prefs& p) {
    // A panel value outside these four cases leaves the record unchanged, so nothing is written.
    switch (panel) {
      case prefsPanel::FileHandling:
        p.PanelFileHandlingExpanded = expanded;
        break;
      case prefsPanel::Metadata:
        p.PanelMetadataExpanded = expanded;
        break;
      case prefsPanel::Transparency:
        p.PanelTransparencyExpanded = expanded;
        break;
      case prefsPanel::Animation:
        p.PanelAnimationExpanded = expanded;
        break;
    }
  });
}

void saveSelectedPreset(guiutil::presetID id) {
  updatePrefs("prefs: save selected preset:", [&](prefs& p) { p.SelectedPreset = id; });
}

void saveLastUsed(const guiutil::settingsPreset& snapshot) {
  updatePrefs("prefs: save last used:", [&](prefs& p) {
    // Compared by text: a field the file cannot hold must not cause a write.
    if (!p.LastUsed || !guiutil::settingsPresetsEqual(*p.LastUsed, snapshot)) p.LastUsed = snapshot;
    // Set even when the snapshot is equal, so an unchanged snapshot can still cause a write that
    // only changes the selection.
    p.SelectedPreset = guiutil::presetID::LastUsed;
  });
}

std::string folderDialogStart(std::string_view path) {
  const std::string_view t = trimSpace(path);
  std::error_code ec;
  // Errors from the check count as not a folder. Example: "  /tmp  " gives "/tmp" when that folder
  // exists.
  if (t.empty() || !fs::is_directory(fs::path(t), ec)) return {};
  return std::string(t);
}

std::string destDialogStart(std::string_view first, std::string_view second, std::string_view fallback) {
  for (std::string_view c : {first, second})
    if (std::string dir = folderDialogStart(c); !dir.empty()) return dir;
  // The fallback is returned without being checked.
  return std::string(fallback);
}

}  // namespace vesk::gui
