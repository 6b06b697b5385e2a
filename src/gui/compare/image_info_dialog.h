#pragma once
// The "Image information" dialog of the compare view: the original's and the
// optimized image's properties side by side, with the visual similarity
// measured in the background (small images at once, large ones on request)
// and remembered in the preview store. GUI thread only; the measurement runs
// on a thread of its own and its result comes back as a queued call.
#include <QDialog>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/preview/preview_store.h"
#include "guiutil/preview_key.h"
#include "imaging/file_info.h"
#include "pipeline/model.h"
#include "pipeline/visual_similarity.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace vesk::gui {

// The file's inspection with the metadata the container probe finds as
// well; an empty record for an empty path. `ok` tells whether the file could
// be inspected.
imaging::FileInfo inspectImage(const std::string& path, bool* ok = nullptr);

// What measuring the similarity needs, copied for the measurement's thread.
struct visualJob {
  previewStore* store = nullptr;
  guiutil::previewCacheKey key{};
  guiutil::sourceStamp stamp{};
  std::string source, optPath;
  std::vector<pipeline::Operation> ops;
  pipeline::Settings settings;
  bool kept = false;  // the optimize step kept the original
};

struct imageInfoJob {
  imaging::FileInfo orig, opt;
  pipeline::Settings settings;
  visualJob visual;
};

class ImageInfoDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ImageInfoDialog(QWidget* parent = nullptr);
  ~ImageInfoDialog() override;

  // Fills the dialog for one comparison and runs it modally.
  void showJob(bool hasOpt, const imageInfoJob& job);
  // Fills it and starts what the plan says, without running it (tests).
  void prepareJob(bool hasOpt, const imageInfoJob& job);
  void retranslate();

  QTableWidget* table() const { return table_; }
  // The similarity cell's text ("" while it holds the Calculate button).
  QString visualText() const;
  QPushButton* calculateButton() const;
  bool scoring() const { return scoring_; }
  void beginVisualScore();

 Q_SIGNALS:
  // A measurement for the job on show has ended (its text is in the cell).
  void visualScored();

 private:
  struct Bridge;
  void fill();
  void paintVisualCell();
  void fitHeight();
  QString planText() const;
  void finishScore(std::uint64_t gen, const QString& shown, bool measured, const visualJob& job);

  QLabel* pathLbl_;
  QTableWidget* table_;
  QPushButton* closeBtn_;
  imaging::FileInfo orig_, opt_;
  bool hasOpt_ = false;
  pipeline::visualPlan plan_;
  QString rememberedText_;
  visualJob job_;
  std::uint64_t scoreGen_ = 0;
  bool scoring_ = false;
  int visualRow_ = -1;
  std::shared_ptr<Bridge> bridge_;
  struct Measurement {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Measurement> measurements_;
};

}  // namespace vesk::gui
