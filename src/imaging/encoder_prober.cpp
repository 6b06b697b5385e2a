/*
 * Measures how well an encoder setting preserves an image, for the quality search. A prober builds
 * SSIMULACRA2 references from the work image once, either for the whole image (direct) or for each
 * tile's inner area, encodes a probe at a given quality, then decodes it and scores it against
 * those references. Encode must come before Score: in tile mode Encode keeps each tile's bytes in
 * tileBufs_ and returns empty bytes, and Score reads those stored bytes. Partly transparent images
 * are scored twice, flattened on dark and on light grey, and the lower score counts. Progress is
 * split into fixed slices per pass and only ever rises.
 */
#include "imaging/encoder_prober.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "base/strings.h"
#include "imaging/mosaic.h"
#include "imaging/native_calls.h"

namespace vesk::imaging {

namespace {

// A child of parent from a native call's result, or the call's error.
Result<Image> step(const Image& parent, int rc, VeskImage* out, char* err, std::string_view context) {
  // Either a nonzero rc or a null output counts as failure; the error text is consumed.
  if (rc != 0 || out == nullptr) return fail(takeCError(err, context));
  // On success any error text is still freed before the child is wrapped.
  vesk_free(err);
  return wrap(parent, out);
}

}  // namespace

ProbeImageOps defaultProbeImageOps() {
  // The flatten step blends on the same grey value in all three channels.
  return ProbeImageOps{&extractProbeCell, &extractScoredInner,
                       [](const Image& im, int grey) { return BlendTransparency(im, grey, grey, grey); },
                       &NormalizeSRGB8};
}

// ---- references and scoring -------------------------------------------------

Result<bool> partialAlpha(const Image& im) {
  VESK_TRY(im.ensure());
  // Without an alpha channel the image is treated as fully opaque.
  if (!im.hasAlphaChannel()) return false;
  auto min = MinBand(im);
  if (!min) return fail(min.error());
  // A minimum below 255 marks at least one pixel as partly transparent.
  return *min < 255;
}

Result<Image> scoringView(const Image& im, bool stripICC, std::optional<int> grey, const ProbeImageOps& ops) {
  VESK_TRY(im.ensure());
  // A shared handle, so the caller's image is never replaced by the steps below.
  Image cur = im.share();
  // ICC removal applies only when asked; candidates are always scored with stripICC false.
  if (stripICC && cur.hasMeta("icc-profile-data")) {
    VeskImage* out = nullptr;
    char* err = nullptr;
    int rc = vesk_vips_copy_without_field(cur.vips(), &out, "icc-profile-data", &err);
    auto next = step(cur, rc, out, err, "strip icc failed");
    if (!next) return next;
    cur = std::move(*next);
  }
  if (grey) {
    auto next = ops.flatten(cur, *grey);
    if (!next) return next;
    cur = std::move(*next);
  }
  return cur;
}

Result<metrics::Ref> newMetricRef(const Image& im, bool stripICC, std::optional<int> grey,
                                  const ProbeImageOps& ops) {
  auto view = scoringView(im, stripICC, grey, ops);
  if (!view) return fail(view.error());
  auto px = ops.normalize(*view);
  // The view is freed as soon as its pixels are normalised.
  view->Free();
  if (!px) return fail(px.error());
  return metrics::newRef(px->bytes(), px->Width, px->Height, px->Stride, metrics::kSSIMULACRA2);
}

Result<TileScoreRef> buildTileRef(const Image& im, bool stripICC, const ProbeImageOps& ops) {
  auto partial = partialAlpha(im);
  if (!partial) return fail(partial.error());
  TileScoreRef ref;
  // Partly transparent images get two references so that artefacts hidden on one background still
  // show on the other.
  if (*partial) {
    auto dark = newMetricRef(im, stripICC, kDarkGrey, ops);
    if (!dark) return fail(dark.error());
    auto light = newMetricRef(im, stripICC, kLightGrey, ops);
    if (!light) {
      // The dark reference is closed here because ref does not own it yet.
      dark->Close();
      return fail(light.error());
    }
    ref.dark = std::move(*dark);
    ref.light = std::move(*light);
  } else {
    auto dark = newMetricRef(im, stripICC, std::nullopt, ops);
    if (!dark) return fail(dark.error());
    ref.dark = std::move(*dark);
  }
  // Width and height come from the dark reference, which exists in both branches.
  ref.w = static_cast<int>(ref.dark.width());
  ref.h = static_cast<int>(ref.dark.height());
  return ref;
}

namespace {
// The candidate's pixels as they are scored, of the reference's size.
Result<SRGB8Pixels> candidatePixels(const Image& im, const metrics::Ref& ref, std::optional<int> grey,
                                    const ProbeImageOps& ops) {
  auto view = scoringView(im, false, grey, ops);
  if (!view) return fail(view.error());
  auto px = ops.normalize(*view);
  view->Free();
  if (!px) return fail(px.error());
  // A probe that decodes to a different size cannot be compared, for example 255x256 against a
  // 256x256 reference.
  if (px->Width != ref.width() || px->Height != ref.height())
    return fail(sformat("quality search: decoded %dx%d, reference %dx%d", px->Width, px->Height,
                        static_cast<int>(ref.width()), static_cast<int>(ref.height())));
  return px;
}

// A NaN or infinite score fails the probe rather than steering the search.
Status checkFinite(const metrics::Scores& scores) {
  if (!std::isfinite(scores.SSIMULACRA2)) return fail("quality search: non-finite score");
  return ok();
}
}  // namespace

Result<double> scoreImage(const Image& im, const metrics::Ref& ref, std::optional<int> grey,
                          const metrics::CancelFlag* cancel, const ProbeImageOps& ops) {
  auto px = candidatePixels(im, ref, grey, ops);
  if (!px) return fail(px.error());
  auto scores = ref.Compare(px->bytes(), px->Stride, cancel);
  if (!scores) return fail(scores.error());
  VESK_TRY(checkFinite(*scores));
  return scores->SSIMULACRA2;
}

Result<metrics::ErrorMap> errorMapImage(const Image& im, const metrics::Ref& ref, std::optional<int> grey,
                                        const metrics::CancelFlag* cancel, const ProbeImageOps& ops) {
  auto px = candidatePixels(im, ref, grey, ops);
  if (!px) return fail(px.error());
  auto map = ref.CompareMap(px->bytes(), px->Stride, cancel);
  if (!map) return fail(map.error());
  VESK_TRY(checkFinite(map->scores));
  return map;
}

namespace {
// The lower of the dark and light scores when the reference has both.
Result<double> scoreAgainst(const Image& im, const TileScoreRef& ref, const metrics::CancelFlag* cancel,
                            const ProbeImageOps& ops) {
  if (!ref.hasLight()) return scoreImage(im, ref.dark, std::nullopt, cancel, ops);
  auto dark = scoreImage(im, ref.dark, kDarkGrey, cancel, ops);
  if (!dark) return dark;
  auto light = scoreImage(im, ref.light, kLightGrey, cancel, ops);
  if (!light) return light;
  return std::min(*dark, *light);
}
}  // namespace

// ---- EncoderProber ----------------------------------------------------------

double combineTileScores(const std::vector<double>& scores) {
  // With no tiles the result is NaN.
  if (scores.empty()) return std::nan("");
  double sum = 0, lowest = scores[0];
  for (double s : scores) {
    sum += s;
    lowest = std::min(lowest, s);
  }
  // Weighted towards the worst tile: scores 80, 60 and 70 give 0.3 * 70 + 0.7 * 60 = 63.
  return 0.3 * (sum / static_cast<double>(scores.size())) + 0.7 * lowest;
}

// Without a pool in the config, the process-wide CPU tokens are used.
EncoderProber::EncoderProber(std::stop_token st, ProberConfig cfg)
    : st_(std::move(st)), cfg_(std::move(cfg)), pool_(cfg_.pool != nullptr ? cfg_.pool : &cpuTokens()) {
  // Running comparisons poll the flag; a stop request sets it.
  watch_.emplace(st_, std::function<void()>([this] { cancel_.store(1); }));
}

void EncoderProber::Close() {
  if (closed_) return;
  closed_ = true;
  // The stop callback is removed first, since it captures this.
  watch_.reset();
  // Idempotent: closed_ makes every later call return at once.
  for (const TileScoreRef& r : refs_) r.Close();
  refs_.clear();
  tileBufs_.clear();
}

void EncoderProber::report(int percent) {
  if (!cfg_.onProgress) return;
  // Tiles report from pool threads, so the check and update of progLast_ are locked; only a
  // strictly higher percentage is forwarded, and the callback runs outside the lock.
  percent = std::clamp(percent, 0, 100);
  {
    std::lock_guard lk(progMu_);
    if (percent <= progLast_) return;
    progLast_ = percent;
  }
  cfg_.onProgress(percent);
}

Status EncoderProber::ensureRefs() {
  // Built at most once; a failure is cached and returned by every later call.
  if (refsBuilt_) {
    if (refErr_) return fail(*refErr_);
    return ok();
  }
  // Marked before building, so a failed build is never retried.
  refsBuilt_ = true;
  if (cfg_.work == nullptr || !*cfg_.work) {
    refErr_ = Error("image is nil");
    return fail(*refErr_);
  }
  // Direct mode builds one reference from the whole image and ignores the tile index.
  const int n = cfg_.direct ? 1 : static_cast<int>(cfg_.tiles.size());
  std::vector<TileScoreRef> refs(static_cast<size_t>(n));
  Status built = runTilesWithPool(st_, n, pool_, [&](int i) -> Status {
    if (cfg_.direct) {
      auto r = buildTileRef(*cfg_.work, cfg_.stripICC, cfg_.ops);
      if (!r) return fail(r.error());
      refs[0] = std::move(*r);
      return ok();
    }
    // The reference covers exactly the area a decoded candidate is cut to.
    const ProbeTile& t = cfg_.tiles[static_cast<size_t>(i)];
    auto cell = cfg_.ops.extractCell(*cfg_.work, t);
    if (!cell) return fail(cell.error());
    auto inner = cfg_.ops.extractInner(*cell, t);
    if (!inner) return fail(inner.error());
    auto r = buildTileRef(*inner, cfg_.stripICC, cfg_.ops);
    if (!r) return fail(r.error());
    refs[static_cast<size_t>(i)] = std::move(*r);
    return ok();
  });
  if (!built) {
    // Partly built references are closed because refs_ never receives them.
    for (const TileScoreRef& r : refs) r.Close();
    refErr_ = built.error();
    return built;
  }
  refs_ = std::move(refs);
  return ok();
}

Result<Bytes> EncoderProber::encodeOne(Image& im, int quality, JPEGSubsample sub, int from, int to) {
  // Without a progress callback, or with an empty slice, the encoder runs as is.
  if (!cfg_.onProgress || from >= to) return cfg_.encode(im, quality, sub, cfg_.keep);
  ProgressFunc saved = std::exchange(
      im.OnProgress, [this, from, to](int p) { report(from + (to - from) * std::clamp(p, 0, 100) / 100); });
  auto r = cfg_.encode(im, quality, sub, cfg_.keep);
  // The image's own callback is restored after the encode.
  im.OnProgress = std::move(saved);
  return r;
}

Result<Bytes> EncoderProber::Encode(int quality, JPEGSubsample sub) {
  if (st_.stop_requested()) return fail(cancelledError());
  if (closed_) return fail("quality search: prober closed");
  // Direct: first pass 0..50, later passes 50..100. Tiles: 0..15, then 15..30; repeated slices are
  // dropped by report.
  const int p = pass_++;
  int from, to;
  if (cfg_.direct) {
    from = p == 0 ? 0 : 50;
    to = p == 0 ? 50 : 100;
  } else {
    from = p == 0 ? 0 : 15;
    to = p == 0 ? 15 : 30;
  }
  report(from);

  if (cfg_.direct) {
    auto encodeWhole = [&](Image& im) -> Result<Bytes> {
      Bytes out;
      VESK_TRY(runWithCPU(st_, pool_, [&]() -> Status {
        auto r = encodeOne(im, quality, sub, from, to);
        if (!r) return fail(r.error());
        out = std::move(*r);
        return ok();
      }));
      return out;
    };
    Result<Bytes> out = Bytes{};
    // Already-built references, or no work image, take the sequential path; ensureRefs then
    // reports the missing image.
    if (refsBuilt_ || cfg_.work == nullptr || !*cfg_.work) {
      VESK_TRY(ensureRefs());
      out = encodeWhole(*cfg_.work);
    } else {
      // The reference and the first encode only read the image: with a
      // second processor token free they run side by side. The encode gets
      // a handle of its own, as it swaps the handle's progress callback.
      Image view = cfg_.work->share();
      Status refs = ok();
      {
        // The jthread joins at the end of this block, so refs is read only after the build
        // finished.
        std::jthread builder([&] { refs = ensureRefs(); });
        out = encodeWhole(view);
      }
      VESK_TRY(refs);
    }
    if (!out) return out;
    report(to);
    return out;
  }

  VESK_TRY(ensureRefs());
  if (st_.stop_requested()) return fail(cancelledError());

  const int n = static_cast<int>(cfg_.tiles.size());
  std::vector<Bytes> bufs(static_cast<size_t>(n));
  VESK_TRY(runTilesWithPool(st_, n, pool_, [&](int i) -> Status {
    auto cell = cfg_.ops.extractCell(*cfg_.work, cfg_.tiles[static_cast<size_t>(i)]);
    if (!cell) return fail(cell.error());
    // Each tile gets its share of the slice: with 4 tiles over 0..15, tile 1 reports from 3 to 7.
    auto r = encodeOne(*cell, quality, sub, from + (to - from) * i / n, from + (to - from) * (i + 1) / n);
    if (!r) return fail(r.error());
    if (r->empty()) return fail("quality search: empty tile");
    bufs[static_cast<size_t>(i)] = std::move(*r);
    return ok();
  }));
  // Stored only when every tile encoded; Score reads these, not its argument.
  tileBufs_ = std::move(bufs);
  report(to);
  // Tile mode returns empty bytes; the encoded tiles live in tileBufs_.
  return Bytes{};
}

Result<double> EncoderProber::scoreBuf(const Bytes& bytes, const ProbeTile* tile, const TileScoreRef& ref) {
  // Empty bytes or a closed reference fail before any decode.
  if (bytes.empty() || !ref.dark.isOpen()) return fail("quality search: empty probe");
  auto decoded = imageFromEncoded(bytes);
  if (!decoded) return fail(decoded.error());
  if (tile == nullptr) return scoreAgainst(*decoded, ref, &cancel_, cfg_.ops);
  // Decoded tiles are cut to the same inner area the reference covers.
  auto inner = cfg_.ops.extractInner(*decoded, *tile);
  if (!inner) return fail(inner.error());
  return scoreAgainst(*inner, ref, &cancel_, cfg_.ops);
}

Result<double> EncoderProber::Score(const Bytes& encoded) {
  if (st_.stop_requested()) return fail(cancelledError());
  // Score needs the references, so ensureRefs must already have run.
  if (refs_.empty()) return fail("quality search: no reference");
  // Only direct mode scores the bytes passed in.
  if (cfg_.direct) {
    double score = 0;
    VESK_TRY(runWithCPU(st_, pool_, [&]() -> Status {
      auto r = scoreBuf(encoded, nullptr, refs_[0]);
      if (!r) return fail(r.error());
      score = *r;
      return ok();
    }));
    return score;
  }
  const int n = static_cast<int>(cfg_.tiles.size());
  // Tile bytes from the last Encode must exist for every tile.
  if (tileBufs_.size() != static_cast<size_t>(n)) return fail("quality search: empty probe");
  std::vector<double> scores(static_cast<size_t>(n));
  VESK_TRY(runTilesWithPool(st_, n, pool_, [&](int i) -> Status {
    const auto k = static_cast<size_t>(i);
    auto r = scoreBuf(tileBufs_[k], &cfg_.tiles[k], refs_[k]);
    if (!r) return fail(r.error());
    scores[k] = *r;
    return ok();
  }));
  return combineTileScores(scores);
}

// ---- ScoreRef -----------------------------------------------------------------

Result<ScoreRef> ScoreRef::create(const Image& im, bool stripICC, ProbeImageOps ops) {
  // An empty image is rejected before any reference is built.
  if (!im) return fail("nil image");
  auto tile = buildTileRef(im, stripICC, ops);
  if (!tile) return fail(tile.error());
  ScoreRef r;
  r.tile_ = std::move(*tile);
  r.ops_ = std::move(ops);
  return r;
}

Result<double> ScoreRef::Score(const Image& im) const {
  if (!tile_ || !tile_->dark.isOpen()) return fail("nil score ref");
  // A null cancel flag: scoring through a ScoreRef cannot be stopped.
  return scoreAgainst(im, *tile_, nullptr, ops_);
}

void ScoreRef::Close() {
  // Closes the references before the optional is cleared; calling Close twice does nothing more.
  if (tile_) tile_->Close();
  tile_.reset();
}

}  // namespace vesk::imaging
