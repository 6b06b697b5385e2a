#include "imaging/analyze.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/log.h"
#include "base/strings.h"
#include "imaging/catalog.h"
#include "imaging/file_info.h"
#include "imaging/laplacian.h"
#include "imaging/mosaic.h"
#include "imaging/native_calls.h"
#include "imaging/source_probe.h"
#include "imaging/texture_thumb.h"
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

// Counts rows from row(y) (a pointer to width pixels of `bands` bytes) until
// the census may stop.
template <class RowFn>
Result<colorCensus> countRows(int width, int height, int bands, int alphaBand, RowFn row) {
  if (bands < 3) return fail(sformat("unsupported band count for color analysis: %d", bands));
  colorCounter cc;
  const std::size_t step = static_cast<std::size_t>(bands);
  // On large opaque images a bit per RGB value (2 MB) answers "seen before"
  // faster than the sets do: images with few colours are read to the end.
  std::vector<std::uint64_t> seen;
  if (alphaBand < 0 && static_cast<std::int64_t>(width) * height > 1'000'000)
    seen.assign(std::size_t{1} << 18, 0);
  for (int y = 0; y < height; ++y) {
    Result<const std::uint8_t*> r = row(y);
    if (!r) return fail(r.error());
    const std::uint8_t* p = *r;
    if (alphaBand < 0) {
      // Runs of one colour are common in graphics: skip repeats cheaply.
      std::uint32_t last = 0xFFFFFFFFu;
      for (int x = 0; x < width; ++x, p += step) {
        if (cc.colorsFull) return cc.result();
        const std::uint32_t key = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        if (key == last) continue;
        last = key;
        if (!seen.empty()) {
          std::uint64_t& word = seen[key >> 6];
          const std::uint64_t bit = std::uint64_t{1} << (key & 63);
          if ((word & bit) != 0) continue;
          word |= bit;
        }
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

// The last band is alpha only when libvips says so; extra bands are
// otherwise ignored.
int alphaBandOf(VeskImage* img) { return vesk_image_hasalpha(img) ? vesk_image_bands(img) - 1 : -1; }

Result<colorCensus> countColors(VeskImage* img) {
  const int bands = vesk_image_bands(img);
  if (bands < 3) return fail(sformat("unsupported band count for color analysis: %d", bands));
  RowReader rows(img);
  return countRows(vesk_image_width(img), vesk_image_height(img), bands, alphaBandOf(img),
                   [&](int y) { return rows.row(y); });
}

// ---- frame preparation ---------------------------------------------------

struct analyzeFrame {
  Derived first;      // the first frame (the handle itself when not animated)
  VipsImagePtr work;  // 8-bit sRGB working copy, 3 or more bands
  bool nativeGrey = false;
  bool alpha = false;
  bool exact = false;  // count at full size instead of through a sample
};

int toSRGB(VeskImage* in, VeskImage** out, char** err) {
  return vesk_vips_colourspace(in, out, VESK_INTERPRETATION_sRGB, err);
}

int toBW(VeskImage* in, VeskImage** out, char** err) {
  return vesk_vips_colourspace(in, out, VESK_INTERPRETATION_B_W, err);
}

// A plain (saturating) cast, for data that is already 8-bit in range.
int castUchar(VeskImage* in, VeskImage** out, char** err) {
  return vesk_vips_cast(in, out, VESK_FORMAT_UCHAR, err);
}

Result<analyzeFrame> prepareAnalyzeFrame(Image& im) {
  auto first = im.firstPage();
  if (!first) return fail(first.error());
  analyzeFrame f{std::move(*first), nullptr};
  const Image& frame = f.first.get();
  const bool palette = frame.hasPalette();
  const int bands = frame.Bands();
  const int interp = frame.interpretation();
  f.nativeGrey = !palette && (bands == 1 || bands == 2 || interp == VESK_INTERPRETATION_B_W ||
                              interp == VESK_INTERPRETATION_GREY16);

  // Each step replaces the copy and drops the superseded intermediate.
  f.work = vipsRef(frame.vips());
  if (frame.hasMeta("palette")) VESK_TRY(applyNative(f.work, toSRGB, "palette expand failed"));
  // CMYK would otherwise be counted as RGB with K taken for alpha.
  if (vesk_image_is_cmyk(f.work.get()))
    VESK_TRY(applyNative(f.work, vesk_vips_to_srgb, "cmyk convert failed"));
  const int workBands = vesk_image_bands(f.work.get());
  const int workInterp = vesk_image_interpretation(f.work.get());
  if (workBands <= 2) {
    VESK_TRY(applyNative(f.work, toSRGB, "grayscale expand failed"));
  } else if (workInterp != VESK_INTERPRETATION_sRGB && workInterp != VESK_INTERPRETATION_RGB &&
             workInterp != VESK_INTERPRETATION_MULTIBAND) {
    // RGB16 and kin: libvips scales them to 8-bit sRGB, and later steps
    // (flatten, colourspace) then read the label that matches the data.
    VESK_TRY(applyNative(f.work, toSRGB, "colourspace convert failed"));
  }
  // Any other wide data is shifted down: a saturating cast turns 16-bit
  // photos white.
  if (vesk_image_format(f.work.get()) != VESK_FORMAT_UCHAR)
    VESK_TRY(applyNative(f.work, vesk_vips_cast_uchar, "cast to uchar failed"));

  f.alpha = vesk_image_hasalpha(f.work.get()) != 0;
  f.exact = palette || (!f.alpha && f.nativeGrey);
  return f;
}

// ---- colour census through a sample --------------------------------------

struct analyzeTimes {
  Clock::duration thumb{}, colors{}, colorsFull{}, grey{}, hist{}, laplacian{};
};

Result<colorCensus> censusColors(const analyzeFrame& f, analyzeTimes& times) {
  VeskImage* work = f.work.get();
  auto timed = [](Clock::duration& slot, auto&& fn) {
    const auto t = Clock::now();
    auto r = fn();
    slot += Clock::now() - t;
    return r;
  };
  if (f.exact) return timed(times.colors, [&] { return countColors(work); });

  const int w = vesk_image_width(work), h = vesk_image_height(work);
  const bool shrunk = w > kSampleEdge || h > kSampleEdge;
  Result<colorCensus> counted;
  if (shrunk) {
    const double scale = std::min(static_cast<double>(kSampleEdge) / w, static_cast<double>(kSampleEdge) / h);
    auto sample = timed(times.thumb, [&] { return nearestSample(work, scale); });
    if (!sample) return fail(wrapError("color-count downsample failed", sample.error()));
    const std::size_t stride =
        static_cast<std::size_t>(sample->width) * static_cast<std::size_t>(sample->bands);
    counted = timed(times.colors, [&] {
      return countRows(sample->width, sample->height, sample->bands, alphaBandOf(work),
                       [&](int y) -> Result<const std::uint8_t*> {
                         return sample->pixels.data() + static_cast<std::size_t>(y) * stride;
                       });
    });
  } else {
    counted = timed(times.colors, [&] { return countColors(work); });
  }
  if (!counted) return counted;
  // More than 256 in the sample (the image itself when small): "many".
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

// The bytes of an image rendered into memory, borrowed from it.
std::span<const std::uint8_t> memoryPixels(VeskImage* img) {
  std::size_t len = 0;
  const void* data = vesk_image_memory_pixels(img, &len);
  return {static_cast<const std::uint8_t*>(data), data != nullptr ? len : 0};
}

// Standard deviation over mean of the 256 bins of band 0's histogram, as
// libvips' hist_find, avg and deviate compute them (deviate with n - 1).
double histogramCV(std::span<const std::uint8_t> px, std::size_t bands) {
  std::array<std::uint64_t, 256> hist{};
  for (std::size_t i = 0; i < px.size(); i += bands) ++hist[px[i]];
  double sum = 0, sumSq = 0;
  for (std::uint64_t h : hist) {
    sum += static_cast<double>(h);
    sumSq += static_cast<double>(h) * static_cast<double>(h);
  }
  const double mean = sum / 256;
  if (!(mean > 0)) return 0;
  const double deviation = std::sqrt(std::fabs(sumSq - sum * sum / 256) / 255);
  const double cv = deviation / mean;
  return std::isnan(cv) || cv < 0 ? 0 : cv;
}

textureResult fillTexture(const analyzeFrame& f, analyzeTimes& times) {
  textureResult r;
  auto t = Clock::now();
  auto thumb = textureThumbnail(f.work.get(), kSampleEdge, 128);
  if (!thumb) {
    times.grey += Clock::now() - t;
    return r;
  }
  r.tiles = selectProbeTiles(vesk_image_width(f.work.get()), vesk_image_height(f.work.get()), thumb->width,
                             thumb->height, thumb->pixels, thumb->bands);

  VeskImage* th = nullptr;
  if (vesk_image_new_srgb8(thumb->pixels.data(), thumb->pixels.size(), thumb->width, thumb->height,
                           thumb->bands, &th, nullptr) != 0) {
    times.grey += Clock::now() - t;
    return r;
  }
  VipsImagePtr grey(th);
  bool greyOK = applyNative(grey, toBW, "grayscale convert failed").has_value();
  if (greyOK && vesk_image_format(grey.get()) != VESK_FORMAT_UCHAR)
    greyOK = applyNative(grey, castUchar, "grey cast failed").has_value();
  if (greyOK) greyOK = applyNative(grey, vesk_vips_copy_memory, "grayscale convert failed").has_value();
  times.grey += Clock::now() - t;
  if (!greyOK) return r;

  const int gw = vesk_image_width(grey.get()), gh = vesk_image_height(grey.get());
  const std::size_t gb = static_cast<std::size_t>(std::max(vesk_image_bands(grey.get()), 1));
  const std::size_t count = static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh);
  std::span<const std::uint8_t> px = memoryPixels(grey.get());
  if (px.size() < count * gb) return r;

  t = Clock::now();
  r.histogramCV = histogramCV(px.first(count * gb), gb);
  times.hist += Clock::now() - t;

  t = Clock::now();
  if (gw >= 3 && gh >= 3) {
    std::vector<std::uint8_t> plane;
    if (gb > 1) {
      plane.resize(count);
      for (std::size_t i = 0; i < count; ++i) plane[i] = px[i * gb];
      px = plane;
    }
    r.lap = laplacianStats(px, gw, gh, 0, 0, gw, gh, kTextureBins);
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
  if (frame->alpha) {
    // The census may stop early or read a sample; opacity needs every pixel,
    // at the source's depth (near-opaque 16-bit alpha rounds to 255).
    // Pixels that cannot all be read leave the alpha band its word.
    a.IsTransparent = hasTransparentPixels(frame->first.get()).value_or(true);
  }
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
