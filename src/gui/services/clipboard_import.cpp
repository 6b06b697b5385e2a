#include "gui/services/clipboard_import.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <cstring>
#include <ctime>

#include "base/log.h"
#include "base/strings.h"
#include "gui/chrome/icons.h"
#include "gui/mainwindow/app_window.h"
#include "guiutil/clipboard_import.h"
#include "i18n/i18n.h"

namespace vesk::gui {

namespace {

// The largest bitmap decoded, in MiB: 16384 x 16384 RGBA pixels, as large as
// the images the program takes at all. The decoder's default (128 MiB)
// refuses a full screenshot of a large display.
constexpr int kBitmapDecodeLimitMiB = 1024;

Error unavailable() { return Error(std::string(guiutil::kClipboardUnavailable)); }

QString qpath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::vector<std::string> clipboardFormats(const QMimeData& md) {
  std::vector<std::string> out;
  for (const QString& f : md.formats()) out.push_back(f.toStdString());
  return out;
}

const QMimeData* clipboardData() { return QGuiApplication::clipboard()->mimeData(); }

}  // namespace

ClipboardFiles::ClipboardFiles(std::filesystem::path parent, FolderMade onFolderMade)
    : parent_(std::move(parent)), onFolderMade_(std::move(onFolderMade)) {}

Result<std::string> ClipboardFiles::reserveLocked(std::string_view ext,
                                                  std::chrono::system_clock::time_point time) {
  if (closed_) return fail(unavailable());
  // A folder that vanished under us (a temporary-file cleaner) is made anew.
  struct stat st {};
  if (!dir_.valid() || ::lstat(dir_.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    auto made = parent_.empty() ? PrivateTempDir::create(kClipboardDirPrefix)
                                : PrivateTempDir::createIn(parent_, kClipboardDirPrefix);
    if (!made) return fail(made.error());
    dir_ = std::move(*made);
    if (onFolderMade_) onFolderMade_(dir_.path().string());
  }
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  ::localtime_r(&t, &local);
  return guiutil::reserveClipboardFile(dir_.path().string(), guiutil::clipboardImageBase(local), ext);
}

Result<std::string> ClipboardFiles::reserve(std::string_view ext,
                                            std::chrono::system_clock::time_point time) {
  std::lock_guard lock(mu_);
  return reserveLocked(ext, time);
}

Result<std::string> ClipboardFiles::write(std::string_view ext, std::chrono::system_clock::time_point time,
                                          const Writer& writer) {
  std::lock_guard lock(mu_);
  Result<std::string> path = reserveLocked(ext, time);
  if (!path) return path;
  if (Status st = writer(*path); !st) {
    ::unlink(path->c_str());
    return fail(st.error());
  }
  return path;
}

void ClipboardFiles::cleanup() {
  std::lock_guard lock(mu_);
  closed_ = true;
  PrivateTempDir gone = std::move(dir_);
  gone.remove();
}

std::string ClipboardFiles::root() const {
  std::lock_guard lock(mu_);
  return dir_.path().string();
}

Status writeClipboardBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  const auto failed = [&](const char* what) {
    return fail(systemError(errno, sformat("%s %s: %s", what, quote(path).c_str(), std::strerror(errno))));
  };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failed("open");
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return failed("write");
    }
    done += size_t(n);
  }
  if (::fchmod(fd, 0600) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return failed("chmod");
  }
  if (::close(fd) != 0) return failed("close");
  return ok();
}

Status saveClipboardPNG(const std::string& path, std::span<const std::uint8_t> bitmap,
                        const std::function<QImage()>& toolkitImage) {
  QImage image;
  if (!bitmap.empty()) {
    const guiutil::ByteVec bmp = guiutil::bmpFileBytes(bitmap);
    QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bmp.data()), qsizetype(bmp.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "BMP");
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(kBitmapDecodeLimitMiB);
    image = reader.read();
    QImageReader::setAllocationLimit(limit);
  }
  if (image.isNull() && toolkitImage) image = toolkitImage();
  if (image.isNull()) return fail(unavailable());
  QImageWriter writer(qpath(path), "PNG");
  if (!writer.write(image)) return fail(unavailable());
  ::chmod(path.c_str(), 0600);
  return ok();
}

