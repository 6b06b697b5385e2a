/*
 * Reads and writes the preferences text in INI form. parsePrefs drops a leading UTF-8 byte order
 * mark, splits lines, strips a trailing CR, skips over-long lines and feeds each to a Reader that
 * tracks the current section. Top-level keys fill prefs fields, [LastUsed] keys fill a map later
 * turned into a preset, and any other section is kept line by line. finish commits the window and
 * column records only when all their numbers parsed. formatPrefs writes known fields, then unknown
 * keys, the LastUsed section and unknown sections, so lines this code does not understand survive
 * a save.
 */
#include "guiutil/prefs_format.h"

#include <algorithm>
#include <array>

#include "base/strings.h"

namespace vesk::guiutil {
namespace {

// A value that does not parse counts as false.
bool truthy(std::string_view v) { return parsePrefsBool(v).value_or(false); }

bool isPresetKey(std::string_view key) {
  return std::find(kSettingsPresetKeys.begin(), kSettingsPresetKeys.end(), key) != kSettingsPresetKeys.end();
}

// A number field of a record that is valid only when all of them parsed.
struct NumberKey {
  std::string_view key;
  int index;
};

// index is the slot in Reader::window, in the order finish reads them: X, Y, width, height.
constexpr NumberKey kWindowKeys[] = {
    {"window-x", 0}, {"window-y", 1}, {"window-width", 2}, {"window-height", 3}};
// The slots follow finish's Columns order: Path, Size, Status, OutputSize, Saved.
constexpr NumberKey kColumnKeys[] = {{"file-list-path-width", 0},
                                     {"file-list-size-width", 1},
                                     {"file-list-status-width", 2},
                                     {"file-list-output-size-width", 3},
                                     {"file-list-saved-width", 4}};

struct Reader {
  prefs p;
  // A slot stays empty until its key is seen; a value that does not parse also leaves it empty,
  // which later blocks the whole record.
  std::array<std::optional<int>, 4> window{};
  std::array<std::optional<int>, 5> columns{};
  PresetMap lastUsed;
  bool inLastUsed = false;
  // Null outside an unknown section; otherwise the element just appended to p.UnknownSections.
  unknownSection* other = nullptr;  // the unknown section being read

  void line(std::string_view raw) {
    const std::string_view t = trimSpace(raw);
    // Blank and comment lines are dropped everywhere, so unknown sections lose them too.
    if (t.empty() || t.starts_with('#') || t.starts_with(';')) return;
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      const std::string name(trimSpace(t.substr(1, t.size() - 2)));
      // Section names are trimmed and compared case-insensitively: "[ lastUsed ]" counts.
      // Top-level keys are read only before the first header, since no header switches back.
      inLastUsed = asciiLower(name) == "lastused";
      other = nullptr;
      // A repeated unknown section name gives a second entry rather than merging; a repeated
      // [LastUsed] keeps filling the same map.
      if (!inLastUsed) other = &p.UnknownSections.emplace_back(unknownSection{name, {}});
      return;
    }
    if (other) {
      // Every remaining line, even one without "=", is kept trimmed.
      other->Lines.emplace_back(t);
      return;
    }
    const size_t eq = t.find('=');
    // Outside unknown sections a line without "=" is dropped.
    if (eq == std::string_view::npos) return;
    const std::string_view key = trimSpace(t.substr(0, eq)), value = trimSpace(t.substr(eq + 1));
    if (inLastUsed) {
      if (isPresetKey(key))
        lastUsed.insert_or_assign(std::string(key), std::string(value));
      else
        p.UnknownLastUsed.emplace_back(t);
      return;
    }
    // An unknown top-level key is kept as its whole trimmed line.
    if (!topLevel(key, value)) p.UnknownKeys.emplace_back(t);
  }

  // False for a key this version does not know.
  bool topLevel(std::string_view key, std::string_view value) {
    if (key == "locale") {
      p.Locale = value;
    } else if (key == "theme") {
      const std::string th = asciiLower(value);
      // Any other theme, empty included, becomes "system".
      p.Theme = th == "fusion-light" || th == "fusion-dark" ? th : "system";
    } else if (key == "check-updates") {
      p.CheckUpdates = parsePrefsBool(value).value_or(true);
    } else if (key == "last-update-check") {
      // A timestamp that does not parse leaves the current value.
      if (auto t = parseRFC3339(value)) p.LastUpdateCheck = t;
    } else if (key == "last-add-folder") {
      p.LastAddFolder = value;
    } else if (key == "last-output-folder") {
      p.LastOutputFolder = value;
    } else if (key == "output-original-folder") {
      p.OutputOriginalFolder = truthy(value);
    } else if (key == "window-maximized") {
      p.Window.Maximized = truthy(value);
    } else if (key == "selected-preset") {
      const std::string s = asciiLower(value);
      p.SelectedPreset = s == "default"                        ? presetID::Default
                         : s == "last-used" || s == "lastused" ? presetID::LastUsed
                                                               : presetID::Unset;
    } else if (key == "panel-file-handling-expanded") {
      // A value that does not parse keeps the field's current value.
      p.PanelFileHandlingExpanded = parsePrefsBool(value).value_or(p.PanelFileHandlingExpanded);
    } else if (key == "panel-metadata-expanded") {
      p.PanelMetadataExpanded = parsePrefsBool(value).value_or(p.PanelMetadataExpanded);
    } else if (key == "panel-transparency-expanded") {
      p.PanelTransparencyExpanded = parsePrefsBool(value).value_or(p.PanelTransparencyExpanded);
    } else if (key == "panel-animation-expanded") {
      p.PanelAnimationExpanded = parsePrefsBool(value).value_or(p.PanelAnimationExpanded);
    } else {
      for (const NumberKey& k : kWindowKeys)
        if (key == k.key) return window[k.index] = parsePrefsInt(value), true;
      for (const NumberKey& k : kColumnKeys)
        if (key == k.key) return columns[k.index] = parsePrefsInt(value), true;
      return false;
    }
    return true;
  }

