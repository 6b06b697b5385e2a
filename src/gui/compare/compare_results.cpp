// A preview's result on its way to the screen: decoded on the job's thread,
// converted and installed on the GUI thread, each step dropped once the
// request is stale or the pane closed.
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "gui/compare/anim_side.h"
#include "gui/compare/compare_canvas.h"
#include "gui/compare/compare_info_bar.h"
#include "gui/compare/compare_pane.h"
#include "gui/mainwindow/app_window.h"
#include "gui/panels/panel_controls.h"
#include "guiutil/compare_view.h"
#include "guiutil/crop_geometry.h"
#include "guiutil/file_status.h"
#include "i18n/i18n.h"
#include "imaging/cache_control.h"
#include "imaging/catalog.h"
#include "imaging/image.h"
#include "pipeline/operations.h"
#include "pipeline/preview_settings.h"

namespace vesk::gui {

// Carries one side's decode from the job thread to the GUI thread: the frames for the canvas plus
// the info-bar data. `bands` and `pages` feed the source features: more than 3 bands counts as
// alpha, more than one page as animated.
struct ComparePane::Decoded {
  std::unique_ptr<AnimSide> side;
  imaging::DisplayInfo info;
  bool downscaled = false;
  int bands = 0;
  int pages = 0;
};

namespace {

// 256 MiB, passed as MaxBytes to every display decode (both sides and the crop inset), so a side
// larger than this is shrunk and flagged as downscaled.
constexpr int kDisplayBudget = 256 * 1024 * 1024;
// The error text decodeSide returns when its request went stale; reportDecodeFailure compares
// against it and shows nothing.
constexpr std::string_view kSuperseded = "preview superseded";
// reportDecodeFailure matches this prefix with starts_with and shows the generic decode message
// instead of the raw error.
constexpr std::string_view kConversionFailed = "display conversion failed";

// The source as the preview sees it: with the operations applied, so the
// original shows with the preview's geometry.
Result<imaging::LoadedAnimation> loadOriginalCompareAnimation(const std::string& source,
                                                              const std::vector<pipeline::Operation>& ops,
                                                              const imaging::ExportOptions& limits,
                                                              imaging::ProgressFunc progress) {
  // With no operations the source goes straight into a display buffer. Otherwise the full image is
  // loaded, transformed and exported, so the original gets the same geometry as the output.
  if (ops.empty()) return imaging::LoadAnimationOpts(source, limits, std::move(progress));
  auto im = imaging::Load(source);
  if (!im) return fail(im.error());
  // The progress callback is set on the loaded image before the operations run, not passed to the
  // export call.
  im->OnProgress = std::move(progress);
  auto derived = pipeline::ApplyOperations(*im, ops);
  if (!derived) return fail(derived.error());
  auto buf = imaging::ExportAnimationOpts(derived->get(), limits);
  if (!buf) return fail(buf.error());
  imaging::LoadedAnimation out;
  // The format is detected from the source file, since the derived image has no file of its own.
  out.Info.FormatName = imaging::DetectFormatName(source);
  out.Info.BitsPerPixel = imaging::BitsPerPixel(derived->get()).value_or(0);
  // The operations' result, not the display's copy (shrunk to the budget).
  if (auto size = derived->get().Size()) {
    out.Info.Width = size->width;
    out.Info.Height = size->height;
  }
  out.Buffer = std::move(*buf);
  return out;
}

// A pipeline warning as the list's status shows it.
QString warningText(const std::string& warning) {
  // warningStatus yields a message id and a detail; the detail fills the Score placeholder.
  const guiutil::WarningStatus w = guiutil::warningStatus(warning);
  return i18n::qlocalize(w.id, {{"Score", w.detail}});
}

// Whether every line of the snackbar is a warning's status text (a notice
// that belongs to an earlier size and goes when the new one has none).
bool onlyWarningLines(const QString& text) {
  // An empty snackbar has no warning to drop, so it never counts as warnings only.
  if (text.isEmpty()) return false;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    bool warning = false;
    for (const char* id :
         {"Status.WarningNotOptimized", "Status.WarningGrew", "Status.WarningNoAnimation",
          "Status.WarningKeptWithProfile", "Status.WarningDamaged", "Status.WarningAnimationUnread"})
      warning = warning || line == i18n::qlocalize(id);
    // The target-not-reached line carries a score, so it is matched by the localized text's part
    // before its first '(' rather than exactly.
    warning = warning || line.startsWith(i18n::qlocalize("Status.WarningTargetNotReached", {{"Score", ""}})
                                             .section(QLatin1Char('('), 0, 0));
    // A single other line, such as the source-changed notice, keeps the whole snackbar.
    if (!warning) return false;
  }
  return true;
}

std::int64_t fileSize(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  // An unreadable file counts as 0 bytes rather than failing the result.
  return ec ? 0 : std::int64_t(n);
}

}  // namespace