ClipboardImport::ClipboardImport(AppWindow& window, QMenu* menu)
    : window_(window), files_({}, [&window](const std::string& dir) { window.setClipboardImportDir(dir); }) {
  QMainWindow* main = window.window();
  action_ = new QAction(themedIcon(QStringLiteral("clipboard")), QString(), main);
  action_->setShortcut(QKeySequence::Paste);
  // Window-wide, so a paste works wherever the focus is; line edits and spin
  // boxes still take their own paste first.
  action_->setShortcutContext(Qt::WindowShortcut);
  main->addAction(action_);
  menu->addAction(action_);
  retranslate();
  connect(action_, &QAction::triggered, this, &ClipboardImport::importClipboard);
  connect(menu, &QMenu::aboutToShow, this, &ClipboardImport::updateEnabled);
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &ClipboardImport::updateEnabled);
  updateEnabled();
}

ClipboardImport::~ClipboardImport() { delete action_; }

bool ClipboardImport::clipboardHasImportableImage() {
  const QMimeData* md = clipboardData();
  return md != nullptr &&
         guiutil::clipboardFormatsImportable(clipboardFormats(*md), &guiutil::clipboardExtLoadable);
}

bool ClipboardImport::clipboardHasFileList() {
  const QMimeData* md = clipboardData();
  return md != nullptr && md->hasUrls();
}

void ClipboardImport::updateEnabled() {
  if (action_ == nullptr) return;
  action_->setEnabled(!window_.held() && (clipboardHasImportableImage() || clipboardHasFileList()));
}

void ClipboardImport::retranslate() {
  if (action_ != nullptr) action_->setText(i18n::qlocalize("Action.ImportClipboard"));
}

void ClipboardImport::importClipboard() {
  if (window_.held()) return;
  const QMimeData* md = clipboardData();
  if (md == nullptr) return;

  // Files copied in a file manager come as their addresses: the files
  // themselves are added, as a drop of them would.
  if (md->hasUrls()) {
    std::vector<std::string> paths;
    for (const QUrl& url : md->urls())
      if (const QString local = url.toLocalFile(); !local.isEmpty())
        paths.push_back(QFile::encodeName(local).toStdString());
    if (!paths.empty()) {
      window_.addDroppedPaths(paths);
      return;
    }
  }

  const auto read = [md](const std::string& format) {
    const QByteArray data = md->data(QString::fromStdString(format));
    return guiutil::ByteVec(data.begin(), data.end());
  };
  const std::optional<guiutil::ClipboardPick> pick = guiutil::pickClipboardImage(
      clipboardFormats(*md), read, md->hasImage(), &guiutil::clipboardExtLoadable);
  if (!pick) return;

  const auto writer = [&pick](const std::string& path) {
    if (!pick->convertToPNG) return writeClipboardBytes(path, pick->bytes);
    return saveClipboardPNG(path, pick->bytes, [] { return QGuiApplication::clipboard()->image(); });
  };
  const int before = window_.ui().fileTable->rowCount();
  const Result<std::string> path = files_.write(pick->ext, std::chrono::system_clock::now(), writer);
  if (path)
    window_.addPaths({*path});
  else
    log::printf("clipboard import: %s", path.error().text.c_str());
  // Rows still being inserted from an earlier add may hold ours: no verdict.
  const bool grew = window_.ui().fileTable->rowCount() > before || window_.addingFiles();
  if (!path || !grew)
    window_.dialogs().warn(i18n::qlocalize("Dialog.ClipboardImportTitle"),
                           i18n::qlocalize("Dialog.ClipboardImportBody"));
}

void ClipboardImport::cleanup() {
  disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
  delete action_;
  action_ = nullptr;
  files_.cleanup();
}

std::unique_ptr<ClipboardImport> installClipboardImport(AppWindow& window, QMenu* menu) {
  return std::make_unique<ClipboardImport>(window, menu);
}

}  // namespace vesk::gui
