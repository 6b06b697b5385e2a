/*
 * Replaces Qt's tooltips with one shared card window. An application-wide filter takes each
 * widget's ToolTip event, except in item views, and calls showTooltipCard. That creates the card
 * on first use, splits the text into title and body, sizes the labels to the text, places the card
 * below or above the anchor and masks it to a rounded outline with an arrow. Leaving the anchor or
 * the card starts a short grace timer, so the pointer can cross onto the card to reach a link. A
 * press, key, wheel or window deactivation elsewhere hides it at once.
 */
#include "gui/chrome/tooltip_card.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace vesk::gui {

namespace {

constexpr int kArrow = 7;       // arrow height
constexpr int kRadius = 6;      // corner radius
constexpr int kMaxWidth = 340;  // text wraps beyond this
constexpr int kGap = 2;         // between the control and the arrow's tip
constexpr int kHideGraceMs = 250;

// Splits "Title\n\nBody" into its parts; a single paragraph is all body.
std::pair<QString, QString> titleAndBody(const QString& text) {
  // A split at or before position 0 leaves everything as body, and rich text is never split. For
  // example, "Save\n\nWrites the file" gives ("Save", "Writes the file").
  const qsizetype split = text.indexOf(QLatin1String("\n\n"));
  if (split <= 0 || Qt::mightBeRichText(text)) return {QString(), text};
  return {text.left(split).trimmed(), text.mid(split + 2).trimmed()};
}

class TooltipCard : public QWidget {
 public:
  // A parentless tooltip window shown without activation, so keyboard focus stays in the anchor's
  // window.
  TooltipCard() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint) {
    setObjectName(QStringLiteral("tooltipCard"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    title_ = new QLabel(this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    title_->setWordWrap(true);
    body_ = new QLabel(this);
    body_->setWordWrap(true);
    body_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    body_->setOpenExternalLinks(false);
    connect(body_, &QLabel::linkActivated, this, [this](const QString& link) {
      const QUrl url(link);
      // Only URLs with a scheme are opened; the card hides after any link click.
      if (url.isValid() && !url.scheme().isEmpty()) QDesktopServices::openUrl(url);
      hide();
    });
    layout->addWidget(title_);
    layout->addWidget(body_);
    hideTimer_.setSingleShot(true);
    connect(&hideTimer_, &QTimer::timeout, this, [this] {
      // The pointer is checked again when the timer fires: if it reached the card within the grace
      // period, the card stays.
      if (!underMouse()) hide();
    });
  }

  void showFor(QWidget* anchor, const QString& text) {
    anchor_ = anchor;
    const auto [title, body] = titleAndBody(text);
    title_->setText(title);
    title_->setVisible(!title.isEmpty());
    body_->setTextFormat(Qt::mightBeRichText(body) ? Qt::RichText : Qt::PlainText);
    body_->setText(body);
    // Text and format must be set before place(), which measures the labels. raise() after show()
    // keeps the card above other windows.
    applyColours();
    place();
    show();
    raise();
    update();
  }

  void scheduleHide() { hideTimer_.start(kHideGraceMs); }
  QWidget* anchor() const { return anchor_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = QApplication::palette();
    QColor border = pal.color(QPalette::ToolTipText);
    border.setAlpha(70);
    p.setPen(QPen(border, 1));
    p.setBrush(pal.color(QPalette::ToolTipBase));
    p.drawPath(outline(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
  }
  void leaveEvent(QEvent*) override { scheduleHide(); }
  void mousePressEvent(QMouseEvent*) override {
    // A click on a link reaches the label; anywhere else closes the card.
    hide();
  }
  void resizeEvent(QResizeEvent*) override {
    // The mask follows every resize, so clicks outside the rounded shape and arrow pass through.
    setMask(QRegion(outline(QRectF(rect())).toFillPolygon().toPolygon()));
  }

 private:
  QPainterPath outline(const QRectF& r) const {
    // The arrow takes kArrow pixels from the top when it points up and from the bottom otherwise;
    // the rounded body fills the rest.
    const QRectF card = arrowUp_ ? r.adjusted(0, kArrow, 0, 0) : r.adjusted(0, 0, 0, -kArrow);
    QPainterPath path;
    path.addRoundedRect(card, kRadius, kRadius);
    // The tip stays at least kRadius + kArrow from either side so the arrow's base never reaches a
    // rounded corner. For a 200 px card the tip lies between 13 and 187.
    const qreal tipX = std::clamp<qreal>(arrowX_, kRadius + kArrow, r.width() - kRadius - kArrow);
    QPainterPath arrow;
    if (arrowUp_) {
      // The base starts 1 px inside the card so the union leaves no seam between arrow and body.
      arrow.moveTo(tipX - kArrow, card.top() + 1);
      arrow.lineTo(tipX, r.top());
      arrow.lineTo(tipX + kArrow, card.top() + 1);
    } else {
      arrow.moveTo(tipX - kArrow, card.bottom() - 1);
      arrow.lineTo(tipX, r.bottom());
      arrow.lineTo(tipX + kArrow, card.bottom() - 1);
    }
    arrow.closeSubpath();
    return path.united(arrow);
  }

  void applyColours() {
    QPalette pal = QApplication::palette();
    for (QLabel* l : {title_, body_}) {
      QPalette lp = l->palette();
      lp.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
      lp.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
      lp.setColor(QPalette::Link, pal.color(QPalette::Link));
      l->setPalette(lp);
    }
  }

  // Below the control with the arrow up, or above it when the screen ends.
  void place() {
    QWidget* a = anchor_;
    QScreen* screen = a ? a->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const QRect anchorRect =
        a ? QRect(a->mapToGlobal(QPoint(0, 0)), a->size()) : QRect(QCursor::pos(), QSize(1, 1));
    // Arrow-up margins are set first only so that the first size estimate includes the arrow's
    // height.
    layout()->setContentsMargins(10, 8 + kArrow, 10, 8);
    // Word-wrapped labels pick a narrow width by themselves: use the text's
    // own width up to the limit.
    int width = 0;
    for (QLabel* l : {title_, body_}) {
      if (l->isHidden() && l == title_) continue;
      QTextDocument doc;
      doc.setDefaultFont(l->font());
      doc.setDocumentMargin(0);
      if (l->textFormat() == Qt::RichText)
        doc.setHtml(l->text());
      else
        doc.setPlainText(l->text());
      doc.setTextWidth(kMaxWidth);
      // The ideal width plus 2, capped at kMaxWidth: a line measuring 150.3 gives 153, and wrapped
      // text gives at most 340. Both labels then share the widest value.
      width = std::max(width, std::min(kMaxWidth, int(std::ceil(doc.idealWidth())) + 2));
    }
    for (QLabel* l : {title_, body_}) l->setFixedWidth(width);
    adjustSize();
    QSize size = sizeHint();
    // Below is chosen when the card fits under the anchor, and also when it fits neither way.
    // Above is chosen only when below overflows and above fits.
    arrowUp_ = anchorRect.bottom() + kGap + size.height() <= avail.bottom() ||
               anchorRect.top() - kGap - size.height() < avail.top();
    // The margins move the arrow's room to the chosen side, so the size is taken again.
    layout()->setContentsMargins(10, arrowUp_ ? 8 + kArrow : 8, 10, arrowUp_ ? 8 : 8 + kArrow);
    size = sizeHint();
    const int centreX = anchorRect.center().x();
    // The card is centred on the anchor and clamped to the screen's sides. The max keeps the range
    // valid when the card is wider than the screen, pinning it to the left edge.
    int x = std::clamp(centreX - size.width() / 2, avail.left(),
                       std::max(avail.left(), avail.right() - size.width()));
    const int y = arrowUp_ ? anchorRect.bottom() + kGap : anchorRect.top() - kGap - size.height();
    // The arrow stays at the anchor's centre relative to the card's left edge, even when the card
    // was shifted; outline() clamps it further.
    arrowX_ = centreX - x;
    setGeometry(x, y, size.width(), size.height());
    // The mask is set here as well, because a move with an unchanged size brings no resize event.
    setMask(QRegion(outline(QRectF(rect())).toFillPolygon().toPolygon()));
  }

  // QPointer, so a destroyed anchor reads as null.
  QPointer<QWidget> anchor_;
  QLabel* title_;
  QLabel* body_;
  QTimer hideTimer_;
  bool arrowUp_ = true;
  qreal arrowX_ = 20;
};

// The single card, created on first show; the QPointer turns null if it is ever deleted.
QPointer<TooltipCard> card;

TooltipCard* theCard() {
  if (!card) card = new TooltipCard;
  return card;
}

// Intercepts tooltip events of every widget; item views keep their own
// per-cell tooltips.
class TooltipFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    switch (event->type()) {
      case QEvent::ToolTip: {
        // Item views and their direct children keep Qt's own handling of per-cell tooltips.
        if (w->inherits("QAbstractItemView") ||
            (w->parentWidget() && w->parentWidget()->inherits("QAbstractItemView")))
          return false;
        const QString text = w->toolTip();
        if (text.isEmpty() || w == card) return false;
        showTooltipCard(w, text);
        // Consuming the event stops Qt from also showing its plain tooltip.
        return true;
      }
      case QEvent::Leave:
      case QEvent::Hide:
        // Only leaving or hiding the card's own anchor starts the grace timer.
        if (card && card->isVisible() && card->anchor() == w) card->scheduleHide();
        break;
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
      case QEvent::Wheel:
      case QEvent::WindowDeactivate:
        // Presses and keys on the card or its labels keep it open so links work; events anywhere
        // else close it.
        if (card && card->isVisible() && w != card && !card->isAncestorOf(w)) card->hide();
        break;
      default:
        break;
    }
    return false;
  }
};

}  // namespace

void installTooltipCards(QApplication* app) {
  // The static guard makes a second install do nothing.
  static TooltipFilter* filter = nullptr;
  if (filter) return;
  filter = new TooltipFilter(app);
  app->installEventFilter(filter);
}

void showTooltipCard(QWidget* anchor, const QString& text) {
  if (text.isEmpty()) {
    hideTooltipCard();
    return;
  }
  theCard()->showFor(anchor, text);
}

void hideTooltipCard() {
  if (card) card->hide();
}

QWidget* currentTooltipCard() { return card && card->isVisible() ? card.data() : nullptr; }

}  // namespace vesk::gui
