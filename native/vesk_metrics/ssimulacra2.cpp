// SSIMULACRA 2.1 scorer. Compiled once per SIMD target (Highway's
// foreach_target); the best target the CPU supports is chosen at run time.
// Every operation is lane-independent or uses fixed 4-lane vectors, so the
// targets with FMA compute bit-identical scores; targets without it fuse
// through double precision, which agrees but for rare one-unit ties.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ssimulacra2.cpp"
#include "ssimulacra2.h"

#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#include <sys/mman.h>

// Per target, so after foreach_target.
#include <hwy/contrib/math/math-inl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#ifndef VESK_SSIMULACRA2_SHARED
#define VESK_SSIMULACRA2_SHARED
namespace vesk_metrics::detail {

// Coefficients of the zero-padded recursive Gaussian (sigma 1.5): three
// truncated-cosine terms y_k[n] = n2_k (x[n-6] + x[n+4]) - d1_k y_k[n-1] - y_k[n-2].
struct BlurCoeffs {
  float n2[3];
  float negD1[3];
  // One step of the horizontal pass: y = n2*s; y = fma(p2, y[n-2], y); y = fma(p1, y[n-1], y).
  float stepP2[3];
  float stepP1[3];
  // Four steps at once: lane j of the output from inputs i <= j and the state.
  alignas(16) float in[3][4][4];  // [k][input i][lane j]
  alignas(16) float p2[3][4];     // times y[n-2]
  alignas(16) float p1[3][4];     // times y[n-1]
};

inline const BlurCoeffs& blurCoeffs() {
  static const BlurCoeffs c = [] {
    BlurCoeffs b{};
    const double n2[3] = {0.05529523572608663, -0.05883668702694999, 0.012955819110517089};
    const double d1[3] = {-1.902113032590307, -1.1755705045849463, -2.0 * std::cos(5.0 * M_PI / 10.0)};
    for (int k = 0; k < 3; ++k) {
      b.n2[k] = static_cast<float>(n2[k]);
      b.negD1[k] = -static_cast<float>(d1[k]);
      // y[n+j] = sum_i C[j-i] u[n+i] + C[j+1] y[n-1] - C[j] y[n-2], with the
      // Chebyshev-like powers C of the recurrence, computed in double.
      const double a = -d1[k];
      double C[6] = {1.0, a};
      for (int m = 2; m < 6; ++m) C[m] = a * C[m - 1] - C[m - 2];
      for (int j = 0; j < 4; ++j) {
        b.p1[k][j] = static_cast<float>(C[j + 1]);
        b.p2[k][j] = static_cast<float>(-C[j]);
        for (int i = 0; i < 4; ++i) b.in[k][i][j] = j >= i ? static_cast<float>(n2[k] * C[j - i]) : 0.0f;
      }
      b.stepP2[k] = b.p2[k][0];
      b.stepP1[k] = b.p1[k][0];
    }
    return b;
  }();
  return c;
}

// 8-bit sRGB to linear light: the rational fit of the transfer curve,
// evaluated with fused multiply-adds as the reference does.
inline const float* linearTable() {
  static const auto table = [] {
    struct T {
      float v[256];
    } t;
    const float p[5] = {2.200248328e-04f, 1.043637593e-02f, 1.624820318e-01f, 7.961564959e-01f,
                        8.210152774e-01f};
    const float q[5] = {2.631846970e-01f, 1.076976492e+00f, 4.987528350e-01f, -5.512498495e-02f,
                        6.521209011e-03f};
    for (int i = 0; i < 256; ++i) {
      const float x = static_cast<float>(i) * (1.0f / 255.0f);
      if (x <= 0.04045f) {
        t.v[i] = x * (1.0f / 12.92f);
        continue;
      }
      float P = p[4], Q = q[4];
      for (int k = 3; k >= 0; --k) {
        P = std::fma(P, x, p[k]);
        Q = std::fma(Q, x, q[k]);
      }
      t.v[i] = P / Q;
    }
    return t;
  }();
  return table.v;
}

// The score's last step: s = kScale * (weighted sum of the features), then
// the cubic kPoly1 s + kPoly2 s^2 + kPoly3 s^3 = p, and 100 - 10 p^kExponent.
inline constexpr double kScale = 0.9562382616834844;
inline constexpr double kPoly1 = 2.326765642916932;
inline constexpr double kPoly2 = -0.020884521182843837;
inline constexpr double kPoly3 = 6.248496625763138e-05;
inline constexpr double kExponent = 0.6276336467831387;

}  // namespace vesk_metrics::detail
#endif  // VESK_SSIMULACRA2_SHARED

HWY_BEFORE_NAMESPACE();
namespace vesk_metrics {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using detail::BlurCoeffs;

// a * b + c for single floats. Without hardware FMA, std::fma is a slow
// software routine; the double form below rounds the same way except, very
// rarely, by one unit when the double sum lands on a float tie.
HWY_INLINE float FmaScalar(float a, float b, float c) {
#if HWY_NATIVE_FMA
  return std::fma(a, b, c);
#else
  return static_cast<float>(static_cast<double>(a) * static_cast<double>(b) + static_cast<double>(c));
#endif
}

// a * b + c with one rounding on every target.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V Fma(D d, V a, V b, V c) {
#if HWY_NATIVE_FMA
  (void)d;
  return hn::MulAdd(a, b, c);
#elif HWY_TARGET != HWY_SCALAR
  // The product is exact in double; the sum is rounded to double, then to
  // float, which differs from one rounding only when the double lands exactly
  // on a float tie: rare enough (about 2^-29 per operation) not to move a score.
  const hn::Half<D> dh;
  const hn::Repartition<double, D> dd;
  auto wide = [&](auto part) {
    return hn::Add(hn::Mul(hn::PromoteTo(dd, part(a)), hn::PromoteTo(dd, part(b))),
                   hn::PromoteTo(dd, part(c)));
  };
  const auto lo = wide([&](V v) { return hn::LowerHalf(dh, v); });
  const auto hi = wide([&](V v) { return hn::UpperHalf(dh, v); });
  return hn::Combine(d, hn::DemoteTo(dh, hi), hn::DemoteTo(dh, lo));
#else
  constexpr size_t kMax = HWY_MAX_BYTES / sizeof(float);
  HWY_ALIGN float A[kMax];
  HWY_ALIGN float B[kMax];
  HWY_ALIGN float C[kMax];
  hn::Store(a, d, A);
  hn::Store(b, d, B);
  hn::Store(c, d, C);
  for (size_t i = 0; i < hn::Lanes(d); ++i) A[i] = FmaScalar(A[i], B[i], C[i]);
  return hn::Load(d, A);
#endif
}

