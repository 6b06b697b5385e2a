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
#include "base/strings.h"
#include "imaging/image.h"
#include "imaging/optimize.h"
#include "pipeline/file_handling.h"
#include "pipeline/model.h"
#include "pipeline/resolve.h"

namespace vesk::pipeline {

// The Result.Warning texts, at most one per result, checked in this order.
inline constexpr std::string_view kWarnDamaged =
    "warning: damaged source, only what could be decoded was used; original left untouched";
inline constexpr std::string_view kWarnNotOptimized = "warning: could not optimize, original kept";
inline constexpr std::string_view kWarnKeptWithProfile =
    "warning: could not optimize, original kept with its colour profile";
inline constexpr std::string_view kWarnAnimationUnread =
    "warning: animation cannot be read, used first frame; original left untouched";
inline constexpr std::string_view kWarnNoAnimation =
    "warning: format does not support animation, used first frame";
inline constexpr std::string_view kWarnGrew = "warning: output is larger than the original";
// "warning: target quality not reached (score 66.9)": the written file's
// score, one decimal.
inline std::string targetNotReachedWarning(double score) {
  return sformat("warning: target quality not reached (score %.1f)", score);
}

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
// every variant with the load error; so does a source that is one of our
// backups beside its original (backupSourceOf), which is never loaded.
std::vector<Result> processItem(int index, const std::string& source, const std::vector<Variant>& variants,
                                const imaging::ProgressFunc& progress,
                                const imaging::PreviewReadyFunc& previewReady);

// One Result per variant, each holding only index, variant, source and e.
std::vector<Result> failedResults(int index, const std::string& source, std::size_t variants, const Error& e);

// One variant on the item's image. The temporary file is removed on every
// path unless it moved into place or into the returned delayedReplace.
variantOutcome processVariant(imaging::Image& im, int index, const std::string& source, int variantIndex,
                              const Variant& variant);

// Completes a delayed replacement: the temporary file goes to the
// destination, then file times and the deletion of the original. Sets r's
// OutputPath, OutputSize, Err and Duration.
void finishDelayed(Result& r, delayedReplace& d);

// Encodes im with rv's resolved format into the file at path, with
// CommonOptions filled from rv ("accurate" and unparsable strategies encode
// as basic), and reports what the encoder did. "unsupported format %q" for
// anything but the five formats.
vesk::Result<imaging::EncodeReport> encode(imaging::Image& im, const resolvedVariant& rv,
                                           const std::string& path);

// The animation warning, unless the animation mode is Remove: an animation
// that cannot be decoded (kWarnAnimationUnread), or an animated image to a
// format that does not keep frames (anything but GIF and WebP: this libvips
// writes AVIF pages as untimed stills). Empty otherwise.
std::string_view animationWarning(const imaging::Image& im, std::string_view format,
                                  imaging::AnimationMode mode);

// Whether the run must leave the source file as it is: it is damaged, or
// holds an animation that cannot be decoded and is not to be removed. Such a
// source is never replaced, overwritten or deleted; what the image loses in
// an output must not cost the user the original.
bool mustKeepSource(const imaging::Image& im, imaging::AnimationMode mode);

// How an original stood in for the output.
enum class keptOriginal {
  no,
  yes,
  withProfile,  // its non-sRGB colour profile kept, though removal was asked
};

// The single warning of a written result: damaged source, original kept,
// animation dropped, the preset's target not reached (missedScore: the
// written file's score below the band), or output larger than a source of
// known (positive) size.
std::string encodeResultWarning(keptOriginal kept, const imaging::Image& im, std::string_view format,
                                imaging::AnimationMode mode, std::int64_t outputSize, std::int64_t sourceSize,
                                std::optional<double> missedScore = std::nullopt);

// The score of a searched result when it is below the preset's band.
std::optional<double> missedTarget(const Result& r, imaging::AutoPreset preset);
// Whether a searched result scored too low to stand in for its original.
bool unusableScore(const Result& r);

}  // namespace vesk::pipeline
