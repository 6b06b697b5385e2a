/*
 * Shows a modal table comparing the original and optimized images, with a visual-similarity row
 * that is either remembered, offered as a button or measured on a background thread. prepareJob
 * loads both sides and a plan, retranslate rebuilds the table through fill, and fitHeight sizes
 * the dialog to it. A measurement thread reaches the dialog only through a shared Bridge under its
 * mutex, and its result comes back on the dialog's thread as a queued call to finishScore, which
 * drops results whose generation no longer matches scoreGen_.
 */
#include "gui/compare/image_info_dialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "guiutil/format.h"
#include "i18n/i18n.h"
#include "pipeline/strip_meta.h"

namespace vesk::gui {

// Shared by the dialog and every measurement thread: a thread posts only while dialog is set, and
// the destructor clears it under the same lock.
struct ImageInfoDialog::Bridge {
  std::mutex mu;
  ImageInfoDialog* dialog = nullptr;  // null once the dialog is gone
};

namespace {

constexpr int kWidth = 540;

// visual marks the similarity row, whose third cell is drawn by paintVisualCell instead of from
// opt.
struct infoRow {
  QString label, orig, opt, origTip, optTip, labelTip;
  bool visual = false;
};

QString unavailable() { return i18n::qlocalize("Compare.Info.Unavailable"); }

// Empty values, including cells of an absent side, show the unavailable text.
QString orDash(const QString& s) { return s.isEmpty() ? unavailable() : s; }

QString yesNo(bool on) { return i18n::qlocalize(on ? "Compare.Info.Yes" : "Compare.Info.No"); }

// An unknown kind gives an empty string, which orDash turns into the unavailable text.
QString colourText(const std::string& kind) {
  static const std::pair<const char*, const char*> kinds[] = {
      {"rgb", "Compare.Info.Color.RGB"},   {"rgba", "Compare.Info.Color.RGBA"},
      {"gray", "Compare.Info.Color.Gray"}, {"gray-alpha", "Compare.Info.Color.GrayAlpha"},
      {"cmyk", "Compare.Info.Color.CMYK"}, {"palette", "Compare.Info.Color.Palette"}};
  for (const auto& [k, id] : kinds)
    if (kind == k) return i18n::qlocalize(id);
  return {};
}

QString transparencyText(const std::string& kind) {
  if (kind == "alpha") return i18n::qlocalize("Compare.Info.Transparency.Alpha");
  if (kind == "simple") return i18n::qlocalize("Compare.Info.Transparency.Simple");
  if (kind == "none") return i18n::qlocalize("Compare.Info.No");
  return {};
}

// Animated with fewer than two frames gives a plain yes; otherwise a plural count of frames.
QString animationText(const imaging::FileInfo& i) {
  if (!i.IsAnimated) return i18n::qlocalize("Compare.Info.No");
  if (i.Frames < 2) return i18n::qlocalize("Compare.Info.Yes");
  return i18n::qTn("Compare.Info.Frames", i.Frames);
}

// One side's cells, "—" for an absent side or an empty value.
struct SideCells {
  QString format, size, sizeTip, dims, bits, colour, transparency, animation;
  QString meta[5];
};

// An absent side leaves every cell empty; meta follows the order EXIF, XMP, IPTC, ICC, Other, the
// same order as the labels in fill.
SideCells cellsOf(const imaging::FileInfo& i, bool present) {
  SideCells c;
  if (!present) return c;
  c.format = QString::fromStdString(i.FormatName);
  // A size or dimensions of zero leaves that cell empty.
  if (i.Bytes > 0) {
    c.size = QString::fromStdString(guiutil::FormatBytes(i.Bytes));
    c.sizeTip = i18n::qlocalize("Compare.BytesTooltip", {{"Bytes", i.Bytes}});
  }
  if (i.Width > 0 && i.Height > 0)
    c.dims = i18n::qlocalize("Compare.Info.DimensionsValue", {{"Width", i.Width}, {"Height", i.Height}});
  if (i.BitsPerPixel > 0) c.bits = i18n::qlocalize("Compare.BitDepth", {{"Bits", i.BitsPerPixel}});
  c.colour = colourText(i.Color);
  c.transparency = transparencyText(i.Transparency);
  c.animation = animationText(i);
  const bool flags[5] = {i.Metadata.EXIF, i.Metadata.XMP, i.Metadata.IPTC, i.Metadata.ICC, i.Metadata.Other};
  for (int k = 0; k < 5; ++k) c.meta[k] = yesNo(flags[k]);
  return c;
}

}  // namespace

// ok stays false unless the full inspection succeeds; on failure whatever Inspect filled in
// partially is returned, and on success the probed metadata flags are merged into the inspected
// ones.
imaging::FileInfo inspectImage(const std::string& path, bool* ok) {
  if (ok) *ok = false;
  if (path.empty()) return {};
  imaging::FileInfo partial;
  auto info = imaging::Inspect(path, &partial);
  if (!info) return partial;
  if (ok) *ok = true;
  imaging::FileInfo out = *info;
  if (auto probed = pipeline::ProbeMetadata(path)) out.Metadata = out.Metadata.Union(*probed);
  return out;
}

ImageInfoDialog::ImageInfoDialog(QWidget* parent)
    : QDialog(parent),
      pathLbl_(new QLabel(this)),
      table_(new QTableWidget(this)),
      closeBtn_(new QPushButton(this)),
      bridge_(std::make_shared<Bridge>()) {
  // Set before any measurement can start, so a thread always finds this dialog until destruction.
  bridge_->dialog = this;
  setObjectName(QStringLiteral("imageInfoDialog"));
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* l = new QVBoxLayout(this);
  l->setSpacing(12);
  l->setContentsMargins(16, 16, 16, 16);
  pathLbl_->setWordWrap(true);
  pathLbl_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->addWidget(pathLbl_);
  table_->setColumnCount(3);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  l->addWidget(table_);
  closeBtn_->setDefault(true);
  connect(closeBtn_, &QPushButton::clicked, this, &QDialog::accept);
  l->addWidget(closeBtn_, 0, Qt::AlignRight);
  setFixedWidth(kWidth);
  // Fills the table as well as the labels.
  retranslate();
}

ImageInfoDialog::~ImageInfoDialog() {
  {
    // Taken so no thread is between checking the pointer and posting to the dialog while it is
    // cleared.
    std::lock_guard lock(bridge_->mu);
    bridge_->dialog = nullptr;
  }
  // A measurement still running works on its own copies and finds no
  // dialog when it ends: it need not be waited for (a large image takes
  // seconds, and the program may be ending).
  for (Measurement& m : measurements_)
    if (m.thread.joinable()) m.thread.detach();
}

// The table is rebuilt because its cells hold localized text made in fill.
void ImageInfoDialog::retranslate() {
  setWindowTitle(i18n::qlocalize("Compare.Info.Title"));
  closeBtn_->setText(i18n::qlocalize("Compare.Info.Close"));
  table_->setHorizontalHeaderLabels({i18n::qlocalize("Compare.Info.Attribute"),
                                     i18n::qlocalize("Compare.Original"),
                                     i18n::qlocalize("Compare.Optimized")});
  fill();
}

void ImageInfoDialog::prepareJob(bool hasOpt, const imageInfoJob& job) {
  orig_ = job.orig;
  opt_ = job.opt;
  hasOpt_ = hasOpt;
  job_ = job.visual;
  // A new generation makes finishScore ignore a measurement still running for the previous job;
  // clearing scoring_ lets this job start its own.
  ++scoreGen_;
  scoring_ = false;
  rememberedText_.clear();
  bool remembered = false;
  if (job_.store) {
    // A score stored earlier for this stamp and key is shown as remembered text without measuring.
    if (auto v = job_.store->lookupVisual(job_.stamp, job_.key)) {
      rememberedText_ = QString::fromStdString(v->first);
      remembered = true;
    }
  }
  plan_ = pipeline::visualSimilarityPlan(hasOpt_, job_.kept, true, remembered, orig_, opt_, job.settings);
  retranslate();
  fitHeight();
  // A plan to measure starts at once, after the table exists, so the cell shows the calculating
  // text.
  if (plan_.action == pipeline::visualPlan::Action::Measure) beginVisualScore();
}

void ImageInfoDialog::showJob(bool hasOpt, const imageInfoJob& job) {
  prepareJob(hasOpt, job);
  // Blocks in the dialog's own event loop until it closes.
  exec();
}

QString ImageInfoDialog::planText() const {
  using T = pipeline::visualPlan::Text;
  switch (plan_.text) {
    case T::Perfect:
      return QStringLiteral("100");
    case T::Remembered:
      return rememberedText_;
    case T::Calculating:
      return i18n::qlocalize("Compare.Info.Calculating");
    case T::Calculate:
      return i18n::qlocalize("Compare.Info.Calculate");
    case T::Unavailable:
      break;
  }
  return unavailable();
}

void ImageInfoDialog::fill() {
  // The job's source path is preferred; the original's path is the fallback.
  const QString path = QString::fromStdString(job_.source.empty() ? orig_.Path : job_.source);
  pathLbl_->setText(path);
  pathLbl_->setToolTip(path);
  pathLbl_->setVisible(!path.isEmpty());

  // The original counts as present if either its path or its format is known.
  const bool origPresent = !orig_.Path.empty() || !orig_.FormatName.empty();
  const SideCells o = cellsOf(orig_, origPresent), p = cellsOf(opt_, hasOpt_);
  const QString metaIds[5] = {i18n::qlocalize("Compare.Info.EXIF"), i18n::qlocalize("Compare.Info.XMP"),
                              i18n::qlocalize("Compare.Info.IPTC"), i18n::qlocalize("Compare.Info.ICC"),
                              i18n::qlocalize("Compare.Info.Other")};
  const auto row = [](const QString& label, const QString& orig, const QString& opt,
                      const QString& origTip = {}, const QString& optTip = {}) {
    infoRow r;
    r.label = label;
    r.orig = orig;
    r.opt = opt;
    r.origTip = origTip;
    r.optTip = optTip;
    return r;
  };
  // The third cell starts empty; paintVisualCell fills it according to the plan.
  infoRow visual = row(i18n::qlocalize("Compare.Info.VisualSimilarity"), unavailable(), {});
  visual.labelTip = i18n::qlocalize("Compare.Info.VisualSimilarity.Tooltip");
  visual.visual = true;
  std::vector<infoRow> rows = {
      row(i18n::qlocalize("Compare.Info.Format"), o.format, p.format),
      row(i18n::qlocalize("Compare.Info.Size"), o.size, p.size, o.sizeTip, p.sizeTip),
      visual,
      row(i18n::qlocalize("Compare.Info.Dimensions"), o.dims, p.dims),
      row(i18n::qlocalize("Compare.Info.BitDepth"), o.bits, p.bits),
      row(i18n::qlocalize("Compare.Info.Color"), o.colour, p.colour),
      row(i18n::qlocalize("Compare.Info.Transparency"), o.transparency, p.transparency),
      row(i18n::qlocalize("Compare.Info.Animation"), o.animation, p.animation),
  };
  for (int k = 0; k < 5; ++k) rows.push_back(row(metaIds[k], o.meta[k], p.meta[k]));

  table_->setRowCount(int(rows.size()));
  visualRow_ = -1;
  const auto cell = [](const QString& text, const QString& tip, Qt::Alignment align) {
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(tip);
    item->setTextAlignment(align);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
  };
  for (int r = 0; r < int(rows.size()); ++r) {
    const infoRow& row = rows[size_t(r)];
    table_->setItem(r, 0, cell(row.label, row.labelTip, Qt::AlignLeft | Qt::AlignVCenter));
    table_->setItem(r, 1, cell(orDash(row.orig), row.origTip, Qt::AlignCenter));
    if (row.visual) {
      visualRow_ = r;
      paintVisualCell();
    } else {
      // Clears any widget in the third cell before its text goes in.
      table_->removeCellWidget(r, 2);
      table_->setItem(r, 2, cell(orDash(row.opt), row.optTip, Qt::AlignCenter));
    }
  }
  // One line of text per row, one height for all: sizing each row to its
  // contents made some rows taller than others (glyphs from fallback fonts,
  // some styles' item padding).
  const int rowHeight = table_->fontMetrics().height() + 10;
  // Heights are set after every item exists, since fontMetrics is the table's.
  for (int r = 0; r < table_->rowCount(); ++r) table_->setRowHeight(r, rowHeight);
}

void ImageInfoDialog::paintVisualCell() {
  if (visualRow_ < 0) return;
  const QString tip = plan_.tip ? i18n::qlocalize("Compare.Info.VisualSimilarity.Tooltip") : QString();
  // Offer shows a flat button, enabled only if the plan allows and no measurement is running; an
  // empty item sits under it.
  if (plan_.action == pipeline::visualPlan::Action::Offer) {
    auto* button = new QPushButton(i18n::qlocalize("Compare.Info.Calculate"));
    button->setObjectName(QStringLiteral("visualCalculateBtn"));
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setEnabled(plan_.enabled && !scoring_);
    button->setToolTip(i18n::qlocalize("Compare.Info.Calculate.Tooltip"));
    connect(button, &QPushButton::clicked, this, &ImageInfoDialog::beginVisualScore);
    table_->setItem(visualRow_, 2, new QTableWidgetItem());
    table_->setCellWidget(visualRow_, 2, button);
    return;
  }
  // Any button is removed so the text item is visible.
  table_->removeCellWidget(visualRow_, 2);
  auto* item = new QTableWidgetItem(planText());
  item->setToolTip(tip);
  item->setTextAlignment(Qt::AlignCenter);
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  table_->setItem(visualRow_, 2, item);
}

QString ImageInfoDialog::visualText() const {
  // Empty while a button occupies the cell.
  if (visualRow_ < 0 || table_->cellWidget(visualRow_, 2)) return {};
  const QTableWidgetItem* item = table_->item(visualRow_, 2);
  return item ? item->text() : QString();
}

QPushButton* ImageInfoDialog::calculateButton() const {
  // Null when there is no visual row or its cell holds no button.
  return visualRow_ < 0 ? nullptr : qobject_cast<QPushButton*>(table_->cellWidget(visualRow_, 2));
}

void ImageInfoDialog::fitHeight() {
  int rowsHeight = 0;
  for (int r = 0; r < table_->rowCount(); ++r) {
    const int h = table_->rowHeight(r);
    // A row with no height yet is counted as 26.
    rowsHeight += h > 0 ? h : 26;
  }
  QHeaderView* header = table_->horizontalHeader();
  // The header's actual or hinted height, whichever is larger, plus rows, frame and 30 spare
  // pixels.
  const int tableHeight =
      std::max(header->height(), header->sizeHint().height()) + rowsHeight + 2 * table_->frameWidth() + 30;
  table_->setFixedHeight(tableHeight);
  const QMargins m = layout()->contentsMargins();
  // Margins, table, 12 of spacing and the button: with margins 16 and 16, a 400 table and a 30
  // button, 474.
  int height = m.top() + m.bottom() + tableHeight + 12 + closeBtn_->sizeHint().height();
  if (pathLbl_->isVisibleTo(this)) {
    const int labelWidth = kWidth - m.left() - m.right();
    // The wrapped path's height at the width the fixed dialog leaves it.
    const int h = pathLbl_->heightForWidth(labelWidth);
    height += 12 + (h > 0 ? h : pathLbl_->sizeHint().height());
  }
  resize(kWidth, height);
}

void ImageInfoDialog::beginVisualScore() {
  // Ignored while a measurement runs or when there is no optimized file.
  if (scoring_ || job_.optPath.empty()) return;
  scoring_ = true;
  plan_.action = pipeline::visualPlan::Action::Show;
  plan_.text = pipeline::visualPlan::Text::Calculating;
  plan_.tip = true;
  paintVisualCell();
  // The generation and format are taken now, so the thread reports against this job even if
  // another is prepared.
  const std::uint64_t gen = scoreGen_;
  const std::string format = opt_.FormatName;
  // Finished measurements leave; the rest run on (closing the dialog does
  // not cancel one).
  std::erase_if(measurements_, [](const Measurement& m) { return m.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread([bridge = bridge_, gen, format, job = job_, done] {
    struct MarkDone {
      std::atomic<bool>& flag;
      // Set on every way out of the thread's function, so the entry counts as finished.
      ~MarkDone() { flag = true; }
    } mark{*done};
    auto score = pipeline::computeVisualSimilarity(job.source, job.optPath, job.ops, format, job.settings);
    const std::optional<std::string> text = score ? pipeline::visualScoreText(*score) : std::nullopt;
    // The lock is held through posting so the dialog cannot be cleared between the check and the
    // post.
    std::lock_guard lock(bridge->mu);
    if (!bridge->dialog) return;
    ImageInfoDialog* d = bridge->dialog;
    QMetaObject::invokeMethod(
        d,
        [d, gen, job, text] {
          // A perfect score is shown bare, any other through the localized score text; no score
          // gives empty text and measured false.
          const QString shown = !text            ? QString()
                                : *text == "100" ? QStringLiteral("100")
                                                 : i18n::qlocalize("Compare.Info.Score", {{"Score", *text}});
          d->finishScore(gen, shown, text.has_value(), job);
        },
        Qt::QueuedConnection);
  });
  measurements_.push_back({std::move(thread), std::move(done)});
}

void ImageInfoDialog::finishScore(std::uint64_t gen, const QString& shown, bool measured,
                                  const visualJob& job) {
  // A measured result is stored for its own stamp and key even when it is stale, so it is
  // remembered for that job later.
  if (measured && job.store) {
    job.store->rememberVisual(job.stamp, shown.toStdString(),
                              i18n::localize("Compare.Info.VisualSimilarity.Tooltip"), job.key);
  }
  // A result from an earlier job changes nothing on screen.
  if (gen != scoreGen_) return;
  scoring_ = false;
  if (measured) {
    rememberedText_ = shown;
    plan_.text = pipeline::visualPlan::Text::Remembered;
    plan_.tip = true;
  } else {
    // A failed measurement shows the unavailable text without the tooltip.
    plan_.text = pipeline::visualPlan::Text::Unavailable;
    plan_.tip = false;
  }
  paintVisualCell();
  Q_EMIT visualScored();
}

}  // namespace vesk::gui