// Linear RGB rows to the positive XYB rows SSIMULACRA2 compares. In place is
// allowed. Runs over whole vectors: `lanes` is width rounded up to the
// vector size (rows are padded).
HWY_NOINLINE void LinearToXyb(const float* r, const float* g, const float* b, float* ox, float* oy, float* ob,
                              size_t lanes) {
  const hn::ScalableTag<float> d;
  const hn::RebindToUnsigned<decltype(d)> du;
  const auto bias = hn::Set(d, 0.0037930732552754493f);
  const auto m00 = hn::Set(d, 0.30f), m01 = hn::Set(d, static_cast<float>(1.0 - 0.078 - 0.30)),
             m02 = hn::Set(d, 0.078f);
  const auto m10 = hn::Set(d, 0.23f), m11 = hn::Set(d, static_cast<float>(1.0 - 0.078 - 0.23)),
             m12 = hn::Set(d, 0.078f);
  const auto m20 = hn::Set(d, 0.24342268924547819f), m21 = hn::Set(d, 0.20476744424496821f),
             m22 = hn::Set(d, 0.5518098665095536f);
  const auto zero = hn::Zero(d);
  const auto negCbrtBias = hn::Set(d, -0.155954201881f);
  const auto negThird = hn::Set(d, -1.0f / 3.0f);
  const auto third = hn::Set(d, 1.0f / 3.0f);
  const auto fourThirds = hn::Set(d, 4.0f / 3.0f);
  const auto seedBase = hn::Set(du, 0x54800000u);
  const auto seedStep = hn::Set(du, 0x2AAAAAu);
  const auto zeroBits = hn::Zero(du);

  // cbrt(x) - cbrt(bias): reciprocal cube root by Newton from a bit-level
  // seed, then x * r^2; libm's cbrt rounds differently and moves scores.
  auto cbrtMinusBias = [&](decltype(zero) x) {
    const auto bits = hn::BitCast(du, x);
    auto seed = hn::Sub(seedBase, hn::Mul(hn::ShiftRight<23>(bits), seedStep));
    seed = hn::IfThenZeroElse(hn::Eq(bits, zeroBits), seed);
    auto r = hn::BitCast(d, seed);
    const auto xt = hn::Mul(x, negThird);
    for (int i = 0; i < 3; ++i) {
      const auto r2 = hn::Mul(r, r);
      r = Fma(d, xt, hn::Mul(r2, r2), hn::Mul(fourThirds, r));
    }
    const auto r2 = hn::Mul(r, r);
    r = Fma(d, third, Fma(d, hn::Neg(x), hn::Mul(r2, r2), r), r);
    return Fma(d, hn::Mul(r, r), x, negCbrtBias);
  };

  const auto half = hn::Set(d, 0.5f);
  const auto k14 = hn::Set(d, 14.0f), k042 = hn::Set(d, 0.42f), k055 = hn::Set(d, 0.55f),
             k001 = hn::Set(d, 0.01f);
  for (size_t x = 0; x < lanes; x += hn::Lanes(d)) {
    const auto R = hn::Load(d, r + x), G = hn::Load(d, g + x), B = hn::Load(d, b + x);
    auto L = Fma(d, m00, R, Fma(d, m01, G, Fma(d, m02, B, bias)));
    auto M = Fma(d, m10, R, Fma(d, m11, G, Fma(d, m12, B, bias)));
    auto S = Fma(d, m20, R, Fma(d, m21, G, Fma(d, m22, B, bias)));
    L = cbrtMinusBias(hn::Max(L, zero));
    M = cbrtMinusBias(hn::Max(M, zero));
    S = cbrtMinusBias(hn::Max(S, zero));
    const auto X = hn::Mul(half, hn::Sub(L, M));
    const auto Y = hn::Mul(half, hn::Add(L, M));
    hn::Store(hn::Add(hn::Mul(X, k14), k042), d, ox + x);
    hn::Store(hn::Add(hn::Sub(S, Y), k055), d, ob + x);
    hn::Store(hn::Add(Y, k001), d, oy + x);
  }
}

// Horizontal pass of the blur over one row of n samples (zero outside).
HWY_NOINLINE void BlurRow(const BlurCoeffs& c, const float* in, float* out, ptrdiff_t n) {
  float y1[3] = {0, 0, 0}, y2[3] = {0, 0, 0};  // y[i-1], y[i-2]
  auto at = [&](ptrdiff_t i) { return (i >= 0 && i < n) ? in[i] : 0.0f; };
  auto step = [&](ptrdiff_t i) {
    const float s = at(i - 6) + at(i + 4);
    float o[3];
    for (int k = 0; k < 3; ++k) {
      float y = c.n2[k] * s;
      y = FmaScalar(c.stepP2[k], y2[k], y);
      y = FmaScalar(c.stepP1[k], y1[k], y);
      y2[k] = y1[k];
      y1[k] = y;
      o[k] = y;
    }
    if (i >= 0) out[i] = o[0] + (o[1] + o[2]);
  };
  ptrdiff_t i = -4;
  for (; i < 8 && i < n; ++i) step(i);
  if (i + 7 < n) {
    // Four outputs per step; the order of the fused terms is the reference's.
#if HWY_TARGET == HWY_SCALAR
    float y[3][4];
    for (int k = 0; k < 3; ++k) {
      y[k][2] = y2[k];
      y[k][3] = y1[k];
    }
    for (; i + 7 < n; i += 4) {
      float s[4];
      for (int j = 0; j < 4; ++j) s[j] = in[i + j - 6] + in[i + j + 4];
      for (int k = 0; k < 3; ++k) {
        const float prev2 = y[k][2], prev1 = y[k][3];
        for (int j = 0; j < 4; ++j) {
          float acc = c.in[k][0][j] * s[0];
          acc = FmaScalar(c.in[k][1][j], s[1], acc);
          acc = FmaScalar(c.in[k][2][j], s[2], acc);
          acc = FmaScalar(c.in[k][3][j], s[3], acc);
          acc = FmaScalar(c.p2[k][j], prev2, acc);
          y[k][j] = FmaScalar(c.p1[k][j], prev1, acc);
        }
      }
      for (int j = 0; j < 4; ++j) out[i + j] = y[0][j] + (y[1][j] + y[2][j]);
    }
    for (int k = 0; k < 3; ++k) {
      y2[k] = y[k][2];
      y1[k] = y[k][3];
    }
#else
    const hn::FixedTag<float, 4> d4;
    using V4 = hn::Vec<decltype(d4)>;
    // Coefficients in registers and the three recursions as separate
    // variables: the loop-carried chain must not pass through memory.
    struct Term {
      V4 in0, in1, in2, in3, p2, p1;
    };
    auto term = [&](int k) {
      return Term{hn::Load(d4, c.in[k][0]), hn::Load(d4, c.in[k][1]), hn::Load(d4, c.in[k][2]),
                  hn::Load(d4, c.in[k][3]), hn::Load(d4, c.p2[k]),    hn::Load(d4, c.p1[k])};
    };
    const Term t0 = term(0), t1 = term(1), t2 = term(2);
    HWY_ALIGN float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    auto initial = [&](int k) {
      lanes[2] = y2[k];
      lanes[3] = y1[k];
      return hn::Load(d4, lanes);
    };
    V4 ya = initial(0), yb = initial(1), yc = initial(2);
    auto advance = [&](const Term& t, V4 s0, V4 s1, V4 s2, V4 s3, V4 y) {
      auto acc = hn::Mul(t.in0, s0);
      acc = Fma(d4, t.in1, s1, acc);
      acc = Fma(d4, t.in2, s2, acc);
      acc = Fma(d4, t.in3, s3, acc);
      acc = Fma(d4, t.p2, hn::Broadcast<2>(y), acc);
      return Fma(d4, t.p1, hn::Broadcast<3>(y), acc);
    };
    for (; i + 7 < n; i += 4) {
      const auto s = hn::Add(hn::LoadU(d4, in + i - 6), hn::LoadU(d4, in + i + 4));
      const auto s0 = hn::Broadcast<0>(s), s1 = hn::Broadcast<1>(s), s2 = hn::Broadcast<2>(s),
                 s3 = hn::Broadcast<3>(s);
      ya = advance(t0, s0, s1, s2, s3, ya);
      yb = advance(t1, s0, s1, s2, s3, yb);
      yc = advance(t2, s0, s1, s2, s3, yc);
      hn::StoreU(hn::Add(ya, hn::Add(yb, yc)), d4, out + i);
    }
    const V4 ys[3] = {ya, yb, yc};
    for (int k = 0; k < 3; ++k) {
      hn::Store(ys[k], d4, lanes);
      y2[k] = lanes[2];
      y1[k] = lanes[3];
    }
#endif
  }
  for (; i < n; ++i) step(i);
}

