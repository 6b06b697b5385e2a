/*
 * Builds the bar above the canvas out of rounded badges and a middle-elided file name. Each
 * InfoBadge paints its own fill and outline from a badgeLook, while its inner QLabel carries only
 * the text colour and weight. CompareInfoBar arranges the file name, the original's badges, the
 * two buttons, a stretch and the optimized group in one row. setReady fills every field and stores
 * origBytes_, which setOptimizedSize later compares against. clear hides all badges and zeroes
 * that byte count, so the size look and percent are only meaningful after setReady.
 */
#include "gui/compare/compare_info_bar.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "gui/chrome/icons.h"
#include "guiutil/format.h"
#include "i18n/i18n.h"

namespace vesk::gui {
namespace {

// Fields follow badgeLook's order: fill RGB, text RGB, bold. Only the dimensions look is not bold.
constexpr badgeLook kFormatLook{74, 74, 74, 255, 255, 255, true};
constexpr badgeLook kDimsLook{225, 225, 225, 0, 0, 0, false};
constexpr badgeLook kOrigSizeLook{225, 225, 225, 0, 0, 0, true};
constexpr badgeLook kSmallerLook{52, 199, 89, 255, 255, 255, true};
constexpr badgeLook kLargerLook{224, 17, 95, 255, 255, 255, true};
constexpr badgeLook kEqualLook{74, 74, 74, 255, 255, 255, true};

}  // namespace

// The comparison is strict, so equal sizes get the neutral look. For example, 1000 bytes against
// 1000 bytes gives kEqualLook.
badgeLook optimizedSizeLook(std::int64_t originalBytes, std::int64_t optimizedBytes) {
  if (optimizedBytes < originalBytes) return kSmallerLook;
  if (optimizedBytes > originalBytes) return kLargerLook;
  return kEqualLook;
}

// A positive percent means the output shrank. For example, -12.34 becomes "12.3" under the
// increase key. Exactly 0, which setReady passes for the original's badge, gives the plain byte
// text.
QString formatBytesChangeTooltip(std::int64_t bytes, double percent) {
  if (percent == 0) return i18n::qlocalize("Compare.BytesTooltip", {{"Bytes", bytes}});
  const i18n::Data d = {{"Bytes", bytes}, {"Percent", QString::number(std::abs(percent), 'f', 1)}};
  return i18n::qlocalize(percent > 0 ? "Compare.BytesTooltipReduction" : "Compare.BytesTooltipIncrease", d);
}

// The badge starts hidden; the bar's setters show it once it has content. The height is the font
// height plus 10, the vertical margins being 4 and 4. The translucent background leaves the area
// outside the rounded corners unpainted.
InfoBadge::InfoBadge(const badgeLook& look, QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(12, 4, 12, 4);
  l->addWidget(label_, 0, Qt::AlignCenter);
  setFixedHeight(fontMetrics().height() + 10);
  setLook(look);
  hide();
}

// The fill is not part of the stylesheet; paintEvent draws it from look_. update() is therefore
// needed to repaint the new fill colour.
void InfoBadge::setLook(const badgeLook& look) {
  look_ = look;
  label_->setStyleSheet(QStringLiteral("background: transparent; border: none; color: rgb(%1,%2,%3); "
                                       "font-weight: %4;")
                            .arg(look.textR)
                            .arg(look.textG)
                            .arg(look.textB)
                            .arg(look.bold ? QStringLiteral("bold") : QStringLiteral("normal")));
  update();
}

QString InfoBadge::text() const { return label_->text(); }

void InfoBadge::setText(const QString& text) { label_->setText(text); }

void InfoBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the one-pixel outline on pixel centres under antialiasing. The
  // radius is a quarter of the height less one, for example 6.25 for a height of 26.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = (height() - 1) / 4.0;
  p.setPen(QColor(200, 200, 200));
  p.setBrush(QColor(look_.fillR, look_.fillG, look_.fillB));
  p.drawRoundedRect(r, radius, radius);
}

