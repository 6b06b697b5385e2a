/*
 * Decides whether a variant may be met by the source file itself, and where such a kept original
 * is written. The decision runs on SourceFeatures; the Image overload fills them from a decoded
 * image and then defers to it.
 */
#include "pipeline/original.h"

namespace vesk::pipeline {
namespace {

// The six extensions whose containers the pipeline can write and strip.
bool isWritableExt(std::string_view lowerExt) { return !formatForExtension(lowerExt).empty(); }

}  // namespace

bool canKeepOriginal(const std::string& source, const std::vector<Operation>& operations,
                     const SourceFeatures& image, const resolvedVariant& rv) {
  const Settings& s = rv.settings;
  std::string srcExt = sourceExt(source);
  // Manual settings always re-encode.
  if (!rv.automatic) return false;
  if (!operations.empty() || s.Quantization.Enabled) return false;
  if (s.Metadata.StripsAny() && !isWritableExt(srcExt)) return false;
  if (s.Transparency.Mode != imaging::TransparencyMode::Preserve && image.HasAlpha) return false;
  if (s.Animation.Mode == imaging::AnimationMode::Remove &&
      (image.IsAnimated || image.HasUnsupportedAnimation)) {
    return false;
  }
  // Under Optimal, any writable container qualifies even when it differs from the resolved format,
  // e.g. a PNG source while rv.format is "webp".
  return sourceMatchesResolved(source, rv.format) || (isOptimalFormat(s.Format) && isWritableExt(srcExt));
}

bool canKeepOriginal(const std::string& source, const std::vector<Operation>& operations,
                     const imaging::Image& image, const resolvedVariant& rv) {
  SourceFeatures f;
  f.Known = !image.isNull();
  f.HasAlpha = image.hasAlphaChannel();
  f.IsAnimated = image.IsAnimated();
  f.HasUnsupportedAnimation = image.HasUnsupportedAnimation();
  return canKeepOriginal(source, operations, f, rv);
}

std::string keepOriginalOutputPath(const std::string& source, const resolvedVariant& rv) {
  if (sourceMatchesResolved(source, rv.format) && rv.stem.empty()) return rv.outPath;
  std::string_view file = baseName(source);
  size_t dot = file.find_last_of('.');
  // A name without a dot gets no extension. Example: "a/Shot.JPG" with stem "shot_s" gives
  // dir/shot_s.JPG, with the case kept.
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : file.substr(dot);
  return joinPath(rv.dir, rv.stem + std::string(ext));
}

}  // namespace vesk::pipeline
