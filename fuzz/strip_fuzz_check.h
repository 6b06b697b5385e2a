#pragma once
// What every metadata strip must hold on any input, checked by the
// strip_*_fuzz targets: no crash; a successful strip leaves none of the
// removed categories, is stable when repeated, does not grow the file beyond
// its container's own rewriting, and (AVIF) points every item inside itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "container/metadata.h"
#include "container/strip_avif.h"
#include "fuzz/fuzz_require.h"

namespace vesk::fuzz {

inline void checkStripInvariants(container::ByteView in, std::string_view ext) {
  using container::CategorySet;
  using C = container::MetaCategory;
  const auto found = container::probeMetadata(in, ext);
  for (CategorySet remove : {CategorySet::all(), CategorySet{C::EXIF}, CategorySet{C::XMP},
                             CategorySet{C::ICC}, CategorySet{C::Other}}) {
    auto out = container::stripMetadata(in, ext, remove);
    if (!out) continue;
    // A walk that fails never strips.
    require(found.has_value());
    if (!found->intersects(remove)) require(*out == container::toBytes(in));
    auto left = container::probeMetadata(*out, ext);
    require(left.has_value() && !left->intersects(remove));
    auto again = container::stripMetadata(*out, ext, remove);
    require(again.has_value() && *again == *out);
    const bool rewritten = *out != container::toBytes(in);
    if (ext == ".avif") {
      // A file returned as it was may hold tables we never had to read.
      if (rewritten) require(container::checkAVIFItemLocations(*out).has_value());
      // Relocation may add headers, never multiply the data.
      require(out->size() <= 2 * in.size() + 4096);
    } else {
      require(out->size() <= in.size());
    }
  }
}

}  // namespace vesk::fuzz
