#pragma once
// libvips as the independent judge of stripped files: decodes bytes to raw
// pixels, lists the metadata fields it sees, and makes encoded fixtures.
#include <vips/vips.h>

#include <string>
#include <vector>

#include "container/byte_io.h"
#include "container/meta_category.h"

namespace vesk::test::strip {

using container::Bytes;
using container::CategorySet;
using container::MetaCategory;

inline void ensureVips() {
  static const bool started = [] {
    if (VIPS_INIT("vesk-tests") != 0) return false;
    // Buffers of equal address and length must never hit a cached decode.
    vips_cache_set_max(0);
    return true;
  }();
  (void)started;
}

struct Decoded {
  std::string error;  // empty on success
  int width = 0, height = 0, bands = 0, format = 0;
  Bytes pixels;        // as decoded, no colour conversion
  CategorySet fields;  // metadata families libvips reports
};

// The metadata families behind libvips' field names.
inline CategorySet vipsFieldCategories(VipsImage* im) {
  CategorySet s;
  gchar** names = vips_image_get_fields(im);
  for (gchar** n = names; n && *n; ++n) {
    const std::string f = *n;
    if (f.starts_with("exif-") || f == "jpeg-thumbnail-data") s.add(MetaCategory::EXIF);
    if (f == "xmp-data") s.add(MetaCategory::XMP);
    if (f == "iptc-data") s.add(MetaCategory::IPTC);
    if (f == "icc-profile-data") s.add(MetaCategory::ICC);
  }
  g_strfreev(names);
  return s;
}

inline Decoded decode(const Bytes& file) {
  ensureVips();
  Decoded d;
  VipsImage* im = vips_image_new_from_buffer(file.data(), file.size(), "", "fail", TRUE, nullptr);
  if (!im) {
    d.error = vips_error_buffer();
    vips_error_clear();
    return d;
  }
  d.width = im->Xsize;
  d.height = im->Ysize;
  d.bands = im->Bands;
  d.format = im->BandFmt;
  d.fields = vipsFieldCategories(im);
  size_t len = 0;
  void* mem = vips_image_write_to_memory(im, &len);
  if (!mem) {
    d.error = vips_error_buffer();
    vips_error_clear();
  } else {
    const auto* p = static_cast<const std::uint8_t*>(mem);
    d.pixels.assign(p, p + len);
    g_free(mem);
  }
  g_object_unref(im);
  return d;
}

// A 64x48 RGB gradient carrying an sRGB ICC profile and an XMP packet,
// saved through libvips under suffix (".avif", ".webp", ".png", ".jpg").
// libvips adds a minimal EXIF block of its own to JPEG, WebP and AVIF.
inline Bytes encodedFixture(const char* suffix) {
  ensureVips();
  VipsImage *xyz = nullptr, *rgb = nullptr, *u8 = nullptr, *tagged = nullptr;
  Bytes out;
  if (vips_xyz(&xyz, 64, 48, nullptr) == 0 && vips_bandjoin_const1(xyz, &rgb, 128, nullptr) == 0 &&
      vips_cast_uchar(rgb, &u8, nullptr) == 0 &&
      vips_copy(u8, &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) == 0) {
    VipsBlob* icc = nullptr;
    if (vips_profile_load("srgb", &icc, nullptr) == 0) {
      size_t n = 0;
      const void* d = vips_blob_get(icc, &n);
      vips_image_set_blob_copy(tagged, "icc-profile-data", d, n);
      vips_area_unref(VIPS_AREA(icc));
    }
    const std::string xmp =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta><?xpacket end='w'?>";
    vips_image_set_blob_copy(tagged, "xmp-data", xmp.data(), xmp.size());
    void* buf = nullptr;
    size_t len = 0;
    if (vips_image_write_to_buffer(tagged, suffix, &buf, &len, nullptr) == 0) {
      const auto* p = static_cast<const std::uint8_t*>(buf);
      out.assign(p, p + len);
      g_free(buf);
    }
  }
  vips_error_clear();
  for (VipsImage* im : {xyz, rgb, u8, tagged})
    if (im) g_object_unref(im);
  return out;
}

}  // namespace vesk::test::strip
