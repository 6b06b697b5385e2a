// PNG: one frame, lossless or palette, written by libvips and optionally
// recompressed by the outside tool.
#include <vips/vips.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/strings.h"
#include "imaging/auto_quality.h"
#include "imaging/glue_core.h"
#include "imaging/glue_save.h"
#include "imaging/optimize.h"
#include "imaging/optimize_common.h"
#include "imaging/png_advanced.h"
#include "imaging/quantize.h"

namespace vesk::imaging {

namespace {

constexpr int kDefaultLevel = 2;
constexpr int kDefaultZlib = 9;
constexpr int kPaletteEffort = 7;

// libvips' VipsForeignPngFilter flags for the filter options 0..5.
constexpr int kFilterFlags[] = {0x08, 0x10, 0x20, 0x40, 0x80, 0xF8};
constexpr int kFilterNone = 0x08;
constexpr int kFilterAll = 0xF8;

bool isSixteenBit(const Image& im) {
  VipsBandFormat f = vips_image_get_format(im.vips());
  return f == VIPS_FORMAT_USHORT || f == VIPS_FORMAT_SHORT;
}

// Palette depth for a known colour count: 1, 2, 4 or 8 bits.
int paletteDepthForColours(std::int64_t count) {
  if (count <= 2) return 1;
  if (count <= 4) return 2;
  if (count <= 16) return 4;
  return 8;
}

// 8-bit pixels for palette saves, which would saturate 16-bit data.
Result<Image> toUchar(Image& im) {
  VipsImage* out = nullptr;
  char* err = nullptr;
  if (vesk_vips_cast_uchar(im.vips(), &out, &err) != 0) return fail(takeCError(err, "cast to uchar failed"));
  return wrapOp(im, out, "");
}

struct PaletteParams {
  bool palette = false;
  int bitDepth = 8;
  int quality = 100;
  double dither = 1.0;
  int effort = kPaletteEffort;
};

// Moves the recompressed file onto the output path.
Status installRecompressed(const std::string& file, const std::string& path) {
  std::remove(path.c_str());
  if (std::rename(file.c_str(), path.c_str()) != 0) {
    int e = errno;
    std::remove(file.c_str());
    return fail(sformat("rename %s %s: %s", quote(file).c_str(), quote(path).c_str(), std::strerror(e)));
  }
  return ok();
}

}  // namespace

Status OptimizePNG(Image& im, const PNGOptions& o) {
  auto path = beginEncode(im, o, kExtPNG);
  if (!path) return fail(path.error());

  // Whether the outside recompressor runs, and at which levels.
  int level = kDefaultLevel, zlib = kDefaultZlib;
  if (o.Effort >= 1 && o.Effort <= 6) {
    level = o.Effort;
    zlib = o.Effort + 3;
  }
  bool wanted = o.Compressor == 1, required = true;
  if (o.Automatic) {
    PNGAutoPlan plan = PNGAutoEffort(common(o).Effort, o.Compressor);
    wanted = plan.UseAdvanced;
    required = plan.AdvancedRequired;
    if (plan.UseAdvanced) level = plan.AdvancedLevel;
    if (plan.ZlibLevel > 0) zlib = plan.ZlibLevel;
  }
  std::string tool;
  if (wanted) {
    auto found = findAdvancedPNGCompressor();
    if (found)
      tool = *found;
    else if (required)
      return fail(found.error());
  }
  const bool advanced = !tool.empty();

  PreparedPixels prep;
  VESK_TRY(prep.prepare(im, o, /*singleFrame=*/true, /*formatAcceptsAlpha=*/true));
  auto a = analysisFor(prep.image());
  if (!a) return fail(a.error());

  QuantizationOptions q = paletteSettings(o, *a);
  const bool paletteLike = q.Enabled || (a->ColorsCount >= 1 && a->ColorsCount <= 256);
  const bool filterChosen = o.Filter >= 0 && o.Filter <= 5;
  const int filter = filterChosen ? kFilterFlags[o.Filter] : (paletteLike ? kFilterNone : kFilterAll);

  AppliedEncode applied;
  applied.Format = "png";
  applied.PNG.Compressor = advanced ? 1 : 0;
  applied.PNG.Filter = filterChosen ? o.Filter : (paletteLike ? 0 : 5);
  int appliedEffort = advanced ? level : zlib - 3;
  applied.PNG.Effort = (appliedEffort >= 1 && appliedEffort <= 6) ? appliedEffort : kDefaultLevel;
  im.noteApplied(applied);

  PaletteParams pp;
  if (q.Enabled) {
    pp.palette = true;
    pp.bitDepth = q.PNGBitDepth();
    pp.effort = q.Effort;
    if (pp.bitDepth == q.BitDepth()) {
      // libvips reduces the colours while saving.
      pp.quality = q.Quality;
      pp.dither = q.DitherAmount();
    } else {
      // A colour count between palette depths: reduce first, then store
      // the exact colours at the next depth.
      auto reduced = quantize(prep.image(), q);
      if (!reduced) return fail(reduced.error());
      prep.replace(std::move(*reduced));
      pp.quality = 100;
      pp.dither = 0.0;
    }
  } else {
    pp.palette = a->ColorsCount <= 256;
    pp.bitDepth = pp.palette ? paletteDepthForColours(a->ColorsCount) : 8;
  }
  if (isSixteenBit(prep.current())) {
    if (pp.palette) {
      auto narrow = toUchar(prep.current());
      if (!narrow) return fail(narrow.error());
      prep.replace(std::move(*narrow));
    } else {
      pp.bitDepth = 16;  // a lossless PNG keeps the source's depth
    }
  }
  Image& pixels = prep.current();

  const std::string target = advanced ? advancedPNGTempPath(*path) : *path;
  const int compression = advanced ? 0 : zlib;
  const int keep = o.Metadata.KeepFlags();
  Status written =
      writeOutput(pixels, target, kExtPNG, keep, EnhanceResult{}, "failed to optimize png",
                  [&](VipsImage* img, const char* out, char** err) {
                    return vesk_vips_pngsave(img, out, cBoolInt(pp.palette), compression, filter, pp.bitDepth,
                                             pp.quality, pp.dither, pp.effort, keep, err);
                  });
  if (!written) {
    if (advanced) std::remove(target.c_str());
    return written;
  }
  if (!advanced) return ok();

  // With a preview waiting, it shows the standard result while the copy is
  // recompressed; the temporary file then belongs to the preview's owner.
  std::string file = target;
  if (im.OnPreviewReady) {
    im.OnPreviewReady(target);
    file = advancedPNGWorkPath(*path);
    VESK_TRY(copyFile(target, file));
  }
  if (Status st = runAdvancedPNGCompressor(tool, file, level); !st) {
    std::remove(file.c_str());
    return st;
  }
  return installRecompressed(file, *path);
}

}  // namespace vesk::imaging