// One row of the vertical pass: s = row[n-6] + row[n+4] (null rows are
// zero padding); prev1 holds y[n-1], prev2 holds y[n-2] and receives y[n].
// Writes the blurred row n to `out` unless it is null.
HWY_NOINLINE void BlurColumnsStep(const BlurCoeffs& c, const float* top, const float* bottom,
                                  float* const prev1[3], float* const prev2[3], float* out, size_t lanes) {
  const hn::ScalableTag<float> d;
  const auto n20 = hn::Set(d, c.n2[0]), n21 = hn::Set(d, c.n2[1]), n22 = hn::Set(d, c.n2[2]);
  const auto e0 = hn::Set(d, c.negD1[0]), e1 = hn::Set(d, c.negD1[1]), e2 = hn::Set(d, c.negD1[2]);
  for (size_t x = 0; x < lanes; x += hn::Lanes(d)) {
    auto s = hn::Zero(d);
    if (top && bottom) {
      s = hn::Add(hn::Load(d, top + x), hn::Load(d, bottom + x));
    } else if (top) {
      s = hn::Load(d, top + x);
    } else if (bottom) {
      s = hn::Load(d, bottom + x);
    }
    const auto y0 = Fma(d, n20, s, Fma(d, e0, hn::Load(d, prev1[0] + x), hn::Neg(hn::Load(d, prev2[0] + x))));
    const auto y1 = Fma(d, n21, s, Fma(d, e1, hn::Load(d, prev1[1] + x), hn::Neg(hn::Load(d, prev2[1] + x))));
    const auto y2 = Fma(d, n22, s, Fma(d, e2, hn::Load(d, prev1[2] + x), hn::Neg(hn::Load(d, prev2[2] + x))));
    hn::Store(y0, d, prev2[0] + x);
    hn::Store(y1, d, prev2[1] + x);
    hn::Store(y2, d, prev2[2] + x);
    if (out) hn::Store(hn::Add(y0, hn::Add(y1, y2)), d, out + x);
  }
}

HWY_NOINLINE void MultiplyRow(const float* a, const float* b, float* out, size_t lanes) {
  const hn::ScalableTag<float> d;
  for (size_t x = 0; x < lanes; x += hn::Lanes(d)) {
    hn::Store(hn::Mul(hn::Load(d, a + x), hn::Load(d, b + x)), d, out + x);
  }
}

// The SSIM error max(0, 1 - num_m num_s / den_s) of one vector of pixels.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V SsimError(D d, V mu1, V mu2, V s11, V s22, V s12) {
  const auto one = hn::Set(d, 1.0f), c2 = hn::Set(d, 0.0009f);
  const auto md = hn::Sub(mu1, mu2);
  // 1 - md^2 rounded once to float, as the reference's double expression.
  const auto numM = hn::Sub(one, hn::Mul(md, md));
  const auto numS = hn::Add(hn::Mul(hn::Set(d, 2.0f), hn::Sub(s12, hn::Mul(mu1, mu2))), c2);
  const auto denS = hn::Add(hn::Add(hn::Sub(s11, hn::Mul(mu1, mu1)), hn::Sub(s22, hn::Mul(mu2, mu2))), c2);
  return hn::Max(hn::Sub(one, hn::Div(hn::Mul(numM, numS), denS)), hn::Zero(d));
}

#if HWY_TARGET == HWY_SCALAR
// Scalar form of the map row below, with the same rounding.
HWY_NOINLINE void MapRow(bool ssim, bool edge, const float* x1, const float* mu1, const float* s11,
                         const float* absDiff1, const float* x2, const float* mu2, const float* s22,
                         const float* s12, size_t width, MapSums& sums) {
  for (size_t x = 0; x < width; ++x) {
    const float m2 = mu2[x];
    if (ssim) {
      const float m1 = mu1[x];
      const float md = m1 - m2;
      const float numM = 1.0f - md * md;
      const float numS = 2.0f * (s12[x] - m1 * m2) + 0.0009f;
      const float denS = ((s11[x] - m1 * m1) + (s22[x] - m2 * m2)) + 0.0009f;
      const double v = std::max(1.0f - (numM * numS) / denS, 0.0f);
      sums.v[0][0] += v;
      sums.v[0][1] += (v * v) * (v * v);
    }
    if (edge) {
      const double a = std::fabs(x2[x] - m2), b = absDiff1 ? absDiff1[x] : std::fabs(x1[x] - mu1[x]);
      const double e = (1.0 + a) / (1.0 + b) - 1.0;
      const double art = std::max(e, 0.0), det = std::max(-e, 0.0);
      sums.v[1][0] += art;
      sums.v[1][1] += (art * art) * (art * art);
      sums.v[2][0] += det;
      sums.v[2][1] += (det * det) * (det * det);
    }
  }
}
#else
// Adds v and v^4 (in double) of the lanes of `v` to the sums.
template <class D, class DD>
HWY_INLINE void Pool(D, DD dd, hn::Vec<D> v, hn::Vec<DD>& sum1, hn::Vec<DD>& sum4) {
  const hn::Half<D> dh;
  const auto lo = hn::PromoteTo(dd, hn::LowerHalf(dh, v));
  const auto hi = hn::PromoteTo(dd, hn::UpperHalf(dh, v));
  sum1 = hn::Add(sum1, hn::Add(lo, hi));
  const auto lo2 = hn::Mul(lo, lo), hi2 = hn::Mul(hi, hi);
  sum4 = hn::Add(sum4, hn::Add(hn::Mul(lo2, lo2), hn::Mul(hi2, hi2)));
}

