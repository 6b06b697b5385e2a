#pragma once
// The perceptual quality search: encode at the estimated quality q0, score
// against the source with SSIMULACRA2 and, outside the preset's band, step
// once to a predicted quality and keep the better encode; JPEG may add a
// 4:4:4 encode. The decision rules are pure functions here; encoding and
// scoring come through QualityProber.
//
// Threads: every function may be called from any thread; one search runs its
// steps one after another on the calling thread.
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"
#include "imaging/image.h"
#include "imaging/options.h"

namespace vesk::imaging {

// Images up to this many pixels are searched whole; larger ones on tiles.
inline constexpr std::int64_t kDirectSearchMaxPixels = 2'200'000;
// Smaller images are not searched.
inline constexpr std::int64_t kMinSearchPixels = 4096;

// What the encoder asks the search for; the entry completes the rest.
struct SearchRequest {
  int q0 = 0;  // starting quality (the automatic estimate)
  AutoPreset preset = AutoPreset::Standard;
  EncodeFormat format = EncodeFormat::JPEG;        // JPEG, WebP or AVIF
  bool nearLossless = false;                       // WebP near-lossless mode
  bool jpegAutoHQ = false;                         // JPEG chroma follows the quality (< 90 → 4:2:0)
  JPEGSubsample subsample0 = JPEGSubsample::Auto;  // chroma of the first encode
  bool force444 = false;                           // JPEG must stay 4:4:4
  bool greyscale = false;                          // JPEG written as greyscale
  bool mozjpeg = false;                            // JPEG written by mozjpeg (its window)
  bool sourceLossy = false;
  int sourceQuality = 0;
  std::int64_t pixels = 0;  // width × height searched; 0 unknown
  bool tiled = false;       // scored on probe tiles: scores are the tiles' estimate
  int passBudget = 0;       // 2 for enhanced
  std::string label;        // "name WxH direct" or "… mosaic=N", for logs
};

// Encodes and scores candidates for a search. Encode and Score alternate:
// in tile mode Encode returns no bytes and Score scores the tile encodes
// kept from the last Encode.
class QualityProber {
 public:
  virtual ~QualityProber() = default;
  virtual Result<Bytes> Encode(int quality, JPEGSubsample sub) = 0;
  virtual Result<double> Score(const Bytes& encoded) = 0;
};

// Whether an encode is searched at all: automatic options, enhanced
// strategy, lossy, metric present, not animated and at least 4096 pixels.
bool shouldSearch(bool animated, std::int64_t pixels, bool lossy, const CommonOptions& opts);
// Why not: "manual"; for enhanced "lossless", "no metrics library",
// "animated", "too small (N px)"; else "strategy=basic|accurate". Empty
// when the encode is searched.
std::string searchSkipReason(bool animated, std::int64_t pixels, bool lossy, const CommonOptions& opts);

struct QualityRange {
  int low = 0;
  int high = 0;
  bool operator==(const QualityRange&) const = default;
};
// Qualities the second encode may use: from the preset's window, widened by
// 10 below and 4 above, the top capped near a known lossy source quality.
QualityRange qualityBounds(const SearchRequest& req);
// Score points gained per quality step near score s.
double slope(EncodeFormat format, double s);
// The second quality from the first encode's score s0 and target t.
int stepQuality(int q0, int low, int high, double s0, double t, const SearchRequest& req);

// One scored encode.
struct Probe {
  int q = 0;
  JPEGSubsample sub = JPEGSubsample::Auto;
  double score = 0;
};
// The corrective step of a search made on probe tiles, whose choice at
// quality q the tiles estimated at tile and the whole image scored at
// whole: the quality at which the tiles' estimate, less the gap just
// measured, reaches the target. The local slope comes from the search's two
// probes where they bracket sensibly, else from the format's table; at
// least one step up, within bounds (so q itself at the upper bound).
int correctiveQuality(const SearchRequest& req, const QualitySearchInfo& info, int q, double tile,
                      double whole);

// Which of two probes to keep (0 first, 1 second) and why.
struct ProbePick {
  int index = 0;
  std::string reason;
};
ProbePick pickProbeDecision(const Probe& p0, const Probe& p1, double floor);
// Why the JPEG 4:4:4 fallback is not tried (d, i: chroma of passes 1 and 2;
// picked: the chosen probe's score); empty when it runs.
std::string chromaSkipReason(const SearchRequest& req, JPEGSubsample d, JPEGSubsample i, double picked,
                             double floor);
// Between the pick and its 4:4:4 re-encode scoring s2: index 1 takes 4:4:4.
ProbePick pickChromaDecision(const Probe& pick, double s2, double floor);

// Chroma of the second encode at q1.
JPEGSubsample secondPassSubsample(const SearchRequest& req, int q1);
// The chroma to use for a chosen quality q when the stored or chosen one is
// Auto: 4:4:4 when forced; for auto-HQ JPEG off q0 by the quality; else the
// starting chroma. Any other value is returned unchanged.
JPEGSubsample resolveSubsample(const SearchRequest& req, int q, JPEGSubsample stored);

// Texts of the trace: "4:2:0", "4:4:4", else "auto"; scores with two
// decimals or "nan"; the position of a score against the target band.
std::string_view chromaName(JPEGSubsample s);
std::string formatScore(double s);
// "850µs", "12.5ms", "1.25s".
std::string formatDuration(std::chrono::steady_clock::duration d);
std::string vsTarget(double s, double target);

// What a search chose. bytes is the chosen encode in direct mode, empty in
// tile mode or when no encode was made.
struct SearchOutcome {
  int q = 0;
  int passes = 0;
  JPEGSubsample sub = JPEGSubsample::Auto;
  double score = 0;
  Bytes bytes;
};

// Runs the search through prober. info (never null) is filled as passes are
// made, also on failure. A non-finite score, a prober error or a stop
// request is an error. With DEBUG on, one "quality search …" trace line.
Result<SearchOutcome> searchQuality(std::stop_token st, QualityProber* prober, const SearchRequest& req,
                                    QualitySearchInfo* info);

}  // namespace vesk::imaging
