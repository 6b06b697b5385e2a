/*
 * Builds and runs the modal dialog that lists newer releases and shows the notes for the selected
 * one. buildUpdateDialog puts a fixed-width version list on the left. On the right it puts a
 * header with Not now and Download, then a heading, a date, the notes view and an announcement
 * label. Each change of the list's row refills the right-hand widgets from that release. Clicked
 * links in the notes and the label go through openUpdateLink, which opens only an address that
 * resolveUpdateLink returns. showUpdateAvailableDialog runs the built dialog with exec and turns
 * Accepted into 1.
 */
#include "gui/services/update_dialog.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "guiutil/update_date.h"
#include "guiutil/update_text.h"
#include "i18n/i18n.h"

namespace vesk::gui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Points are added only when the font has a point size; a pixel-sized font reports -1 and keeps
// its size but still turns bold. E.g. 10 pt with points 4 gives 14 pt bold.
QFont boldLarger(QFont f, int points) {
  if (f.pointSize() > 0) f.setPointSize(f.pointSize() + points);
  f.setBold(true);
  return f;
}

}  // namespace

ReleaseNotesView::ReleaseNotesView(QWidget* parent) : QTextBrowser(parent) {
  // With both link flags off, a click only emits anchorClicked, which the dialog routes through
  // openUpdateLink; the browser itself follows no link.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
  document()->setDocumentMargin(0);
}

QVariant ReleaseNotesView::loadResource(int type, const QUrl& name) {
  (void)name;
  // Counted before the type check, so every request, image or not, shows in resourceRequests.
  ++resourceRequests_;
  if (type == QTextDocument::ImageResource) {
    // Every image name gets the same transparent 1x1 pixel, whatever the URL.
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(Qt::transparent);
    return pixel;
  }
  // Style sheets and anything else: nothing to add. An empty text (not a
  // null value) keeps the document from looking the name up on disk.
  return QString();
}

void setAnnouncementLink(QLabel* label, const std::string& url) {
  if (url.empty()) {
    label->clear();
    label->hide();
    return;
  }
  // The palette's link colour is written into the anchor's style so the link follows the theme.
  const QString colour = label->palette().color(QPalette::Link).name();
  // Both the URL and the localised text are HTML-escaped, so a quote or angle bracket in either
  // cannot end the attribute or add markup.
  label->setText(QStringLiteral("<a style=\"color:%1\" href=\"%2\">%3</a>")
                     .arg(colour, qs(url).toHtmlEscaped(),
                          i18n::qlocalize("Help.ReadReleaseAnnouncement").toHtmlEscaped()));
  label->show();
}

void openExternalURL(const QString& url) { QDesktopServices::openUrl(QUrl(url)); }

void openUpdateLink(const QString& link, const guiutil::updateSite& site) {
  auto url = guiutil::resolveUpdateLink(link.toStdString(), site);
  // A failed resolution and an empty address both open nothing.
  if (url && !url->empty()) openExternalURL(qs(*url));
}