// The SSIM and edge maps of one row, pooled into `sums`. Lanes past `width`
// are masked out.
HWY_NOINLINE void MapRow(bool ssim, bool edge, const float* x1, const float* mu1, const float* s11,
                         const float* absDiff1, const float* x2, const float* mu2, const float* s22,
                         const float* s12, size_t width, MapSums& sums) {
  const hn::ScalableTag<float> d;
  const hn::Repartition<double, decltype(d)> dd;
  const auto oneD = hn::Set(dd, 1.0), zeroD = hn::Zero(dd);
  auto ssim1 = zeroD, ssim4 = zeroD, art1 = zeroD, art4 = zeroD, det1 = zeroD, det4 = zeroD;
  const hn::Half<decltype(d)> dh;
  for (size_t x = 0; x < width; x += hn::Lanes(d)) {
    const auto valid = hn::FirstN(d, width - x);
    const auto m2 = hn::Load(d, mu2 + x);
    if (ssim) {
      const auto v = hn::IfThenElseZero(valid, SsimError(d, hn::Load(d, mu1 + x), m2, hn::Load(d, s11 + x),
                                                         hn::Load(d, s22 + x), hn::Load(d, s12 + x)));
      Pool(d, dd, v, ssim1, ssim4);
    }
    if (edge) {
      const auto a = hn::IfThenElseZero(valid, hn::Abs(hn::Sub(hn::Load(d, x2 + x), m2)));
      const auto b =
          hn::IfThenElseZero(valid, absDiff1 ? hn::Load(d, absDiff1 + x)
                                             : hn::Abs(hn::Sub(hn::Load(d, x1 + x), hn::Load(d, mu1 + x))));
      // The ratio in double, as the reference computes it.
      auto edgeHalf = [&](hn::Vec<decltype(dd)> ad, hn::Vec<decltype(dd)> bd) {
        const auto e = hn::Sub(hn::Div(hn::Add(oneD, ad), hn::Add(oneD, bd)), oneD);
        const auto art = hn::Max(e, zeroD), det = hn::Max(hn::Neg(e), zeroD);
        art1 = hn::Add(art1, art);
        det1 = hn::Add(det1, det);
        const auto art2 = hn::Mul(art, art), det2 = hn::Mul(det, det);
        art4 = hn::Add(art4, hn::Mul(art2, art2));
        det4 = hn::Add(det4, hn::Mul(det2, det2));
      };
      edgeHalf(hn::PromoteTo(dd, hn::LowerHalf(dh, a)), hn::PromoteTo(dd, hn::LowerHalf(dh, b)));
      edgeHalf(hn::PromoteTo(dd, hn::UpperHalf(dh, a)), hn::PromoteTo(dd, hn::UpperHalf(dh, b)));
    }
  }
  sums.v[0][0] += hn::GetLane(hn::SumOfLanes(dd, ssim1));
  sums.v[0][1] += hn::GetLane(hn::SumOfLanes(dd, ssim4));
  sums.v[1][0] += hn::GetLane(hn::SumOfLanes(dd, art1));
  sums.v[1][1] += hn::GetLane(hn::SumOfLanes(dd, art4));
  sums.v[2][0] += hn::GetLane(hn::SumOfLanes(dd, det1));
  sums.v[2][1] += hn::GetLane(hn::SumOfLanes(dd, det4));
}

#endif  // HWY_TARGET == HWY_SCALAR

// The maps of one row weighted and added to `acc` (weight[m] per map: ssim,
// artifact, detail). Inputs as MapRow's; the SSIM term rounds as there, the
// edge term is float, precise enough for a picture. Lanes past `width` add 0.
HWY_NOINLINE void ErrorRow(const float weight[3], bool ssim, bool edge, const float* x1, const float* mu1,
                           const float* s11, const float* absDiff1, const float* x2, const float* mu2,
                           const float* s22, const float* s12, size_t width, float* acc) {
  const hn::ScalableTag<float> d;
  const auto one = hn::Set(d, 1.0f), zero = hn::Zero(d);
  const auto wSsim = hn::Set(d, weight[0]), wArt = hn::Set(d, weight[1]), wDet = hn::Set(d, weight[2]);
  for (size_t x = 0; x < width; x += hn::Lanes(d)) {
    const auto m2 = hn::Load(d, mu2 + x);
    auto sum = zero;
    if (ssim) {
      sum = hn::Mul(wSsim, SsimError(d, hn::Load(d, mu1 + x), m2, hn::Load(d, s11 + x), hn::Load(d, s22 + x),
                                     hn::Load(d, s12 + x)));
    }
    if (edge) {
      const auto a = hn::Abs(hn::Sub(hn::Load(d, x2 + x), m2));
      const auto b =
          absDiff1 ? hn::Load(d, absDiff1 + x) : hn::Abs(hn::Sub(hn::Load(d, x1 + x), hn::Load(d, mu1 + x)));
      const auto e = hn::Sub(hn::Div(hn::Add(one, a), hn::Add(one, b)), one);
      sum = hn::Add(sum, hn::Add(hn::Mul(wArt, hn::Max(e, zero)), hn::Mul(wDet, hn::Max(hn::Neg(e), zero))));
    }
    const auto valid = hn::FirstN(d, width - x);
    hn::Store(hn::Add(hn::Load(d, acc + x), hn::IfThenElseZero(valid, sum)), d, acc + x);
  }
}

size_t VectorLanes(size_t width) {
  const hn::ScalableTag<float> d;
  const size_t n = hn::Lanes(d);
  return (width + n - 1) / n * n;
}

// The source of one scale's pixels: 8-bit sRGB at scale 0, linear planes after.
struct Source {
  const uint8_t* rgb = nullptr;
  size_t stride = 0;
  const Plane* linear = nullptr;  // [3] when rgb is null
};

// Row y of the source as linear R, G, B rows (pointers into `tmp` or the planes).
void LinearRow(const Source& src, size_t width, size_t y, float* tmp[3], const float* out[3]) {
  if (src.rgb) {
    const float* lut = detail::linearTable();
    const uint8_t* p = src.rgb + y * src.stride;
    for (size_t x = 0; x < width; ++x) {
      tmp[0][x] = lut[p[3 * x]];
      tmp[1][x] = lut[p[3 * x + 1]];
      tmp[2][x] = lut[p[3 * x + 2]];
    }
    for (int c = 0; c < 3; ++c) out[c] = tmp[c];
  } else {
    for (int c = 0; c < 3; ++c) out[c] = src.linear[c].row(y);
  }
}

// 2 x 2 box average of the source's linear RGB into the next scale's planes
// (edges clamp; the four samples are added in reading order, then halved twice).
void Downsample(const Source& src, size_t width, size_t height, Plane* out) {
  const size_t ow = out[0].width, oh = out[0].height;
  const float* lut = detail::linearTable();
  for (size_t oy = 0; oy < oh; ++oy) {
    const size_t y0 = 2 * oy, y1 = std::min(2 * oy + 1, height - 1);
    for (int c = 0; c < 3; ++c) {
      float* o = out[c].row(oy);
      if (src.rgb) {
        const uint8_t* r0 = src.rgb + y0 * src.stride + c;
        const uint8_t* r1 = src.rgb + y1 * src.stride + c;
        for (size_t ox = 0; ox < ow; ++ox) {
          const size_t x0 = 3 * (2 * ox), x1 = 3 * std::min(2 * ox + 1, width - 1);
          o[ox] = (((lut[r0[x0]] + lut[r0[x1]]) + lut[r1[x0]]) + lut[r1[x1]]) * 0.25f;
        }
      } else {
        const float* r0 = src.linear[c].row(y0);
        const float* r1 = src.linear[c].row(y1);
        for (size_t ox = 0; ox < ow; ++ox) {
          const size_t x0 = 2 * ox, x1 = std::min(2 * ox + 1, width - 1);
          o[ox] = (((r0[x0] + r0[x1]) + r1[x0]) + r1[x1]) * 0.25f;
        }
      }
    }
  }
}

