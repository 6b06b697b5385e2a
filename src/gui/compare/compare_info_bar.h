#pragma once
// The bar above the compare canvas: the file name, the original's format, size
// and dimensions, the image-information button and, right-aligned, the
// optimized image's size (coloured by whether it shrank or grew), format and
// dimensions. GUI thread only.
#include <QWidget>
#include <cstdint>
#include <string>

class QLabel;
class QToolButton;

namespace vesk::gui {

// Colours and weight of one badge.
struct badgeLook {
  int fillR = 0, fillG = 0, fillB = 0;
  int textR = 0, textG = 0, textB = 0;
  bool bold = false;
  bool operator==(const badgeLook&) const = default;
};

// The look of the optimized size badge: green when smaller than the
// original, red when larger, neutral when equal.
badgeLook optimizedSizeLook(std::int64_t originalBytes, std::int64_t optimizedBytes);

// "N bytes", with the reduction or increase when p is not 0 (one decimal).
QString formatBytesChangeTooltip(std::int64_t bytes, double percent);

// A rounded, outlined label.
class InfoBadge : public QWidget {
  Q_OBJECT
 public:
  explicit InfoBadge(const badgeLook& look, QWidget* parent = nullptr);
  void setLook(const badgeLook& look);
  const badgeLook& look() const { return look_; }
  QString text() const;
  void setText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* label_;
  badgeLook look_;
};

class CompareInfoBar : public QWidget {
  Q_OBJECT
 public:
  explicit CompareInfoBar(QWidget* parent = nullptr);

  void setPreparing(const std::string& path);
  void clear();
  void setReady(const std::string& path, const QString& origFormat, int origBits, std::int64_t origBytes,
                int origW, int origH, const QString& optFormat, int optBits, std::int64_t optBytes, int optW,
                int optH);
  // Only the optimized size changes (a size-only preview finished).
  void setOptimizedSize(std::int64_t optBytes);
  void retranslate();

  QToolButton* infoButton() const { return infoBtn_; }
  // Checkable: the differences view instead of the two sides.
  QToolButton* differencesButton() const { return diffBtn_; }
  InfoBadge* origFormat() const { return origFormat_; }
  InfoBadge* origSize() const { return origSize_; }
  InfoBadge* origDims() const { return origDims_; }
  InfoBadge* optSize() const { return optSize_; }
  InfoBadge* optFormat() const { return optFormat_; }
  InfoBadge* optDims() const { return optDims_; }
  QLabel* optimizedLabel() const { return optimizedLbl_; }
  QString fileNameText() const { return fileNameText_; }

 private:
  void setFileName(const std::string& path);
  static void setBadge(InfoBadge* badge, const QString& text, int bits);
  static void setDimsBadge(InfoBadge* badge, int width, int height);
  void setSizeBadge(InfoBadge* badge, const badgeLook& look, double percent, std::int64_t bytes);

  class NameLabel;
  NameLabel* fileName_;
  QString fileNameText_;
  InfoBadge *origFormat_, *origDims_, *origSize_;
  QToolButton* infoBtn_;
  QToolButton* diffBtn_;
  QLabel* optimizedLbl_;
  InfoBadge *optSize_, *optFormat_, *optDims_;
  std::int64_t origBytes_ = 0;
};

}  // namespace vesk::gui