std::unique_ptr<QDialog> buildUpdateDialog(QWidget* parent, const std::vector<guiutil::guiRelease>& releases,
                                           const guiutil::updateSite& site) {
  // The returned pointer owns the dialog; every widget below is parented to it, so they are
  // destroyed with it.
  auto dialog = std::make_unique<QDialog>(parent);
  QDialog* d = dialog.get();
  d->setModal(true);
  d->setWindowTitle(i18n::qlocalize("Help.SoftwareUpdate"));
  d->setMinimumSize(760, 480);
  auto* outer = new QHBoxLayout(d);
  outer->setContentsMargins(8, 14, 16, 14);
  outer->setSpacing(12);

  auto* list = new QListWidget(d);
  list->setObjectName(QStringLiteral("updateVersions"));
  list->setAccessibleName(i18n::qlocalize("Help.WhatsNew"));
  list->setFixedWidth(104);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Rows follow the order of releases, so row i is releases[i]; the row handler relies on this.
  for (const guiutil::guiRelease& r : releases) list->addItem(qs(r.Version));
  outer->addWidget(list);

  auto* separator = new QFrame(d);
  separator->setObjectName(QStringLiteral("updateSeparator"));
  separator->setFixedWidth(1);
  separator->setAutoFillBackground(true);
  separator->setBackgroundRole(QPalette::Mid);
  outer->addWidget(separator);

  auto* right = new QVBoxLayout();
  right->setSpacing(12);
  // Stretch 1 gives all extra width to the right-hand side, while the list and separator keep
  // their fixed widths.
  outer->addLayout(right, 1);

  // 1. The header: what is ready, and the two answers.
  auto* header = new QHBoxLayout();
  auto* headerText = new QVBoxLayout();
  auto* title = new QLabel(i18n::qlocalize("Help.UpdatesAvailable"), d);
  title->setFont(boldLarger(title->font(), 4));
  // With no releases the version is empty, so front() is never called on an empty vector.
  const std::string newest = releases.empty() ? std::string() : releases.front().Version;
  auto* ready =
      new QLabel(i18n::qlocalize("Help.UpdateReady", {{"AppName", "VESK"}, {"Version", newest}}), d);
  ready->setObjectName(QStringLiteral("updateReady"));
  headerText->addWidget(title);
  headerText->addWidget(ready);
  header->addLayout(headerText, 1);
  auto* notNow = new QPushButton(i18n::qlocalize("Help.NotNow"), d);
  notNow->setObjectName(QStringLiteral("updateNotNow"));
  notNow->setAccessibleName(notNow->text());
  // Not now is not auto-default and Download is the default, so Enter accepts.
  notNow->setAutoDefault(false);
  auto* download = new QPushButton(i18n::qlocalize("Action.Download"), d);
  download->setObjectName(QStringLiteral("updateDownload"));
  download->setAccessibleName(download->text());
  download->setDefault(true);
  header->addWidget(notNow, 0, Qt::AlignTop);
  header->addWidget(download, 0, Qt::AlignTop);
  right->addLayout(header);
  // These two connections give exec its result: accept for Download, reject for Not now.
  QObject::connect(download, &QPushButton::clicked, d, &QDialog::accept);
  QObject::connect(notNow, &QPushButton::clicked, d, &QDialog::reject);

  // 2. The selected release's notes.
  auto* heading = new QLabel(d);
  heading->setObjectName(QStringLiteral("updateNotesHeading"));
  heading->setFont(boldLarger(heading->font(), 1));
  auto* date = new QLabel(d);
  date->setObjectName(QStringLiteral("updateDate"));
  auto* notes = new ReleaseNotesView(d);
  notes->setObjectName(QStringLiteral("updateNotes"));
  notes->setAccessibleName(i18n::qlocalize("Help.WhatsNew"));
  notes->setMinimumWidth(440);
  auto* announcement = new QLabel(d);
  announcement->setObjectName(QStringLiteral("updateAnnouncement"));
  announcement->setTextFormat(Qt::RichText);
  announcement->setOpenExternalLinks(false);
  announcement->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  right->addWidget(heading);
  right->addWidget(date);
  right->addWidget(notes, 1);
  right->addWidget(announcement);

  // Both link handlers capture site by value, so they do not depend on the caller's object staying
  // alive.
  QObject::connect(notes, &QTextBrowser::anchorClicked, d,
                   [site](const QUrl& link) { openUpdateLink(link.toString(), site); });
  QObject::connect(announcement, &QLabel::linkActivated, d,
                   [site](const QString& link) { openUpdateLink(link, site); });
  // [=] copies releases into the handler, so it keeps its own list after the caller's vector is
  // gone; the widgets are captured as pointers owned by the dialog.
  QObject::connect(list, &QListWidget::currentRowChanged, d, [=](int row) {
    // currentRowChanged sends -1 when nothing is current; that and any row past the list are
    // ignored.
    if (row < 0 || size_t(row) >= releases.size()) return;
    const guiutil::guiRelease& r = releases[size_t(row)];
    heading->setText(i18n::qlocalize("Help.WhatsNewIn", {{"Version", r.Version}}));
    date->setText(guiutil::formatUpdateDate(r.Date, QLocale::system()));
    // The default style sheet is set before setMarkdown so that it applies to the new content and
    // gives links the palette's colour.
    notes->document()->setDefaultStyleSheet(
        QStringLiteral("a { color: %1; }").arg(notes->palette().color(QPalette::Link).name()));
    // With MarkdownNoHTML, raw HTML in the notes is not read as markup.
    notes->document()->setMarkdown(qs(guiutil::releaseNoteMarkdown(r.Title, r.Changelog)),
                                   QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                   QTextDocument::MarkdownNoHTML));
    // Each newly selected release is shown from its top, not from the previous scroll position.
    notes->moveCursor(QTextCursor::Start);
    // A release without a URL hides the label.
    setAnnouncementLink(announcement, r.URL);
  });
  // Selecting row 0 fires the handler once, so the newest release fills the right side before the
  // dialog is shown.
  if (!releases.empty()) list->setCurrentRow(0);
  download->setFocus();
  return dialog;
}

int showUpdateAvailableDialog(QWidget* parent, const std::vector<guiutil::guiRelease>& releases,
                              const guiutil::updateSite& site) {
  // With no releases no dialog is built and the answer is 0, the same as Not now.
  if (releases.empty()) return 0;
  std::unique_ptr<QDialog> d = buildUpdateDialog(parent, releases, site);
  // exec blocks until Download (Accepted, 1) or Not now, Escape or closing (0); the dialog is
  // destroyed on return.
  return d->exec() == QDialog::Accepted ? 1 : 0;
}

}  // namespace vesk::gui
