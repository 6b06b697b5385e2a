/*
 * Decides whether an embedded ICC profile is close enough to sRGB to ignore, and converts pixels
 * to sRGB when it is not. The profile bytes are read directly as big-endian fields: the colour
 * space comes from the header, then each needed tag is found in the tag table with bounds checks.
 * An RGB profile must match sRGB's D50-adapted primaries and have an sRGB-like tone curve on all
 * three channels; a grey profile needs only its grey curve. Any read that runs past the buffer
 * yields nothing, and the profile then counts as not sRGB-like.
 */
#include "imaging/colour_profile.h"

#include <array>
#include <cmath>
#include <optional>

#include "imaging/native_calls.h"

namespace vesk::imaging {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The ICC header is 128 bytes; the tag count follows it, then 12-byte entries of signature, offset
// and size.
constexpr std::size_t kHeaderSize = 128;

std::optional<std::uint32_t> be32(Bytes b, std::size_t at) {
  // Written as two comparisons so at + 4 cannot overflow when at is near the size limit.
  if (at > b.size() || b.size() - at < 4) return std::nullopt;
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}

std::optional<std::uint16_t> be16(Bytes b, std::size_t at) {
  if (at > b.size() || b.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// Signed 16.16 fixed point: 0x00010000 gives 1.0 and 0xFFFF0000 gives -1.0.
std::optional<double> s15Fixed16(Bytes b, std::size_t at) {
  auto v = be32(b, at);
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(*v) / 65536.0;
}

constexpr std::uint32_t sig(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// The bytes of tag tagSig, bounds-checked; nothing when absent or broken.
std::optional<Bytes> findTag(Bytes icc, std::uint32_t tagSig) {
  auto count = be32(icc, kHeaderSize);
  // More than 1024 tags is taken as a broken profile, which also bounds the loop.
  if (!count || *count > 1024) return std::nullopt;
  for (std::uint32_t i = 0; i < *count; ++i) {
    std::size_t entry = kHeaderSize + 4 + std::size_t{i} * 12;
    auto s = be32(icc, entry);
    auto off = be32(icc, entry + 4);
    auto len = be32(icc, entry + 8);
    if (!s || !off || !len) return std::nullopt;
    if (*s != tagSig) continue;
    // The tag must lie wholly inside the profile; offset and length come from untrusted bytes.
    if (*off > icc.size() || icc.size() - *off < *len) return std::nullopt;
    return icc.subspan(*off, *len);
  }
  return std::nullopt;
}

// The XYZ triple of an XYZType tag.
std::optional<std::array<double, 3>> xyzTag(Bytes icc, std::uint32_t tagSig) {
  auto t = findTag(icc, tagSig);
  if (!t || be32(*t, 0) != sig("XYZ ")) return std::nullopt;
  auto x = s15Fixed16(*t, 8), y = s15Fixed16(*t, 12), z = s15Fixed16(*t, 16);
  if (!x || !y || !z) return std::nullopt;
  return std::array<double, 3>{*x, *y, *z};
}

// A tone curve (curveType or parametricCurveType) evaluated at x in 0..1.
std::optional<double> evalCurve(Bytes t, double x) {
  auto type = be32(t, 0);
  if (type == sig("curv")) {
    auto n = be32(t, 8);
    if (!n) return std::nullopt;
    // An empty curve is the identity.
    if (*n == 0) return x;
    if (*n == 1) {
      auto g = be16(t, 12);
      if (!g) return std::nullopt;
      // A single entry is a gamma in 8.8 fixed point: 0x0233 is 563 / 256, about 2.2.
      return std::pow(x, *g / 256.0);
    }
    // The table must fit in the tag: n 16-bit entries after the 12-byte prefix.
    if (*n > (t.size() - 12) / 2) return std::nullopt;
    // Linear interpolation between neighbouring entries: with 4096 entries and x = 0.5, pos =
    // 2047.5, i = 2047, f = 0.5.
    double pos = x * (*n - 1);
    auto i = static_cast<std::uint32_t>(std::floor(pos));
    // At x = 1, pos = n - 1 would index one past the last pair; clamping to n - 2 with f = 1
    // returns the last entry.
    if (i >= *n - 1) i = *n - 2;
    double f = pos - i;
    auto a = be16(t, 12 + 2 * std::size_t{i});
    auto b = be16(t, 12 + 2 * std::size_t{i} + 2);
    return ((1 - f) * *a + f * *b) / 65535.0;
  }
  if (type == sig("para")) {
    auto fn = be16(t, 8);
    // Parameter counts for the five ICC parametric function types 0..4.
    static constexpr int kParams[] = {1, 3, 4, 5, 7};
    if (!fn || *fn > 4) return std::nullopt;
    std::array<double, 7> p{};
    for (int k = 0; k < kParams[*fn]; ++k) {
      auto v = s15Fixed16(t, 12 + 4 * std::size_t(k));
      if (!v) return std::nullopt;
      p[k] = *v;
    }
    double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
    // Negative or zero bases give 0 rather than NaN from pow.
    auto pw = [g](double v) { return v > 0 ? std::pow(v, g) : 0.0; };
    switch (*fn) {
      case 0:
        return pw(x);
      case 1:
        return a != 0 && x >= -b / a ? pw(a * x + b) : 0.0;
      case 2:
        return a != 0 && x >= -b / a ? pw(a * x + b) + c : c;
      case 3:
        return x >= d ? pw(a * x + b) : c * x;
      default:
        return x >= d ? pw(a * x + b) + e : c * x + f;
    }
  }
  return std::nullopt;
}

double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// Within 0.02 of the sRGB curve across the range: accepts sRGB's own curve and
// gamma 2.2 (at most 0.004 apart), rejects gamma 1.8 (0.07 apart at mid-grey)
// and linear curves.
bool srgbLikeCurve(Bytes icc, std::uint32_t tagSig) {
  auto t = findTag(icc, tagSig);
  if (!t) return false;
  // Five sample points across the range; a curve failing any of them is rejected.
  for (double x : {0.1, 0.25, 0.5, 0.75, 0.9}) {
    auto y = evalCurve(*t, x);
    if (!y || !std::isfinite(*y) || std::abs(*y - srgbToLinear(x)) > 0.02) return false;
  }
  return true;
}

// sRGB's primaries adapted to D50, as every sRGB profile stores them; real
// sRGB profiles differ from these by about 0.002, while Adobe RGB and
// Display P3 differ by 0.07 or more in red or green.
constexpr double kSRGBColorants[3][3] = {
    {0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
// Roughly five times the spread seen between real sRGB profiles, well below the 0.07 gap to Adobe
// RGB or Display P3.
constexpr double kColorantTolerance = 0.01;

bool srgbColorants(Bytes icc) {
  const std::uint32_t tags[3] = {sig("rXYZ"), sig("gXYZ"), sig("bXYZ")};
  for (int c = 0; c < 3; ++c) {
    auto xyz = xyzTag(icc, tags[c]);
    if (!xyz) return false;
    for (int k = 0; k < 3; ++k)
      if (std::abs((*xyz)[k] - kSRGBColorants[c][k]) > kColorantTolerance) return false;
  }
  return true;
}

}  // namespace

bool IsSRGBLikeProfile(std::span<const std::uint8_t> icc) {
  // Needs at least the header and the tag count; shorter input is not sRGB.
  if (icc.size() < kHeaderSize + 4) return false;
  // The colour-space signature sits at header offset 16.
  auto space = be32(icc, 16);
  if (space == sig("GRAY")) return srgbLikeCurve(icc, sig("kTRC"));
  if (space != sig("RGB ")) return false;
  return srgbColorants(icc) && srgbLikeCurve(icc, sig("rTRC")) && srgbLikeCurve(icc, sig("gTRC")) &&
         srgbLikeCurve(icc, sig("bTRC"));
}

bool HasNonSRGBProfile(const Image& im) {
  VeskImage* v = im.vips();
  // No image, or no profile at all, means nothing would change if the profile were dropped.
  if (v == nullptr || vesk_image_has_meta(v, VESK_META_ICC_NAME) == 0) return false;
  const void* data = nullptr;
  size_t len = 0;
  // A null error slot still clears libvips' error buffer.
  if (vesk_image_get_blob(v, VESK_META_ICC_NAME, &data, &len, nullptr) != 0) return true;
  return !IsSRGBLikeProfile({static_cast<const std::uint8_t*>(data), len});
}

Result<Image> ConvertToSRGB(const Image& im) {
  // The image must be loaded before its handle is passed to the native conversion.
  VESK_TRY(im.ensure());
  VeskImage* out = nullptr;
  char* err = nullptr;
  if (vesk_vips_to_srgb(im.vips(), &out, &err) != 0)
    return fail(takeCError(err, "failed to convert to sRGB"));
  return wrapOp(im, out, "srgb");
}

}  // namespace vesk::imaging