// The file name, elided in the middle to the room it gets: it takes the
// spare width of a wide bar and shrinks to a reserved width when narrow.
class CompareInfoBar::NameLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // The tooltip is cleared here, so setFileName must set its own tooltip after calling this.
  // updateGeometry is needed because both size hints depend on name_.
  void setName(const QString& name) {
    name_ = name;
    setToolTip({});
    updateGeometry();
    update();
  }
  QSize sizeHint() const override { return {fullWidth(), QLabel::sizeHint().height()}; }
  // The minimum is the smaller of the full width and twelve 'M' widths. A short name never
  // reserves more than it needs, and a long one can shrink to the reserved width and be elided.
  QSize minimumSizeHint() const override {
    return {std::min(fullWidth(), reservedWidth()), QLabel::minimumSizeHint().height()};
  }

 protected:
  // The stored name_ is painted rather than QLabel's text, elided in the middle to whatever width
  // the layout gave.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const QRect r = contentsRect();
    p.drawText(r, int(alignment()), fontMetrics().elidedText(name_, Qt::ElideMiddle, r.width()));
  }

 private:
  int fullWidth() const { return name_.isEmpty() ? 0 : fontMetrics().horizontalAdvance(name_) + 2; }
  int reservedWidth() const { return std::max(12, 12 * fontMetrics().horizontalAdvance(QLatin1Char('M'))); }
  QString name_;
};