bool ComparePane::current(const previewRequest& r) const {
  // False once the runner is gone or has issued a newer generation than the request's.
  return runner_ && runner_->isCurrent(r.generation);
}

bool ComparePane::onGui(const previewRequest& r, std::function<void()> fn) {
  // Shared between both threads because the queued step can run after the waiting thread has given
  // up and returned.
  struct Wait {
    std::mutex mu;
    std::condition_variable cv;
    bool started = false, done = false, abandoned = false, ran = false;
  };
  auto w = std::make_shared<Wait>();
  const std::uint64_t gen = r.generation;
  QMetaObject::invokeMethod(
      this,
      [this, w, gen, fn = std::move(fn)] {
        {
          std::lock_guard lock(w->mu);
          // The waiter already returned false, and `fn` may capture that thread's locals by
          // reference, so it must not run.
          if (w->abandoned) return;
          w->started = true;
        }
        // Checked again here because the request can go stale or the pane close between posting
        // and running.
        const bool run = open_ && runner_ && runner_->isCurrent(gen);
        if (run) fn();
        {
          std::lock_guard lock(w->mu);
          w->done = true;
          w->ran = run;
        }
        w->cv.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(w->mu);
  // Waits in 20 ms slices rather than blocking, so staleness is noticed even when the GUI thread
  // never takes the step.
  while (!w->done) {
    // Once the GUI thread has begun the step it finishes it; before that, a
    // stale request stops waiting (the event loop may never turn again).
    if (!w->started && !current(r)) {
      w->abandoned = true;
      return false;
    }
    w->cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  // False when the GUI thread found the pane closed or the request stale and skipped `fn`.
  return w->ran;
}

void ComparePane::onPreviewReady(const std::string& out, const std::string& warning,
                                 const std::optional<Error>& err, const previewRequest& r) {
  // Errors are posted without waiting; showFailure and showSizeFailure check the request's
  // currency themselves on arrival.
  if (err) {
    const QString message = i18n::qlocalize("Compare.Failed", {{"Err", err->text}});
    QMetaObject::invokeMethod(
        this,
        [this, message, r] {
          if (r.sizeOnly)
            showSizeFailure(message, r);
          else
            showFailure(message, r);
        },
        Qt::QueuedConnection);
    return;
  }
  if (!current(r)) return;
  // A size-only request leaves the pixels on screen alone and only updates the output's size and
  // info.
  if (r.sizeOnly) {
    applySizeOnly(out, warning, r);
    return;
  }
  // The encode phase is over; the bar switches to the busy loading stage until decode progress
  // arrives.
  enterLoading();

  bool reuse = false;
  int minEdge = 0;
  imaging::DisplayInfo keptInfo;
  std::int64_t keptBytes = 0;
  bool keptDownscaled = false;
  // The first GUI step reads the viewport edge and decides reuse: the source is not fresh and the
  // original on the canvas has this request's geometry, so only the output side needs decoding and
  // the shown original's info is kept.
  if (!onGui(r, [&] {
        minEdge = canvas_->viewportEdge();
        reuse = !r.freshSource && hasShown_ && canvas_->hasOriginal() &&
                guiutil::sameOriginalGeometry(shownKey_, r.key);
        if (reuse) {
          keptInfo = shownOrigInfo_;
          keptBytes = shownOrigBytes_;
          keptDownscaled = shownOrigDownscaled_;
          canvas_->releaseOptimized(i18n::qlocalize("Compare.Preparing"));
        } else {
          canvas_->showLoading(i18n::qlocalize("Compare.Preparing"));
        }
      }))
    return;

  imaging::ExportOptions limits;
  limits.MaxBytes = kDisplayBudget;
  limits.MinEdge = minEdge;

  // Each side's share of the decode progress; the bar shows their mean.
  std::atomic<int> origPct{reuse ? 100 : 0}, optPct{0};
  // The callbacks hold the two atomics by reference; that is sound because both decoders finish
  // inside the block below, before the atomics go out of scope.
  auto sideProgress = [this, &origPct, &optPct](std::atomic<int>& mine) -> imaging::ProgressFunc {
    return [this, &origPct, &optPct, &mine](int percent) {
      mine.store(percent);
      reportDecodeProgress((origPct.load() + optPct.load()) / 2);
    };
  };
  std::optional<Result<Decoded>> origDone, optDone;
  {
    // Each decoder keeps about one processor busy: side by side, the wait is
    // the slower side's rather than the sum of both.
    std::jthread origTask;
    // The jthread joins when the block ends, so `origDone` is written before it is read below.
    if (!reuse)
      origTask =
          std::jthread([&] { origDone = decodeSide(sideProgress(origPct), true, r.source, r, limits); });
    optDone = decodeSide(sideProgress(optPct), false, out, r, limits);
  }
  // A side that decoded while the other failed is released inside onGui, so its frames are freed
  // on the GUI thread like those install takes.
  if (origDone && !*origDone) {
    if (*optDone) onGui(r, [&] { (*optDone)->side.reset(); });
    reportDecodeFailure("original", origDone->error(), r);
    return;
  }
  std::optional<Decoded> orig;
  if (origDone) orig = std::move(**origDone);
  if (!*optDone) {
    if (orig) onGui(r, [&] { orig->side.reset(); });
    reportDecodeFailure("optimized", optDone->error(), r);
    return;
  }
  Decoded* opt = &**optDone;

  if (orig) {
    // Features are only recorded while the source still matches the request's stamp, so a file
    // changed meanwhile does not record features from the old content.
    if (sourceMatches(r)) {
      pipeline::SourceFeatures f;
      f.Known = true;
      f.HasAlpha = orig->bands > 3;
      f.IsAnimated = orig->pages > 1;
      f.HasUnsupportedAnimation = pipeline::GuessFeatures(r.source).HasUnsupportedAnimation;
      store_->rememberFeatures(r.source, f);
    }
  }
  // Only a final, non-provisional output has a size worth showing; other results report 0 bytes.
  const std::int64_t optBytes = r.final && !r.provisional ? fileSize(out) : 0;

  // With the features now known the key may differ; carry the search and the
  // applied settings over so the next lookup with the right key finds them.
  if (!r.provisional && sourceMatches(r)) {
    // The key is rebuilt with the features just remembered; when it differs, the quality search
    // and the applied settings are stored again under the new key.
    const guiutil::previewCacheKey rekeyed =
        guiutil::previewKeyFromJob(r.source, r.ops, store_->lookupFeatures(r.source), r.settings);
    if (!(rekeyed == r.key)) {
      const auto search = store_->lookupSearch(r.stamp, r.key);
      store_->rememberSearch(out, warning, r.stamp, rekeyed, search.value_or(imaging::QualitySearchInfo{}),
                             search.has_value());
      if (auto applied = store_->lookupApplied(r.stamp, r.key))
        store_->rememberApplied(r.stamp, rekeyed, *applied);
    }
  }

  // A reused original keeps the byte count shown before rather than reading the file again.
  const std::int64_t origBytes = orig ? fileSize(r.source) : keptBytes;
  // Sides the GUI thread did not take free here.
  onGui(r, [&] {
    // When not reusing, the original was decoded and succeeded, so `orig` is set here.
    if (!reuse) {
      shownOrigInfo_ = orig->info;
      shownOrigBytes_ = origBytes;
      shownOrigDownscaled_ = orig->downscaled;
    } else {
      shownOrigInfo_ = keptInfo;
      shownOrigBytes_ = keptBytes;
      shownOrigDownscaled_ = keptDownscaled;
    }
    install(orig ? std::move(orig->side) : nullptr, std::move(opt->side), out, opt->info, opt->downscaled,
            optBytes, warning, reuse, r);
  });
}

Result<ComparePane::Decoded> ComparePane::decodeSide(imaging::ProgressFunc progress, bool original,
                                                     const std::string& path, const previewRequest& r,
                                                     const imaging::ExportOptions& limits) {
  // The original side is loaded with the request's operations; the output file is loaded as it is.
  auto loaded = original ? loadOriginalCompareAnimation(path, r.ops, limits, std::move(progress))
                         : imaging::LoadAnimationOpts(path, limits, std::move(progress));
  if (!loaded) return fail(loaded.error());
  // Checked after the decode and again after conversion, so a request superseded during either
  // slow step stops before its frames reach the GUI thread.
  if (!current(r)) return fail(Error{std::string(kSuperseded)});
  Decoded d;
  d.info = loaded->Info;
  d.downscaled = loaded->Buffer.Downscaled;
  d.bands = loaded->Buffer.Bands;
  d.pages = loaded->Buffer.NPages;
  // Images, not pixmaps: built here, painted there; the native block closes
  // when `loaded` goes.
  auto side = animationToSide(loaded->Buffer);
  if (!side) return fail(Error{std::string(kConversionFailed) + ": " + side.error().text});
  d.side = std::move(*side);
  // The smaller copy a fitted view draws from is made here rather than on
  // the GUI thread's first paint (stills only: animations build per frame).
  if (d.side->frames.size() == 1 && limits.MinEdge > 0) {
    const int edge = std::max(d.side->width, d.side->height);
    // The fit is capped at 1, and the edge at least 1 keeps an empty size from dividing by zero.
    // For example, MinEdge 800 and a 4000×3000 still gives a fit of 0.2.
    const double fit = std::min(1.0, double(limits.MinEdge) / std::max(edge, 1));
    d.side->frames[0].level(guiutil::mipLevelFor(fit, d.side->width, d.side->height));
  }
  if (!current(r)) return fail(Error{std::string(kSuperseded)});
  return d;
}

void ComparePane::reportDecodeFailure(const char* side, const Error& e, const previewRequest& r) {
  // A superseded request is not a failure to report.
  if (e.text == kSuperseded) return;
  // Conversion failures get a generic message; other errors name the side, for example "original:
  // " followed by the error text.
  const QString message =
      e.text.starts_with(kConversionFailed)
          ? i18n::qlocalize("Compare.DecodeFailed")
          : i18n::qlocalize("Compare.Failed", {{"Err", std::string(side) + ": " + e.text}});
  QMetaObject::invokeMethod(
      this, [this, message, r] { showFailure(message, r); }, Qt::QueuedConnection);
}

void ComparePane::install(std::unique_ptr<AnimSide> orig, std::unique_ptr<AnimSide> opt,
                          const std::string& out, const imaging::DisplayInfo& optInfo, bool optDownscaled,
                          std::int64_t optBytes, const std::string& warning, bool reused,
                          const previewRequest& r) {
  if (reused) {
    // The canvas may have lost its original since the reuse check; with nothing to pair the output
    // with, the result is dropped and the progress ends.
    if (!canvas_->hasOriginal()) {
      endProgress();
      return;
    }
    canvas_->replaceOptimized(std::move(opt));
  } else {
    canvas_->applyAnimation(std::move(orig), std::move(opt), r.keepView);
  }
  // The next result's reuse check compares its geometry against this key.
  shownKey_ = r.key;
  hasShown_ = true;
  store_->setShownKey(r.key);
  noteDisplayedStamp(r);
  // Only a final, non-provisional output is recorded as the shown output that Save can use; other
  // results clear it.
  if (r.provisional || !r.final) {
    hasShownOut_ = false;
    shownOutPath_.clear();
  } else {
    setShownOut(out, r);
  }
  shownOptInfo_ = optInfo;
  // A non-final result's format is not the output's, so its name is left blank in the info bar.
  if (!r.final) shownOptInfo_.FormatName.clear();

  info_->setReady(source_, QString::fromStdString(shownOrigInfo_.FormatName), shownOrigInfo_.BitsPerPixel,
                  shownOrigBytes_, shownOrigInfo_.Width, shownOrigInfo_.Height,
                  QString::fromStdString(shownOptInfo_.FormatName), shownOptInfo_.BitsPerPixel, optBytes,
                  shownOptInfo_.Width, shownOptInfo_.Height);
  canvas_->overlay()->setEnabled(true);
  syncCropOverlay();

  // A non-final result only frees the controls, a provisional one moves the bar to the busy
  // compressing stage, and a final one ends the progress.
  if (!r.final)
    releaseControls();
  else if (r.provisional)
    enterCompressing();
  else
    endProgress();

  QStringList lines;
  // The source-changed notice survives provisional results and goes after the first
  // non-provisional one.
  if (holdSnackbar_) {
    lines << i18n::qlocalize("Compare.SourceChanged");
    if (!r.provisional) holdSnackbar_ = false;
  }
  // A final result's warning takes the snackbar's place before the downscaled notice.
  if (r.final && !r.provisional && !warning.empty())
    lines << warningText(warning);
  else if (shownOrigDownscaled_ || optDownscaled)
    lines << i18n::qlocalize("Compare.AnimationDownscaled");
  if (lines.isEmpty())
    canvas_->clearSnackbar();
  else
    canvas_->showSnackbar(lines.join(QLatin1Char('\n')));

  // The decode's operation cache and allocator memory are released once the frames are installed.
  imaging::DropOperationCache();
  imaging::TrimAllocator();
  Q_EMIT resultShown();
  // A differences view that is on gets a fresh map for the new final pair.
  if (r.final && !r.provisional && canvas_->showingDifferences()) requestDifferences();
  if (r.final && !r.provisional) {
    presentAutoFormat(r);
    // A Save asked for before this result was ready opens its dialog now.
    finishPendingSave();
  } else if (!r.final) {
    // A non-final result is followed by refresh, which brings the screen in step with the current
    // settings.
    refresh();
  }
}

void ComparePane::setShownOut(const std::string& path, const previewRequest& r) {
  // The settings and operations are kept with the path so the shown output can later be checked
  // against the current settings.
  shownOutPath_ = path;
  shownOutKey_ = r.key;
  shownOutSettings_ = r.settings;
  shownOutOps_ = r.ops;
  hasShownOut_ = true;
}

void ComparePane::applySizeOnly(const std::string& out, const std::string& warning, const previewRequest& r) {
  // Size-only results that are not final are ignored.
  if (!r.final) return;
  // Inspection, the inset decode and the size read all happen on the job thread before the single
  // GUI step.
  auto inspected = imaging::Inspect(out);
  CropInsetSides inset = decodeCropInset(out, r);
  const std::int64_t bytes = fileSize(out);
  onGui(r, [&] {
    // With no pair on screen, for example after a failure shown meanwhile, the size has nothing to
    // attach to.
    if (!hasShown_) {
      endProgress();
      return;
    }
    setShownOut(out, r);
    shownOptInfo_.FormatName = inspected ? inspected->FormatName : imaging::DetectFormatName(out);
    if (inspected) {
      shownOptInfo_.BitsPerPixel = inspected->BitsPerPixel;
      // Dimensions are only replaced when the inspection reports them; otherwise the previous ones
      // stay.
      if (inspected->Width > 0 && inspected->Height > 0) {
        shownOptInfo_.Width = inspected->Width;
        shownOptInfo_.Height = inspected->Height;
      }
    }
    installCropInset(std::move(inset), r);
    info_->setReady(source_, QString::fromStdString(shownOrigInfo_.FormatName), shownOrigInfo_.BitsPerPixel,
                    shownOrigBytes_, shownOrigInfo_.Width, shownOrigInfo_.Height,
                    QString::fromStdString(shownOptInfo_.FormatName), shownOptInfo_.BitsPerPixel, bytes,
                    shownOptInfo_.Width, shownOptInfo_.Height);
    // A new warning replaces the snackbar; otherwise a snackbar holding only earlier warnings is
    // cleared, while one with other lines stays.
    if (!warning.empty()) {
      canvas_->showSnackbar(warningText(warning));
    } else if (onlyWarningLines(canvas_->snackbarText())) {
      canvas_->clearSnackbar();
    }
    endProgress();
    Q_EMIT resultShown();
    presentAutoFormat(r);
    finishPendingSave();
  });
}

// Only a resize makes an inset worth showing: the output's resampling
// judged in place at full resolution. Any failure just leaves it out.
ComparePane::CropInsetSides ComparePane::decodeCropInset(const std::string& out, const previewRequest& r) {
  // Without a resample operation no inset is made.
  if (guiutil::firstResampleText(r.ops).empty()) return {};
  imaging::ExportOptions limits;
  limits.MaxBytes = kDisplayBudget;
  // Decoded without progress and without MinEdge, so the bar does not move and no smaller copy is
  // built.
  auto orig = decodeSide(nullptr, true, r.source, r, limits);
  // Any failure, including a superseded request, yields an empty inset.
  if (!orig) return {};
  auto opt = decodeSide(nullptr, false, out, r, limits);
  if (!opt) return {};
  return {std::move(orig->side), std::move(opt->side)};
}

void ComparePane::showFailure(const QString& message, const previewRequest& r) {
  if (!open_ || !current(r)) return;
  endProgress();
  saveAfterPreview_ = false;
  info_->setPreparing(source_);
  canvas_->overlay()->setEnabled(false);
  canvas_->clearSnackbar();
  canvas_->setMessage(message);
  // Clearing what is shown makes the next result decode the original again rather than reuse it.
  hasShown_ = false;
  store_->setShownKey(std::nullopt);
  Q_EMIT failureShown(message);
}

void ComparePane::showSizeFailure(const QString& message, const previewRequest& r) {
  if (!current(r)) return;
  // With no pixels ready this is a full failure; otherwise the pixels stay and only the size, the
  // inset and the Save target are dropped.
  if (!canvas_->ready()) {
    showFailure(message, r);
    return;
  }
  endProgress();
  saveAfterPreview_ = false;
  // Save no longer treats the previous output as matching.
  hasShownOut_ = false;
  info_->setOptimizedSize(0);
  canvas_->clearCropInset();
  canvas_->showSnackbar(message);
  Q_EMIT failureShown(message);
}

void ComparePane::presentAutoFormat(const previewRequest& r) {
  // Only final, non-provisional and stamped results show the applied automatic-format settings in
  // the panels.
  if (!r.final || r.provisional || !r.stamped) return;
  if (auto applied = store_->lookupApplied(r.stamp, r.key)) app_.panels()->showAutoFormatSettings(*applied);
}

}  // namespace vesk::gui
