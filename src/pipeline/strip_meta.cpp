#include "pipeline/strip_meta.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/strings.h"
#include "pipeline/strip_avif.h"
#include "pipeline/strip_formats.h"

namespace vesk::pipeline {

std::string categoryNames(CategorySet s) {
  static constexpr std::pair<MetaCategory, const char*> kNames[] = {{MetaCategory::EXIF, "EXIF"},
                                                                    {MetaCategory::XMP, "XMP"},
                                                                    {MetaCategory::IPTC, "IPTC"},
                                                                    {MetaCategory::ICC, "ICC"},
                                                                    {MetaCategory::Other, "Other"}};
  std::string out;
  for (const auto& [c, name] : kNames) {
    if (!s.has(c)) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out.empty() ? "none" : out;
}

CategorySet categoriesOf(const imaging::MetadataOptions& m) {
  CategorySet s;
  if (m.RemoveEXIF) s.add(MetaCategory::EXIF);
  if (m.RemoveXMP) s.add(MetaCategory::XMP);
  if (m.RemoveIPTC) s.add(MetaCategory::IPTC);
  if (m.RemoveICC) s.add(MetaCategory::ICC);
  if (m.RemoveOther) s.add(MetaCategory::Other);
  return s;
}

imaging::MetadataPresence presenceOf(CategorySet s) {
  return {s.has(MetaCategory::EXIF), s.has(MetaCategory::XMP), s.has(MetaCategory::IPTC),
          s.has(MetaCategory::ICC), s.has(MetaCategory::Other)};
}

namespace {

// The containers with a byte-level probe and stripper, by extension.
struct container {
  std::string_view ext;
  vesk::Result<CategorySet> (*probe)(ByteView);
  vesk::Result<Bytes> (*strip)(ByteView, CategorySet);
};

const container* containerFor(std::string_view ext) {
  static constexpr container kContainers[] = {
      {".jpg", &probeJPEGMetadata, &stripJPEGMetadata}, {".jpeg", &probeJPEGMetadata, &stripJPEGMetadata},
      {".png", &probePNGMetadata, &stripPNGMetadata},   {".webp", &probeWebPMetadata, &stripWebPMetadata},
      {".gif", &probeGIFMetadata, &stripGIFMetadata},   {".avif", &probeAVIFMetadata, &stripAVIFMetadata},
  };
  const std::string e = asciiLower(ext);
  for (const container& c : kContainers)
    if (c.ext == e) return &c;
  return nullptr;
}

}  // namespace

bool hasMetadataStripper(std::string_view ext) { return containerFor(ext) != nullptr; }

vesk::Result<CategorySet> probeMetadata(ByteView bytes, std::string_view ext) {
  const container* c = containerFor(ext);
  if (c == nullptr) return CategorySet{};
  return c->probe(bytes);
}

vesk::Result<Bytes> stripMetadata(ByteView bytes, std::string_view ext, CategorySet remove) {
  if (!remove.any()) return toBytes(bytes);
  const container* c = containerFor(ext);
  if (c == nullptr) return fail(sformat("metadata strip unsupported for %s", std::string(ext).c_str()));
  return c->strip(bytes, remove);
}

vesk::Result<Bytes> stripMetadata(ByteView bytes, std::string_view ext,
                                  const imaging::MetadataOptions& remove) {
  return stripMetadata(bytes, ext, categoriesOf(remove));
}

vesk::Result<Bytes> readFileBytes(const std::filesystem::path& path) {
  const std::string p = path.string();
  auto sysFail = [&](const char* step, int err) {
    return fail(sformat("%s %s: %s", step, quote(p).c_str(), std::strerror(err)));
  };
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return sysFail("open", errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return sysFail("stat", errno);
  if (!S_ISREG(st.st_mode)) return fail(sformat("read %s: not a regular file", quote(p).c_str()));
  Bytes out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysFail("read", errno);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

vesk::Result<imaging::MetadataPresence> ProbeMetadata(const std::filesystem::path& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return fail(bytes.error());
  auto found = probeMetadata(*bytes, path.extension().string());
  if (!found) return fail(found.error());
  return presenceOf(*found);
}

}  // namespace vesk::pipeline
