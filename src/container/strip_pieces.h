#pragma once
// The shared shape of the segment-based strippers: a format's walk reports
// the input as consecutive pieces (offset, length, category) in output order;
// stripping copies the pieces whose category is not removed. Walking twice
// (once to see, once to copy) keeps memory at the size of the output.
#include <cstddef>

#include "base/result.h"
#include "base/strings.h"
#include "container/byte_io.h"
#include "container/meta_category.h"
#include "container/strip_formats.h"

namespace vesk::container {

// Walk: Status(ByteView, Emit) where Emit is void(size_t off, size_t len, MetaCategory).
template <class Walk>
Result<CategorySet> probePieces(ByteView b, Walk&& walk) {
  CategorySet seen;
  VESK_TRY(walk(b, [&](std::size_t, std::size_t, MetaCategory c) { seen.add(c); }));
  return seen;
}

// The input unchanged when no piece would be removed (so stripping what is
// absent, or stripping twice, gives the same bytes).
template <class Walk>
Result<Bytes> stripPieces(ByteView b, CategorySet remove, Walk&& walk) {
  auto seen = probePieces(b, walk);
  if (!seen) return fail(seen.error());
  if (!seen->intersects(remove)) return toBytes(b);
  Bytes out;
  out.reserve(b.size());
  VESK_TRY(walk(b, [&](std::size_t off, std::size_t len, MetaCategory c) {
    if (!remove.has(c)) appendBytes(out, b.subspan(off, len));
  }));
  return out;
}

// EXIF carries the image's orientation; removing an EXIF block whose
// orientation is not 1 would leave the kept file turned, so such a strip is
// refused. exifData: ByteView(size_t off, size_t len) gives a piece's TIFF
// data (empty when the piece holds EXIF in another form).
template <class Walk, class ExifData>
Status refuseOrientationLoss(ByteView b, CategorySet remove, Walk&& walk, ExifData&& exifData) {
  if (!remove.has(MetaCategory::EXIF)) return ok();
  int orientation = 0;
  VESK_TRY(walk(b, [&](std::size_t off, std::size_t len, MetaCategory c) {
    if (c == MetaCategory::EXIF && orientation < 2) orientation = exifOrientation(exifData(off, len));
  }));
  if (orientation >= 2) return fail(sformat("removing exif would lose orientation %d", orientation));
  return ok();
}

}  // namespace vesk::container