// Rows of the workspace's scratch areas.
struct Rows {
  Workspace& ws;
  float* xyb(int c, size_t y) { return ws.xyb.row(c * Workspace::kRing + y % Workspace::kRing); }
  float* hpass(int c, int q, size_t y) {
    return ws.hpass.row((c * 3 + q) * Workspace::kRing + y % Workspace::kRing);
  }
  float* state(int c, int q, int k, int slot) { return ws.vstate.row(((c * 3 + q) * 3 + k) * 2 + slot); }
  float* scratch(int i) { return ws.rows.row(i); }
};

// Zeroes the recursion states of the used quantities of the active channels.
void ResetStates(Rows& rows, const ScalePlan& plan, size_t lanes) {
  for (int c = 0; c < 3; ++c) {
    if (!plan.channel[c].active()) continue;
    for (int q = 0; q < 3; ++q) {
      for (int k = 0; k < 3; ++k) {
        for (int slot = 0; slot < 2; ++slot) std::memset(rows.state(c, q, k, slot), 0, lanes * sizeof(float));
      }
    }
  }
}

// One vertical step for quantity q of channel c at output row n (n may be
// negative while the recursion warms up).
void VerticalStep(Rows& rows, int c, int q, ptrdiff_t n, size_t height, float* out, size_t lanes) {
  const BlurCoeffs& coeffs = detail::blurCoeffs();
  const float* top = n >= 6 ? rows.hpass(c, q, static_cast<size_t>(n - 6)) : nullptr;
  const float* bottom =
      n + 4 < static_cast<ptrdiff_t>(height) ? rows.hpass(c, q, static_cast<size_t>(n + 4)) : nullptr;
  const int cur = static_cast<int>(n & 1), prev = cur ^ 1;
  float* const p1[3] = {rows.state(c, q, 0, prev), rows.state(c, q, 1, prev), rows.state(c, q, 2, prev)};
  float* const p2[3] = {rows.state(c, q, 0, cur), rows.state(c, q, 1, cur), rows.state(c, q, 2, cur)};
  BlurColumnsStep(coeffs, top, bottom, p1, p2, out, lanes);
}

// Reference side of one scale: XYB planes, their blurs and, where the SSIM map
// is used, the blurs of their squares.
HWY_NOINLINE void AbsDiffRow(const float* x, const float* mu, float* out, size_t lanes) {
  const hn::ScalableTag<float> d;
  for (size_t i = 0; i < lanes; i += hn::Lanes(d)) {
    hn::Store(hn::Abs(hn::Sub(hn::Load(d, x + i), hn::Load(d, mu + i))), d, out + i);
  }
}

// Reference side of one scale: XYB planes, their blurs and, where the SSIM map
// is used, the blurs of their squares; for edge-only channels |x - blur(x)|.
void PrepareScale(const Source& src, const ScalePlan& plan, PreparedScale& out, PlaneArena& arena,
                  Workspace& ws) {
  const size_t w = plan.width, h = plan.height, lanes = VectorLanes(w);
  const BlurCoeffs& coeffs = detail::blurCoeffs();
  Rows rows{ws};
  for (int c = 0; c < 3; ++c) {
    const ChannelPlan& cp = plan.channel[c];
    if (cp.ssim) {
      out.x[c] = arena.take(w, h);
      out.mu[c] = arena.take(w, h);
      out.sigma[c] = arena.take(w, h);
    } else if (cp.edge) {
      out.absDiff[c] = arena.take(w, h);
    }
  }
  ResetStates(rows, plan, lanes);
  float* tmp[3] = {rows.scratch(0), rows.scratch(1), rows.scratch(2)};
  float* product = rows.scratch(3);
  float* blurred = rows.scratch(4);
  for (ptrdiff_t n = -4; n < static_cast<ptrdiff_t>(h); ++n) {
    const ptrdiff_t r = n + 4;
    if (r < static_cast<ptrdiff_t>(h)) {
      const size_t ry = static_cast<size_t>(r);
      const float* lin[3];
      LinearRow(src, w, ry, tmp, lin);
      // Stored planes where the SSIM map needs x later, else the ring (edge-only
      // channels read row n again a few rows on) or a dropped slot.
      float* dst[3];
      for (int c = 0; c < 3; ++c) dst[c] = plan.channel[c].ssim ? out.x[c].row(ry) : rows.xyb(c, ry);
      LinearToXyb(lin[0], lin[1], lin[2], dst[0], dst[1], dst[2], lanes);
      for (int c = 0; c < 3; ++c) {
        if (!plan.channel[c].active()) continue;
        BlurRow(coeffs, dst[c], rows.hpass(c, 0, ry), static_cast<ptrdiff_t>(w));
        if (plan.channel[c].ssim) {
          MultiplyRow(dst[c], dst[c], product, lanes);
          BlurRow(coeffs, product, rows.hpass(c, 1, ry), static_cast<ptrdiff_t>(w));
        }
      }
    }
    for (int c = 0; c < 3; ++c) {
      const ChannelPlan& cp = plan.channel[c];
      if (!cp.active()) continue;
      const bool emit = n >= 0;
      const size_t y = emit ? static_cast<size_t>(n) : 0;
      if (cp.ssim) {
        VerticalStep(rows, c, 0, n, h, emit ? out.mu[c].row(y) : blurred, lanes);
        VerticalStep(rows, c, 1, n, h, emit ? out.sigma[c].row(y) : blurred, lanes);
      } else {
        VerticalStep(rows, c, 0, n, h, blurred, lanes);
        if (emit) AbsDiffRow(rows.xyb(c, y), blurred, out.absDiff[c].row(y), lanes);
      }
    }
  }
}

inline bool Cancelled(const uint32_t* cancel) {
  return cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0;
}

