#pragma once
// Palette reduction: an image whose colours are those of a palette of at
// most 2^BitDepth() entries, as an ordinary 8-bit sRGB image, so that any
// encoder can write it. Threads: any; one Image per thread at a time.
#include "base/result.h"
#include "imaging/image.h"
#include "imaging/options.h"

namespace vesk::imaging {

// Reduces im with the normalised options (colours, quality, dither, effort)
// under im's progress callback. The result keeps im's key and page
// geometry. Error: "failed to quantize image: ...".
Result<Image> quantize(Image& im, const QuantizationOptions& opts);

}  // namespace vesk::imaging
