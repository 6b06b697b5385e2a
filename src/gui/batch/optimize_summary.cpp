#include "gui/batch/optimize_summary.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/chrome/icons.h"
#include "guiutil/format.h"
#include "i18n/i18n.h"

namespace vesk::gui {

namespace {

const QColor kSavedColour(34, 197, 94);

QString bytes(std::int64_t n) { return QString::fromStdString(guiutil::FormatBytes(n)); }

QColor remainingColour(const QPalette& p) {
  const QColor mid = p.color(QPalette::Mid), window = p.color(QPalette::Window),
               text = p.color(QPalette::WindowText);
  if (std::abs(mid.lightness() - window.lightness()) >= 40) return mid;
  return QColor((2 * window.red() + text.red()) / 3, (2 * window.green() + text.green()) / 3,
                (2 * window.blue() + text.blue()) / 3);
}

// A font `points` larger (or `pixels` larger when sized in pixels), bold.
QFont larger(QFont f, int points, int pixels, int fallback) {
  if (f.pointSize() > 0)
    f.setPointSize(f.pointSize() + points);
  else if (f.pixelSize() > 0)
    f.setPixelSize(f.pixelSize() + pixels);
  else
    f.setPointSize(fallback);
  f.setBold(true);
  return f;
}

// The half-circle gauge of the saved share.
class ArcGauge : public QWidget {
 public:
  ArcGauge(double fraction, QString label, QWidget* parent)
      : QWidget(parent), fraction_(std::clamp(fraction, 0.0, 1.0)), label_(std::move(label)) {
    setFixedSize(168, 96);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(label_);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const double usable = width() - 16;
    if (usable < 40) return;
    double diameter = (height() - 11 - 5.5) * 2;
    if (diameter <= 0 || diameter >= usable) diameter = usable;
    if (diameter < 40) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box((width() - diameter) / 2, 5.5, diameter, diameter);
    QPen pen(remainingColour(palette()), 11, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawArc(box, 180 * 16, -180 * 16);
    if (fraction_ > 0) {
      pen.setColor(kSavedColour);
      p.setPen(pen);
      p.drawArc(box, 180 * 16, -int(180.0 * fraction_ * 16));
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(larger(font(), 2, 3, 12));
    p.drawText(QRectF(0, box.top() + 11, width(), std::max(20.0, diameter / 2 - 11)), Qt::AlignCenter,
               label_);
  }

 private:
  double fraction_;
  QString label_;
};

struct Card {
  QFrame* frame;
  QVBoxLayout* layout;
};

// A mark of the icon set for a card title, at the dialog's pixel ratio.
QPixmap mark(const QString& name, int px, qreal dpr, const QColor& tint = QColor()) {
  QPixmap pm = QPixmap::fromImage(renderIcon(name, QSize(px, px) * dpr, tint));
  pm.setDevicePixelRatio(dpr);
  return pm;
}

QString outcomeIcon(optimizeSummary::Outcome o) {
  using O = optimizeSummary::Outcome;
  return o == O::Success   ? QStringLiteral("status-done")
         : o == O::Failure ? QStringLiteral("status-error")
                           : QStringLiteral("status-warning");
}

Card card(QWidget* parent, const QString& title, const QPixmap& icon = {}) {
  auto* f = new QFrame(parent);
  f->setObjectName(QStringLiteral("summaryCard"));
  const QPalette pal = parent->palette();
  f->setStyleSheet(
      QStringLiteral("QFrame#summaryCard { background: %1; border: 1px solid %2; border-radius: 8px; }")
          .arg(pal.color(QPalette::Base).name(), pal.color(QPalette::Mid).name()));
  auto* l = new QVBoxLayout(f);
  l->setContentsMargins(14, 12, 14, 14);
  l->setSpacing(8);
  auto* t = new QLabel(title.toUpper(), f);
  QFont tf = t->font();
  tf.setWeight(QFont::DemiBold);
  t->setFont(tf);
  t->setMinimumHeight(32);
  t->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if (icon.isNull()) {
    l->addWidget(t);
  } else {
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* mark = new QLabel(f);
    mark->setObjectName(QStringLiteral("summaryCardIcon"));
    mark->setPixmap(icon);
    row->addWidget(mark);
    row->addWidget(t, 1);
    l->addLayout(row);
  }
  return {f, l};
}

QLabel* value(QWidget* parent, const QString& text) {
  auto* v = new QLabel(text, parent);
  v->setFont(larger(v->font(), 4, 5, 15));
  v->setObjectName(QStringLiteral("summaryValue"));
  return v;
}

}  // namespace

QString formatElapsed(std::chrono::nanoseconds d) {
  const guiutil::Elapsed e = guiutil::ElapsedParts(d);
  if (e.hours > 0)
    return e.minutes > 0 ? i18n::qlocalize("Dialog.OptimizeSummary.ElapsedHM",
                                           {{"Hours", e.hours}, {"Minutes", e.minutes}})
                         : i18n::qlocalize("Dialog.OptimizeSummary.ElapsedH", {{"Hours", e.hours}});
  if (e.minutes > 0)
    return e.seconds > 0 ? i18n::qlocalize("Dialog.OptimizeSummary.ElapsedMS",
                                           {{"Minutes", e.minutes}, {"Seconds", e.seconds}})
                         : i18n::qlocalize("Dialog.OptimizeSummary.ElapsedM", {{"Minutes", e.minutes}});
  return i18n::qlocalize("Dialog.OptimizeSummary.ElapsedS", {{"Seconds", e.seconds}});
}

QString optimizeSummary::imagesText() const {
  return i18n::qlocalize("Dialog.OptimizeSummary.Counts", {{"Ok", Ok}, {"Total", Total}});
}

QString optimizeSummary::savingsPrimaryText() const {
  return i18n::qlocalize("Dialog.OptimizeSummary.SavedValue",
                         {{"Amount", bytes(std::max<std::int64_t>(0, OrigBytes - OutBytes))}});
}

QString optimizeSummary::savingsIncreaseText() const {
  if (OutBytes <= OrigBytes) return {};
  return i18n::qlocalize("Dialog.OptimizeSummary.Increase", {{"Amount", bytes(OutBytes - OrigBytes)}});
}

double optimizeSummary::savedFraction() const {
  if (OrigBytes <= 0) return 0;
  return std::clamp(double(OrigBytes - OutBytes) / double(OrigBytes), 0.0, 1.0);
}

optimizeSummary::Outcome optimizeSummary::outcome() const {
  if (Failed == 0 && Warnings <= 0 && Skipped <= 0) return Outcome::Success;
  if (Failed > 0 && Ok == 0 && Skipped == 0 && Warnings == 0) return Outcome::Failure;
  return Outcome::Mixed;
}

QString optimizeSummary::subtitle() const {
  if (Failed > 0) return i18n::qlocalize("Dialog.OptimizeSummary.SubtitleFailed");
  if (Warnings > 0 || Skipped > 0) return i18n::qlocalize("Dialog.OptimizeSummary.SubtitleWarning");
  return i18n::qlocalize("Dialog.OptimizeSummary.SubtitleOk");
}

QDialog* buildOptimizeSummary(QWidget* parent, const optimizeSummary& s) {
  auto* dialog = new QDialog(parent);
  dialog->setWindowTitle(i18n::qlocalize("Dialog.OptimizeSummary.Title"));
  dialog->setModal(true);
  dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* root = new QVBoxLayout(dialog);
  root->setSpacing(14);
  root->setContentsMargins(24, 20, 24, 16);

  auto* header = new QVBoxLayout();
  header->setSpacing(2);
  auto* title = new QLabel(i18n::qlocalize("Dialog.OptimizeSummary.Title"), dialog);
  title->setFont(larger(title->font(), 4, 5, 16));
  auto* subtitle = new QLabel(s.subtitle(), dialog);
  subtitle->setObjectName(QStringLiteral("summarySubtitle"));
  subtitle->setWordWrap(true);
  header->addWidget(title);
  header->addWidget(subtitle);
  root->addLayout(header);

  const qreal dpr = dialog->devicePixelRatioF();
  Card images = card(dialog, i18n::qlocalize("Dialog.OptimizeSummary.ImagesProcessed"),
                     mark(outcomeIcon(s.outcome()), 32, dpr));
  images.layout->addWidget(value(images.frame, s.imagesText()));
  Card elapsed = card(dialog, i18n::qlocalize("Dialog.OptimizeSummary.ElapsedTime"),
                      mark(QStringLiteral("clock"), 20, dpr, dialog->palette().color(QPalette::WindowText)));
  elapsed.layout->addWidget(value(elapsed.frame, formatElapsed(s.Elapsed)));
  Card savings = card(dialog, i18n::qlocalize("Dialog.OptimizeSummary.TotalSavings"));
  QLabel* saved = value(savings.frame, s.savingsPrimaryText());
  saved->setStyleSheet(QStringLiteral("color: rgb(34, 197, 94);"));
  savings.layout->addWidget(saved);
  if (const QString more = s.savingsIncreaseText(); !more.isEmpty())
    savings.layout->addWidget(new QLabel(more, savings.frame));

  Card gauge = card(dialog, {});
  gauge.layout->setContentsMargins(14, 12, 14, 12);
  gauge.layout->setSpacing(6);
  const guiutil::Shares shares = guiutil::SharePercents(s.savedFraction());
  gauge.layout->addWidget(
      new ArcGauge(s.savedFraction(),
                   i18n::qlocalize("Dialog.OptimizeSummary.Percent", {{"Percent", shares.share}}),
                   gauge.frame),
      0, Qt::AlignHCenter);
  auto* legend = new QHBoxLayout();
  legend->setSpacing(14);
  legend->addStretch();
  for (const auto& [id, colour] :
       {std::pair<const char*, QColor>{"Dialog.OptimizeSummary.LegendSaved", kSavedColour},
        {"Dialog.OptimizeSummary.LegendRemaining", remainingColour(dialog->palette())}}) {
    auto* swatch = new QLabel(dialog);
    swatch->setFixedSize(10, 10);
    swatch->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(colour.name()));
    legend->addWidget(swatch);
    legend->addWidget(new QLabel(i18n::qlocalize(id), gauge.frame));
  }
  legend->addStretch();
  gauge.layout->addLayout(legend);

