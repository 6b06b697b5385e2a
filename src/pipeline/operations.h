#pragma once
// A variant's pixel steps (resize, centred crop, crop, rotate, flip) applied
// to a decoded image in order, and the crop rectangle an operation would cut
// without touching pixels (the compare view draws it).
//
// Threads: any; one Image is used by one thread at a time.
#include <optional>
#include <vector>

#include "base/result.h"
#include "imaging/image.h"
#include "imaging/transform.h"
#include "pipeline/model.h"

namespace vesk::pipeline {

// The area a CropParams cuts from a W x H frame (H the page height): the
// start must lie inside ("crop area starts at %d,%d, outside the %dx%d
// image"); a width or height <= 0 or past the edge runs to the edge.
vesk::Result<imaging::CropRect> cropRect(const CropParams& c, int W, int H);

// The rectangle op would cut from a W x H frame: for "crop" its area, for
// "centered_crop" with a positive ratio (single precision) and size the
// centred box, turned to the frame's orientation with MatchOrientation.
// Nothing for other operations or sizes they cannot crop.
std::optional<imaging::CropRect> CropBox(const Operation& op, int W, int H);

// One operation on im; a new image. Resample percentages are of the frame
// (width, page height), rounded half up. Unknown names fail with
// "unknown operation %q".
vesk::Result<imaging::Image> applyOperation(const Operation& op, const imaging::Image& im);

// The operations one after another. With none the result borrows im itself
// (release frees nothing); otherwise it owns the last image, which holds
// every intermediate step alive until it is released (all of them at once).
// A failure frees what was made and is "operation %q: <cause>" naming the
// failing operation.
vesk::Result<imaging::Derived> ApplyOperations(imaging::Image& im, const std::vector<Operation>& ops);

}  // namespace vesk::pipeline
