#pragma once
// The entry of the perceptual search for the JPEG, WebP and AVIF encoders:
// decides whether and how to search (whole image or probe tiles), consults
// the quality cache, holds a search slot, runs the search and records its
// outcome. It never fails the encode: every problem is logged ending in
// "falling back to basic" and leaves the encoder's own estimate in place.
#include <stop_token>

#include "imaging/analysis.h"
#include "imaging/encoder_prober.h"
#include "imaging/image.h"
#include "imaging/options.h"
#include "imaging/quality_cache.h"
#include "imaging/quality_search.h"
#include "imaging/search_resources.h"

namespace vesk::imaging {

// The encoder settings that, beside the request, decide a search's outcome
// (the ones a format lacks are zero).
struct EncoderIdentity {
  bool lossy = true;
  int effort = 0;
  bool progressive = false;
  bool drawing = false;
  bool greyscale = false;
};

// What the encoder knows about the image and the options.
struct SearchInputs {
  imaging::Analysis analysis{};
  CommonOptions common{};
  SearchRequest request{};  // q0, format and the format's flags
};

// The share of an encode's progress (0..100) that a search on probe tiles
// reports; what follows it reports the rest.
inline constexpr int kSearchProgressEnd = 30;

// The answer. When decided, the encoder uses quality (and, for JPEG,
// subsample), and info is the search's record. bufferReturned: bytes is the
// whole image already encoded with those settings, to be written as the
// output. mappedProgress: the search used 0..kSearchProgressEnd of the
// progress, so the final encode reports the rest.
struct EnhanceResult {
  bool decided = false;
  std::optional<QualitySearchInfo> info{};
  bool bufferReturned = false;
  bool mappedProgress = false;
  int quality = 0;
  JPEGSubsample subsample = JPEGSubsample::Auto;
  Bytes bytes;
};

// The resources a search uses; null members mean the process's own. Tests
// pass their own pools, cache and operations.
struct SearchEnv {
  SearchSlotPool* slots = nullptr;
  CpuTokenPool* tokens = nullptr;
  QualityCache* cache = nullptr;
  std::optional<ProbeImageOps> ops{};
  std::stop_token stop{};  // a stop request ends the search (and falls back)
};

// Runs the search for one encode. handle: the image the encoder was called
// on (source identity and operation key for the cache, progress callback);
// prepared: the pixels to encode. Runs on the encoder's thread; handle and
// prepared are used by that thread only (tile work reads prepared from worker
// threads meanwhile).
EnhanceResult enhanceLossy(Image& handle, Image& prepared, const EncoderIdentity& id,
                           const ProbeEncodeFunc& encode, const SearchInputs& in, const SearchEnv& env = {});

// The cache key of a search: the source file's identity, the searched size,
// every setting and analysis figure that steers the search, and the
// handle's operation key.
QCacheKey qualityCacheKey(const Image& handle, int width, int height, const EncoderIdentity& id,
                          const SearchInputs& in);

}  // namespace vesk::imaging
