// PNG: one frame, lossless or palette, written by libvips and optionally
// recompressed by the outside tool.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "base/strings.h"
#include "imaging/auto_quality.h"
#include "imaging/colour_profile.h"
#include "imaging/native_calls.h"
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
  int f = vesk_image_format(im.vips());
  return f == VESK_FORMAT_USHORT || f == VESK_FORMAT_SHORT;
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
  VeskImage* out = nullptr;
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

// The pixels are written with all samples: 16-bit ones keep their depth
// unless 8 bits hold them exactly. Lossless presets and manual settings
// without quantisation promise that; the lossy presets may narrow 16-bit
// images of few colours to a palette.
bool keepsAllSamples(const CommonOptions& c, const QuantizationOptions& q) {
  return !q.Enabled && (!c.Automatic || c.Preset == AutoPreset::Lossless);
}

Result<bool> fitsEightBits(const Image& im) {
  int fits = 0;
  char* err = nullptr;
  if (vesk_vips_fits_8bit(im.vips(), &fits, &err) != 0) return fail(takeCError(err, "depth check failed"));
  return fits != 0;
}

Result<bool> greyValued(const Image& im) {
  int grey = 0;
  char* err = nullptr;
  if (vesk_vips_grey_valued(im.vips(), &grey, &err) != 0) return fail(takeCError(err, "grey check failed"));
  return grey != 0;
}

// How one image is written: palette or not, its depth, and the steps before
// the save.
struct PixelPlan {
  PaletteParams pp;
  bool paletteLike = false;
  bool reduceFirst = false;  // quantise to the colour count, then store at pp.bitDepth
  bool narrow = false;       // shift 16-bit samples to 8 bits first
  QuantizationOptions q;
};

Result<PixelPlan> planPixels(Image& px, const CommonOptions& c) {
  auto a = analysisFor(px);
  if (!a) return fail(a.error());
  PixelPlan plan;
  plan.q = paletteSettings(c, *a);
  const QuantizationOptions& q = plan.q;
  // The census counts colours of the 8-bit view; a 16-bit image that does
  // not fit 8 bits has more.
  const bool sixteen = isSixteenBit(px);
  bool fits8 = !sixteen;
  if (sixteen) {
    auto f = fitsEightBits(px);
    if (!f) return fail(f.error());
    fits8 = *f;
  }
  const bool depthLocked = !fits8 && keepsAllSamples(c, q);
  const bool fewColours = !depthLocked && a->ColorsCount >= 1 && a->ColorsCount <= 256;
  plan.paletteLike = q.Enabled || fewColours;

  PaletteParams& pp = plan.pp;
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
      plan.reduceFirst = true;
      pp.quality = 100;
      pp.dither = 0.0;
    }
  } else {
    pp.palette = fewColours;
    pp.bitDepth = pp.palette ? paletteDepthForColours(a->ColorsCount) : 8;
  }
  plan.narrow = sixteen && (pp.palette || fits8);
  if (sixteen && !plan.narrow) pp.bitDepth = 16;
  return plan;
}

// The embedded profile's bytes; empty when there is none.
std::span<const std::uint8_t> iccOf(const Image& im) {
  const void* data = nullptr;
  size_t len = 0;
  if (!im.hasMeta(VESK_META_ICC_NAME) ||
      vesk_image_get_blob(im.vips(), VESK_META_ICC_NAME, &data, &len, nullptr) != 0) {
    vesk_error_clear();
    return {};
  }
  return {static_cast<const std::uint8_t*>(data), len};
}

bool carries(std::span<const std::uint8_t> icc, bool grey) {
  return vesk_vips_png_carries_profile(icc.data(), icc.size(), cBoolInt(grey)) != 0;
}

Result<Image> colourspace(Image& im, int to) {
  VeskImage* out = nullptr;
  char* err = nullptr;
  if (vesk_vips_colourspace(im.vips(), &out, to, &err) != 0)
    return fail(takeCError(err, "colour conversion failed"));
  return wrapOp(im, out, "");
}

// What becomes of a kept profile that the planned PNG cannot carry.
enum class ProfileFix { None, GreyNotPalette, ExpandToRGB, ConvertToSRGB };

ProfileFix profileFix(const Image& px, const PixelPlan& plan) {
  auto icc = iccOf(px);
  if (icc.empty()) return ProfileFix::None;
  if (px.Bands() > 2) return carries(icc, false) ? ProfileFix::None : ProfileFix::ConvertToSRGB;
  if (carries(icc, true)) {
    if (!plan.pp.palette) return ProfileFix::None;
    // A palette holds colours only; a grey PNG holds the same samples.
    if (!plan.q.Enabled) return ProfileFix::GreyNotPalette;
  }
  // A colour profile on grey pixels: the same samples in every channel.
  // libvips writes a profile only when it matches the bands it is given,
  // so a palette made of grey pixels needs them too.
  if (carries(icc, false)) return ProfileFix::ExpandToRGB;
  return ProfileFix::ConvertToSRGB;
}

// Moves the recompressed file onto the output path.
Status installRecompressed(const std::string& file, const std::string& path) {
  std::remove(path.c_str());
  if (std::rename(file.c_str(), path.c_str()) != 0) {
    int e = errno;
    std::remove(file.c_str());
    return fail(systemError(
        e, sformat("rename %s %s: %s", quote(file).c_str(), quote(path).c_str(), std::strerror(e))));
  }
  return ok();
}

}  // namespace

