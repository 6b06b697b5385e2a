/*
 * Builds a fixed-size modal About dialog: the constructor creates and lays out the labels and
 * buttons once, loadIcon fills the icon, and retranslate sets every text, so it can run again
 * after a language change. exec retranslates and fixes the size to the current texts before
 * running, and the copy button puts the version report on the clipboard.
 */
#include "gui/services/about_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "base/version.h"
#include "gui/services/version_info.h"
#include "i18n/i18n.h"

namespace vesk::gui {

namespace {

// Set by a release build (-DVESK_WEBSITE_URL=..., -DVESK_COPYRIGHT_HOLDER=...);
// without an address the link is left out rather than pointing nowhere.
#ifdef VESK_WEBSITE_URL
constexpr const char* kWebsiteAddress = VESK_WEBSITE_URL;
#else
constexpr const char* kWebsiteAddress = "";
#endif
#ifdef VESK_COPYRIGHT_HOLDER
constexpr const char* kCopyrightHolder = VESK_COPYRIGHT_HOLDER;
#else
constexpr const char* kCopyrightHolder = "The vesk authors";
#endif
constexpr int kFirstCopyrightYear = 2026;
constexpr const char* kProductDisplayName = "VESK";
constexpr const char* kTagLine = "Smaller images that look the same";
constexpr int kIconSize = 128;
constexpr int kMinWidth = 420;

QString copyrightLine() {
  // Taking the larger of the first year and the current year means a clock set too early still
  // shows the first year alone; any later year gives a range joined by an en dash.
  const int year = std::max(kFirstCopyrightYear, QDate::currentDate().year());
  const QString years = year == kFirstCopyrightYear
                            ? QString::number(year)
                            : QStringLiteral("%1–%2").arg(kFirstCopyrightYear).arg(year);
  return QStringLiteral("© %1 %2").arg(years, QString::fromUtf8(kCopyrightHolder));
}

QLabel* centredLabel(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setAlignment(Qt::AlignHCenter);
  return l;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setSizeGripEnabled(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 24, 28, 16);
  layout->setSpacing(10);

  iconLbl = new QLabel(this);
  iconLbl->setFixedSize(kIconSize, kIconSize);
  iconLbl->setAlignment(Qt::AlignCenter);
  layout->addWidget(iconLbl, 0, Qt::AlignHCenter);
  loadIcon();

  auto* text = new QVBoxLayout;
  text->setSpacing(4);
  nameLbl = centredLabel(this);
  QFont big = nameLbl->font();
  big.setBold(true);
  // pointSizeF is negative for a font sized in pixels, so the size grows in whichever unit is set,
  // and becomes 18 points when neither is.
  if (big.pointSizeF() > 0)
    big.setPointSizeF(big.pointSizeF() + 8);
  else if (big.pixelSize() > 0)
    big.setPixelSize(big.pixelSize() + 10);
  else
    big.setPointSizeF(18);
  nameLbl->setFont(big);
  subtitleLbl = centredLabel(this);
  subtitleLbl->setWordWrap(true);
  versionLbl = centredLabel(this);
  versionLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
  webLbl = centredLabel(this);
  webLbl->setTextFormat(Qt::RichText);
  webLbl->setTextInteractionFlags(Qt::TextBrowserInteraction);
  webLbl->setOpenExternalLinks(true);
  // The label is shown only when an address was compiled in; retranslate fills it from the same
  // constant.
  webLbl->setVisible(kWebsiteAddress[0] != '\0');
  copyrightLbl = centredLabel(this);
  QFont small = copyrightLbl->font();
  // The same unit test as for the name; with neither unit set the font keeps its size.
  if (small.pointSizeF() > 0)
    small.setPointSizeF(small.pointSizeF() - 1);
  else if (small.pixelSize() > 0)
    small.setPixelSize(small.pixelSize() - 1);
  copyrightLbl->setFont(small);
  copyrightLbl->setWordWrap(true);
  copyrightLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->addWidget(nameLbl);
  text->addWidget(subtitleLbl);
  text->addSpacing(8);
  text->addWidget(versionLbl);
  text->addWidget(webLbl);
  text->addSpacing(10);
  text->addWidget(copyrightLbl);
  layout->addLayout(text);

  layout->addStretch(1);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);
  auto* buttons = new QHBoxLayout;
  copyBtn = new QPushButton(this);
  // Only Close answers Enter; focusing the copy button does not make it the default.
  copyBtn->setAutoDefault(false);
  closeBtn = new QPushButton(this);
  closeBtn->setDefault(true);
  buttons->addWidget(copyBtn);
  buttons->addStretch(1);
  buttons->addWidget(closeBtn);
  layout->addLayout(buttons);

  connect(copyBtn, &QPushButton::clicked, this, &AboutDialog::copyVersionInfo);
  connect(closeBtn, &QPushButton::clicked, this, &QDialog::accept);
  retranslate();
}

void AboutDialog::loadIcon() {
  QPixmap pm;
  if (!pm.load(QStringLiteral(":/icons/vesk-icon.png"))) {
    iconLbl->hide();
    return;
  }
  // At least 1, and exactly 1 while the dialog has no screen.
  const qreal dpr = std::max<qreal>(1.0, screen() != nullptr ? screen()->devicePixelRatio() : 1.0);
  if (dpr != 1.0 || pm.size() != QSize(kIconSize, kIconSize)) {
    // Example: a ratio of 2 scales the image to 256 pixels a side, and setting the ratio below
    // makes it show at 128 logical pixels, filling the fixed label; scaling is skipped when the
    // ratio is 1 and the image is already 128 square.
    const int side = qRound(kIconSize * dpr);
    pm = pm.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  pm.setDevicePixelRatio(dpr);
  iconLbl->setPixmap(pm);
  // The same pixmap serves as the window icon.
  setWindowIcon(QIcon(pm));
}

void AboutDialog::retranslate() {
  setWindowTitle(i18n::qlocalize("About.Action") + QLatin1Char(' ') + QLatin1String(kProductDisplayName));
  nameLbl->setText(QLatin1String(kProductDisplayName));
  subtitleLbl->setText(QLatin1String(kTagLine));
  versionLbl->setText(i18n::qlocalize("About.Version", {{"Version", kVersion}}));
  const QString site = QString::fromUtf8(kWebsiteAddress);
  // The address is HTML-escaped because the label renders rich text, and the one string is both
  // the link target and its visible caption.
  webLbl->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(site.toHtmlEscaped()));
  copyrightLbl->setText(copyrightLine());
  copyBtn->setText(i18n::qlocalize("About.CopyVersionInfo"));
  closeBtn->setText(i18n::qlocalize("About.Close"));
}

int AboutDialog::exec() {
  // Texts are set first so the size below is measured for the current language.
  retranslate();
  adjustSize();
  const QSize hint = sizeHint();
  const int width = std::max(kMinWidth, hint.width());
  // Word-wrapped labels make the height depend on the width, so the height is taken for the final
  // width when the layout supports that, and never below the hint.
  const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : hint.height();
  setFixedSize(width, std::max(height, hint.height()));
  return QDialog::exec();
}

void AboutDialog::copyVersionInfo() { QApplication::clipboard()->setText(collectVersionInfo()); }

}  // namespace vesk::gui
