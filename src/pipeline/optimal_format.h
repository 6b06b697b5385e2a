#pragma once
// The "Optimal" output format: JPEG for greyscale-looking photographs that
// need neither transparency nor animation, WebP otherwise (what WebP cannot
// hold goes to JPEG or PNG). Runs on the
// worker that owns the image.
#include <functional>
#include <string_view>

#include "base/result.h"
#include "imaging/image.h"
#include "imaging/options.h"
#include "pipeline/resolve.h"

namespace vesk::pipeline {

// What the Optimal choice reads from the image and its analysis.
struct optimalFacts {
  imaging::ImageType imageType = imaging::ImageType::Unknown;
  bool looksGreyscale = false;
  bool hasAlpha = false;
  bool animated = false;
};

// True when Optimal picks JPEG: not the Lossless preset, a Photo that looks
// greyscale, and no transparency or animation that the settings preserve.
bool OptimalUsesJPEG(const Settings& s, const optimalFacts& f);

// The facts of image, from its stored analysis, or a fresh Analyze (whose
// failure is returned).
using OptimalAnalyzer = std::function<vesk::Result<optimalFacts>(imaging::Image& image)>;
vesk::Result<optimalFacts> analyzeForOptimal(imaging::Image& image);

// Settles rv's format when its requested format is Optimal and an image is
// given: "jpeg" (and outPath re-derived with the JPEG extension) when
// OptimalUsesJPEG, else the provisional "webp" stays, unless the image is
// wider or taller than a WebP can hold: then "png" when transparency is kept
// or under the Lossless preset, else "jpeg". dir and stem never
// change. An analysis failure is returned as the variant's error.
Status applyOptimalFormat(std::string_view source, imaging::Image* image, resolvedVariant& rv,
                          const OptimalAnalyzer& analyze = analyzeForOptimal);

}  // namespace vesk::pipeline
