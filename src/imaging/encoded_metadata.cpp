#include "imaging/encoded_metadata.h"

#include <cstdio>

#include "container/metadata.h"
#include "imaging/image.h"

namespace vesk::imaging {

namespace {

// Savers before libvips 8.15 know no keep set: they add a minimal EXIF block
// of their own (WebP's even when stripping). Later ones write none unasked.
bool saversAddTheirOwnEXIF() {
  static const bool older = [] {
    int major = 0, minor = 0;
    if (std::sscanf(Version().c_str(), "%d.%d", &major, &minor) != 2) return true;
    return major < 8 || (major == 8 && minor < 15);
  }();
  return older;
}

}  // namespace

bool needsEXIFStrip(int keep, std::string_view ext) {
  if ((keep & 1) != 0 || !saversAddTheirOwnEXIF()) return false;
  if (ext == ".webp") return true;
  return keep != 0 && (ext == ".jpg" || ext == ".avif");
}

Result<Bytes> stripEncodedEXIF(Bytes bytes, std::string_view ext, int keep) {
  if (!needsEXIFStrip(keep, ext)) return bytes;
  return container::stripMetadata(bytes, ext, container::CategorySet{container::MetaCategory::EXIF});
}

}  // namespace vesk::imaging
