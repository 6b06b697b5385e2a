// The compare canvas: building sides from pixels, what it paints where, the
// view across new pairs and releases, and the pointer, wheel and chip.
#include "gui/compare/compare_canvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "i18n/i18n.h"
#include "imaging/export.h"
#include "imaging/image.h"

Q_DECLARE_METATYPE(vesk::guiutil::CropFrame)

namespace vesk::guiutil {
// How QCOMPARE prints a frame.
char* toString(const CropFrame& f) {
  return QTest::toString(QStringLiteral("(%1, %2, %3, %4)").arg(f.x).arg(f.y).arg(f.w).arg(f.h));
}
}  // namespace vesk::guiutil

namespace vesk::gui {

namespace {

const QColor kBackground(58, 58, 58);
const QColor kRed(200, 30, 30), kBlue(30, 30, 200), kGreen(30, 200, 30);

QImage solid(int w, int h, const QColor& c) {
  QImage im(w, h, QImage::Format_RGB32);
  im.fill(c);
  return im;
}

std::unique_ptr<AnimSide> side(int w, int h, const QColor& c) { return newAnimSide({solid(w, h, c)}, {}, 0); }

// n RGB frames of w x h over px, which the test keeps alive.
imaging::AnimationBuffer rgbFrames(std::span<const std::uint8_t> px, int w, int h, int n) {
  imaging::AnimationBuffer b;
  b.Data = px;
  b.Width = w;
  b.PageHeight = h;
  b.NPages = n;
  b.Bands = 3;
  return b;
}

QColor pixel(QWidget& w, int x, int y) { return w.grab().toImage().pixelColor(x, y); }

void mouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(type, pos, w.mapToGlobal(pos), button, held, mods);
  QApplication::sendEvent(&w, &e);
}

// `over` painted on `under` with its alpha.
QColor blend(const QColor& under, const QColor& over) {
  const double a = over.alphaF();
  return QColor(int(std::lround(over.red() * a + under.red() * (1 - a))),
                int(std::lround(over.green() * a + under.green() * (1 - a))),
                int(std::lround(over.blue() * a + under.blue() * (1 - a))));
}

// Blending in 8 bits may round each channel differently.
bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
         std::abs(a.blue() - b.blue()) <= 2;
}

const QColor kShade(0, 0, 0, 140), kCropLine(255, 255, 255, 235), kCropShadow(0, 0, 0, 120),
    kGrid(255, 255, 255, 90);

void wheel(QWidget& w, QPointF pos, int delta) {
  QWheelEvent e(pos, w.mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(&w, &e);
}

// The reference point under widget point (x, y).
QPointF refAt(const CompareCanvas& c, double x, double y) {
  const guiutil::View v = c.view();
  return {(x - c.width() / 2.0) / v.scale + v.centerX, (y - c.height() / 2.0) / v.scale + v.centerY};
}

}  // namespace

class CompareCanvasTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(i18n::Init());
    QVERIFY(imaging::Init());
  }
  void init() {
    canvas = std::make_unique<CompareCanvas>();
    canvas->resize(400, 300);
    canvas->show();
    QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
  }
  void cleanup() { canvas.reset(); }

  // ---- building sides ----

  void pixelsToImageKeepsRows_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("bands");
    QTest::newRow("odd-width RGB") << 5 << 3;
    QTest::newRow("one-pixel RGB") << 1 << 3;
    QTest::newRow("odd-width RGBA") << 3 << 4;
  }
  // Rows of an odd width are not 4-byte aligned: every pixel must come back
  // where it was, or the image shears.
  void pixelsToImageKeepsRows() {
    QFETCH(int, width);
    QFETCH(int, bands);
    const int height = 3;
    std::vector<std::uint8_t> px(std::size_t(width) * height * bands);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        for (int b = 0; b < bands; b++)
          px[(y * width + x) * bands + b] = std::uint8_t(b == 3 ? 255 : 30 * x + 50 * y + 9 * b);
    Result<QImage> im = pixelsToImage(px, width, height, bands);
    QVERIFY2(im, im ? "" : im.error().text.c_str());
    px.assign(px.size(), 0);  // the image owns a copy
    QCOMPARE(im->size(), QSize(width, height));
    QCOMPARE(im->format(), QImage::Format_RGB32);  // opaque RGBA paints without blending
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        QCOMPARE(im->pixelColor(x, y), QColor(30 * x + 50 * y, 30 * x + 50 * y + 9, 30 * x + 50 * y + 18));
  }

  void pixelsToImageTransparency() {
    const std::vector<std::uint8_t> px{255, 0, 0, 128, 0, 255, 0, 255};
    Result<QImage> im = pixelsToImage(px, 2, 1, 4);
    QVERIFY(im);
    QCOMPARE(im->format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(im->pixelColor(0, 0).alpha(), 128);
    QCOMPARE(im->pixelColor(1, 0), QColor(0, 255, 0));
  }

  void pixelsToImageErrors_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bands");
    QTest::addColumn<QString>("error");
    QTest::newRow("no data") << 0 << 2 << 2 << 3 << "empty pixel buffer";
    QTest::newRow("zero width") << 12 << 0 << 2 << 3 << "empty pixel buffer";
    QTest::newRow("negative height") << 12 << 2 << -1 << 3 << "empty pixel buffer";
    QTest::newRow("grey") << 12 << 2 << 2 << 1 << "unsupported band count: 1";
    QTest::newRow("five bands") << 40 << 2 << 2 << 5 << "unsupported band count: 5";
    QTest::newRow("one byte short") << 17 << 3 << 2 << 3 << "pixel buffer too short: 17 < 18";
  }
  void pixelsToImageErrors() {
    QFETCH(int, size);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bands);
    QFETCH(QString, error);
    const std::vector<std::uint8_t> px(size, 7);
    Result<QImage> im = pixelsToImage(px, width, height, bands);
    QVERIFY(!im);
    QCOMPARE(QString::fromStdString(im.error().text), error);
  }

  // Frames laid out back to back as the imaging core exports them; the side
  // keeps one delay per frame.
  void animationToSideFrames() {
    const int w = 3, h = 2, n = 3;
    std::vector<std::uint8_t> px(std::size_t(w) * h * n * 3);
    for (int f = 0; f < n; f++)
      for (int i = 0; i < w * h; i++) px[(f * w * h + i) * 3] = std::uint8_t(50 * f + i);
    imaging::AnimationBuffer buf = rgbFrames(px, w, h, n);
    buf.Delays = {40, 0};  // shorter than the frames: the rest are unset
    buf.Loop = 2;
    auto s = animationToSide(buf);
    QVERIFY2(s, s ? "" : s.error().text.c_str());
    const AnimSide& a = **s;
    QCOMPARE(a.frames.size(), std::size_t(n));
    QCOMPARE(a.delays, (std::vector<int>{40, 0, 0}));
    QCOMPARE(a.loop, 2);
    QCOMPARE(QSize(a.width, a.height), QSize(w, h));
    QCOMPARE(a.frames[2].levels.front().pixelColor(2, 1).red(), 100 + 5);

    buf.NPages = 4;  // claims more frames than it holds
    auto shortBuf = animationToSide(buf);
    QVERIFY(!shortBuf);
    QCOMPARE(QString::fromStdString(shortBuf.error().text), QStringLiteral("empty pixel buffer"));
    for (auto clear : {+[](imaging::AnimationBuffer& b) { b.NPages = 0; },
                       +[](imaging::AnimationBuffer& b) { b.Width = 0; },
                       +[](imaging::AnimationBuffer& b) { b.PageHeight = -1; }}) {
      imaging::AnimationBuffer empty = rgbFrames(px, w, h, n);
      clear(empty);
      auto e = animationToSide(empty);
      QVERIFY(!e);
      QCOMPARE(QString::fromStdString(e.error().text), QStringLiteral("empty animation buffer"));
    }
  }

  // A real file through the imaging core, closed before the side is used.
  void animationToSideFromFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("still.png"));
    QImage im(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; y++)
      for (int x = 0; x < 7; x++) im.setPixelColor(x, y, QColor(30 * x, 50 * y, 90));
    QVERIFY(im.save(path));
    auto loaded = imaging::LoadAnimationOpts(path.toStdString(), {}, {});
    QVERIFY2(loaded, loaded ? "" : loaded.error().text.c_str());
    auto s = animationToSide(loaded->Buffer);
    QVERIFY(s);
    loaded->Buffer.Close();
    const AnimSide& a = **s;
    QCOMPARE(a.frames.size(), std::size_t(1));
    QCOMPARE(a.delays.size(), std::size_t(1));
    QVERIFY(!a.animated());
    QCOMPARE(QSize(a.width, a.height), QSize(7, 5));
    QCOMPARE(a.frames[0].levels.front().pixelColor(6, 4), QColor(180, 200, 90));
  }

  // Each level is the 2 x 2 average of the one above; none gets an edge
  // under 64 pixels.
  void mipLevelsHalve() {
    QImage checker(257, 130, QImage::Format_RGB32);
    for (int y = 0; y < checker.height(); y++)
      for (int x = 0; x < checker.width(); x++) checker.setPixel(x, y, (x + y) % 2 ? 0xffffffff : 0xff000000);
    MipStack m = newMipStack(checker);
    QCOMPARE(m.level(1).size(), QSize(128, 65));
    QCOMPARE(m.level(1).pixelColor(127, 64), QColor(128, 128, 128));  // (0 + 255 + 0 + 255 + 2) / 4
    QCOMPARE(m.level(5).size(), QSize(128, 65));                      // 130 / 4 = 32 is too small
    QCOMPARE(m.levels.size(), std::size_t(2));
    QCOMPARE(m.level(-1).size(), QSize(257, 130));

    QImage glass(128, 128, QImage::Format_ARGB32);
    glass.fill(QColor(255, 0, 0, 100));
    MipStack t = newMipStack(glass);
    QCOMPARE(t.level(1).format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(t.level(1).pixelColor(10, 10).alpha(), 100);
    QVERIFY(std::abs(t.level(1).pixelColor(10, 10).red() - 255) <= 2);  // premultiplied rounding
    QVERIFY(!newAnimSide({QImage()}, {10}, 0));
  }

  // ---- painting ----

  void emptyCanvasPaintsBackground() {
    QVERIFY(!canvas->ready());
    QCOMPARE(pixel(*canvas, 200, 150), kBackground);
    QCOMPARE(pixel(*canvas, 5, 295), kBackground);
    canvas->applyAnimation(side(400, 300, kRed), nullptr, false);  // half a pair shows nothing
    QVERIFY(!canvas->ready());
    QCOMPARE(pixel(*canvas, 100, 150), kBackground);
  }

  void sidesLeftAndRight_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("swapped");
    QTest::addColumn<QColor>("left");
    QTest::addColumn<QColor>("right");
    QTest::newRow("original left") << 400 << false << kRed << kBlue;
    QTest::newRow("swapped: optimized left") << 400 << true << kBlue << kRed;
    // At a quarter scale both sides draw from smaller copies.
    QTest::newRow("zoomed out") << 1600 << false << kRed << kBlue;
    QTest::newRow("zoomed out, swapped") << 1600 << true << kBlue << kRed;
  }
  // A half-size output is stretched over the original's extent.
  void sidesLeftAndRight() {
    QFETCH(int, width);
    QFETCH(bool, swapped);
    QFETCH(QColor, left);
    QFETCH(QColor, right);
    canvas->applyAnimation(side(width, width * 3 / 4, kRed), side(width / 2, width * 3 / 8, kBlue), false);
    QVERIFY(canvas->ready());
    QCOMPARE(canvas->refPixels(), QSize(width, width * 3 / 4));
    QCOMPARE(canvas->view().scale, 400.0 / width);
    canvas->grab();  // painted once unswapped: the copies drawn from must follow the swap
    canvas->setSwapped(swapped);
    const QImage shot = canvas->grab().toImage();
    const QColor line = canvas->palette().color(QPalette::Highlight);
    QCOMPARE(shot.pixelColor(100, 150), left);
    QCOMPARE(shot.pixelColor(5, 295), left);
    QCOMPARE(shot.pixelColor(300, 150), right);
    QCOMPARE(shot.pixelColor(395, 295), right);
    // The 2-pixel divider on whole pixels at x = 200, away from the grip.
    QCOMPARE(shot.pixelColor(199, 280), line);
    QCOMPARE(shot.pixelColor(200, 280), line);
    QCOMPARE(shot.pixelColor(198, 280), left);
    QCOMPARE(shot.pixelColor(201, 280), right);
  }

  // Holding the chip's swap button exchanges the sides until released.
  void swapButtonHolds() {
    canvas->applyAnimation(side(400, 300, kRed), side(400, 300, kBlue), false);
    QToolButton* swap = canvas->overlay()->swapBtn();
    QTest::mousePress(swap, Qt::LeftButton);
    QVERIFY(canvas->swapped());
    QCOMPARE(pixel(*canvas, 100, 150), kBlue);
    QTest::mouseRelease(swap, Qt::LeftButton);
    QVERIFY(!canvas->swapped());
    QCOMPARE(pixel(*canvas, 100, 150), kRed);
  }

  // A 90-degree-rotated output becomes the reference; the original keeps its
  // own size, centred on it.
  void rotatedOutputOwnsTheSpace() {
    canvas->resize(400, 400);
    canvas->applyAnimation(side(400, 200, kRed), side(200, 400, kBlue), false);
    QCOMPARE(canvas->refPixels(), QSize(200, 400));
    QCOMPARE(canvas->view().scale, 1.0);
    const QImage shot = canvas->grab().toImage();
    QCOMPARE(shot.pixelColor(20, 200), kRed);          // the original spans x 0..400, y 100..300
    QCOMPARE(shot.pixelColor(150, 50), kBackground);   // above it, inside the reference
    QCOMPARE(shot.pixelColor(250, 50), kBlue);         // the output fills x 100..300
    QCOMPARE(shot.pixelColor(350, 200), kBackground);  // right of the output
  }

  // Frames follow the clock: a red/green animation turns green and back.
  void animationPlays() {
    canvas->applyAnimation(newAnimSide({solid(400, 300, kRed), solid(400, 300, kGreen)}, {100, 100}, 0),
                           side(400, 300, kBlue), false);
    QCOMPARE(pixel(*canvas, 100, 150), kRed);
    QTRY_COMPARE_WITH_TIMEOUT(pixel(*canvas, 100, 150), kGreen, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(pixel(*canvas, 100, 150), kRed, 2000);
  }

  // ---- view state ----

  void fitAndActualSize() {
    canvas->resize(800, 600);
    canvas->applyAnimation(side(4000, 3000, kRed), side(4000, 3000, kBlue), false);
    QCOMPARE(canvas->view(), (guiutil::View{2000, 1500, 0.2}));
    canvas->resize(400, 300);
    QCOMPARE(canvas->view().scale, 0.2);  // a resize only clamps
    QTest::mouseClick(canvas->overlay()->fitBtn(), Qt::LeftButton);
    QCOMPARE(canvas->view(), (guiutil::View{2000, 1500, 0.1}));
    QTest::mouseClick(canvas->overlay()->actualSizeBtn(), Qt::LeftButton);
    QCOMPARE(canvas->view(), (guiutil::View{2000, 1500, 1}));
    canvas->zoomAt(10, 10, 1000);
    QCOMPARE(canvas->view().scale, 32.0);
    canvas->zoomAt(10, 10, 1e-6);
    QCOMPARE(canvas->view().scale, 0.125 * 0.1);

    canvas->applyAnimation(side(300, 200, kRed), side(300, 200, kBlue), false);
    QCOMPARE(canvas->view(), (guiutil::View{150, 100, 1}));  // never enlarged
    QCOMPARE(canvas->viewportEdge(), 400);
  }

  // The view survives a new pair of the same size when asked to, and a
  // refresh of the output; the divider and swap survive any kept pair.
  void keepViewAcrossPairs() {
    canvas->applyAnimation(side(800, 600, kRed), side(800, 600, kBlue), false);
    canvas->zoomAt(100, 80, 3);
    canvas->setSplitFromX(100);
    canvas->setSwapped(true);
    const guiutil::View zoomed = canvas->view();
    QCOMPARE(zoomed.scale, 1.5);

    canvas->applyAnimation(side(800, 600, kGreen), side(400, 300, kBlue), true);
    QCOMPARE(canvas->view(), zoomed);
    QCOMPARE(canvas->split(), 0.25);
    QVERIFY(canvas->swapped());

    canvas->releaseOptimized(QStringLiteral("Encoding…"));
    QVERIFY(!canvas->ready());
    QVERIFY(canvas->hasOriginal());
    QVERIFY(!canvas->optimized());
    QCOMPARE(canvas->message(), QStringLiteral("Encoding…"));
    QCOMPARE(pixel(*canvas, 380, 250), kBackground);
    canvas->replaceOptimized(side(800, 600, kBlue));
    QVERIFY(canvas->ready());
    QVERIFY(canvas->message().isEmpty());
    QCOMPARE(canvas->view(), zoomed);

    canvas->showLoading(QStringLiteral("Loading…"));
    QVERIFY(!canvas->hasOriginal());
    canvas->applyAnimation(side(800, 600, kRed), side(800, 600, kBlue), true);
    QCOMPARE(canvas->view(), zoomed);

    // Another reference size: centre and scale reset, divider kept.
    canvas->applyAnimation(side(600, 800, kRed), side(600, 800, kBlue), true);
    QCOMPARE(canvas->view(), (guiutil::View{300, 400, 0.375}));
    QCOMPARE(canvas->split(), 0.25);

    canvas->zoomAt(100, 80, 3);
    canvas->replaceOptimized(side(300, 300, kBlue));  // a crop changes the reference
    QCOMPARE(canvas->view(), (guiutil::View{150, 150, 1}));

    // Without keep, or after setMessage forgot the view, everything resets.
    canvas->zoomAt(100, 80, 3);
    canvas->applyAnimation(side(600, 800, kRed), side(300, 300, kBlue), false);
    QCOMPARE(canvas->view(), (guiutil::View{150, 150, 1}));
    QCOMPARE(canvas->split(), 0.5);
    QVERIFY(!canvas->swapped());
    canvas->zoomAt(100, 80, 3);
    canvas->setMessage(QStringLiteral("This image format cannot be displayed."));
    canvas->applyAnimation(side(600, 800, kRed), side(300, 300, kBlue), true);
    QCOMPARE(canvas->view(), (guiutil::View{150, 150, 1}));
  }

  // ---- pointer ----

  void dividerDragPinsAtTheEdges() {
    canvas->applyAnimation(side(400, 300, kRed), side(400, 300, kBlue), false);
    mouse(*canvas, QEvent::MouseMove, {205, 20}, Qt::NoButton, {});
    QCOMPARE(canvas->cursor().shape(), Qt::SplitHCursor);  // near the line, off the grip
    mouse(*canvas, QEvent::MouseMove, {250, 20}, Qt::NoButton, {});
    QCOMPARE(canvas->cursor().shape(), Qt::OpenHandCursor);

    mouse(*canvas, QEvent::MouseButtonPress, {195, 150}, Qt::LeftButton, Qt::LeftButton);  // the grip
    QCOMPARE(canvas->split(), 195.0 / 400);
    mouse(*canvas, QEvent::MouseMove, {-80, 150}, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(canvas->split(), 0.0);
    QCOMPARE(pixel(*canvas, 100, 150), kBlue);
    mouse(*canvas, QEvent::MouseMove, {520, 10}, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(canvas->split(), 1.0);
    QCOMPARE(pixel(*canvas, 300, 150), kRed);
    mouse(*canvas, QEvent::MouseButtonRelease, {520, 10}, Qt::LeftButton, {});
    QCOMPARE(canvas->cursor().shape(), Qt::OpenHandCursor);
    QCOMPARE(canvas->view(), (guiutil::View{200, 150, 1}));  // no panning meanwhile
  }

  void dragPansWithinTheImage() {
    canvas->applyAnimation(side(800, 600, kRed), side(800, 600, kBlue), false);
    canvas->actualSize();
    QCOMPARE(canvas->view(), (guiutil::View{400, 300, 1}));
    mouse(*canvas, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(canvas->cursor().shape(), Qt::ClosedHandCursor);
    mouse(*canvas, QEvent::MouseMove, {150, 120}, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(canvas->view(), (guiutil::View{350, 280, 1}));
    mouse(*canvas, QEvent::MouseMove, {2000, 2000}, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(canvas->view(), (guiutil::View{0, 0, 1}));  // the centre stays on the image
    mouse(*canvas, QEvent::MouseButtonRelease, {2000, 2000}, Qt::LeftButton, {});
    mouse(*canvas, QEvent::MouseButtonPress, {100, 100}, Qt::MiddleButton, Qt::MiddleButton);
    mouse(*canvas, QEvent::MouseMove, {90, 95}, Qt::NoButton, Qt::MiddleButton);
    QCOMPARE(canvas->view(), (guiutil::View{10, 5, 1}));
    mouse(*canvas, QEvent::MouseButtonRelease, {90, 95}, Qt::MiddleButton, {});
    QCOMPARE(canvas->split(), 0.5);
  }

  // The wheel zooms about the pointer, also over the chip's buttons.
  void wheelZoomsAboutThePointer() {
    canvas->applyAnimation(side(800, 600, kRed), side(800, 600, kBlue), false);
    const QPointF before = refAt(*canvas, 100, 80);
    wheel(*canvas, {100, 80}, 120);
    QCOMPARE(canvas->view().scale, 0.5 * 1.15);
    const QPointF after = refAt(*canvas, 100, 80);
    QVERIFY(std::abs(after.x() - before.x()) < 1e-9 && std::abs(after.y() - before.y()) < 1e-9);

    QToolButton* fit = canvas->overlay()->fitBtn();
    const QPointF inButton(fit->width() / 2.0, fit->height() / 2.0);
    const QPointF overButton = QPointF(fit->pos()) + inButton;
    const QPointF under = refAt(*canvas, overButton.x(), overButton.y());
    wheel(*fit, inButton, 240);
    QCOMPARE(canvas->view().scale, 0.5 * 1.15 * 1.15 * 1.15);
    const QPointF still = refAt(*canvas, overButton.x(), overButton.y());
    QVERIFY(std::abs(still.x() - under.x()) < 1e-9 && std::abs(still.y() - under.y()) < 1e-9);

    canvas->releaseImages();
    const guiutil::View held = canvas->view();
    wheel(*canvas, {100, 80}, 120);  // nothing to zoom
    QCOMPARE(canvas->view(), held);
  }

  // ---- chip and notices ----

  void chipGeometry() {
    ViewOverlay* o = canvas->overlay();
    QCOMPARE(o->chipRect(), QRect(400 - (3 * 28 + 23) - 12, 12, 3 * 28 + 23, 36));
    QCOMPARE(o->swapBtn()->pos(), QPoint(281 + 6, 16));
    QCOMPARE(o->fitBtn()->pos(), QPoint(281 + 28 + 15, 16));
    QCOMPARE(o->actualSizeBtn()->pos(), QPoint(281 + 56 + 17, 16));
    canvas->resize(100, 300);
    QCOMPARE(o->chipRect().x(), 12);  // never closer than 12 to the left edge
    for (QToolButton* b : {o->swapBtn(), o->fitBtn(), o->actualSizeBtn()}) {
      QVERIFY(!b->accessibleName().isEmpty());
      QCOMPARE(b->accessibleName(), b->toolTip());
      QCOMPARE(b->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(o->swapBtn()->toolTip(), QStringLiteral("In-place compare (hold to swap)"));
    o->setEnabled(false);
    QVERIFY(!o->fitBtn()->isEnabled() && !o->swapBtn()->isEnabled() && !o->actualSizeBtn()->isEnabled());
  }

  // ---- crop overlay ----
  // A 400 x 300 pair at scale 1 with the crop image space at twice that
  // (the full-resolution original): frame (200, 100, 400, 300) is shown at
  // view (100, 50)-(300, 200).

  void cropFramePaints() {
    showCropPair();
    const QImage shot = canvas->grab().toImage();
    const QColor shadedRed = blend(kRed, kShade), shadedBlue = blend(kBlue, kShade);
    struct Probe {
      int x, y;
      QColor want;
    } probes[] = {
        {60, 42, shadedRed},                      // above the frame, below the caption
        {50, 120, shadedRed},                     // left of it
        {350, 250, shadedBlue},                   // below right, past the divider
        {150, 120, kRed},                         // inside, untouched
        {250, 120, kBlue},                        // and right of the divider
        {100, 90, blend(kRed, kCropLine)},        // the line on its left column
        {99, 90, blend(shadedRed, kCropShadow)},  // its shadow just outside
        {98, 90, shadedRed},                      // then the shading again
        {299, 90, blend(kBlue, kCropLine)},       // right column
        {150, 199, blend(kRed, kCropLine)},       // bottom row
        {97, 47, blend(shadedRed, kCropLine)},    // the top-left L's corner
        {96, 46, blend(shadedRed, kCropShadow)},  // and its shadow
        {98, 125, blend(shadedRed, kCropLine)},   // the left edge's middle handle
        {101, 125, kRed},                         // inside stays clear
    };
    for (const Probe& p : probes)
      QVERIFY2(near(shot.pixelColor(p.x, p.y), p.want),
               qPrintable(QStringLiteral("%1,%2: %3 want %4")
                              .arg(p.x)
                              .arg(p.y)
                              .arg(shot.pixelColor(p.x, p.y).name(), p.want.name())));
    canvas->hideCrop();
    QVERIFY(!canvas->cropShown());
    QCOMPARE(pixel(*canvas, 60, 42), kRed);
  }

  void cropPointerTargets_data() {
    QTest::addColumn<guiutil::CropFrame>("frame");
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<int>("cursor");
    const guiutil::CropFrame f{200, 100, 400, 300};  // view (100, 50)-(300, 200)
    QTest::newRow("top-left corner") << f << QPointF(100, 50) << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-right corner, just outside") << f << QPointF(306, 205) << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-right corner") << f << QPointF(300, 50) << int(Qt::SizeBDiagCursor);
    QTest::newRow("left edge") << f << QPointF(104, 120) << int(Qt::SizeHorCursor);
    QTest::newRow("top edge") << f << QPointF(150, 46) << int(Qt::SizeVerCursor);
    QTest::newRow("inside") << f << QPointF(150, 120) << int(Qt::SizeAllCursor);
    QTest::newRow("outside") << f << QPointF(20, 20) << int(Qt::OpenHandCursor);
    QTest::newRow("edge over the divider line") << f << QPointF(200, 52) << int(Qt::SizeVerCursor);
    QTest::newRow("divider line over the inside") << f << QPointF(205, 100) << int(Qt::SplitHCursor);
    // A frame whose bottom edge crosses the grip (y 120..180 at x 200).
    const guiutil::CropFrame g{200, 100, 400, 200};  // view (100, 50)-(300, 150)
    QTest::newRow("grip over an edge") << g << QPointF(200, 150) << int(Qt::SplitHCursor);
    const guiutil::CropFrame h{400, 100, 200, 200};  // view (200, 50)-(300, 150)
    QTest::newRow("corner over the grip") << h << QPointF(201, 150) << int(Qt::SizeBDiagCursor);
    const guiutil::CropFrame whole{0, 0, 800, 600};
    QTest::newRow("inside a frame over the whole image pans")
        << whole << QPointF(150, 120) << int(Qt::OpenHandCursor);
    QTest::newRow("edge of a whole-image frame") << whole << QPointF(3, 120) << int(Qt::SizeHorCursor);
  }
  void cropPointerTargets() {
    QFETCH(guiutil::CropFrame, frame);
    QFETCH(QPointF, pos);
    QFETCH(int, cursor);
    showCropPair(frame);
    mouse(*canvas, QEvent::MouseMove, pos, Qt::NoButton, {});
    QCOMPARE(int(canvas->cursor().shape()), cursor);
    // A press grabs what the cursor shows.
    mouse(*canvas, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
    const bool cropCursor = cursor != Qt::OpenHandCursor && cursor != Qt::SplitHCursor;
    QCOMPARE(canvas->cropDragging(), cropCursor);
    QCOMPARE(int(canvas->cursor().shape()),
             cursor == Qt::OpenHandCursor ? int(Qt::ClosedHandCursor) : cursor);
    mouse(*canvas, QEvent::MouseButtonRelease, pos, Qt::LeftButton, {});
    QVERIFY(!canvas->cropDragging());
  }

  void cropDrags_data() {
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<guiutil::CropFrame>("want");
    // One view pixel is two image pixels.
    QTest::newRow("bottom-right corner")
        << QPointF(300, 200) << QPointF(340, 210) << false << guiutil::CropFrame{200, 100, 480, 320};
    QTest::newRow("with shift: 4:3 kept")
        << QPointF(300, 200) << QPointF(340, 210) << true << guiutil::CropFrame{200, 100, 480, 360};
    QTest::newRow("with shift: stops at the image's edge")
        << QPointF(300, 200) << QPointF(900, 900) << true << guiutil::CropFrame{200, 100, 600, 450};
    QTest::newRow("left edge past the right")
        << QPointF(101, 120) << QPointF(390, 120) << false << guiutil::CropFrame{599, 100, 1, 300};
    QTest::newRow("move pins at the border")
        << QPointF(150, 120) << QPointF(-500, -500) << false << guiutil::CropFrame{0, 0, 400, 300};
    QTest::newRow("move by half a view pixel")
        << QPointF(150, 120) << QPointF(150.5, 119.5) << false << guiutil::CropFrame{201, 99, 400, 300};
  }
  // Every step reports the frame; the release reports it once more, done.
  void cropDrags() {
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(bool, shift);
    QFETCH(guiutil::CropFrame, want);
    showCropPair();
    std::vector<guiutil::CropFrame> dragged, done;
    canvas->setCropCallbacks([&](const guiutil::CropFrame& f) { dragged.push_back(f); },
                             [&](const guiutil::CropFrame& f) { done.push_back(f); });
    const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
    mouse(*canvas, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
    QVERIFY(canvas->cropDragging());
    const QPointF mid = (from + to) / 2;
    mouse(*canvas, QEvent::MouseMove, mid, Qt::NoButton, Qt::LeftButton, mods);
    mouse(*canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, mods);
    QCOMPARE(canvas->cropFrame(), want);
    QVERIFY(!dragged.empty());
    QCOMPARE(dragged.back(), want);
    QVERIFY(done.empty());
    canvas->showCrop(800, 600, {0, 0, 10, 10});  // the panel echoing back is ignored meanwhile
    QCOMPARE(canvas->cropFrame(), want);
    // Another button meanwhile changes nothing.
    mouse(*canvas, QEvent::MouseButtonPress, to, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    mouse(*canvas, QEvent::MouseButtonRelease, to, Qt::RightButton, Qt::LeftButton);
    QVERIFY(canvas->cropDragging());
    mouse(*canvas, QEvent::MouseButtonRelease, to, Qt::LeftButton, {});
    QVERIFY(!canvas->cropDragging());
    QCOMPARE(done.size(), std::size_t(1));
    QCOMPARE(done.front(), want);
    QCOMPARE(canvas->view(), (guiutil::View{200, 150, 1}));  // no panning meanwhile
  }

  // A press and release without moving reports nothing; while dragging the
  // thirds show, and hiding the frame drops the drag unreported.
  void cropDragEdges() {
    showCropPair();
    int reports = 0;
    canvas->setCropCallbacks([&](const guiutil::CropFrame&) { reports++; },
                             [&](const guiutil::CropFrame&) { reports++; });
    mouse(*canvas, QEvent::MouseButtonPress, {150, 120}, Qt::LeftButton, Qt::LeftButton);
    // Thirds of the view frame (100..300, 50..200) while dragging.
    QCOMPARE(pixel(*canvas, 166, 120), blend(kRed, kGrid));
    QCOMPARE(pixel(*canvas, 150, 100), blend(kRed, kGrid));
    mouse(*canvas, QEvent::MouseButtonRelease, {150, 120}, Qt::LeftButton, {});
    QCOMPARE(reports, 0);
    QCOMPARE(pixel(*canvas, 166, 120), kRed);

    mouse(*canvas, QEvent::MouseButtonPress, {150, 120}, Qt::LeftButton, Qt::LeftButton);
    mouse(*canvas, QEvent::MouseMove, {160, 120}, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(reports, 1);
    canvas->hideCrop();
    QVERIFY(!canvas->cropDragging());
    mouse(*canvas, QEvent::MouseButtonRelease, {160, 120}, Qt::LeftButton, {});
    QCOMPARE(reports, 1);
  }

  // A new pair arriving mid-drag ends it; the frame it reached is still
  // reported done, after the installing call has returned.
  void cropDragCutShortByNewSides() {
    showCropPair();
    std::vector<guiutil::CropFrame> done;
    canvas->setCropCallbacks({}, [&](const guiutil::CropFrame& f) { done.push_back(f); });
    mouse(*canvas, QEvent::MouseButtonPress, {150, 120}, Qt::LeftButton, Qt::LeftButton);
    mouse(*canvas, QEvent::MouseMove, {160, 120}, Qt::NoButton, Qt::LeftButton);
    canvas->applyAnimation(side(400, 300, kRed), side(400, 300, kBlue), true);
    QVERIFY(!canvas->cropDragging());
    QVERIFY(done.empty());
    const std::vector<guiutil::CropFrame> want{{220, 100, 400, 300}};
    QTRY_COMPARE(done, want);
  }

  // The inset fills the frame, original left of the divider, until the
  // settings no longer match it, a drag starts, or new sides arrive.
  void cropInset() {
    showCropPair();
    const guiutil::CropFrame f{200, 100, 400, 300};
    canvas->setCropInset(side(100, 75, kGreen), side(100, 75, Qt::yellow), f, "resample{Width:100}");
    QVERIFY(canvas->hasCropInset());
    QCOMPARE(pixel(*canvas, 150, 120), kGreen);
    QCOMPARE(pixel(*canvas, 250, 120), QColor(Qt::yellow));
    QCOMPARE(pixel(*canvas, 60, 42), blend(kRed, kShade));  // outside: the shaded original
    canvas->setSwapped(true);
    QCOMPARE(pixel(*canvas, 150, 120), QColor(Qt::yellow));
    canvas->setSwapped(false);

    canvas->setCropInsetHold(true);
    QCOMPARE(pixel(*canvas, 150, 120), kRed);
    canvas->setCropInsetHold(false);
    QCOMPARE(pixel(*canvas, 150, 120), kGreen);

    mouse(*canvas, QEvent::MouseButtonPress, {150, 120}, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(pixel(*canvas, 150, 120), kRed);
    mouse(*canvas, QEvent::MouseMove, {152, 120}, Qt::NoButton, Qt::LeftButton);
    mouse(*canvas, QEvent::MouseButtonRelease, {152, 120}, Qt::LeftButton, {});
    QCOMPARE(pixel(*canvas, 160, 120), kRed);  // another frame: not the inset's
    canvas->showCrop(800, 600, f);
    QCOMPARE(pixel(*canvas, 150, 120), kGreen);

    canvas->replaceOptimized(side(400, 300, kBlue));
    QVERIFY(!canvas->hasCropInset());
    QCOMPARE(pixel(*canvas, 150, 120), kRed);
    canvas->setCropInset(side(100, 75, kGreen), side(100, 75, Qt::yellow), f, "resample{Width:100}");
    canvas->clearCropInset();
    QVERIFY(!canvas->hasCropInset());
    QVERIFY(canvas->cropInsetSignature().empty());
    QCOMPARE(pixel(*canvas, 150, 120), kRed);
  }

  void snackbar() {
    canvas->showSnackbar(QStringLiteral("Saved"));
    QCOMPARE(canvas->snackbarText(), QStringLiteral("Saved"));
    canvas->clearSnackbar();
    QVERIFY(canvas->snackbarText().isEmpty());
  }

 private:
  void showCropPair(guiutil::CropFrame frame = {200, 100, 400, 300}) {
    canvas->applyAnimation(side(400, 300, kRed), side(400, 300, kBlue), false);
    canvas->showCrop(800, 600, frame);
    QVERIFY(canvas->cropShown());
  }

  std::unique_ptr<CompareCanvas> canvas;
};

}  // namespace vesk::gui

QTEST_MAIN(vesk::gui::CompareCanvasTest)
#include "compare_canvas_test.moc"