CompareInfoBar::CompareInfoBar(QWidget* parent)
    : QWidget(parent),
      fileName_(new NameLabel(this)),
      origFormat_(new InfoBadge(kFormatLook, this)),
      origDims_(new InfoBadge(kDimsLook, this)),
      origSize_(new InfoBadge(kOrigSizeLook, this)),
      infoBtn_(new QToolButton(this)),
      diffBtn_(new QToolButton(this)),
      optimizedLbl_(new QLabel(this)),
      optSize_(new InfoBadge(kEqualLook, this)),
      optFormat_(new InfoBadge(kFormatLook, this)),
      optDims_(new InfoBadge(kDimsLook, this)) {
  setObjectName(QStringLiteral("compareInfoBar"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // fileName_ gets stretch factor 1 in the layout below. The stretch added after diffBtn_
  // separates the original's group from the optimized one.
  fileName_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  infoBtn_->setObjectName(QStringLiteral("compareInfoBtn"));
  infoBtn_->setIcon(themedIcon(QStringLiteral("info-circle"), QPalette::WindowText));
  infoBtn_->setIconSize(QSize(20, 20));
  infoBtn_->setAutoRaise(true);
  infoBtn_->setFocusPolicy(Qt::NoFocus);
  diffBtn_->setObjectName(QStringLiteral("compareDifferencesBtn"));
  diffBtn_->setCheckable(true);
  diffBtn_->setIcon(themedIcon(QStringLiteral("differences"), QPalette::WindowText));
  diffBtn_->setIconSize(QSize(16, 16));
  diffBtn_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  diffBtn_->setAutoRaise(true);
  diffBtn_->setFocusPolicy(Qt::NoFocus);
  QFont bold = optimizedLbl_->font();
  bold.setBold(true);
  optimizedLbl_->setFont(bold);

  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(6, 0, 4, 0);
  l->setSpacing(8);
  l->addWidget(fileName_, 1);
  l->addWidget(origFormat_);
  l->addWidget(origSize_);
  l->addWidget(origDims_);
  l->addWidget(infoBtn_);
  l->addWidget(diffBtn_);
  l->addStretch();
  l->addWidget(optimizedLbl_);
  l->addWidget(optSize_);
  l->addWidget(optFormat_);
  l->addWidget(optDims_);
  // clear runs last, so every badge and the "Optimized" label start hidden; the two buttons stay
  // visible.
  retranslate();
  clear();
}

void CompareInfoBar::retranslate() {
  optimizedLbl_->setText(i18n::qlocalize("Compare.Optimized"));
  const QString tip = i18n::qlocalize("Compare.InfoTooltip");
  infoBtn_->setToolTip(tip);
  infoBtn_->setAccessibleName(tip);
  diffBtn_->setText(i18n::qlocalize("Compare.Differences"));
  diffBtn_->setToolTip(i18n::qlocalize("Compare.Differences.Tooltip"));
}

// An empty path clears the name, tooltip and text. Otherwise only the file name is shown, with the
// full path as the tooltip, set after setName because setName clears it.
void CompareInfoBar::setFileName(const std::string& path) {
  if (path.empty()) {
    fileNameText_.clear();
    fileName_->setName({});
    fileName_->setToolTip({});
    return;
  }
  const QString full = QString::fromStdString(path);
  fileNameText_ = QFileInfo(full).fileName();
  fileName_->setName(fileNameText_);
  fileName_->setToolTip(full);
  fileName_->setAccessibleName(fileNameText_);
}

void CompareInfoBar::clear() {
  setFileName({});
  for (InfoBadge* b : {origFormat_, origDims_, origSize_, optSize_, optFormat_, optDims_}) b->hide();
  optimizedLbl_->hide();
  // With origBytes_ at 0, a later setOptimizedSize gives percent 0, and any positive size gets the
  // larger look.
  origBytes_ = 0;
}

void CompareInfoBar::setPreparing(const std::string& path) {
  clear();
  setFileName(path);
}

// Empty text hides the badge. A positive bit depth adds a tooltip; otherwise any old tooltip is
// cleared.
void CompareInfoBar::setBadge(InfoBadge* badge, const QString& text, int bits) {
  if (text.isEmpty()) {
    badge->hide();
    return;
  }
  badge->setText(text);
  badge->setToolTip(bits > 0 ? i18n::qlocalize("Compare.BitDepth", {{"Bits", bits}}) : QString());
  badge->show();
}

// Either dimension not positive hides the badge. For example, 640 and 480 show "640x480px".
void CompareInfoBar::setDimsBadge(InfoBadge* badge, int width, int height) {
  if (width <= 0 || height <= 0) {
    badge->hide();
    return;
  }
  badge->setText(QStringLiteral("%1x%2px").arg(width).arg(height));
  badge->setToolTip({});
  badge->show();
}

void CompareInfoBar::setSizeBadge(InfoBadge* badge, const badgeLook& look, double percent,
                                  std::int64_t bytes) {
  // A size that is not positive hides the badge without changing its look.
  if (bytes <= 0) {
    badge->hide();
    return;
  }
  badge->setLook(look);
  badge->setText(QString::fromStdString(guiutil::FormatBytes(bytes)));
  badge->setToolTip(formatBytesChangeTooltip(bytes, percent));
  badge->show();
}

void CompareInfoBar::setReady(const std::string& path, const QString& origFormat, int origBits,
                              std::int64_t origBytes, int origW, int origH, const QString& optFormat,
                              int optBits, std::int64_t optBytes, int optW, int optH) {
  setFileName(path);
  origBytes_ = origBytes;
  setBadge(origFormat_, origFormat, origBits);
  setDimsBadge(origDims_, origW, origH);
  // The original's size badge always passes percent 0, so its tooltip is the plain byte count.
  setSizeBadge(origSize_, kOrigSizeLook, 0, origBytes);
  optimizedLbl_->show();
  setBadge(optFormat_, optFormat, optBits);
  // The optimized dimensions appear only when both sizes are known and differ. For example,
  // 1000x800 to 500x400 shows "500x400px", while equal dimensions hide the badge.
  if (origW > 0 && origH > 0 && optW > 0 && optH > 0 && (optW != origW || optH != origH))
    setDimsBadge(optDims_, optW, optH);
  else
    optDims_->hide();
  setOptimizedSize(optBytes);
}

void CompareInfoBar::setOptimizedSize(std::int64_t optBytes) {
  // The percent is the share saved relative to the original. For example, 200000 to 150000 bytes
  // gives 25.0, the reduction tooltip and the smaller look. An unknown original (0 bytes) gives 0.
  const double percent = origBytes_ > 0 ? double(origBytes_ - optBytes) * 100.0 / double(origBytes_) : 0.0;
  setSizeBadge(optSize_, optimizedSizeLook(origBytes_, optBytes), percent, optBytes);
}

}  // namespace vesk::gui
