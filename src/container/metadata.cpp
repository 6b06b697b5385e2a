/*
 * Sends metadata probing and stripping to a probe/strip function pair chosen from a fixed table by
 * the lowercased file extension.
 */
#include "container/metadata.h"

#include "base/strings.h"
#include "container/strip_avif.h"
#include "container/strip_formats.h"

namespace vesk::container {

namespace {

// The containers with a byte-level probe and stripper, by extension.
struct container {
  std::string_view ext;
  Result<CategorySet> (*probe)(ByteView);
  Result<Bytes> (*strip)(ByteView, CategorySet);
};

const container* containerFor(std::string_view ext) {
  static constexpr container kContainers[] = {
      {".jpg", &probeJPEGMetadata, &stripJPEGMetadata}, {".jpeg", &probeJPEGMetadata, &stripJPEGMetadata},
      {".png", &probePNGMetadata, &stripPNGMetadata},   {".webp", &probeWebPMetadata, &stripWebPMetadata},
      {".gif", &probeGIFMetadata, &stripGIFMetadata},   {".avif", &probeAVIFMetadata, &stripAVIFMetadata},
  };
  // Lowercased so that ".JPG" matches ".jpg".
  const std::string e = asciiLower(ext);
  for (const container& c : kContainers)
    if (c.ext == e) return &c;
  return nullptr;
}

}  // namespace

bool hasMetadataStripper(std::string_view ext) { return containerFor(ext) != nullptr; }

Result<CategorySet> probeMetadata(ByteView bytes, std::string_view ext) {
  const container* c = containerFor(ext);
  // An unknown extension is not an error: it reports no categories.
  if (c == nullptr) return CategorySet{};
  return c->probe(bytes);
}

Result<Bytes> stripMetadata(ByteView bytes, std::string_view ext, CategorySet remove) {
  // Checked before the extension lookup, so an empty remove set copies the input even for an
  // unsupported extension.
  if (!remove.any()) return toBytes(bytes);
  const container* c = containerFor(ext);
  if (c == nullptr) return fail(sformat("metadata strip unsupported for %s", std::string(ext).c_str()));
  return c->strip(bytes, remove);
}

}  // namespace vesk::container