// Candidate side of one scale against the prepared planes, pooled into
// sums[c]; with `errors`, also each pixel's weighted error summed over the
// channels into it. Returns false when cancelled.
bool CompareScale(const Source& src, const ScalePlan& plan, const PreparedScale& ref, Workspace& ws,
                  const uint32_t* cancel, MapSums* sums, Plane* errors) {
  const size_t w = plan.width, h = plan.height, lanes = VectorLanes(w);
  const BlurCoeffs& coeffs = detail::blurCoeffs();
  Rows rows{ws};
  ResetStates(rows, plan, lanes);
  float* tmp[3] = {rows.scratch(0), rows.scratch(1), rows.scratch(2)};
  float* product = rows.scratch(3);
  float* vout[3] = {rows.scratch(4), rows.scratch(5), rows.scratch(6)};
  float* errorRow = rows.scratch(7);
  // Both norms' weights: a map equal to v everywhere adds v times this to the
  // pooled sum, so a pixel's share reads on the score's own scale.
  float weight[3][3];
  for (int c = 0; c < 3; ++c) {
    for (int m = 0; m < 3; ++m) {
      weight[c][m] = static_cast<float>(plan.channel[c].weight[0][m] + plan.channel[c].weight[1][m]);
    }
  }
  for (ptrdiff_t n = -4; n < static_cast<ptrdiff_t>(h); ++n) {
    if ((n & 15) == 0 && Cancelled(cancel)) return false;
    const ptrdiff_t r = n + 4;
    if (r < static_cast<ptrdiff_t>(h)) {
      const size_t ry = static_cast<size_t>(r);
      const float* lin[3];
      LinearRow(src, w, ry, tmp, lin);
      float* x2[3] = {rows.xyb(0, ry), rows.xyb(1, ry), rows.xyb(2, ry)};
      LinearToXyb(lin[0], lin[1], lin[2], x2[0], x2[1], x2[2], lanes);
      for (int c = 0; c < 3; ++c) {
        const ChannelPlan& cp = plan.channel[c];
        if (!cp.active()) continue;
        BlurRow(coeffs, x2[c], rows.hpass(c, 0, ry), static_cast<ptrdiff_t>(w));
        if (cp.ssim) {
          MultiplyRow(x2[c], x2[c], product, lanes);
          BlurRow(coeffs, product, rows.hpass(c, 1, ry), static_cast<ptrdiff_t>(w));
          MultiplyRow(ref.x[c].row(ry), x2[c], product, lanes);
          BlurRow(coeffs, product, rows.hpass(c, 2, ry), static_cast<ptrdiff_t>(w));
        }
      }
    }
    const bool emitErrors = errors && n >= 0;
    if (emitErrors) std::memset(errorRow, 0, lanes * sizeof(float));
    for (int c = 0; c < 3; ++c) {
      const ChannelPlan& cp = plan.channel[c];
      if (!cp.active()) continue;
      VerticalStep(rows, c, 0, n, h, vout[0], lanes);
      if (cp.ssim) {
        VerticalStep(rows, c, 1, n, h, vout[1], lanes);
        VerticalStep(rows, c, 2, n, h, vout[2], lanes);
      }
      if (n >= 0) {
        const size_t y = static_cast<size_t>(n);
        if (cp.ssim) {
          MapRow(true, cp.edge, ref.x[c].row(y), ref.mu[c].row(y), ref.sigma[c].row(y), nullptr,
                 rows.xyb(c, y), vout[0], vout[1], vout[2], w, sums[c]);
          if (emitErrors) {
            ErrorRow(weight[c], true, cp.edge, ref.x[c].row(y), ref.mu[c].row(y), ref.sigma[c].row(y),
                     nullptr, rows.xyb(c, y), vout[0], vout[1], vout[2], w, errorRow);
          }
        } else {
          MapRow(false, true, nullptr, nullptr, nullptr, ref.absDiff[c].row(y), rows.xyb(c, y), vout[0],
                 nullptr, nullptr, w, sums[c]);
          if (emitErrors) {
            ErrorRow(weight[c], false, true, nullptr, nullptr, nullptr, ref.absDiff[c].row(y), rows.xyb(c, y),
                     vout[0], nullptr, nullptr, w, errorRow);
          }
        }
      }
    }
    if (emitErrors) std::memcpy(errors->row(static_cast<size_t>(n)), errorRow, w * sizeof(float));
  }
  return true;
}

// The pixels of scale s (the input at scale 0, else the linear planes made
// while the previous scale ran), after downsampling them for scale s + 1.
Source BeginScale(const uint8_t* rgb, size_t stride, const std::vector<ScalePlan>& plans, size_t s,
                  Workspace& ws) {
  Source src;
  if (s == 0) {
    src.rgb = rgb;
    src.stride = stride;
  } else {
    src.linear = ws.linear[(s - 1) & 1];
  }
  if (s + 1 < plans.size()) {
    Plane* next = ws.linear[s & 1];
    for (int c = 0; c < 3; ++c) {
      next[c].width = plans[s + 1].width;
      next[c].height = plans[s + 1].height;
    }
    Downsample(src, plans[s].width, plans[s].height, next);
  }
  return src;
}

void PrepareImpl(const uint8_t* rgb, size_t stride, const std::vector<ScalePlan>& plans,
                 std::vector<PreparedScale>& out, PlaneArena& arena, Workspace& ws) {
  out.resize(plans.size());
  for (size_t s = 0; s < plans.size(); ++s) {
    const Source src = BeginScale(rgb, stride, plans, s, ws);
    PrepareScale(src, plans[s], out[s], arena, ws);
  }
}

// Heat of weighted errors: the share of 100 points an image erring like
// this everywhere would lose, 0.1 p^kExponent capped at 1 (the score's last
// step, in float).
template <class D>
HWY_INLINE hn::Vec<D> Heat(D d, hn::Vec<D> e) {
  const auto s = hn::Mul(e, hn::Set(d, static_cast<float>(detail::kScale)));
  const auto p =
      hn::Mul(s, hn::Add(hn::Set(d, static_cast<float>(detail::kPoly1)),
                         hn::Mul(s, hn::Add(hn::Set(d, static_cast<float>(detail::kPoly2)),
                                            hn::Mul(s, hn::Set(d, static_cast<float>(detail::kPoly3)))))));
  const auto positive = hn::Gt(p, hn::Zero(d));
  const auto logP = hn::Log(d, hn::IfThenElse(positive, p, hn::Set(d, 1.0f)));
  const auto powered = hn::Exp(d, hn::Mul(hn::Set(d, static_cast<float>(detail::kExponent)), logP));
  return hn::IfThenElseZero(positive, hn::Min(hn::Mul(hn::Set(d, 0.1f), powered), hn::Set(d, 1.0f)));
}

// Adds `coarse` enlarged twice (bilinear, sample centres aligned, edges
// clamped) to `fine`, its next finer scale. `ring` holds three rows of
// fine.width floats rounded up to whole vectors.
HWY_NOINLINE void AddDoubled(const Plane& coarse, Plane& fine, float* const ring[3]) {
  const size_t cw = coarse.width, ch = coarse.height, fw = fine.width;
  size_t held[3] = {SIZE_MAX, SIZE_MAX, SIZE_MAX};
  // Coarse row j doubled in width, kept in ring slot j % 3.
  auto widened = [&](size_t j) -> const float* {
    float* r = ring[j % 3];
    if (held[j % 3] == j) return r;
    const float* c = coarse.row(j);
    for (size_t i = 0; i < cw; ++i) {
      r[2 * i] = 0.75f * c[i] + 0.25f * c[i == 0 ? 0 : i - 1];
      if (2 * i + 1 < fw) r[2 * i + 1] = 0.75f * c[i] + 0.25f * c[std::min(i + 1, cw - 1)];
    }
    held[j % 3] = j;
    return r;
  };
  const hn::ScalableTag<float> d;
  const size_t n = hn::Lanes(d);
  const auto near = hn::Set(d, 0.75f), far = hn::Set(d, 0.25f);
  for (size_t y = 0; y < fine.height; ++y) {
    const size_t j = y / 2;
    const size_t k = (y & 1) ? std::min(j + 1, ch - 1) : (j == 0 ? 0 : j - 1);
    const float* a = widened(j);
    const float* b = widened(k);
    float* out = fine.row(y);
    size_t x = 0;
    for (; x + n <= fw; x += n) {
      const auto v = hn::Add(hn::Mul(near, hn::Load(d, a + x)), hn::Mul(far, hn::Load(d, b + x)));
      hn::StoreU(hn::Add(hn::LoadU(d, out + x), v), d, out + x);
    }
    for (; x < fw; ++x) out[x] += 0.75f * a[x] + 0.25f * b[x];
  }
}

