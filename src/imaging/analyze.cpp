#include "imaging/analyze.h"

#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/log.h"
#include "base/strings.h"
#include "imaging/glue_analyze.h"
#include "imaging/glue_core.h"
#include "imaging/glue_transform.h"
#include "imaging/laplacian.h"
#include "imaging/mosaic.h"
#include "imaging/source_probe.h"
#include "imaging/vips_ptr.h"

namespace vesk::imaging {

namespace {

using Clock = std::chrono::steady_clock;

// Counting stops once this many distinct colours are known.
constexpr std::size_t kColorLimit = 257;
// Colour sample and texture thumbnail edge.
constexpr int kSampleEdge = 512;
constexpr int kTextureBins = 2048;
constexpr double kTextureReference = 35;
constexpr std::int64_t kGraphicSuitability = 55;

// ---- colour census -------------------------------------------------------

// A set of 32-bit keys that never holds more than kColorLimit entries:
// open addressing in a fixed table of at least four times that size, so inserts stay
// cheap and nothing is allocated per pixel.
class KeySet {
 public:
  // True when the key was new.
  bool insert(std::uint32_t key) {
    const std::uint64_t stored = static_cast<std::uint64_t>(key) + 1;
    std::size_t i = (key * 0x9E3779B1u) >> (32 - kBits);
    for (;;) {
      if (slots_[i] == stored) return false;
      if (slots_[i] == 0) {
        slots_[i] = stored;
        keys_.push_back(key);
        return true;
      }
      i = (i + 1) & (kSlots - 1);
    }
  }
  std::size_t size() const { return keys_.size(); }
  const std::vector<std::uint32_t>& keys() const { return keys_; }
  KeySet() { keys_.reserve(kColorLimit); }

 private:
  static constexpr int kBits = 11;
  static constexpr std::size_t kSlots = std::size_t{1} << kBits;
  static_assert(kSlots >= 4 * kColorLimit);
  std::array<std::uint64_t, kSlots> slots_{};
  std::vector<std::uint32_t> keys_;
};

// The state of one census.
struct colorCounter {
  KeySet colors;  // full keys: RGB, with alpha in bits 24-31 for alpha images
  KeySet rgb;     // alpha-free keys of the pixels that are not fully transparent
  std::uint32_t firstTransparent = 0;
  bool transparentSeen = false;
  bool transparentDiffer = false;
  bool colorsFull = false;
  bool rgbFull = false;
  bool transparentGrey = true;
  bool transparentNearGrey = true;

  void addRGB(std::uint32_t key) {
    colors.insert(key);
    if (!rgbFull) {
      rgb.insert(key);
      rgbFull = rgb.size() >= kColorLimit;
    }
    colorsFull = colors.size() >= kColorLimit;
  }

  // Keys are the raw (straight-alpha) values: dividing alpha out would merge
  // colours that differ only where they are partly transparent.
  void addRGBA(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const std::uint32_t key = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
    if (a > 0) {
      if (!rgbFull) {
        rgb.insert(key);
        rgbFull = rgb.size() >= kColorLimit;
      }
      if (!colorsFull) {
        colors.insert(key | (std::uint32_t{a} << 24));
        colorsFull = colors.size() >= kColorLimit;
      }
      return;
    }
    if (r != g || g != b) transparentGrey = false;
    if (chromaDelta(r, g, b) > 1) transparentNearGrey = false;
    if (!transparentSeen) {
      transparentSeen = true;
      firstTransparent = key;
    } else if (key != firstTransparent) {
      transparentDiffer = true;
    }
  }

