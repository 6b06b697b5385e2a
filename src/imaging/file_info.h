#pragma once
// What a file contains, without processing it: `Inspect` and its records.
// Plain values; every function here may run on any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "imaging/options.h"

namespace vesk::imaging {

// Which metadata families are present (or, after AfterStrip, would stay).
struct MetadataPresence {
  bool EXIF = false;
  bool XMP = false;
  bool IPTC = false;
  bool ICC = false;
  bool Other = false;

  bool Any() const { return EXIF || XMP || IPTC || ICC || Other; }
  MetadataPresence Union(const MetadataPresence& o) const {
    return {EXIF || o.EXIF, XMP || o.XMP, IPTC || o.IPTC, ICC || o.ICC, Other || o.Other};
  }
  MetadataPresence Intersect(const MetadataPresence& o) const {
    return {EXIF && o.EXIF, XMP && o.XMP, IPTC && o.IPTC, ICC && o.ICC, Other && o.Other};
  }
  // The families left once the categories the options remove are gone.
  MetadataPresence AfterStrip(const MetadataOptions& m) const {
    return {EXIF && !m.RemoveEXIF, XMP && !m.RemoveXMP, IPTC && !m.RemoveIPTC, ICC && !m.RemoveICC,
            Other && !m.RemoveOther};
  }
  bool operator==(const MetadataPresence&) const = default;
};

// "palette", "gray", "gray-alpha", "cmyk", "rgba", "rgb", or empty.
using ColorKind = std::string;
// "alpha", "simple" (one fully transparent palette or key colour), "none".
using TransparencyKind = std::string;

struct FileInfo {
  std::string Path{};
  std::string FormatName{};  // display name such as "JPEG"; empty when unknown
  int64_t Bytes = 0;         // file size
  int Width = 0;
  int Height = 0;  // page height
  int BitsPerPixel = 0;
  int Bands = 0;
  bool HasPalette = false;
  bool IsAnimated = false;
  int Frames = 0;
  ColorKind Color{};
  TransparencyKind Transparency{};
  MetadataPresence Metadata{};
  bool operator==(const FileInfo&) const = default;
};

// Everything above for the file at path, decoding only its first page. On
// error, *partial (when given) receives Path, FormatName and Bytes as far as
// they are known; the load error is returned unchanged.
Result<FileInfo> Inspect(const std::string& path, FileInfo* partial = nullptr);

class Image;

// All metadata field names of the image (empty for a null image).
std::vector<std::string> fieldNames(const Image& im);
// The families of the image's metadata fields.
MetadataPresence metadataPresenceOf(const Image& im);
// True when the image has an alpha band and some pixel is less than fully
// opaque (255 for 8-bit samples, 65535 for 16-bit). Many exporters write an
// alpha band that is opaque everywhere; that is no transparency. Reads every
// pixel of the image; any other sample format counts its alpha band as
// transparency.
Result<bool> hasTransparentPixels(const Image& im);
// "palette-bit-depth" when present, else bands x bits of the band format;
// "image is nil", or "unsupported VipsBandFormat: %d".
Result<int> BitsPerPixel(const Image& im);

}  // namespace vesk::imaging
