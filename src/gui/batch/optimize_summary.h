#pragma once
// The summary a finished batch shows: images processed, time taken, bytes
// saved with a half-circle gauge of the saved share, and, when anything went
// wrong, a breakdown of errors, skips and warnings. GUI thread only.
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>

class QDialog;

namespace vesk::gui {

// The figures of one batch.
struct optimizeSummary {
  int Ok = 0, Failed = 0, Skipped = 0, Warnings = 0, Total = 0, Kept = 0, Grew = 0, OtherWarnings = 0;
  std::int64_t OrigBytes = 0, OutBytes = 0;
  std::chrono::nanoseconds Elapsed{0};

  QString imagesText() const;
  QString savingsPrimaryText() const;
  // "" unless the outputs are larger than the originals.
  QString savingsIncreaseText() const;
  // The saved share of the originals, 0..1.
  double savedFraction() const;
  QString subtitle() const;
  // The images card's status: all well, all failed, or anything between.
  enum class Outcome { Success, Failure, Mixed };
  Outcome outcome() const;
  bool hadProblems() const { return Failed > 0 || Skipped > 0 || Warnings > 0; }
};

// "1 hr 5 min", "2 min 3 sec", "0 sec" in the current language.
QString formatElapsed(std::chrono::nanoseconds d);

// The dialog for `s`, not yet shown (tests look inside).
QDialog* buildOptimizeSummary(QWidget* parent, const optimizeSummary& s);
// Builds it and runs it modally; returns when it is closed.
void showOptimizeSummary(QWidget* parent, const optimizeSummary& s);

}  // namespace vesk::gui