  colorCensus result() const {
    colorCensus c;
    c.colours = static_cast<std::int64_t>(colors.size()) + (transparentSeen ? 1 : 0);
    c.rgbColours = static_cast<std::int64_t>(rgb.size());
    c.simpleTransparency = transparentSeen && !transparentDiffer;
    c.transparentColor = c.simpleTransparency ? firstTransparent : 0;
    c.full = colorsFull;
    if (!colorsFull) {
      bool exact = true, near = true;
      for (std::uint32_t k : colors.keys()) {
        const int r = (k >> 16) & 0xFF, g = (k >> 8) & 0xFF, b = k & 0xFF;
        if (r != g || g != b) exact = false;
        if (chromaDelta(r, g, b) >= 2) near = false;
        if (!exact && !near) break;
      }
      c.exactGrey = exact && transparentGrey;
      c.nearGrey = near && transparentNearGrey;
    }
    return c;
  }
};

struct RegionUnref {
  void operator()(VipsRegion* r) const {
    if (r != nullptr) g_object_unref(r);
  }
};

Result<colorCensus> countColors(VipsImage* img) {
  const int bands = vips_image_get_bands(img);
  if (bands < 3) return fail(sformat("unsupported band count for color analysis: %d", bands));
  const int width = vips_image_get_width(img), height = vips_image_get_height(img);
  // The last band is alpha only when libvips says so; extra bands are
  // otherwise ignored.
  const int alphaBand = vips_image_hasalpha(img) ? bands - 1 : -1;
  std::unique_ptr<VipsRegion, RegionUnref> region(vesk_region_new(img));
  if (!region) return fail("failed to create region");

  colorCounter cc;
  const std::size_t step = static_cast<std::size_t>(bands);
  for (int y = 0; y < height; ++y) {
    char* err = nullptr;
    if (vesk_region_prepare_row(region.get(), y, width, &err) != 0)
      return fail(takeCError(err, "failed to prepare region"));
    const std::uint8_t* p = vesk_region_addr(region.get(), 0, y);
    if (p == nullptr) return fail("failed to get region address");
    if (alphaBand < 0) {
      // Runs of one colour are common in graphics: skip repeats cheaply.
      std::uint32_t last = 0xFFFFFFFFu;
      for (int x = 0; x < width; ++x, p += step) {
        if (cc.colorsFull) return cc.result();
        const std::uint32_t key = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        if (key == last) continue;
        last = key;
        cc.addRGB(key);
      }
      if (cc.colorsFull) return cc.result();
    } else {
      std::uint32_t last = 0;
      bool haveLast = false;
      for (int x = 0; x < width; ++x, p += step) {
        const std::uint8_t a = p[alphaBand];
        const std::uint32_t px =
            (std::uint32_t{a} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        if (haveLast && px == last) continue;  // adding a pixel twice changes nothing
        last = px, haveLast = true;
        cc.addRGBA(p[0], p[1], p[2], a);
      }
      if (cc.colorsFull && cc.rgbFull && cc.transparentDiffer) break;
    }
  }
  return cc.result();
}

// ---- frame preparation ---------------------------------------------------

struct analyzeFrame {
  Derived first;      // the first frame (the handle itself when not animated)
  VipsImagePtr work;  // 8-bit sRGB working copy, 3 or more bands
  bool nativeGrey = false;
  bool alpha = false;
  bool exact = false;  // count at full size instead of through a sample
};

int toSRGB(VipsImage* in, VipsImage** out, char** err) {
  return vesk_vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, err);
}

int toBW(VipsImage* in, VipsImage** out, char** err) {
  return vesk_vips_colourspace(in, out, VIPS_INTERPRETATION_B_W, err);
}

// A plain (saturating) cast, for data that is already 8-bit in range.
int castUchar(VipsImage* in, VipsImage** out, char** err) {
  return vesk_vips_cast(in, out, VIPS_FORMAT_UCHAR, err);
}

Result<analyzeFrame> prepareAnalyzeFrame(Image& im) {
  auto first = im.firstPage();
  if (!first) return fail(first.error());
  analyzeFrame f{std::move(*first), nullptr};
  const Image& frame = f.first.get();
  const bool palette = frame.hasPalette();
  const int bands = frame.Bands();
  const int interp = frame.interpretation();
  f.nativeGrey = !palette && (bands == 1 || bands == 2 || interp == VIPS_INTERPRETATION_B_W ||
                              interp == VIPS_INTERPRETATION_GREY16);

  // Each step replaces the copy and drops the superseded intermediate.
  f.work = vipsRef(frame.vips());
  if (frame.hasMeta("palette")) VESK_TRY(applyNative(f.work, toSRGB, "palette expand failed"));
  // CMYK would otherwise be counted as RGB with K taken for alpha.
  if (vesk_image_is_cmyk(f.work.get()))
    VESK_TRY(applyNative(f.work, vesk_vips_to_srgb, "cmyk convert failed"));
  const int workBands = vips_image_get_bands(f.work.get());
  const VipsInterpretation workInterp = vips_image_get_interpretation(f.work.get());
  if (workBands <= 2) {
    VESK_TRY(applyNative(f.work, toSRGB, "grayscale expand failed"));
  } else if (workInterp != VIPS_INTERPRETATION_sRGB && workInterp != VIPS_INTERPRETATION_RGB &&
             workInterp != VIPS_INTERPRETATION_MULTIBAND) {
    // RGB16 and kin: libvips scales them to 8-bit sRGB, and later steps
    // (flatten, colourspace) then read the label that matches the data.
    VESK_TRY(applyNative(f.work, toSRGB, "colourspace convert failed"));
  }
  // Any other wide data is shifted down: a saturating cast turns 16-bit
  // photos white.
  if (vips_image_get_format(f.work.get()) != VIPS_FORMAT_UCHAR)
    VESK_TRY(applyNative(f.work, vesk_vips_cast_uchar, "cast to uchar failed"));

  f.alpha = vips_image_hasalpha(f.work.get()) != 0;
  f.exact = palette || (!f.alpha && f.nativeGrey);
  return f;
}

// ---- colour census through a sample --------------------------------------

struct analyzeTimes {
  Clock::duration thumb{}, colors{}, colorsFull{}, grey{}, hist{}, laplacian{};
};

Result<colorCensus> censusColors(const analyzeFrame& f, analyzeTimes& times) {
  VipsImage* work = f.work.get();
  auto timed = [](Clock::duration& slot, auto&& fn) {
    const auto t = Clock::now();
    auto r = fn();
    slot += Clock::now() - t;
    return r;
  };
  if (f.exact) return timed(times.colors, [&] { return countColors(work); });

  const int w = vips_image_get_width(work), h = vips_image_get_height(work);
  VipsImagePtr sample = vipsRef(work);
  const bool shrunk = w > kSampleEdge || h > kSampleEdge;
  if (shrunk) {
    const double scale = std::min(static_cast<double>(kSampleEdge) / w, static_cast<double>(kSampleEdge) / h);
    const auto t = Clock::now();
    VipsImage* out = nullptr;
    char* err = nullptr;
    // Nearest neighbour creates no colours the image does not have.
    const int rc = vesk_vips_resize(work, &out, scale, scale, VIPS_KERNEL_NEAREST, &err);
    times.thumb += Clock::now() - t;
    if (rc != 0) return fail(takeCError(err, "color-count downsample failed"));
    sample.reset(out);
  }
  auto counted = timed(times.colors, [&] { return countColors(sample.get()); });
  if (!counted) return counted;
  if (counted->colours > 256) {
    colorCensus c = *counted;
    c.colours = 257;
    c.exactGrey = c.nearGrey = false;
    return c;
  }
  if (!shrunk) return counted;
  return timed(times.colorsFull, [&] { return countColors(work); });
}

// ---- texture -------------------------------------------------------------

struct textureResult {
  bool ok = false;  // thumbnail, grey image and Laplacian all measured
  double histogramCV = 0;
  LaplacianStats lap;
  std::vector<ProbeTile> tiles;
};

// The texture thumbnail: the working copy fitted into 512 x 512, alpha
// flattened onto mid-grey. An opaque image is fitted by a box shrink by a
// whole factor (one cheap pass over the full-size pixels) and a Lanczos
// resize of the small result to the exact size, which gives the pixels of a
// general-purpose thumbnail at a fraction of its cost. Images with alpha go
// through the thumbnail operation, which resizes premultiplied.
Result<VipsImagePtr> rgbThumbnail(VipsImage* work) {
  VipsImagePtr t = vipsRef(work);
  const int w = vips_image_get_width(work), h = vips_image_get_height(work);
  const bool alpha = vips_image_hasalpha(work) != 0;
  if (w > kSampleEdge || h > kSampleEdge) {
    VipsImage* out = nullptr;
    char* err = nullptr;
    if (alpha) {
      if (vesk_vips_thumbnail(work, &out, kSampleEdge, kSampleEdge, &err) != 0)
        return fail(takeCError(err, "grey thumbnail failed"));
      t.reset(out);
    } else {
      const double scale =
          std::min(static_cast<double>(kSampleEdge) / w, static_cast<double>(kSampleEdge) / h);
      const int tw = std::max(1, static_cast<int>(std::lround(w * scale)));
      const int th = std::max(1, static_cast<int>(std::lround(h * scale)));
      const int k = std::max(1, std::min(w / tw, h / th));
      if (k > 1) {
        if (vesk_vips_shrink(t.get(), &out, k, k, &err) != 0)
          return fail(takeCError(err, "grey thumbnail failed"));
        t.reset(out);
      }
      if (vips_image_get_width(t.get()) != tw || vips_image_get_height(t.get()) != th) {
        if (vesk_vips_resize_pages(t.get(), &out, tw, th, VIPS_KERNEL_LANCZOS3, &err) != 0)
          return fail(takeCError(err, "grey thumbnail failed"));
        t.reset(out);
      }
    }
  }
  if (alpha) {
    VipsImage* out = nullptr;
    char* err = nullptr;
    if (vesk_vips_flatten_rgb(t.get(), &out, 128, 128, 128, &err) != 0)
      return fail(takeCError(err, "grey flatten alpha failed"));
    t.reset(out);
  }
  if (vips_image_get_format(t.get()) != VIPS_FORMAT_UCHAR)
    VESK_TRY(applyNative(t, castUchar, "grey cast failed"));
  // Rendered once: probe tiles, the grey image and the histogram all read it.
  VESK_TRY(applyNative(t, vesk_vips_copy_memory, "grey thumbnail failed"));
  return t;
}

Result<std::vector<std::uint8_t>> pixelsOf(VipsImage* img, const char* context) {
  std::size_t len = 0;
  char* err = nullptr;
  void* data = vesk_vips_write_to_memory(img, &len, &err);
  if (data == nullptr) return fail(takeCError(err, context));
  auto bytes = copyGBytes(data, static_cast<std::int64_t>(len));
  if (!bytes) return fail(bytes.error());
  return std::move(*bytes);
}

double histogramCV(VipsImage* grey) {
  VipsImage* hist = nullptr;
  if (vesk_vips_hist_find(grey, &hist, 0, nullptr) != 0) return 0;
  VipsImagePtr owned(hist);
  double m = 0, s = 0;
  if (vesk_vips_avg(hist, &m, nullptr) != 0 || m <= 0) return 0;
  if (vesk_vips_deviate(hist, &s, nullptr) != 0) return 0;
  const double cv = s / m;
  return std::isnan(cv) || cv < 0 ? 0 : cv;
}

textureResult fillTexture(const analyzeFrame& f, analyzeTimes& times) {
  textureResult r;
  auto t = Clock::now();
  auto thumb = rgbThumbnail(f.work.get());
  if (!thumb) {
    times.grey += Clock::now() - t;
    return r;
  }
  VipsImage* th = thumb->get();
  const int tw = vips_image_get_width(th), tht = vips_image_get_height(th), tb = vips_image_get_bands(th);
  if (auto px = pixelsOf(th, "read thumbnail failed")) {
    const std::size_t need = static_cast<std::size_t>(tw) * tht * tb;
    if (px->size() >= need)
      r.tiles = selectProbeTiles(vips_image_get_width(f.work.get()), vips_image_get_height(f.work.get()), tw,
                                 tht, *px, tb);
  }

  VipsImagePtr grey = vipsRef(th);
  bool greyOK = applyNative(grey, toBW, "grayscale convert failed").has_value();
  if (greyOK && vips_image_get_format(grey.get()) != VIPS_FORMAT_UCHAR)
    greyOK = applyNative(grey, castUchar, "grey cast failed").has_value();
  times.grey += Clock::now() - t;
  if (!greyOK) return r;

  t = Clock::now();
  r.histogramCV = histogramCV(grey.get());
  times.hist += Clock::now() - t;

  t = Clock::now();
  const int gw = vips_image_get_width(grey.get()), gh = vips_image_get_height(grey.get());
  const int gb = vips_image_get_bands(grey.get());
  if (gw >= 3 && gh >= 3 && gb >= 1) {
    auto px = pixelsOf(grey.get(), "failed to get grey region address");
    const std::size_t count = static_cast<std::size_t>(gw) * gh;
    if (!px || px->size() < count * gb) {
      times.laplacian += Clock::now() - t;
      return r;
    }
    std::vector<std::uint8_t> plane;
    if (gb > 1) {
      plane.resize(count);
      for (std::size_t i = 0; i < count; ++i) plane[i] = (*px)[i * gb];
    } else {
      plane = std::move(*px);
    }
    r.lap = laplacianStats(plane, gw, gh, 0, 0, gw, gh, kTextureBins);
  }
  times.laplacian += Clock::now() - t;
  r.ok = true;
  return r;
}

void logTimes(const Image& im, Clock::duration total, const analyzeTimes& t) {
  if (!log::debugEnabled()) return;
  std::string parts;
  auto add = [&](const char* label, Clock::duration d) {
    if (d > Clock::duration::zero())
      parts += sformat(" %s=%s", label,
                       shortDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(d)).c_str());
  };
  add("thumb", t.thumb);
  add("colors", t.colors);
  add("colorsFull", t.colorsFull);
  add("grey", t.grey);
  add("hist", t.hist);
  add("laplacian", t.laplacian);
  const std::string name =
      im.SourcePath().empty() ? "(memory)" : std::filesystem::path(im.SourcePath()).filename().string();
  log::printf("analyze %s: total=%s%s", name.c_str(),
              shortDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(total)).c_str(),
              parts.c_str());
}

