#pragma once
// What the search benchmarks share: the three searched formats (the encoder
// call and a plain in-memory encode at the settings it applied) and the
// corpus folder.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "imaging/encode_buffer.h"
#include "imaging/image.h"
#include "imaging/optimize.h"
#include "imaging/quality_cache.h"

namespace vesk::bench {

struct SearchedFormat {
  const char* label;
  std::function<Result<imaging::EncodeReport>(imaging::Image&, const std::string&,
                                              const imaging::CommonOptions&)>
      optimize;
  std::function<Result<imaging::Bytes>(imaging::Image&, const imaging::AppliedEncode&)> encode;
};

inline const SearchedFormat kSearchedFormats[] = {
    {"jpeg",
     [](imaging::Image& im, const std::string& p, const imaging::CommonOptions& c) {
       return imaging::OptimizeJPEG(im, p, c, imaging::JPEGOptions{});
     },
     [](imaging::Image& im, const imaging::AppliedEncode& a) {
       return imaging::EncodeJPEGBuffer(im, a.JPEG.Quality, a.JPEG.Progressive, a.JPEG.Subsample, 0);
     }},
    {"webp",
     [](imaging::Image& im, const std::string& p, const imaging::CommonOptions& c) {
       return imaging::OptimizeWebP(im, p, c, imaging::WebPOptions{});
     },
     [](imaging::Image& im, const imaging::AppliedEncode& a) {
       return imaging::EncodeWebPBuffer(im, a.WebP.Quality, a.WebP.NearLossless, a.WebP.Effort, false, 0);
     }},
    {"avif",
     [](imaging::Image& im, const std::string& p, const imaging::CommonOptions& c) {
       return imaging::OptimizeAVIF(im, p, c, imaging::AVIFOptions{});
     },
     [](imaging::Image& im, const imaging::AppliedEncode& a) {
       return imaging::EncodeAVIFBuffer(im, a.AVIF.Quality, a.AVIF.Effort, 0);
     }},
};

inline std::filesystem::path corpusDir() {
  if (const char* env = std::getenv("VESK_TEST_DATA"); env != nullptr && *env != '\0')
    return std::filesystem::path(env) / "corpus";
  return std::filesystem::path(VESK_SOURCE_DIR) / ".." / "shared" / "corpus";
}

inline double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One image through a format's encoder with the basic and then the
// enhanced strategy (quality cache emptied), and a plain encode at the
// basic settings, each timed in milliseconds. An untimed first call stores
// the analysis on the handle, so neither timed call pays for it.
struct SearchRun {
  double basicMs = 0, encodeMs = 0, enhancedMs = 0;
  imaging::EncodeReport enhanced;
  // (enhanced − basic + encode) / encode: the search and its final encode
  // in plain encodes, the shared preparation taken out.
  double xEncode() const { return (enhancedMs - basicMs + encodeMs) / encodeMs; }
};

inline Result<SearchRun> runSearchTimed(imaging::Image& im, const SearchedFormat& fmt,
                                        imaging::CommonOptions c, const std::string& out) {
  using Clock = std::chrono::steady_clock;
  SearchRun run;
  c.Strategy = imaging::QualityStrategy::Basic;
  if (auto first = fmt.optimize(im, out, c); !first) return fail(first.error());
  auto t0 = Clock::now();
  auto basic = fmt.optimize(im, out, c);
  run.basicMs = msSince(t0);
  if (!basic) return fail(basic.error());
  t0 = Clock::now();
  auto plain = fmt.encode(im, basic->Applied);
  run.encodeMs = msSince(t0);
  if (!plain) return fail(plain.error());
  imaging::qualityCache().clear();
  c.Strategy = imaging::QualityStrategy::Enhanced;
  t0 = Clock::now();
  auto enhanced = fmt.optimize(im, out, c);
  run.enhancedMs = msSince(t0);
  if (!enhanced) return fail(enhanced.error());
  run.enhanced = std::move(*enhanced);
  return run;
}

}  // namespace vesk::bench
