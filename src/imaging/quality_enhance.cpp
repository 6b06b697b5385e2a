/*
 * Runs the lossy quality search for one encode and returns a decided quality, chroma subsampling
 * and sometimes encoded bytes. An undecided result leaves the caller on its basic quality.
 * enhanceLossy first checks for skips, then consults the quality cache under a key from
 * qualityCacheKey. Only on a miss does it take a search slot and run searchQuality on an
 * EncoderProber, either directly on the whole image or on probe tiles. A tiled result is then
 * re-checked on the whole image when memory allows. The libvips operation cache stays suspended
 * during the search, and only measured scores are stored back.
 */
#include "imaging/quality_enhance.h"

#include <filesystem>
#include <limits>
#include <string>

#include "base/log.h"
#include "base/strings.h"
#include "imaging/cache_control.h"
#include "imaging/whole_check.h"

namespace vesk::imaging {

namespace {

// Marks the unmeasured figures in the info built for a cache hit.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Used only in log lines and labels.
std::string baseName(const Image& im) {
  if (im.SourcePath().empty()) return "(memory)";
  return std::filesystem::path(im.SourcePath()).filename().string();
}

// Keeps libvips' operation cache suspended for the search's lifetime.
class CacheSuspension {
 public:
  // Suspension and resumption are paired by scope, so every return path resumes the cache.
  CacheSuspension() { SuspendOperationCache(); }
  ~CacheSuspension() { ResumeOperationCache(); }
  CacheSuspension(const CacheSuspension&) = delete;
  CacheSuspension& operator=(const CacheSuspension&) = delete;
};

// Memory the whole-image check holds per pixel: the reference, the decoded
// candidate and the metric's workspace (measured 38 on a 15 MP photo).
constexpr std::int64_t kWholeCheckBytesPerPixel = 48;

// The whole-image check of a tiled search, on a whole-image prober of its
// own whose progress runs on from where the tiles stopped, when memory
// allows it.
Result<WholeChoice> wholeImageCheck(Image& handle, Image& prepared, const ProbeEncodeFunc& encode,
                                    const SearchInputs& in, const SearchEnv& env, const SearchRequest& req,
                                    const SearchOutcome& tiled, QualitySearchInfo& info) {
  SearchSlotPool& slots = env.slots != nullptr ? *env.slots : searchSlots();
  // A 12,000,000-pixel image needs 576,000,000 bytes, which the message reports as 549 MiB.
  const std::int64_t need = req.pixels * kWholeCheckBytesPerPixel;
  // An empty optional means the memory could not be reserved. The lease is held until this
  // function returns.
  std::optional<Lease> memory = slots.reserve(need);
  if (!memory)
    return fail(sformat("needs about %lld MiB of available memory", static_cast<long long>(need >> 20)));
  ProberConfig cfg;
  cfg.work = &prepared;
  cfg.encode = encode;
  cfg.keep = in.common.Metadata.KeepFlags();
  cfg.direct = true;
  cfg.stripICC = in.common.Metadata.RemoveICC;
  if (handle.OnProgress)
    cfg.onProgress = [&handle](int p) {
      // Tile progress already reached kSearchProgressEnd, so whole-check progress p maps onto the
      // remainder. p = 0 gives kSearchProgressEnd and p = 100 gives 100. The lambda holds handle
      // by reference, which is valid because the prober is closed before returning.
      handle.OnProgress(kSearchProgressEnd + (100 - kSearchProgressEnd) * p / 100);
    };
  cfg.pool = env.tokens;
  if (env.ops) cfg.ops = *env.ops;
  EncoderProber prober(env.stop, std::move(cfg));
  auto r = checkWhole(env.stop, prober, req, tiled, info);
  prober.Close();
  return r;
}

}  // namespace

// Copies every option, analysis figure and source stamp that can change the outcome. A change in
// any of them gives a different key and so a miss.
QCacheKey qualityCacheKey(const Image& handle, int width, int height, const EncoderIdentity& id,
                          const SearchInputs& in) {
  const SourceStamp stamp = sourceCacheStamp(handle);
  const SearchRequest& r = in.request;
  const CommonOptions& c = in.common;
  const Analysis& a = in.analysis;
  const RGB bg = c.Transparency.BackgroundOrDefault();
  QCacheKey k;
  k.path = stamp.path;
  k.size = stamp.size;
  k.mtime = stamp.mtime;
  k.w = width;
  k.h = height;
  k.format = r.format;
  k.preset = static_cast<int>(c.Preset);
  k.strategy = static_cast<int>(c.Strategy);
  k.q0 = r.q0;
  k.removeICC = c.Metadata.RemoveICC;
  k.nearLossless = r.nearLossless;
  k.effort = id.effort;
  k.progressive = id.progressive;
  k.drawing = id.drawing ? 1 : 0;
  k.greyscale = id.greyscale;
  k.subsample0 = static_cast<int>(r.subsample0);
  k.force444 = r.force444;
  k.jpegAutoHQ = r.jpegAutoHQ;
  k.transMode = static_cast<int>(c.Transparency.Mode);
  k.bgR = bg.R;
  k.bgG = bg.G;
  k.bgB = bg.B;
  k.colors = a.ColorsCount;
  k.texture = a.TextureLevel;
  k.suitability = a.LosslessSuitability;
  k.imageType = static_cast<int>(a.ImageType);
  // Only the tile count and the first tile's inner position enter the key.
  k.nTiles = static_cast<int>(a.ProbeTiles.size());
  if (!a.ProbeTiles.empty()) {
    k.tile0x = a.ProbeTiles[0].InnerX;
    k.tile0y = a.ProbeTiles[0].InnerY;
  }
  k.opKey = handle.opKey();
  return k;
}

EnhanceResult enhanceLossy(Image& handle, Image& prepared, const EncoderIdentity& id,
                           const ProbeEncodeFunc& encode, const SearchInputs& in, const SearchEnv& env) {
  EnhanceResult none;
  // none has decided false, which means "use the basic quality".
  if (!prepared || !encode) return none;
  const char* format = toString(in.request.format).data();

  auto size = prepared.Size();
  if (!size) {
    log::printf("quality search %s: %s; falling back to basic", format, size.error().text.c_str());
    return none;
  }
  const int w = size->width, h = size->height;
  // 64-bit arithmetic is needed because 50,000 × 50,000 exceeds int. A non-positive side gives 0.
  const std::int64_t pixels = w > 0 && h > 0 ? std::int64_t{w} * h : 0;

  const std::string reason = searchSkipReason(prepared.IsAnimated(), pixels, id.lossy, in.common);
  if (!reason.empty() || PassBudget(in.common.Strategy) < 1) {
    // Skips are logged only under the Enhanced strategy.
    if (in.common.Strategy == QualityStrategy::Enhanced)
      log::debugf("quality search %s %s: skip %s", format, baseName(handle).c_str(), reason.c_str());
    return none;
  }

  const std::vector<ProbeTile>& tiles = in.analysis.ProbeTiles;
  const bool direct = tiles.empty();
  // Without tiles, a direct search is only run up to kDirectSearchMaxPixels.
  if (direct && pixels > kDirectSearchMaxPixels) {
    log::printf("quality search %s: %lld pixels and no probe tiles; falling back to basic", format,
                static_cast<long long>(pixels));
    return none;
  }

  SearchRequest req = in.request;
  req.preset = in.common.Preset;
  req.passBudget = PassBudget(in.common.Strategy);
  req.greyscale = id.greyscale;
  req.sourceLossy = in.analysis.SourceLossy;
  req.sourceQuality = static_cast<int>(in.analysis.SourceQuality);
  req.pixels = pixels;
  req.tiled = !direct;
  req.label = sformat("%s %dx%d %s", baseName(handle).c_str(), w, h,
                      direct ? "direct" : sformat("mosaic=%zu", tiles.size()).c_str());

  QualityCache& cache = env.cache != nullptr ? *env.cache : qualityCache();
  const QCacheKey key = qualityCacheKey(handle, w, h, id, in);
  if (auto hit = cache.get(key)) {
    // Subsampling is resolved again against the current request rather than used as stored.
    const JPEGSubsample sub = resolveSubsample(req, hit->q, hit->sub);
    log::debugf("quality search %s: %s cache hit q=%d %s", format, req.label.c_str(), hit->q,
                std::string(chromaName(sub)).c_str());
    EnhanceResult r;
    r.decided = true;
    // A hit runs no passes, so the probe figures are NaN or zero, and the score is the stored
    // measured one.
    r.info = QualitySearchInfo{req.q0, kNaN, 0, kNaN, 0, hit->q, sub, hit->score};
    r.info->Tiled = !direct;
    r.quality = hit->q;
    r.subsample = sub;
    return r;
  }

  SearchSlotPool& slots = env.slots != nullptr ? *env.slots : searchSlots();
  // When no lease is given, the search is skipped, not run without a slot.
  std::optional<Lease> slot = slots.acquire();
  if (!slot) {
    log::debugf("quality search %s %s: skip no search slot", format, baseName(handle).c_str());
    return none;
  }

  ProberConfig cfg;
  cfg.work = &prepared;
  cfg.encode = encode;
  cfg.keep = in.common.Metadata.KeepFlags();
  cfg.direct = direct;
  if (direct) {
    cfg.stripICC = in.common.Metadata.RemoveICC;
  } else {
    // Tile cells and their references both keep the profile, so the two
    // sides are always read in the same colour space.
    cfg.keep |= 8;
    cfg.stripICC = false;
    cfg.tiles = tiles;
  }
  cfg.onProgress = handle.OnProgress;
  cfg.pool = env.tokens;
  if (env.ops) cfg.ops = *env.ops;

  // Declared before the prober, so the suspension outlives it and ends only when the function
  // returns.
  CacheSuspension suspended;
  EncoderProber prober(env.stop, std::move(cfg));
  QualitySearchInfo info;
  auto out = searchQuality(env.stop, &prober, req, &info);
  prober.Close();
  if (!out) {
    log::printf("quality search %s: %s; falling back to basic q=%d", format, out.error().text.c_str(),
                req.q0);
    return none;
  }
  // A direct search must return the chosen encode's bytes, or there is nothing to hand back.
  if (direct && out->bytes.empty()) {
    log::printf("quality search %s: empty probe buffer; falling back to basic q=%d", format, req.q0);
    return none;
  }
  const JPEGSubsample sub = resolveSubsample(req, out->q, out->sub);
  info.ChosenSubsample = sub;

  EnhanceResult r;
  r.decided = true;
  r.quality = out->q;
  r.subsample = sub;
  // A direct search reuses the bytes it already encoded. A tiled search has only an estimated
  // score and needs the whole-image check.
  if (direct) {
    r.bufferReturned = true;
    r.bytes = std::move(out->bytes);
  } else {
    info.Tiled = true;
    info.TileScore = out->score;
    info.ScoreIsEstimate = true;
    auto whole = wholeImageCheck(handle, prepared, encode, in, env, req,
                                 SearchOutcome{out->q, out->passes, sub, out->score, {}}, info);
    if (whole) {
      r.bufferReturned = true;
      r.quality = whole->q;
      r.subsample = whole->sub;
      r.bytes = std::move(whole->bytes);
    } else {
      log::printf("quality search %s: whole-image check: %s; reporting the tiles' estimate", format,
                  whole.error().text.c_str());
      // On failure of the whole check, the tiles' quality and subsampling stay in r, with no
      // bytes.
      r.mappedProgress = true;
    }
  }
  // An estimate is not stored: a repeat, with more memory or not stopped,
  // may measure.
  if (!info.ScoreIsEstimate) cache.put(QCacheEntry{r.quality, r.subsample, info.ChosenScore}, key);
  r.info = info;
  return r;
}

}  // namespace vesk::imaging