// ".5", ".25" etc. for v / 10^digits, or "" when the fraction is zero.
std::string fraction(std::uint64_t v, int digits) {
  std::uint64_t div = 1;
  for (int i = 0; i < digits; ++i) div *= 10;
  std::uint64_t frac = v % div;
  if (frac == 0) return {};
  std::string s = sformat("%0*llu", digits, static_cast<unsigned long long>(frac));
  while (!s.empty() && s.back() == '0') s.pop_back();
  return "." + s;
}

}  // namespace

int logMap100(double value, double ref) {
  if (!(value > 0) || !(ref > 0)) return 0;
  const double v = 100 * std::log1p(value) / std::log1p(ref) + 0.5;
  if (!(v > 0)) return 0;
  return static_cast<int>(std::min(v, 100.0));
}

int losslessSuitability(std::int64_t colours, double p99, double occupancy, double trimmedMean) {
  const double occ = std::isnan(occupancy) ? 0 : std::clamp(occupancy, 0.0, 1.0);
  const int tex = logMap100(trimmedMean, kTextureReference);
  const bool paletteSized = colours >= 1 && colours <= 256;
  auto palette = [&] { return colours <= 4 ? 98 : colours <= 16 ? 95 : colours <= 64 ? 92 : 88; };
  // Busy content without a small palette: the busier, the less suitable.
  auto busy = [&] { return static_cast<int>(std::clamp(std::floor(25 - 40 * occ + 0.5), 5.0, 25.0)); };

  if (tex >= 40 && !(colours >= 1 && colours <= 32)) return occ < 0.22 ? 18 : busy();
  if (occ >= 0.22) return paletteSized ? palette() : busy();
  if (p99 >= 35 && occ < 0.18) {
    // Sparse sharp edges on flat ground: drawings, text, user interfaces.
    int r = static_cast<int>(std::floor(150 * (0.18 - occ))) + 58;
    if (p99 > 80) r += 8;
    r = std::clamp(r, 55, 90);
    return paletteSized ? std::max(r, palette()) : r;
  }
  if (colours >= 1 && colours <= 4) return 98;
  if (colours >= 5 && colours <= 16) return 95;
  if (colours >= 17 && colours <= 64) return 92;
  return 18;
}

