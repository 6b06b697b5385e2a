// The resampling loops below are the analysis' hot spot; GCC's -O2 leaves
// them scalar, so this file is built as at -O3, which vectorises them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#include "imaging/texture_thumb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/image.h"
#include "imaging/native_calls.h"

namespace vesk::imaging {

void RowReader::RegionUnref::operator()(VeskRegion* r) const { vesk_region_unref(r); }

RowReader::RowReader(VeskImage* in) : region_(vesk_region_new(in)), width_(vesk_image_width(in)) {}

Result<const std::uint8_t*> RowReader::row(int y) {
  if (!region_) return fail("failed to create region");
  char* err = nullptr;
  if (vesk_region_prepare_row(region_.get(), y, width_, &err) != 0)
    return fail(takeCError(err, "failed to prepare region"));
  const std::uint8_t* p = vesk_region_addr(region_.get(), 0, y);
  if (p == nullptr) return fail("failed to get region address");
  return p;
}

namespace {

// Interleaved pixels before the final resize: 3 colour channels, or 4 with
// premultiplied colour (colour x alpha / 255) and alpha.
template <class T>
struct Block {
  int width = 0, height = 0, channels = 0;
  std::vector<T> v;
  const T* row(int y) const {
    return &v[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) *
              static_cast<std::size_t>(channels)];
  }
};

// Rounded and clamped to 0..255.
std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

// Averages k x k blocks (k >= 1; partial blocks at the right and bottom are
// left out) of the colour bands of an opaque image into 8-bit RGB, rounded,
// as a box shrink of an 8-bit image gives.
Result<Block<std::uint8_t>> boxOpaque(VeskImage* in, int k) {
  const int w = vesk_image_width(in), h = vesk_image_height(in);
  const std::size_t bands = static_cast<std::size_t>(vesk_image_bands(in));
  Block<std::uint8_t> out{w / k, h / k, 3, {}};
  if (out.width < 1 || out.height < 1) return fail("image too small to shrink");
  const std::size_t ow = static_cast<std::size_t>(out.width);
  out.v.resize(ow * static_cast<std::size_t>(out.height) * 3);
  RowReader rows(in);
  // Sum k rows byte by byte, then the k columns of each block.
  const std::size_t rowLen = ow * static_cast<std::size_t>(k) * bands;
  const float inv = 1.0f / (static_cast<float>(k) * static_cast<float>(k));
  std::vector<std::uint32_t> col(rowLen);
  for (int oy = 0; oy < out.height; ++oy) {
    std::fill(col.begin(), col.end(), 0u);
    for (int y = oy * k; y < (oy + 1) * k; ++y) {
      auto row = rows.row(y);
      if (!row) return fail(row.error());
      const std::uint8_t* p = *row;
      std::uint32_t* c = col.data();
      for (std::size_t i = 0; i < rowLen; ++i) c[i] += p[i];
    }
    std::uint8_t* o = &out.v[static_cast<std::size_t>(oy) * ow * 3];
    const std::uint32_t* c = col.data();
    for (std::size_t ox = 0; ox < ow; ++ox, o += 3) {
      std::uint32_t r = 0, g = 0, b = 0;
      for (int i = 0; i < k; ++i, c += bands) r += c[0], g += c[1], b += c[2];
      // A multiply, not a division: this runs for every thumbnail pixel.
      o[0] = toByte(static_cast<float>(r) * inv);
      o[1] = toByte(static_cast<float>(g) * inv);
      o[2] = toByte(static_cast<float>(b) * inv);
    }
  }
  return out;
}

// As boxOpaque for an image with alpha, premultiplied in floats.
Result<Block<float>> boxPremultiplied(VeskImage* in, int k, int alphaBand) {
  const int w = vesk_image_width(in), h = vesk_image_height(in);
  const std::size_t bands = static_cast<std::size_t>(vesk_image_bands(in));
  Block<float> out{w / k, h / k, 4, {}};
  if (out.width < 1 || out.height < 1) return fail("image too small to shrink");
  const std::size_t ow = static_cast<std::size_t>(out.width);
  out.v.resize(ow * static_cast<std::size_t>(out.height) * 4);
  RowReader rows(in);
  const float inv = 1.0f / (static_cast<float>(k) * static_cast<float>(k));
  std::vector<std::uint64_t> acc(ow * 4);
  for (int oy = 0; oy < out.height; ++oy) {
    std::fill(acc.begin(), acc.end(), 0);
    for (int y = oy * k; y < (oy + 1) * k; ++y) {
      auto row = rows.row(y);
      if (!row) return fail(row.error());
      const std::uint8_t* p = *row;
      for (std::size_t ox = 0; ox < ow; ++ox) {
        std::uint64_t* a = &acc[ox * 4];
        for (int i = 0; i < k; ++i, p += bands) {
          const std::uint64_t alpha = p[alphaBand];
          a[0] += p[0] * alpha, a[1] += p[1] * alpha, a[2] += p[2] * alpha, a[3] += alpha;
        }
      }
    }
    float* o = &out.v[static_cast<std::size_t>(oy) * ow * 4];
    for (std::size_t ox = 0; ox < ow; ++ox, o += 4) {
      const std::uint64_t* a = &acc[ox * 4];
      for (int b = 0; b < 3; ++b) o[b] = static_cast<float>(a[b]) / 255.0f * inv;
      o[3] = static_cast<float>(a[3]) * inv;
    }
  }
  return out;
}

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1;
  if (x >= 3) return 0;
  const double px = std::numbers::pi * x;
  return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// The weights of a resize from n to m samples: output o takes input
// samples [first[o], first[o] + count), with weight[o * count + i]. Taps that
// fall outside the input are folded onto the edge sample (edges repeat).
struct Taps {
  int count = 0;
  std::vector<int> first;
  std::vector<float> weight;
};

Taps lanczosTaps(int n, int m) {
  const double scale = static_cast<double>(n) / m;
  const double stretch = std::max(scale, 1.0);  // widen the kernel when reducing
  const double support = 3 * stretch;
  Taps t;
  t.count = std::min(n, static_cast<int>(std::ceil(2 * support)) + 1);
  t.first.resize(static_cast<std::size_t>(m));
  t.weight.assign(static_cast<std::size_t>(m) * static_cast<std::size_t>(t.count), 0.0f);
  std::vector<double> w(static_cast<std::size_t>(t.count));
  for (int o = 0; o < m; ++o) {
    const double centre = (o + 0.5) * scale - 0.5;
    const int lo = static_cast<int>(std::ceil(centre - support));
    const int hi = static_cast<int>(std::floor(centre + support));
    const int first = std::clamp(lo, 0, n - t.count);
    std::fill(w.begin(), w.end(), 0.0);
    double total = 0;
    for (int i = lo; i <= hi; ++i) {
      const double v = lanczos3((i - centre) / stretch);
      w[static_cast<std::size_t>(std::clamp(i, 0, n - 1) - first)] += v;
      total += v;
    }
    t.first[static_cast<std::size_t>(o)] = first;
    float* dst = &t.weight[static_cast<std::size_t>(o) * static_cast<std::size_t>(t.count)];
    for (int i = 0; i < t.count; ++i)
      dst[i] = static_cast<float>(total != 0 ? w[static_cast<std::size_t>(i)] / total : 0);
  }
  return t;
}

// One output pixel from its channels: colours as they are, or premultiplied
// colours unpremultiplied and clamped as an 8-bit RGBA image holds them,
// then flattened onto the background.
void storePixel(const float* p, int channels, float bg, std::uint8_t* o) {
  if (channels == 3) {
    for (int b = 0; b < 3; ++b) o[b] = toByte(p[b]);
    return;
  }
  const float a = std::clamp(p[3], 0.0f, 255.0f);
  for (int b = 0; b < 3; ++b) {
    const float c = p[3] > 0 ? std::clamp(p[b] * 255.0f / p[3], 0.0f, 255.0f) : 0.0f;
    o[b] = toByte((c * a + bg * (255.0f - a)) / 255.0f);
  }
}

// Separable Lanczos3 to ow x oh (or no resampling at the same size), then
// to 8-bit RGB. Each output row is filtered down the columns (whole rows at
// a time) into one scratch row, then along it.
template <class T>
PixelBlock resizeToRGB(const Block<T>& in, int ow, int oh, int background) {
  PixelBlock out{ow, oh, 3, {}};
  out.pixels.resize(static_cast<std::size_t>(ow) * static_cast<std::size_t>(oh) * 3);
  const std::size_t ch = static_cast<std::size_t>(in.channels);
  const float bg = static_cast<float>(background);
  std::uint8_t* o = out.pixels.data();
  if (ow == in.width && oh == in.height) {
    float px[4];
    for (std::size_t i = 0; i < in.v.size(); i += ch, o += 3) {
      for (std::size_t c = 0; c < ch; ++c) px[c] = static_cast<float>(in.v[i + c]);
      storePixel(px, in.channels, bg, o);
    }
    return out;
  }
  const Taps vy = lanczosTaps(in.height, oh), hx = lanczosTaps(in.width, ow);
  const std::size_t inRow = static_cast<std::size_t>(in.width) * ch;
  std::vector<float> mid(inRow);
  for (int y = 0; y < oh; ++y) {
    std::fill(mid.begin(), mid.end(), 0.0f);
    float* m = mid.data();
    const float* wy = &vy.weight[static_cast<std::size_t>(y) * static_cast<std::size_t>(vy.count)];
    for (int i = 0; i < vy.count; ++i) {
      const float wi = wy[i];
      if (wi == 0) continue;
      const T* src = in.row(vy.first[static_cast<std::size_t>(y)] + i);
      for (std::size_t j = 0; j < inRow; ++j) m[j] += wi * static_cast<float>(src[j]);
    }
    for (int x = 0; x < ow; ++x, o += 3) {
      const float* wx = &hx.weight[static_cast<std::size_t>(x) * static_cast<std::size_t>(hx.count)];
      const float* p = m + static_cast<std::size_t>(hx.first[static_cast<std::size_t>(x)]) * ch;
      // Separate accumulators stay in registers.
      float acc[4] = {0, 0, 0, 0};
      if (ch == 3) {
        float a0 = 0, a1 = 0, a2 = 0;
        for (int i = 0; i < hx.count; ++i, p += 3) a0 += wx[i] * p[0], a1 += wx[i] * p[1], a2 += wx[i] * p[2];
        acc[0] = a0, acc[1] = a1, acc[2] = a2;
      } else {
        float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        for (int i = 0; i < hx.count; ++i, p += 4)
          a0 += wx[i] * p[0], a1 += wx[i] * p[1], a2 += wx[i] * p[2], a3 += wx[i] * p[3];
        acc[0] = a0, acc[1] = a1, acc[2] = a2, acc[3] = a3;
      }
      storePixel(acc, in.channels, bg, o);
    }
  }
  return out;
}

}  // namespace