// Sums every scale's errors into errors[0] (the map, rows packed), coarsest
// first, then turns each sum into its heat.
void FinishErrorMap(Plane* errors, size_t scales, Workspace& ws) {
  Rows rows{ws};
  float* const ring[3] = {rows.scratch(0), rows.scratch(1), rows.scratch(2)};
  for (size_t s = scales - 1; s > 0; --s) AddDoubled(errors[s], errors[s - 1], ring);
  float* map = errors[0].data;
  const size_t count = errors[0].width * errors[0].height;
  const hn::ScalableTag<float> d;
  size_t i = 0;
  for (; i + hn::Lanes(d) <= count; i += hn::Lanes(d)) hn::StoreU(Heat(d, hn::LoadU(d, map + i)), d, map + i);
  const hn::CappedTag<float, 1> d1;
  for (; i < count; ++i) hn::StoreU(Heat(d1, hn::LoadU(d1, map + i)), d1, map + i);
}

// `errors`, when not null, holds one plane per scale for the weighted errors.
bool CompareImpl(const uint8_t* rgb, size_t stride, const std::vector<ScalePlan>& plans,
                 const std::vector<PreparedScale>& ref, Workspace& ws, const uint32_t* cancel,
                 std::vector<MapSums>& sums, Plane* errors) {
  sums.assign(plans.size() * 3, MapSums{});
  for (size_t s = 0; s < plans.size(); ++s) {
    const Source src = BeginScale(rgb, stride, plans, s, ws);
    if (!CompareScale(src, plans[s], ref[s], ws, cancel, &sums[s * 3], errors ? &errors[s] : nullptr)) {
      return false;
    }
  }
  return !Cancelled(cancel);
}

}  // namespace HWY_NAMESPACE
}  // namespace vesk_metrics
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vesk_metrics {

HWY_EXPORT(PrepareImpl);
HWY_EXPORT(CompareImpl);
HWY_EXPORT(FinishErrorMap);

namespace {

// Weights in the order channel (X, Y, B), scale, norm (L1, L4), map (ssim,
// artifact, detail). With fewer than six scales they are read by one running
// index, so later weights move onto earlier features, as in the reference.
// clang-format off
constexpr double kWeights[108] = {
    0.0, 0.0007376606707406586, 0.0, 0.0, 0.0007793481682867309, 0.0,
    0.0, 0.0004371155730107379, 0.0, 1.1041726426657346, 0.00066284834129271, 0.00015231632783718752,
    0.0, 0.0016406437456599754, 0.0, 1.8422455520539298, 11.441172603757666, 0.0,
    0.0007989109436015163, 0.000176816438078653, 0.0, 1.8787594979546387, 10.94906990605142, 0.0,
    0.0007289346991508072, 0.9677937080626833, 0.0, 0.00014003424285435884, 0.9981766977854967,
    0.00031949755934435053,
    0.0004550992113792063, 0.0, 0.0, 0.0013648766163243398, 0.0, 0.0,
    0.0, 0.0, 0.0, 7.466890328078848, 0.0, 17.445833984131262,
    0.0006235601634041466, 0.0, 0.0, 6.683678146179332, 0.00037724407979611296, 1.027889937768264,
    225.20515300849274, 0.0, 0.0, 19.213238186143016, 0.0011401524586618361, 0.001237755635509985,
    176.39317598450694, 0.0, 0.0, 24.43300999870476, 0.28520802612117757, 0.0004485436923833408,
    0.0, 0.0, 0.0, 34.77906344483772, 44.835625328877896, 0.0,
    0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
    0.0, 0.0008680556573291698, 0.0, 0.0, 0.0, 0.0,
    0.0, 0.0005313191874358747, 0.0, 0.00016533814161379112, 0.0, 0.0,
    0.0, 0.0, 0.0, 0.0004179171803251336, 0.0017290828234722833, 0.0,
    0.0020827005846636437, 0.0, 0.0, 8.826982764996862, 23.19243343998926, 0.0,
    95.1080498811086, 0.9863978034400682, 0.9834382792465353, 0.0012286405048278493, 171.2667255897307,
    0.9807858872435379,
    0.0, 0.0, 0.0, 0.0005130064588990679, 0.0, 0.00010854057858411537,
};
// clang-format on

constexpr size_t kMaxScales = 6;

size_t roundUp16(size_t n) { return (n + 15) / 16 * 16; }

}  // namespace

FloatStorage::FloatStorage(size_t count) {
  constexpr size_t kMapAbove = size_t{1} << 20;
  constexpr size_t kHugePage = size_t{2} << 20;
  if (count > (std::numeric_limits<size_t>::max() - 2 * kHugePage) / sizeof(float)) throw std::bad_alloc();
  const size_t bytes = std::max<size_t>(count, 1) * sizeof(float);
  if (bytes < kMapAbove) {
    p_ = static_cast<float*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
    if (!p_) throw std::bad_alloc();
    return;
  }
  // Map one huge page more than needed so the block can start on a huge-page
  // boundary; the kernel then backs it with 2 MiB pages where it can.
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  mappedBytes_ = rounded + kHugePage;
  base_ = mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base_ == MAP_FAILED) {
    base_ = nullptr;
    throw std::bad_alloc();
  }
  const uintptr_t start = (reinterpret_cast<uintptr_t>(base_) + kHugePage - 1) / kHugePage * kHugePage;
  p_ = reinterpret_cast<float*>(start);
  madvise(p_, rounded, MADV_HUGEPAGE);
}

FloatStorage::FloatStorage(FloatStorage&& o) noexcept
    : p_(std::exchange(o.p_, nullptr)),
      base_(std::exchange(o.base_, nullptr)),
      mappedBytes_(std::exchange(o.mappedBytes_, 0)) {}

FloatStorage& FloatStorage::operator=(FloatStorage&& o) noexcept {
  if (this != &o) {
    release();
    p_ = std::exchange(o.p_, nullptr);
    base_ = std::exchange(o.base_, nullptr);
    mappedBytes_ = std::exchange(o.mappedBytes_, 0);
  }
  return *this;
}

FloatStorage::~FloatStorage() { release(); }

void FloatStorage::release() {
  if (base_) {
    munmap(base_, mappedBytes_);
  } else {
    std::free(p_);
  }
  p_ = nullptr;
  base_ = nullptr;
  mappedBytes_ = 0;
}

PlaneArena::PlaneArena(size_t floats) : storage_(floats), capacity_(floats) {
  if (!storage_.mapped()) std::memset(storage_.get(), 0, std::max<size_t>(floats, 1) * sizeof(float));
}

size_t PlaneArena::floatsFor(size_t width, size_t height) {
  const size_t stride = roundUp16(std::max<size_t>(width, 1));
  const size_t rows = std::max<size_t>(height, 1);
  if (stride > std::numeric_limits<size_t>::max() / rows) throw std::bad_alloc();
  return stride * rows;
}

