/*
 * Describes a file without processing it. Inspect records the path, detected format and size, then
 * loads the image. fillFromImage derives geometry, colour kind, alpha and metadata families from
 * libvips' view of the image. applyContainerHints then corrects these with what the GIF, PNG, TIFF
 * and WebP probes report, and for a still it drops the transparency when the decoded alpha is
 * opaque everywhere.
 */
#include "imaging/file_info.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>

#include "base/strings.h"
#include "container/gif_probe.h"
#include "container/png_probe.h"
#include "container/tiff_probe.h"
#include "container/webp_probe.h"
#include "imaging/catalog.h"
#include "imaging/image.h"
#include "imaging/native_calls.h"
#include "imaging/transform.h"

namespace vesk::imaging {

std::vector<std::string> fieldNames(const Image& im) {
  std::vector<std::string> out;
  if (im.isNull()) return out;
  int count = 0;
  // The NULL-terminated name array is freed with vesk_strfreev when names goes out of scope,
  // including on early return; a null array gives an empty list.
  std::unique_ptr<char*, void (*)(char**)> names(vesk_image_get_fields(im.vips(), &count), vesk_strfreev);
  if (!names) return out;
  for (char** p = names.get(); *p != nullptr; ++p) out.emplace_back(*p);
  return out;
}

MetadataPresence metadataPresenceOf(const Image& im) {
  MetadataPresence m;
  for (const auto& name : fieldNames(im)) {
    // libvips sets "orientation" for every TIFF from its own tag, and for
    // other formats only beside the EXIF fields it was read from.
    if (name == "orientation") continue;
    // Several fields of one family set the same flag once; names that classify as None are
    // ignored.
    switch (classifyMetaField(name)) {
      case MetaFamily::EXIF:
        m.EXIF = true;
        break;
      case MetaFamily::XMP:
        m.XMP = true;
        break;
      case MetaFamily::IPTC:
        m.IPTC = true;
        break;
      case MetaFamily::ICC:
        m.ICC = true;
        break;
      case MetaFamily::Other:
        m.Other = true;
        break;
      case MetaFamily::None:
        break;
    }
  }
  return m;
}

Result<bool> hasTransparentPixels(const Image& im) {
  VESK_TRY(im.ensure());
  if (!im.hasAlphaChannel()) return false;
  double opaque = 0;
  switch (vesk_image_format(im.vips())) {
    case VESK_FORMAT_UCHAR:
      opaque = 255;
      break;
    case VESK_FORMAT_USHORT:
      opaque = 65535;
      break;
    // Other sample formats count as transparent without reading pixels, since no opaque maximum is
    // set for them.
    default:
      return true;
  }
  // The whole image is read here; any value below the opaque maximum counts as transparency.
  auto min = MinBand(im);
  if (!min) return fail(min.error());
  return *min < opaque;
}

Result<int> BitsPerPixel(const Image& im) {
  if (im.isNull()) return fail("image is nil");
  // The palette depth wins over the decoded band format, which describes the expanded pixels.
  if (im.hasMeta("palette-bit-depth")) return im.metaInt("palette-bit-depth", 0);
  int format = vesk_image_format(im.vips());
  int bits = 0;
  switch (format) {
    case VESK_FORMAT_UCHAR:
    case VESK_FORMAT_CHAR:
      bits = 8;
      break;
    case VESK_FORMAT_USHORT:
    case VESK_FORMAT_SHORT:
      bits = 16;
      break;
    case VESK_FORMAT_UINT:
    case VESK_FORMAT_INT:
    case VESK_FORMAT_FLOAT:
    case VESK_FORMAT_COMPLEX:
      bits = 32;
      break;
    case VESK_FORMAT_DOUBLE:
    case VESK_FORMAT_DPCOMPLEX:
      bits = 64;
      break;
    default:
      return fail(sformat("unsupported VipsBandFormat: %d", format));
  }
  // For example, 4 ushort bands give 64.
  return im.Bands() * bits;
}

namespace {

ColorKind colorKind(const Image& im, bool hasPalette) {
  if (hasPalette) return "palette";
  bool alpha = im.hasAlphaChannel();
  int bands = im.Bands();
  switch (im.interpretation()) {
    case VESK_INTERPRETATION_B_W:
    case VESK_INTERPRETATION_GREY16:
      // Grey interpretations are named before the band count is looked at, so a grey image with
      // alpha is "gray-alpha".
      return alpha || bands == 2 ? "gray-alpha" : "gray";
    case VESK_INTERPRETATION_CMYK:
      return "cmyk";
    default:
      break;
  }
  if (bands == 1) return "gray";
  if (bands == 2) return "gray-alpha";
  if (alpha) return "rgba";
  // Without alpha, a count below 3 here can only be zero or less, which has no kind.
  if (bands < 3) return {};
  return "rgb";
}

void fillFromImage(FileInfo& info, const Image& im) {
  if (auto size = im.Size()) {
    info.Width = size->width;
    info.Height = size->height;
  }
  info.BitsPerPixel = BitsPerPixel(im).value_or(0);
  info.Bands = im.Bands();
  info.HasPalette = im.hasPalette();
  bool unsupported = im.HasUnsupportedAnimation();
  info.IsAnimated = im.IsAnimated() || unsupported;
  info.Frames = std::max(im.NPages(), 1);
  // An animation that cannot be decoded and shows fewer than two pages has an unknown count, kept
  // as 0; the later fallback to 1 skips it because it stays animated.
  if (unsupported && im.NPages() < 2) info.Frames = 0;
  info.Color = colorKind(im, info.HasPalette);
  info.Transparency = im.hasAlphaChannel() ? "alpha" : "none";
  info.Metadata = metadataPresenceOf(im);
}

// What the containers say that libvips does not. Chosen by the detected
// format rather than the extension, so a misnamed file gets its own
// container's answers; for correctly named files both agree.
void applyContainerHints(FileInfo& info, const Image& im) {
  const std::string& format = info.FormatName;
  if (format == "GIF") {
    info.HasPalette = true;
    info.Color = "palette";
    // GIF never reports "alpha": it is either simple or none.
    info.Transparency = container::gifHasSimpleTransparency(info.Path) ? "simple" : "none";
    // With one page decoded, libvips still reports the frame count.
    if (im.NPages() > 1) info.IsAnimated = true;
  } else if (format == "JPEG") {
    info.Transparency = "none";
  } else if (format == "PNG") {
    container::PNGInfo png = container::ProbePNGInfo(info.Path);
    if (png.Paletted) {
      info.HasPalette = true;
      info.Color = "palette";
      // The PNG header's depth replaces the libvips figure for palette images.
      if (png.HeaderBitDepth > 0) info.BitsPerPixel = png.HeaderBitDepth;
    }
    info.Transparency = png.Transparency();
    if (png.HasAnimationControl) {
      info.IsAnimated = true;
      // max keeps the larger of the libvips page count and the count from the PNG animation
      // control.
      info.Frames = std::max(info.Frames, png.NumFrames);
    }
  } else if (format == "TIFF") {
    // EXIF found by the TIFF probe is added here, since metadataPresenceOf skips "orientation".
    if (container::TIFFHasEXIF(info.Path)) info.Metadata.EXIF = true;
  } else if (format == "WEBP") {
    container::WebPFlags webp = container::probeWebPFlags(info.Path);
    // Without the extended WebP container, the flags are not read, and the libvips alpha answer
    // stands.
    if (webp.IsContainer) {
      info.Transparency = webp.Alpha ? "alpha" : "none";
      if (webp.Animation) info.IsAnimated = true;
    }
    if (im.NPages() > 1) info.IsAnimated = true;
  }
  if (info.Frames < 1 && !info.IsAnimated) info.Frames = 1;
  // Flags and alpha bands only say what could be transparent. A still
  // picture whose decoded alpha is opaque everywhere has no transparency;
  // the frames of an animation are not all decoded here, so theirs stands.
  if (info.Transparency != "none" && !info.IsAnimated && im.hasAlphaChannel()) {
    // When the pixel check fails, the earlier answer is kept.
    auto transparent = hasTransparentPixels(im);
    if (transparent && !*transparent) info.Transparency = "none";
  }
}

}  // namespace

Result<FileInfo> Inspect(const std::string& path, FileInfo* partial) {
  FileInfo info;
  info.Path = path;
  info.FormatName = DetectFormatName(path);
  std::error_code ec;
  // The error_code form does not throw; when the size cannot be read, Bytes stays 0.
  auto size = std::filesystem::file_size(path, ec);
  if (!ec && size <= static_cast<std::uintmax_t>(INT64_MAX)) info.Bytes = static_cast<int64_t>(size);
  auto loaded = loadImage(path, false, false);
  if (!loaded) {
    // partial receives only what was set before loading: Path, FormatName and Bytes.
    if (partial != nullptr) *partial = info;
    return fail(loaded.error());
  }
  fillFromImage(info, *loaded);
  applyContainerHints(info, *loaded);
  return info;
}

}  // namespace vesk::imaging
