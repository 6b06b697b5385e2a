#pragma once
// The preferences record and its INI text ("vesk-gui.ini"): every key with
// its default, how lines are read and how the file is written. The file's
// location and writing are in gui/prefs. Pure functions; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guiutil/rfc3339.h"
#include "guiutil/settings_preset.h"

namespace vesk::guiutil {

// Which settings preset the window restores at start.
enum class presetID : int { Unset = 0, Default = 1, LastUsed = 2 };

// Window geometry in device-independent pixels; used only when Valid.
struct windowPlacement {
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool Maximized = false;
  bool Valid = false;
  bool operator==(const windowPlacement&) const = default;
};

// File-list column widths in pixels; used only when Valid.
struct fileListColumnWidths {
  int Path = 0, Size = 0, Status = 0, OutputSize = 0, Saved = 0;
  bool Valid = false;
  bool operator==(const fileListColumnWidths&) const = default;
};

// Lines this program does not understand, kept so that a save written by
// this version does not erase what another version stored.
struct unknownSection {
  std::string Name;
  std::vector<std::string> Lines;  // trimmed, comments and blank lines dropped
  bool operator==(const unknownSection&) const = default;
};

struct prefs {
  std::string Locale{};          // a language tag; empty: from the environment
  std::string Theme = "system";  // "system", "fusion-light" or "fusion-dark"
  bool CheckUpdates = true;
  std::optional<TimePoint> LastUpdateCheck{};
  std::string LastAddFolder{};
  std::string LastOutputFolder{};
  bool OutputOriginalFolder = false;
  windowPlacement Window{};
  fileListColumnWidths Columns{};
  std::optional<settingsPreset> LastUsed{};
  presetID SelectedPreset = presetID::Unset;
  bool PanelFileHandlingExpanded = true;
  bool PanelMetadataExpanded = false;
  bool PanelTransparencyExpanded = false;
  bool PanelAnimationExpanded = false;

  std::vector<std::string> UnknownKeys{};      // "key=value" lines before any section
  std::vector<std::string> UnknownLastUsed{};  // lines of "LastUsed" that are no preset key
  std::vector<unknownSection> UnknownSections{};

  bool operator==(const prefs&) const = default;
};

// Longer lines are skipped; reading goes on with the next one.
inline constexpr size_t kMaxPrefsLine = 64 * 1024;

// Reads the file's text. Never fails: keys that do not parse keep their
// defaults, and the others are still read. LF or CRLF line endings; a UTF-8
// byte-order mark is ignored; a repeated key takes its last value.
prefs parsePrefs(std::string_view text);

// The whole file's text: the known keys in a fixed order ("key=value", no
// spaces, LF endings), then the unknown keys, the "LastUsed" section when a
// snapshot exists, and the unknown sections.
std::string formatPrefs(const prefs& p);

}  // namespace vesk::guiutil
