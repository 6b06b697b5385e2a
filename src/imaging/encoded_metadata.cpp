#include "imaging/encoded_metadata.h"

#include "container/metadata.h"

namespace vesk::imaging {

bool needsEXIFStrip(int keep, std::string_view ext) {
  if ((keep & 1) != 0) return false;
  if (ext == ".webp") return true;
  return keep != 0 && (ext == ".jpg" || ext == ".avif");
}

Result<Bytes> stripEncodedEXIF(Bytes bytes, std::string_view ext, int keep) {
  if (!needsEXIFStrip(keep, ext)) return bytes;
  return container::stripMetadata(bytes, ext, container::CategorySet{container::MetaCategory::EXIF});
}

}  // namespace vesk::imaging
