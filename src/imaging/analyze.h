#pragma once
// Image analysis: measures an image once before automatic encoding (colour
// count, transparency, greyscale, texture, graphic-likeness, how the source
// file was compressed, probe tiles) and keeps the record on the handle.
//
// Threads: Analyze may run on several threads at once, each on its own
// handle; the helpers are pure and may be called from any thread.
#include <chrono>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "imaging/analysis.h"
#include "imaging/image.h"

namespace vesk::imaging {

// Measures the first frame of im (on an 8-bit sRGB working copy; im's pixels
// are untouched), stores the record on im, marks im analysed and returns the
// record. Decodes the frame's full-size pixels at most once. Fails, leaving
// im unanalysed, with "image is nil" or when the frame cannot be prepared or
// its colours counted; failures of the texture pass and of the source probe
// only leave their fields neutral. With DEBUG on, logs one timing line.
Result<Analysis> Analyze(Image& im);

// 0 when value <= 0 or ref <= 0, else 100 ln(1 + value) / ln(1 + ref) + 0.5
// truncated and clamped to 0..100.
int logMap100(double value, double ref);

// max(|r - g|, |g - b|, |r - b|).
constexpr int chromaDelta(int r, int g, int b) {
  auto a = [](int v) { return v < 0 ? -v : v; };
  int d = a(r - g);
  if (a(g - b) > d) d = a(g - b);
  if (a(r - b) > d) d = a(r - b);
  return d;
}

// 5..98: how well an image suits lossless or palette coding, from its colour
// count (0 unknown, above 256 many), the 99th percentile bin and occupancy of
// its absolute Laplacian, and its trimmed Laplacian mean.
int losslessSuitability(std::int64_t colours, double p99, double occupancy, double trimmedMean);

// Durations in the short form of the logs: "850ns", "12.5µs", "3.25ms",
// "1.5s", "2m3.5s", "1h0m0s".
std::string shortDuration(std::chrono::nanoseconds d);

// ---- Building blocks, exposed for tests ----

// Outcome of one colour census.
struct colorCensus {
  std::int64_t colours = 0;  // distinct RGBA keys (+1 when a pixel has alpha 0)
  std::int64_t rgbColours = 0;
  bool simpleTransparency = false;
  std::uint32_t transparentColor = 0;  // 0xRRGGBB
  bool exactGrey = false;
  bool nearGrey = false;
  bool full = false;  // the colour set reached the limit
};

// Counts the distinct colours of an 8-bit image of 3 or more bands (the
// last one alpha when libvips says it has alpha), stopping at 257.
Result<colorCensus> countUniqueColors(const Image& im);

}  // namespace vesk::imaging
