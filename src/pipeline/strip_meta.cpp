/*
 * Converts between the job model's per-category remove switches and the container layer's category
 * sets, and forwards stripping and probing to the container code. Errors from reading, probing or
 * stripping come back unchanged.
 */
#include "pipeline/strip_meta.h"

#include "container/metadata.h"
#include "container/read_file.h"

namespace vesk::pipeline {

using container::CategorySet;
using container::MetaCategory;

// Each true Remove flag adds its category, so options with every flag false give an empty set.
CategorySet categoriesOf(const imaging::MetadataOptions& m) {
  CategorySet s;
  if (m.RemoveEXIF) s.add(MetaCategory::EXIF);
  if (m.RemoveXMP) s.add(MetaCategory::XMP);
  if (m.RemoveIPTC) s.add(MetaCategory::IPTC);
  if (m.RemoveICC) s.add(MetaCategory::ICC);
  if (m.RemoveOther) s.add(MetaCategory::Other);
  return s;
}

// The brace list fills MetadataPresence in declaration order, so its fields must stay EXIF, XMP,
// IPTC, ICC, Other in that order or the flags land in the wrong fields.
imaging::MetadataPresence presenceOf(CategorySet s) {
  return {s.has(MetaCategory::EXIF), s.has(MetaCategory::XMP), s.has(MetaCategory::IPTC),
          s.has(MetaCategory::ICC), s.has(MetaCategory::Other)};
}

vesk::Result<Bytes> stripMetadata(ByteView bytes, std::string_view ext,
                                  const imaging::MetadataOptions& remove) {
  return container::stripMetadata(bytes, ext, categoriesOf(remove));
}

vesk::Result<imaging::MetadataPresence> ProbeMetadata(const std::filesystem::path& path) {
  auto bytes = container::readFileBytes(path);
  if (!bytes) return fail(bytes.error());
  // path::extension keeps the dot (".jpg"), and that string picks the container format to probe.
  auto found = container::probeMetadata(*bytes, path.extension().string());
  if (!found) return fail(found.error());
  return presenceOf(*found);
}

}  // namespace vesk::pipeline
