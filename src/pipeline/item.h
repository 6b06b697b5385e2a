#pragma once
// Item processing: one source decoded once, each variant's operations,
// naming, encode into a temporary file beside the output, the choice between
// the encode and the untouched original, collisions, backups, the move into
// place, file times and the deletion of originals. Writes that touch the
// source file itself, and deletions of originals, wait until the item's image
// is released, because the decoder may still read the source while the item
// runs.
//
// Threads: processItem runs on one worker; different items may run at once
// (they share nothing but the file system, where name claims and moves that
// never replace keep workers apart).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "imaging/image.h"
#include "pipeline/file_handling.h"
#include "pipeline/model.h"
#include "pipeline/resolve.h"

namespace vesk::pipeline {

// The Result.Warning texts, at most one per result, checked in this order.
inline constexpr std::string_view kWarnNotOptimized = "warning: could not optimize, original kept";
inline constexpr std::string_view kWarnNoAnimation =
    "warning: format does not support animation, used first frame";
inline constexpr std::string_view kWarnGrew = "warning: output is larger than the original";

// A replacement held back until the item's image is released.
struct delayedReplace {
  std::string tmp;         // complete temporary file to move into place
  collisionDecision dest;  // where it goes (and the claim on that name)
  resolvedVariant rv;      // for a new unique name if dest is taken meanwhile
  std::string source;
  outputPrep prep;
  FileHandling fh;  // DeleteOriginals already off when the original is kept
  std::chrono::steady_clock::time_point start;
  int resIndex = 0;  // index of the variant's Result
};

// One variant's Result, and the replacement it left for after the release.
struct variantOutcome {
  Result result;
  std::optional<delayedReplace> delayed;
};

// All variants of one source, in order: the Results, one per variant. The
// source is loaded once with all its pages; progress (encode percent) and
// previewReady are attached to it and may be empty. A load failure fails
// every variant with the load error.
std::vector<Result> processItem(int index, const std::string& source, const std::vector<Variant>& variants,
                                const imaging::ProgressFunc& progress,
                                const imaging::PreviewReadyFunc& previewReady);

// One variant on the item's image. The temporary file is removed on every
// path unless it moved into place or into the returned delayedReplace.
variantOutcome processVariant(imaging::Image& im, int index, const std::string& source, int variantIndex,
                              const Variant& variant);

// Completes a delayed replacement: the temporary file goes to the
// destination, then file times and the deletion of the original. Sets r's
// OutputPath, OutputSize, Err and Duration.
void finishDelayed(Result& r, delayedReplace& d);

// Encodes im with rv's resolved format into rv.outPath's folder under
// encodeOutName(rv), with CommonOptions filled from rv.settings ("accurate"
// and unparsable strategies encode as basic). "unsupported format %q" for
// anything but the five formats.
Status encode(imaging::Image& im, const resolvedVariant& rv);

// The file's size in bytes, or the status error.
vesk::Result<std::int64_t> fileSize(const std::string& path);

// The animation warning: an animated image to a format that does not keep
// frames (anything but GIF and WebP: this libvips writes AVIF pages as
// untimed stills), or an animation that was not decoded, unless the
// animation mode is Remove. Empty otherwise.
std::string_view animationWarning(const imaging::Image& im, std::string_view format,
                                  imaging::AnimationMode mode);

// The single warning of a written result: original kept, animation dropped,
// or output larger than a source of known (positive) size.
std::string_view encodeResultWarning(bool kept, const imaging::Image& im, std::string_view format,
                                     imaging::AnimationMode mode, std::int64_t outputSize,
                                     std::int64_t sourceSize);

}  // namespace vesk::pipeline