Result<EncodeReport> OptimizePNG(Image& im, const std::string& path, const CommonOptions& c,
                                 const PNGOptions& o) {
  VESK_TRY(im.ensure());

  // Whether the outside recompressor runs, and at which levels.
  int level = kDefaultLevel, zlib = kDefaultZlib;
  if (o.Effort >= 1 && o.Effort <= 6) {
    level = o.Effort;
    zlib = o.Effort + 3;
  }
  bool wanted = o.Compressor == 1, required = true;
  if (c.Automatic) {
    PNGAutoPlan plan = PNGAutoEffort(c.Effort, o.Compressor);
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
  VESK_TRY(prep.prepare(im, c, /*singleFrame=*/true, /*formatAcceptsAlpha=*/true));
  int keep = c.Metadata.KeepFlags();
  constexpr int kKeepICC = 8;

  // PNG holds no CMYK, and a kept profile it cannot carry would leave the
  // pixels to be read as sRGB: such pixels are converted, and the sRGB they
  // end in needs no profile.
  auto toSRGB = [&]() -> Status {
    auto converted = ConvertToSRGB(prep.current());
    if (!converted) return fail(converted.error());
    prep.replace(std::move(*converted));
    keep &= ~kKeepICC;
    return ok();
  };
  if (prep.current().interpretation() == VESK_INTERPRETATION_CMYK) VESK_TRY(toSRGB());
  auto planned = planPixels(prep.current(), c);
  if (!planned) return fail(planned.error());
  PixelPlan plan = *planned;
  if ((keep & kKeepICC) != 0) {
    switch (profileFix(prep.current(), plan)) {
      case ProfileFix::None:
        break;
      case ProfileFix::GreyNotPalette:
        plan.pp.palette = false;
        plan.pp.bitDepth = isSixteenBit(prep.current()) && !plan.narrow ? 16 : 8;
        break;
      case ProfileFix::ExpandToRGB: {
        auto rgb = colourspace(prep.current(), isSixteenBit(prep.current()) ? VESK_INTERPRETATION_RGB16
                                                                            : VESK_INTERPRETATION_sRGB);
        if (!rgb) return fail(rgb.error());
        prep.replace(std::move(*rgb));
        break;
      }
      case ProfileFix::ConvertToSRGB: {
        VESK_TRY(toSRGB());
        auto replanned = planPixels(prep.current(), c);
        if (!replanned) return fail(replanned.error());
        plan = *replanned;
        break;
      }
    }
  }

  const bool filterChosen = o.Filter >= 0 && o.Filter <= 5;
  const int filter = filterChosen ? kFilterFlags[o.Filter] : (plan.paletteLike ? kFilterNone : kFilterAll);

  AppliedEncode applied;
  applied.PNG.Compressor = advanced ? 1 : 0;
  applied.PNG.Filter = filterChosen ? o.Filter : (plan.paletteLike ? 0 : 5);
  const int appliedEffort = advanced ? level : zlib - 3;
  applied.PNG.Effort = (appliedEffort >= 1 && appliedEffort <= 6) ? appliedEffort : kDefaultLevel;

  const PaletteParams& pp = plan.pp;
  if (plan.reduceFirst) {
    auto reduced = quantize(prep.current(), plan.q);
    if (!reduced) return fail(reduced.error());
    prep.replace(std::move(*reduced));
  }
  if (plan.narrow && isSixteenBit(prep.current())) {
    auto narrow = toUchar(prep.current());
    if (!narrow) return fail(narrow.error());
    prep.replace(std::move(*narrow));
  }
  Image& pixels = prep.current();

  // The recompressor may turn grey pixels into a grey PNG, or a grey PNG
  // into a palette one, leaving a kept profile of the wrong colour space.
  bool keepColourType = false;
  if (advanced && (keep & kKeepICC) != 0 && !iccOf(pixels).empty()) {
    auto grey = greyValued(pixels);
    if (!grey) return fail(grey.error());
    keepColourType = *grey;
  }

  const std::string target = advanced ? advancedPNGTempPath(path) : path;
  const int compression = advanced ? 0 : zlib;
  auto written =
      writeOutput(pixels, target, EncodeFormat::PNG, applied, keep, EnhanceResult{},
                  [&](VeskImage* img, const char* out, char** err) {
                    return vesk_vips_pngsave(img, out, cBoolInt(pp.palette), compression, filter, pp.bitDepth,
                                             pp.quality, pp.dither, pp.effort, keep, err);
                  });
  if (!written) {
    if (advanced) std::remove(target.c_str());
    return fail(written.error());
  }
  if (!advanced) return written;

  // With a preview waiting, it shows the standard result while the copy is
  // recompressed; the temporary file then belongs to the preview's owner.
  std::string file = target;
  if (im.OnPreviewReady) {
    im.OnPreviewReady(target);
    file = advancedPNGWorkPath(path);
    VESK_TRY(copyFile(target, file));
  }
  if (Status st = runAdvancedPNGCompressor(tool, file, level, keepColourType); !st) {
    std::remove(file.c_str());
    return fail(st.error());
  }
  VESK_TRY(installRecompressed(file, path));
  auto size = writtenSize(path, EncodeFormat::PNG);
  if (!size) return fail(size.error());
  written->BytesWritten = *size;
  return written;
}

}  // namespace vesk::imaging
