#pragma once
// Encoding and scoring for the perceptual search: EncoderProber encodes the
// prepared image (direct mode) or its probe tiles' cells (tile mode) with
// the encoder's probe function, decodes each candidate and scores it with
// SSIMULACRA2 against references of the same areas of the source, built
// once per search. Partly transparent areas are scored composed over a dark
// and a light grey; the worse score counts. ScoreRef offers the same
// reference-and-score machinery for one whole image.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "base/result.h"
#include "imaging/analysis.h"
#include "imaging/image.h"
#include "imaging/options.h"
#include "imaging/progress.h"
#include "imaging/quality_search.h"
#include "imaging/search_resources.h"
#include "imaging/transform.h"
#include "metrics/ref.h"

namespace vesk::imaging {

// Backgrounds for partly transparent images (the same value for R, G, B).
inline constexpr int kDarkGrey = 26;
inline constexpr int kLightGrey = 230;

// The encoder's in-memory encode: image at quality and chroma, keeping the
// metadata named by keep (MetadataOptions::KeepFlags bits). Called on worker
// threads in tile mode, one image per call.
using ProbeEncodeFunc = std::function<Result<Bytes>(Image& image, int quality, JPEGSubsample sub, int keep)>;

// The image operations scoring relies on; replaceable so tests can observe
// or fail them. All must be safe to call from several threads at once on
// different (or the same, read-only) images.
struct ProbeImageOps {
  // The encoded cell of a tile, cut from the full-size image with mirrored
  // margins where it leaves the image.
  std::function<Result<Image>(const Image&, const ProbeTile&)> extractCell;
  // The scored area of a decoded cell.
  std::function<Result<Image>(const Image&, const ProbeTile&)> extractInner;
  // Alpha flattened onto (grey, grey, grey).
  std::function<Result<Image>(const Image&, int grey)> flatten;
  // The image as 8-bit sRGB without alpha.
  std::function<Result<SRGB8Pixels>(const Image&)> normalize;
};
ProbeImageOps defaultProbeImageOps();

// A reference for one scored area: dark alone for an opaque area; dark (over
// grey 26) and light (over grey 230) for a partly transparent one.
struct TileScoreRef {
  metrics::Ref dark;
  metrics::Ref light;  // absent unless partly transparent
  int w = 0, h = 0;
  bool hasLight() const { return light.isOpen(); }
  void Close() const {
    dark.Close();
    light.Close();
  }
};

// True when the image has alpha and some pixel is not fully opaque.
Result<bool> partialAlpha(const Image& im);
// The pixels that are scored: without the ICC profile when stripICC, alpha
// flattened onto grey when given.
Result<Image> scoringView(const Image& im, bool stripICC, std::optional<int> grey, const ProbeImageOps& ops);
Result<metrics::Ref> newMetricRef(const Image& im, bool stripICC, std::optional<int> grey,
                                  const ProbeImageOps& ops);
Result<TileScoreRef> buildTileRef(const Image& im, bool stripICC, const ProbeImageOps& ops);
// Scores a candidate (never stripped of ICC) against ref, composed over grey
// when given; the cancel flag, when not null, stops a running comparison.
Result<double> scoreImage(const Image& im, const metrics::Ref& ref, std::optional<int> grey,
                          const metrics::CancelFlag* cancel, const ProbeImageOps& ops);
// As scoreImage, with where the candidate departs from the reference
// (metrics::ErrorMap, the score inside).
Result<metrics::ErrorMap> errorMapImage(const Image& im, const metrics::Ref& ref, std::optional<int> grey,
                                        const metrics::CancelFlag* cancel, const ProbeImageOps& ops);

// Tile scores combined: 0.3 × their mean + 0.7 × the lowest, so that one
// badly coded area pulls the score down. NaN for no scores.
double combineTileScores(const std::vector<double>& scores);

struct ProberConfig {
  Image* work = nullptr;           // the prepared image; outlives the prober
  std::vector<ProbeTile> tiles{};  // tile mode: the probe tiles
  ProbeEncodeFunc encode{};
  int keep = 0;                  // metadata keep flags for every probe encode
  bool stripICC = false;         // references built without the ICC profile
  bool direct = true;            // whole-image mode
  ProgressFunc onProgress{};     // 0..100, increasing; may be empty
  CpuTokenPool* pool = nullptr;  // null: the process's pool
  ProbeImageOps ops = defaultProbeImageOps();
};

// The search's prober. Encode and Score are called by one thread, in turn;
// they spread tile work over worker threads holding processor tokens and
// join them before returning. A stop request on the search's token fails
// the next call and cancels running comparisons ("vesk_metrics cancelled").
class EncoderProber final : public QualityProber {
 public:
  EncoderProber(std::stop_token st, ProberConfig cfg);
  ~EncoderProber() override { Close(); }
  EncoderProber(const EncoderProber&) = delete;
  EncoderProber& operator=(const EncoderProber&) = delete;

  // Direct mode: the encoded image. Tile mode: no bytes; the tile encodes
  // are kept for the next Score. The first call builds the references; a
  // failure to build them is returned by every call.
  Result<Bytes> Encode(int quality, JPEGSubsample sub) override;
  // Direct mode: scores encoded. Tile mode: scores the kept tile encodes,
  // 0.3 × their mean + 0.7 × the lowest.
  Result<double> Score(const Bytes& encoded) override;
  // Releases references and tile encodes; idempotent.
  void Close();

  // Forwards progress clamped to 0..100, only when higher than before. Any
  // thread.
  void report(int percent);

 private:
  Status ensureRefs();
  Result<Bytes> encodeOne(Image& im, int quality, JPEGSubsample sub, int from, int to);
  Result<double> scoreBuf(const Bytes& bytes, const ProbeTile* tile, const TileScoreRef& ref);

  std::stop_token st_;
  metrics::CancelFlag cancel_{0};
  std::optional<std::stop_callback<std::function<void()>>> watch_;
  ProberConfig cfg_;
  CpuTokenPool* pool_;
  int pass_ = 0;
  std::mutex progMu_;
  int progLast_ = -1;
  bool refsBuilt_ = false;
  std::optional<Error> refErr_;
  std::vector<TileScoreRef> refs_;
  std::vector<Bytes> tileBufs_;
  bool closed_ = false;
};

// A reference for scoring whole images against one source (the image
// information dialog). Score may be called from several threads at once.
class ScoreRef {
 public:
  ScoreRef() = default;
  ~ScoreRef() { Close(); }
  ScoreRef(ScoreRef&&) = default;
  ScoreRef& operator=(ScoreRef&&) = default;

  // "nil image" for a null image.
  static Result<ScoreRef> create(const Image& im, bool stripICC, ProbeImageOps ops = defaultProbeImageOps());
  // "nil score ref" when absent or closed; with transparency the lower of the
  // dark and light scores.
  Result<double> Score(const Image& im) const;
  void Close();

 private:
  std::optional<TileScoreRef> tile_;
  ProbeImageOps ops_;
};

}  // namespace vesk::imaging