  auto* first = new QHBoxLayout();
  first->setSpacing(12);
  first->addWidget(images.frame, 1);
  first->addWidget(elapsed.frame, 1);
  auto* second = new QHBoxLayout();
  second->setSpacing(12);
  if (s.hadProblems()) {
    first->addWidget(savings.frame, 1);
    Card breakdown = card(dialog, i18n::qlocalize("Dialog.OptimizeSummary.Breakdown"));
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(2, 1);
    int row = 0;
    const auto line = [&](const QString& mark, const QString& label, int count, const QString& tip = {}) {
      grid->addWidget(new QLabel(mark, breakdown.frame), row, 0);
      auto* l = new QLabel(label, breakdown.frame);
      if (!tip.isEmpty()) l->setToolTip(tip);
      grid->addWidget(l, row, 1);
      auto* n = new QLabel(QString::number(count), breakdown.frame);
      QFont bold = n->font();
      bold.setBold(true);
      n->setFont(bold);
      grid->addWidget(n, row, 2);
      ++row;
    };
    line(QStringLiteral("✓"), i18n::qlocalize("Dialog.OptimizeSummary.Successful"),
         std::max(0, s.Ok - s.Warnings));
    line(QStringLiteral("✕"), i18n::qlocalize("Dialog.OptimizeSummary.Errors"), s.Failed);
    if (s.Skipped > 0)
      line(QStringLiteral("–"), i18n::qlocalize("Status.Skipped"), s.Skipped,
           i18n::qlocalize("Status.SkippedTip"));
    if (s.Warnings > 0) {
      line(QStringLiteral("!"), i18n::qlocalize("Dialog.OptimizeSummary.Warnings"), s.Warnings);
      line(QStringLiteral("├"), i18n::qlocalize("Dialog.OptimizeSummary.OriginalsKept"), s.Kept);
      line(QStringLiteral("├"), i18n::qlocalize("Dialog.OptimizeSummary.SizeIncreased"), s.Grew,
           i18n::qlocalize("Dialog.OptimizeSummary.SizeIncreasedTip"));
      line(QStringLiteral("└"), i18n::qlocalize("Dialog.OptimizeSummary.Other"), s.OtherWarnings);
    }
    breakdown.layout->addLayout(grid);
    second->addWidget(breakdown.frame, 1);
  } else {
    second->addWidget(savings.frame, 1);
  }
  second->addWidget(gauge.frame, 1);
  root->addLayout(first);
  root->addLayout(second);

  auto* rule = new QFrame(dialog);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  root->addWidget(rule);
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* close =
      buttons->addButton(i18n::qlocalize("Dialog.OptimizeSummary.Close"), QDialogButtonBox::AcceptRole);
  close->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  root->addWidget(buttons);

  dialog->setMinimumWidth(720);
  dialog->setFixedSize(std::max(720, dialog->sizeHint().width()), dialog->sizeHint().height());
  return dialog;
}

void showOptimizeSummary(QWidget* parent, const optimizeSummary& s) {
  QDialog* dialog = buildOptimizeSummary(parent, s);
  dialog->exec();
  delete dialog;
}

}  // namespace vesk::gui