std::string shortDuration(std::chrono::nanoseconds d) {
  std::int64_t n = d.count();
  if (n == 0) return "0s";
  std::string sign = n < 0 ? "-" : "";
  const std::uint64_t u = n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
  if (u < 1000) return sign + sformat("%lluns", static_cast<unsigned long long>(u));
  if (u < 1000000)
    return sign + sformat("%llu", static_cast<unsigned long long>(u / 1000)) + fraction(u, 3) + "µs";
  if (u < 1000000000)
    return sign + sformat("%llu", static_cast<unsigned long long>(u / 1000000)) + fraction(u, 6) + "ms";
  const std::uint64_t secs = u / 1000000000;
  const std::uint64_t h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
  std::string out = sign;
  if (h > 0) out += sformat("%lluh", static_cast<unsigned long long>(h));
  if (h > 0 || m > 0) out += sformat("%llum", static_cast<unsigned long long>(m));
  return out + sformat("%llu", static_cast<unsigned long long>(s)) + fraction(u, 9) + "s";
}

Result<colorCensus> countUniqueColors(const Image& im) {
  VESK_TRY(im.ensure());
  return countColors(im.vips());
}

Result<Analysis> Analyze(Image& im) {
  const auto start = Clock::now();
  VESK_TRY(im.ensure());
  analyzeTimes times;
  auto frame = prepareAnalyzeFrame(im);
  if (!frame) return fail(frame.error());
  auto census = censusColors(*frame, times);
  if (!census) return fail(census.error());

  Analysis a;
  a.ColorsCount = census->colours;
  a.IsTransparent = frame->alpha;
  a.HasOnlySimpleTransparency = census->simpleTransparency;
  a.TransparentColor = census->transparentColor;
  const bool paletteSized = a.ColorsCount >= 1 && a.ColorsCount <= 256;
  a.IsGreyscale = frame->nativeGrey || (paletteSized && census->exactGrey);
  a.LooksGreyscale = frame->nativeGrey || (paletteSized && census->nearGrey);

  const std::int64_t frames = std::max(im.sourceFrames(), 1);
  if (im.sourceBytes() > 0 && im.sourceWidth() > 0 && im.sourceHeight() > 0)
    a.BytesPerPixel =
        static_cast<double>(im.sourceBytes()) /
        (static_cast<double>(im.sourceWidth()) * im.sourceHeight() * static_cast<double>(frames));
  if (!im.SourcePath().empty()) {
    SourceCompression s = probeSourceCompression(im.SourcePath());
    a.SourceFormat = s.Format;
    a.SourceLossy = s.Lossy;
    a.SourceQuality = s.Quality;
    a.SourceChroma444 = s.Chroma444;
  }

  const std::int64_t colours = census->rgbColours > 0 ? census->rgbColours : census->colours;
  textureResult tex = fillTexture(*frame, times);
  a.HistogramCV = tex.histogramCV;
  a.ProbeTiles = std::move(tex.tiles);
  if (tex.ok) {
    a.LaplacianMean = tex.lap.mean;
    a.LaplacianVar = tex.lap.variance;
    a.LaplacianP95 = tex.lap.p95;
    a.LaplacianOccupancy = tex.lap.occupancy;
    a.TextureLevel = logMap100(tex.lap.trimmedMean, kTextureReference);
    a.LosslessSuitability = losslessSuitability(colours, tex.lap.p99, tex.lap.occupancy, tex.lap.trimmedMean);
  } else {
    a.LosslessSuitability = losslessSuitability(colours, 0, 0, 0);
  }
  a.ImageType = a.LosslessSuitability < kGraphicSuitability ? ImageType::Photo : ImageType::Graphic;

  im.setAnalysis(a);
  logTimes(im, Clock::now() - start, times);
  return a;
}

}  // namespace vesk::imaging