Plane PlaneArena::take(size_t width, size_t height) {
  const size_t need = floatsFor(width, height);
  if (need > capacity_ - used_) throw std::bad_alloc();
  Plane p;
  p.width = width;
  p.height = height;
  p.stride = roundUp16(std::max<size_t>(width, 1));
  p.data = storage_.get() + used_;  // stays 64-byte aligned: strides are multiples of 16 floats
  used_ += need;
  return p;
}

namespace {

// Floats of the workspace's planes, in the order the constructor takes them.
size_t workspaceFloats(const std::vector<ScalePlan>& plans) {
  const size_t w = plans[0].width;
  size_t n = 0;
  if (plans.size() > 1) n += 3 * PlaneArena::floatsFor(plans[1].width, plans[1].height);
  if (plans.size() > 2) n += 3 * PlaneArena::floatsFor(plans[2].width, plans[2].height);
  for (size_t rows : {3 * Workspace::kRing, 9 * Workspace::kRing, size_t{9 * 3 * 2}, size_t{8}}) {
    n += PlaneArena::floatsFor(w, rows);
  }
  return n;
}

// Floats of the reference's prepared planes.
size_t preparedFloats(const std::vector<ScalePlan>& plans) {
  size_t n = 0;
  for (const ScalePlan& p : plans) {
    for (const ChannelPlan& c : p.channel) {
      if (c.active()) n += (c.ssim ? 3 : 1) * PlaneArena::floatsFor(p.width, p.height);
    }
  }
  return n;
}

}  // namespace

Workspace::Workspace(const std::vector<ScalePlan>& plans) : arena_(workspaceFloats(plans)) {
  const size_t w = plans[0].width;
  for (int c = 0; c < 3; ++c) {
    if (plans.size() > 1) linear[0][c] = arena_.take(plans[1].width, plans[1].height);
    if (plans.size() > 2) linear[1][c] = arena_.take(plans[2].width, plans[2].height);
  }
  xyb = arena_.take(w, 3 * kRing);
  hpass = arena_.take(w, 9 * kRing);
  vstate = arena_.take(w, 9 * 3 * 2);
  rows = arena_.take(w, 8);
}

const std::vector<Plane>& Workspace::errorPlanes(const std::vector<ScalePlan>& plans) {
  if (!errorArena_) {
    size_t floats = 0;
    for (size_t s = 1; s < plans.size(); ++s)
      floats += PlaneArena::floatsFor(plans[s].width, plans[s].height);
    errorArena_ = std::make_unique<PlaneArena>(floats);
    errorPlanes_.resize(plans.size());
    for (size_t s = 1; s < plans.size(); ++s)
      errorPlanes_[s] = errorArena_->take(plans[s].width, plans[s].height);
  }
  return errorPlanes_;
}

std::vector<ScalePlan> planScales(size_t width, size_t height) {
  std::vector<ScalePlan> plans;
  size_t w = width, h = height;
  for (size_t s = 0; s < kMaxScales; ++s) {
    if (s > 0) {
      if (w < kMinSide || h < kMinSide) break;
      w = (w + 1) / 2;
      h = (h + 1) / 2;
    }
    ScalePlan p;
    p.width = w;
    p.height = h;
    plans.push_back(p);
  }
  const size_t scales = plans.size();
  for (size_t s = 0; s < scales; ++s) {
    for (size_t c = 0; c < 3; ++c) {
      ChannelPlan& cp = plans[s].channel[c];
      for (size_t n = 0; n < 2; ++n) {
        for (size_t m = 0; m < 3; ++m) {
          const double wgt = kWeights[((c * scales + s) * 2 + n) * 3 + m];
          cp.weight[n][m] = wgt;
          if (wgt == 0.0) continue;
          if (m == 0)
            cp.ssim = true;
          else
            cp.edge = true;
        }
      }
    }
  }
  return plans;
}

double scoreFromSums(const std::vector<ScalePlan>& plans, const std::vector<MapSums>& sums) {
  double s = 0.0;
  for (size_t c = 0; c < 3; ++c) {
    for (size_t sc = 0; sc < plans.size(); ++sc) {
      const double pixels = static_cast<double>(plans[sc].width) * static_cast<double>(plans[sc].height);
      const MapSums& m = sums[sc * 3 + c];
      for (size_t n = 0; n < 2; ++n) {
        for (size_t map = 0; map < 3; ++map) {
          const double wgt = plans[sc].channel[c].weight[n][map];
          if (wgt == 0.0) continue;
          const double f = n == 0 ? m.v[map][0] / pixels : std::sqrt(std::sqrt(m.v[map][1] / pixels));
          s += wgt * std::fabs(f);
        }
      }
    }
  }
  using namespace detail;
  s *= kScale;
  s = kPoly1 * s + kPoly2 * s * s + kPoly3 * s * s * s;
  if (s > 0.0) return 100.0 - 10.0 * std::pow(s, kExponent);
  return 100.0;
}

std::unique_ptr<Reference> Reference::prepare(const uint8_t* rgb, size_t width, size_t height,
                                              size_t stride) {
  std::unique_ptr<Reference> ref(new Reference());
  ref->plans_ = planScales(width, height);
  ref->arena_ = PlaneArena(preparedFloats(ref->plans_));
  Workspace ws(ref->plans_);
  HWY_DYNAMIC_DISPATCH(PrepareImpl)(rgb, stride, ref->plans_, ref->scales_, ref->arena_, ws);
  return ref;
}

bool Reference::compare(const uint8_t* rgb, size_t stride, const uint32_t* cancel, double* score,
                        float* map) const {
  std::unique_ptr<Workspace> ws = takeWorkspace();
  // Scale 0 sums its errors straight into the map, coarser scales into the
  // workspace's planes.
  std::vector<Plane> errors;
  if (map) {
    errors = ws->errorPlanes(plans_);
    errors[0] = Plane{plans_[0].width, plans_[0].height, plans_[0].width, map};
  }
  std::vector<MapSums> sums;
  const bool done = HWY_DYNAMIC_DISPATCH(CompareImpl)(rgb, stride, plans_, scales_, *ws, cancel, sums,
                                                      map ? errors.data() : nullptr);
  if (done && map) HWY_DYNAMIC_DISPATCH(FinishErrorMap)(errors.data(), errors.size(), *ws);
  returnWorkspace(std::move(ws));
  if (!done) return false;
  *score = scoreFromSums(plans_, sums);
  return true;
}

std::unique_ptr<Workspace> Reference::takeWorkspace() const {
  {
    std::lock_guard<std::mutex> lock(poolMu_);
    if (!pool_.empty()) {
      std::unique_ptr<Workspace> ws = std::move(pool_.back());
      pool_.pop_back();
      return ws;
    }
  }
  return std::make_unique<Workspace>(plans_);
}

void Reference::returnWorkspace(std::unique_ptr<Workspace> ws) const {
  std::lock_guard<std::mutex> lock(poolMu_);
  pool_.push_back(std::move(ws));
}

}  // namespace vesk_metrics
#endif  // HWY_ONCE
