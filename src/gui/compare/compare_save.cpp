// Save of the previewed result under a name the user chooses. The copy goes
// through a temporary file and a rename in the chosen folder, so the chosen
// file is either as it was or complete; saving the output onto itself writes
// nothing.
#include "guiutil/compare_save.h"

#include <QTimer>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/strings.h"
#include "gui/compare/compare_pane.h"
#include "gui/mainwindow/app_window.h"
#include "gui/panels/panel_controls.h"
#include "i18n/i18n.h"
#include "pipeline/atomic_write.h"
#include "pipeline/resolve.h"

namespace vesk::gui {
namespace {

// Copies `from` over `to` through a temporary file beside `to`, keeping the
// mode of a file it replaces. The same file by identity is left alone.
Status copyFileOverwrite(const std::string& from, const std::string& to) {
  if (pipeline::sameFile(from, to)) return ok();
  std::ifstream in(from, std::ios::binary);
  if (!in) return fail(sformat("open %s: %s", from.c_str(), std::strerror(errno)));
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return fail(sformat("read %s failed", from.c_str()));
  return pipeline::writeFileAtomic(to, std::string_view(bytes));
}

}  // namespace

QString saveDialogFilter(const std::string& outputPath) {
  const std::string ext = guiutil::lowerExtension(outputPath);
  const QString all = i18n::qlocalize("Dialog.AllFiles");
  struct Kind {
    const char* ext;
    const char* label;
    const char* patterns;
  };
  static const Kind kinds[] = {
      {".gif", "Combo.Format.GIF", "*.gif"},          {".jpg", "Combo.Format.JPEG", "*.jpg *.jpeg"},
      {".jpeg", "Combo.Format.JPEG", "*.jpg *.jpeg"}, {".png", "Combo.Format.PNG", "*.png"},
      {".avif", "Combo.Format.AVIF", "*.avif"},       {".webp", "Combo.Format.WEBP", "*.webp"}};
  for (const Kind& k : kinds)
    if (ext == k.ext)
      return QStringLiteral("%1 (%2);;%3").arg(i18n::qlocalize(k.label), QLatin1String(k.patterns), all);
  return all;
}

bool ComparePane::previewReadyToSave() const {
  if (!open_ || source_.empty() || !hasShown_ || !hasShownOut_) return false;
  const guiutil::previewCacheKey key =
      guiutil::previewKeyFromJob(source_, app_.panels()->currentOperations(), store_->lookupFeatures(source_),
                                 app_.panels()->currentSettings());
  return shownOutKey_ == key && !shownSourceOutdated();
}

void ComparePane::saveOptimized() {
  if (!open_ || source_.empty()) return;
  if (previewReadyToSave()) {
    openSaveDialog();
    return;
  }
  saveAfterPreview_ = true;
  refresh();
}

void ComparePane::finishPendingSave() {
  if (!saveAfterPreview_ || !previewReadyToSave()) return;
  // From the event loop: a result's installation may be holding the preview
  // job, which must not wait for a modal dialog.
  QTimer::singleShot(0, this, [this] {
    if (!saveAfterPreview_ || !previewReadyToSave()) return;
    saveAfterPreview_ = false;
    openSaveDialog();
  });
}

void ComparePane::openSaveDialog() {
  // Taken before the modal dialog: results keep arriving while it is open.
  const std::string out = shownOutPath_;
  const std::string source = source_;
  const std::string suggested = guiutil::suggestedSavePath(source, out);
  if (suggested.empty() || !app_.dialogs().saveFile) return;
  const std::string ext = guiutil::lowerExtension(out);
  const std::string chosen =
      app_.dialogs().saveFile(i18n::qlocalize("Dialog.SaveImageTitle"), suggested, saveDialogFilter(out),
                              QString::fromStdString(ext.empty() ? ext : ext.substr(1)));
  if (chosen.empty()) return;
  std::error_code ec;
  Status st = std::filesystem::is_regular_file(out, ec)
                  ? copyFileOverwrite(out, chosen)
                  : Status(fail(sformat("the preview %s is gone; save again", out.c_str())));
  if (!st) {
    app_.dialogs().warn(i18n::qlocalize("Dialog.SaveFailedTitle"),
                        i18n::qlocalize("Dialog.SaveFailedBody", {{"Err", st.error().text}}));
    return;
  }
  if (open_ && source_ == source && pipeline::sameFile(chosen, source)) noteSavedOverSource();
}

}  // namespace vesk::gui
