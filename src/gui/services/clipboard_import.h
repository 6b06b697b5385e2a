#pragma once
// Pasting into the file list: an image on the clipboard becomes a real file
// in this run's private folder ("Clipboard image <time>.<ext>", removed at
// exit) and is added like any other; a copied list of files is added as a
// drop of them would be.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gui/app/tempdirs.h"

class QAction;
class QMenu;

namespace vesk::gui {

class AppWindow;

// This run's clipboard folder and the files in it. The folder is made on the
// first write (mode 0700, locked against other instances' sweeps) and
// removed by cleanup() or the destructor. Thread-safe: one mutex serialises
// writing and cleanup.
class ClipboardFiles {
 public:
  // Fills the reserved (empty, 0600) file at `path`.
  using Writer = std::function<Status(const std::string& path)>;
  // Told the folder's path each time one is made.
  using FolderMade = std::function<void(const std::string& dir)>;

  // Folders are made under `parent`, the system temporary folder when empty.
  explicit ClipboardFiles(std::filesystem::path parent = {}, FolderMade onFolderMade = {});

  // Reserves a name for `time` (local time) and runs the writer on it; a
  // writer error removes the file. Returns the file's path.
  Result<std::string> write(std::string_view ext, std::chrono::system_clock::time_point time,
                            const Writer& writer);
  // Creates the folder if needed and an empty file with the first free name
  // for `time`.
  Result<std::string> reserve(std::string_view ext, std::chrono::system_clock::time_point time);
  // Forgets and removes the folder with its contents; later writes fail.
  void cleanup();
  // The folder ("" until the first write and after cleanup).
  std::string root() const;

 private:
  Result<std::string> reserveLocked(std::string_view ext, std::chrono::system_clock::time_point time);

  mutable std::mutex mu_;
  std::filesystem::path parent_;
  FolderMade onFolderMade_;
  PrivateTempDir dir_;
  bool closed_ = false;
};

// Writes `bytes` to `path` (mode 0600).
Status writeClipboardBytes(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes a PNG to `path` (mode 0600): from the bitmap bytes (completed to a
// BMP file) when they decode, else from the toolkit's image. Fails with
// "clipboard image unavailable". GUI thread (the decoder's size limit is
// process-wide and raised for this one decode).
Status saveClipboardPNG(const std::string& path, std::span<const std::uint8_t> bitmap,
                        const std::function<QImage()>& toolkitImage);

// The window's "Import from clipboard" action with its Paste shortcut, the
// folder and the import itself. GUI thread.
class ClipboardImport : public QObject {
  Q_OBJECT
 public:
  ClipboardImport(AppWindow& window, QMenu* menu);
  ~ClipboardImport() override;

  QAction* action() const { return action_; }
  ClipboardFiles& files() { return files_; }

  // Whether the clipboard offers an image worth trying, judged by its types
  // alone, or a list of files.
  static bool clipboardHasImportableImage();
  static bool clipboardHasFileList();
  // Enabled while the controls are free and the clipboard offers something.
  void updateEnabled();
  // Imports what the clipboard holds; a failure is shown in a warning box.
  void importClipboard();
  void retranslate();
  // At shut-down: the action goes, and the folder with everything in it.
  void cleanup();

 private:
  AppWindow& window_;
  QPointer<QAction> action_;  // owned by the main window
  ClipboardFiles files_;
};

// Adds the import to `menu` (the Add menu) and to the window's shortcuts.
std::unique_ptr<ClipboardImport> installClipboardImport(AppWindow& window, QMenu* menu);

}  // namespace vesk::gui