  prefs finish() && {
    if (!lastUsed.empty()) p.LastUsed = settingsPresetFromMap(lastUsed);
    // Only width and height must be positive; X and Y may be any number, negative included.
    if (std::all_of(window.begin(), window.end(), [](auto v) { return v.has_value(); }) && *window[2] > 0 &&
        *window[3] > 0) {
      p.Window.X = *window[0];
      p.Window.Y = *window[1];
      p.Window.Width = *window[2];
      p.Window.Height = *window[3];
      p.Window.Valid = true;
    }
    // Every column width must be present and positive, or the defaults stay.
    if (std::all_of(columns.begin(), columns.end(), [](auto v) { return v.has_value() && *v > 0; })) {
      p.Columns = {*columns[0], *columns[1], *columns[2], *columns[3], *columns[4], true};
    }
    return std::move(p);
  }
};

void kv(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append("=").append(value).append("\n");
}
void kvBool(std::string& out, std::string_view key, bool value) { kv(out, key, value ? "true" : "false"); }
void kvInt(std::string& out, std::string_view key, int value) { kv(out, key, std::to_string(value)); }

}  // namespace

prefs parsePrefs(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Reader r;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline is still read, and a final newline ends the loop without an
    // extra empty line.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // An over-long line is skipped before parsing, even a section header, so the lines after it
    // stay in the previous section.
    if (line.size() > kMaxPrefsLine) continue;
    r.line(line);
  }
  return std::move(r).finish();
}

std::string formatPrefs(const prefs& p) {
  // This heading line starts with '#', so reading skips it.
  std::string out = "# vesk-gui preferences\n";
  if (!p.Locale.empty()) kv(out, "locale", p.Locale);
  kv(out, "theme", p.Theme);
  kvBool(out, "check-updates", p.CheckUpdates);
  if (p.LastUpdateCheck) {
    // Instants near the ends of the four-digit years could not be read back.
    const std::string t = formatRFC3339Local(*p.LastUpdateCheck);
    // The timestamp is written only when it parses back; otherwise the key is left out and the
    // next load has none.
    if (parseRFC3339(t)) kv(out, "last-update-check", t);
  }
  if (!p.LastAddFolder.empty()) kv(out, "last-add-folder", p.LastAddFolder);
  if (!p.LastOutputFolder.empty()) kv(out, "last-output-folder", p.LastOutputFolder);
  kvBool(out, "output-original-folder", p.OutputOriginalFolder);
  // window-maximized is written only with a valid window, though reading accepts it on its own.
  if (p.Window.Valid) {
    kvInt(out, "window-x", p.Window.X);
    kvInt(out, "window-y", p.Window.Y);
    kvInt(out, "window-width", p.Window.Width);
    kvInt(out, "window-height", p.Window.Height);
    kvBool(out, "window-maximized", p.Window.Maximized);
  }
  if (p.Columns.Valid) {
    kvInt(out, "file-list-path-width", p.Columns.Path);
    kvInt(out, "file-list-size-width", p.Columns.Size);
    kvInt(out, "file-list-status-width", p.Columns.Status);
    kvInt(out, "file-list-output-size-width", p.Columns.OutputSize);
    kvInt(out, "file-list-saved-width", p.Columns.Saved);
  }
  // Unset writes no key, which reads back as Unset.
  if (p.SelectedPreset == presetID::Default) kv(out, "selected-preset", "default");
  if (p.SelectedPreset == presetID::LastUsed) kv(out, "selected-preset", "last-used");
  kvBool(out, "panel-file-handling-expanded", p.PanelFileHandlingExpanded);
  kvBool(out, "panel-metadata-expanded", p.PanelMetadataExpanded);
  kvBool(out, "panel-transparency-expanded", p.PanelTransparencyExpanded);
  kvBool(out, "panel-animation-expanded", p.PanelAnimationExpanded);
  // Unknown keys go after the known ones and before any header, so they stay top-level.
  for (const std::string& l : p.UnknownKeys) out.append(l).append("\n");
  // The section is written when a preset or unknown LastUsed lines exist.
  if (p.LastUsed || !p.UnknownLastUsed.empty()) {
    out.append("\n[LastUsed]\n");
    if (p.LastUsed) out.append(settingsPresetINILines(*p.LastUsed));
    for (const std::string& l : p.UnknownLastUsed) out.append(l).append("\n");
  }
  for (const unknownSection& s : p.UnknownSections) {
    out.append("\n[").append(s.Name).append("]\n");
    for (const std::string& l : s.Lines) out.append(l).append("\n");
  }
  return out;
}

}  // namespace vesk::guiutil