Result<PixelBlock> nearestSample(VeskImage* in, double scale) {
  if (in == nullptr) return fail("image is nil");
  const int w = vesk_image_width(in), h = vesk_image_height(in), bands = vesk_image_bands(in);
  PixelBlock out;
  out.width = std::max(1, static_cast<int>(std::lround(w * scale)));
  out.height = std::max(1, static_cast<int>(std::lround(h * scale)));
  out.bands = bands;
  const std::size_t b = static_cast<std::size_t>(bands);
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * b);
  std::vector<int> xs(static_cast<std::size_t>(out.width));
  for (int x = 0; x < out.width; ++x)
    xs[static_cast<std::size_t>(x)] = std::min(w - 1, static_cast<int>((x + 0.5) * w / out.width));
  RowReader rows(in);
  std::uint8_t* o = out.pixels.data();
  for (int y = 0; y < out.height; ++y) {
    const int sy = std::min(h - 1, static_cast<int>((y + 0.5) * h / out.height));
    auto row = rows.row(sy);
    if (!row) return fail(row.error());
    for (int x : xs) {
      const std::uint8_t* p = *row + static_cast<std::size_t>(x) * b;
      for (std::size_t i = 0; i < b; ++i) *o++ = p[i];
    }
  }
  return out;
}

Result<PixelBlock> textureThumbnail(VeskImage* in, int edge, int background) {
  if (in == nullptr) return fail("image is nil");
  const int w = vesk_image_width(in), h = vesk_image_height(in), bands = vesk_image_bands(in);
  if (bands < 3) return fail("expected 3 or more bands");
  const int alphaBand = vesk_image_hasalpha(in) ? bands - 1 : -1;
  int tw = w, th = h, k = 1;
  if (w > edge || h > edge) {
    const double scale = std::min(static_cast<double>(edge) / w, static_cast<double>(edge) / h);
    tw = std::max(1, static_cast<int>(std::lround(w * scale)));
    th = std::max(1, static_cast<int>(std::lround(h * scale)));
    k = std::max(1, std::min(w / tw, h / th));
  }
  if (alphaBand < 0) {
    auto box = boxOpaque(in, k);
    if (!box) return fail(box.error());
    return resizeToRGB(*box, tw, th, background);
  }
  auto box = boxPremultiplied(in, k, alphaBand);
  if (!box) return fail(box.error());
  return resizeToRGB(*box, tw, th, background);
}

}  // namespace vesk::imaging
