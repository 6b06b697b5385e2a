#pragma once
// Pieces shared by the five encoders (internal to the imaging core): pixel
// preparation, the analysis they rely on, the perceptual-search hand-off and
// the final write with its progress range.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "imaging/analysis.h"
#include "imaging/encoder_prober.h"
#include "imaging/glue_handles.h"
#include "imaging/image.h"
#include "imaging/optimize.h"
#include "imaging/options.h"
#include "imaging/quality_enhance.h"

namespace vesk::imaging {

// The pixels an encoder writes, made in this order: animation mode (Remove
// keeps the first page), the first page alone when the format writes one
// frame, then transparency (Preserve becomes a blend onto the background for
// formats without alpha). Each step borrows its input when it changes
// nothing. Not movable: later steps may point into earlier ones.
class PreparedPixels {
 public:
  PreparedPixels() = default;
  PreparedPixels(const PreparedPixels&) = delete;
  PreparedPixels& operator=(const PreparedPixels&) = delete;

  Status prepare(Image& im, const CommonOptions& opts, bool singleFrame, bool formatAcceptsAlpha);
  // The prepared image; valid after a successful prepare().
  Image& image() { return trans_->get(); }
  // Replaces the prepared image by a further derived one (quantisation,
  // greyscale); the earlier steps stay alive behind it.
  void replace(Image next) { extra_.emplace(Derived::own(std::move(next))); }
  Image& current() { return extra_ ? extra_->get() : image(); }

 private:
  std::optional<Derived> anim_, first_, trans_, extra_;
};

// The image's stored analysis, or a fresh Analyze.
Result<Analysis> analysisFor(Image& im);

// The palette settings of a palette encode: the options' own, normalised,
// or, when automatic, the preset's if it turns the palette on for `a`.
QuantizationOptions paletteSettings(const CommonOptions& o, const Analysis& a);

// Hands a lossy encode to the perceptual search when the options ask for it
// (automatic and enhanced); otherwise an undecided answer.
EnhanceResult searchIfWanted(Image& handle, Image& prepared, const EncoderIdentity& id,
                             const ProbeEncodeFunc& encode, const Analysis& a, const CommonOptions& opts,
                             const SearchRequest& req);

// A native file encoder call on the prepared pixels; 0 or -1 with err set.
using NativeFileSave = std::function<int(VeskImage* img, const char* path, char** err)>;

// Writes the output of an encode to format and reports it: applied (its
// Format set here), the file's size and the search's record. Writes the
// search's finished bytes when it returned some, else saves under progress
// (mapped to 30..100 after a search that reported 0..30). libvips' own EXIF
// block is then cut out when the keep flags drop EXIF. Failures are "failed
// to optimize <format>: <cause>".
Result<EncodeReport> writeOutput(Image& prepared, const std::string& path, EncodeFormat format,
                                 AppliedEncode applied, int keep, const EnhanceResult& search,
                                 const NativeFileSave& save);

// The extension the byte-level metadata code knows a container by: ".jpg",
// ".png", ".webp", ".avif" or ".gif".
std::string_view containerExt(EncodeFormat format);

// The size of the file at path. Error: "failed to optimize <format>: stat
// <path>: <reason>".
Result<std::int64_t> writtenSize(const std::string& path, EncodeFormat format);

// Replaces the file at path with bytes (mode 0644).
Status writeFileBytes(const std::string& path, std::span<const std::uint8_t> bytes);

// greyscaleForJPEG: with want set and more than one band, the image in
// libvips' black-and-white interpretation without alpha (keeping im's key);
// otherwise im itself.
Result<Derived> greyscaleForJPEG(Image& im, bool want);

}  // namespace vesk::imaging
