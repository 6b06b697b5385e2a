// The error map: where a candidate departs from its reference, on a fixed
// scale, without changing the score it comes with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "metrics/ref.h"
#include "pixels.h"
#include "vesk_metrics/vesk_metrics.h"

namespace vesk::metrics {
namespace {

using vesk::test::Rgb8;

// Photo-like pixels: smooth gradients, hard edges every few dozen pixels and
// a fine pseudo-random texture that any blur visibly removes.
Rgb8 textured(int w, int h) {
  Rgb8 im = vesk::test::flat(w, h, 0);
  std::uint32_t state = 2463534242u;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const int texture = static_cast<int>(state % 41) - 20;
      const int edge = ((x / 29 + y / 23) % 2) ? 50 : 0;
      const int v[3] = {x * 180 / w + edge + 30, y * 160 / h + 40, (x + y) * 120 / (w + h) + 70 - edge / 2};
      for (int c = 0; c < 3; ++c)
        im.at(x, y, c) = static_cast<std::uint8_t>(std::clamp(v[c] + texture, 0, 255));
    }
  }
  return im;
}

struct Rect {
  int x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
  bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  // Distance in pixels outside the rectangle along the farther axis (0 inside).
  int distance(int x, int y) const {
    const int dx = std::max({x0 - x, x - (x1 - 1), 0});
    const int dy = std::max({y0 - y, y - (y1 - 1), 0});
    return std::max(dx, dy);
  }
};

// A 5 x 5 box blur of `square` only (edges clamp).
Rgb8 blurredInside(const Rgb8& im, const Rect& square) {
  Rgb8 out = im;
  for (int y = square.y0; y < square.y1; ++y) {
    for (int x = square.x0; x < square.x1; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = -2; dy <= 2; ++dy) {
          for (int dx = -2; dx <= 2; ++dx) {
            sum += im.at(std::clamp(x + dx, 0, im.width - 1), std::clamp(y + dy, 0, im.height - 1), c);
          }
        }
        out.at(x, y, c) = static_cast<std::uint8_t>((sum + 12) / 25);
      }
    }
  }
  return out;
}

Result<ErrorMap> mapOf(const Rgb8& a, const Rgb8& b) {
  auto ref = newRef(a.px, a.width, a.height, a.stride(), kSSIMULACRA2);
  if (!ref) return fail(ref.error());
  auto map = ref->CompareMap(b.px, b.stride());
  ref->Close();
  return map;
}

// The picture: one square blurred in a textured image heats the
// square and leaves the rest of the picture cold. The values sit far from the
// thresholds (inside about 0.54 at the least, 0.07 at most from 16 pixels
// out), so only a map that lost its place or its scale fails.
TEST(ErrorMap, BlurredSquareIsHotInsideAndColdOutside) {
  const int w = 320, h = 256;
  const Rect square{128, 96, 192, 160};
  const Rgb8 a = textured(w, h);
  auto map = mapOf(a, blurredInside(a, square));
  ASSERT_TRUE(map.has_value()) << map.error().text;
  ASSERT_EQ(map->width, w);
  ASSERT_EQ(map->height, h);
  ASSERT_EQ(map->values.size(), static_cast<size_t>(w) * h);

  // The square's own border mixes in unblurred pixels: 4 pixels in.
  const Rect core{square.x0 + 4, square.y0 + 4, square.x1 - 4, square.y1 - 4};
  float coreMin = 1, outsideMax = 0;
  double coreSum = 0, farSum = 0;
  int coreCount = 0, farCount = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float v = map->at(x, y);
      ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << x << "," << y << ": " << v;
      if (core.contains(x, y)) {
        coreMin = std::min(coreMin, v);
        coreSum += v;
        ++coreCount;
      }
      const int d = square.distance(x, y);
      if (d >= 16) outsideMax = std::max(outsideMax, v);
      if (d >= 32) {
        farSum += v;
        ++farCount;
      }
    }
  }
  EXPECT_GT(coreMin, 0.3f);
  EXPECT_GT(coreSum / coreCount, 0.5);
  EXPECT_LT(outsideMax, 0.15f);
  EXPECT_LT(farSum / farCount, 0.02);
}

TEST(ErrorMap, IdenticalImagesGiveAZeroMap) {
  struct Case {
    const char* label;
    Rgb8 image;
  };
  const Case cases[] = {
      {"smallest", textured(8, 8)},
      {"odd sizes, two scales", textured(9, 13)},
      {"odd sizes", textured(37, 29)},
      {"six scales", textured(300, 260)},
      {"flat, no variance", vesk::test::flat(64, 64, 128)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto map = mapOf(c.image, c.image);
    ASSERT_TRUE(map.has_value()) << map.error().text;
    EXPECT_EQ(map->scores.SSIMULACRA2, 100.0);
    ASSERT_EQ(map->values.size(), c.image.px.size() / 3);
    EXPECT_EQ(*std::max_element(map->values.begin(), map->values.end()), 0.0f);
    EXPECT_EQ(*std::min_element(map->values.begin(), map->values.end()), 0.0f);
  }
}

// The scale means what the header says: under a distortion spread evenly
// over the picture, a typical pixel reads close to 1 - score / 100, and the
// map heats up as the distortion grows.
TEST(ErrorMap, UniformNoiseReadsOnTheScoreScale) {
  const int w = 256, h = 192;
  const Rgb8 a = textured(w, h);
  double lastMean = 0;
  for (int amplitude : {2, 8, 16}) {
    SCOPED_TRACE("noise amplitude " + std::to_string(amplitude));
    Rgb8 b = a;
    std::uint32_t state = 99;
    for (std::uint8_t& v : b.px) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const int n = static_cast<int>(state % (2 * amplitude + 1)) - amplitude;
      v = static_cast<std::uint8_t>(std::clamp(v + n, 0, 255));
    }
    auto map = mapOf(a, b);
    ASSERT_TRUE(map.has_value()) << map.error().text;
    std::vector<float> sorted = map->values;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0;
    for (float v : sorted) mean += v;
    mean /= static_cast<double>(sorted.size());
    // Pooling with 4-norms weighs the worse pixels more than a typical one
    // shows (medians measured at 0.72 to 0.89 of it).
    const double loss = (100.0 - map->scores.SSIMULACRA2) / 100.0;
    const double median = sorted[sorted.size() / 2];
    EXPECT_GT(median, 0.6 * loss);
    EXPECT_LT(median, 1.05 * loss);
    EXPECT_GT(mean, lastMean);
    lastMean = mean;
  }
}

// A map given back to be filled again is overwritten whole, whatever it held
// and whatever its size.
TEST(ErrorMap, IntoOverwritesWhatTheMapHeld) {
  const Rgb8 a = textured(40, 30);
  const Rgb8 b = blurredInside(a, Rect{10, 8, 30, 22});
  auto ref = newRef(a.px, 40, 30, a.stride(), kSSIMULACRA2);
  ASSERT_TRUE(ref.has_value()) << ref.error().text;
  auto fresh = ref->CompareMap(b.px, b.stride());
  ASSERT_TRUE(fresh.has_value()) << fresh.error().text;
  for (size_t held : {size_t{40 * 30}, size_t{5}, size_t{0}}) {
    SCOPED_TRACE(held);
    ErrorMap map;
    map.values.assign(held, 7.0f);
    ASSERT_TRUE(ref->CompareMapInto(b.px, b.stride(), map).has_value());
    EXPECT_EQ(map.width, 40);
    EXPECT_EQ(map.height, 30);
    EXPECT_EQ(map.values, fresh->values);
    EXPECT_EQ(map.scores.SSIMULACRA2, fresh->scores.SSIMULACRA2);
  }
  ref->Close();
}

// Failures are Compare's (a candidate of another size shows as a short
// buffer or stride, as for the score), plus those of the map itself.
TEST(ErrorMap, FailuresAsCompare) {
  const Rgb8 a = textured(40, 30);
  const Rgb8 smaller = textured(39, 30);
  auto ref = newRef(a.px, 40, 30, a.stride(), kSSIMULACRA2);
  ASSERT_TRUE(ref.has_value()) << ref.error().text;
  auto narrow = ref->CompareMap(smaller.px, smaller.stride());
  ASSERT_FALSE(narrow.has_value());
  EXPECT_EQ(narrow.error().text, ref->Compare(smaller.px, smaller.stride()).error().text);
  EXPECT_EQ(narrow.error().text, "metrics: stride shorter than width*3");
  const Rgb8 shorter = textured(40, 29);
  auto shortRows = ref->CompareMap(shorter.px, shorter.stride());
  ASSERT_FALSE(shortRows.has_value());
  EXPECT_EQ(shortRows.error().text, "metrics: rgb buffer shorter than height*stride");

  CancelFlag raised{1};
  auto cancelled = ref->CompareMap(a.px, a.stride(), &raised);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error().is(ErrorKind::Cancelled));
  std::stop_source stop;
  stop.request_stop();
  auto stopped = ref->CompareMap(a.px, a.stride(), stop.get_token());
  ASSERT_FALSE(stopped.has_value());
  EXPECT_TRUE(stopped.error().is(ErrorKind::Cancelled));
  EXPECT_TRUE(ref->CompareMap(a.px, a.stride(), std::stop_source().get_token()).has_value());

  ref->Close();
  auto closed = ref->CompareMap(a.px, a.stride());
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(isClosed(closed.error()));
  EXPECT_TRUE(isClosed(Ref().CompareMap(a.px, a.stride()).error()));

  auto noMetric = newRef(a.px, 40, 30, a.stride(), 0);
  ASSERT_TRUE(noMetric.has_value());
  auto unscored = noMetric->CompareMap(a.px, a.stride());
  ASSERT_FALSE(unscored.has_value());
  EXPECT_EQ(unscored.error().text, "the error map needs the SSIMULACRA2 metric");
}

TEST(ErrorMap, NativeMapArguments) {
  const Rgb8 a = textured(16, 12);
  vesk_metrics_ref* ref = vesk_metrics_ref_new(a.px.data(), 16, 12, 48, VESK_METRICS_SSIMULACRA2, nullptr);
  ASSERT_NE(ref, nullptr);
  std::vector<float> map(16 * 12, -1.0f);
  vesk_metrics_scores out{};
  struct Case {
    float* map;
    uint64_t len;
    const char* error;  // null: succeeds
  };
  const Case cases[] = {
      {nullptr, 16 * 12, "null map"},
      {map.data(), 16 * 12 - 1, "map shorter than width*height"},
      {map.data(), 0, "map shorter than width*height"},
      {map.data(), 16 * 12, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    char* err = nullptr;
    out.ssimulacra2 = 42.0;
    const int32_t rc = vesk_metrics_compare_map(ref, a.px.data(), 48, nullptr, &out, c.map, c.len, &err);
    if (c.error) {
      EXPECT_EQ(rc, 1);
      EXPECT_STREQ(err, c.error);
      EXPECT_TRUE(std::isnan(out.ssimulacra2));
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(err, nullptr);
      EXPECT_EQ(out.ssimulacra2, 100.0);
      EXPECT_EQ(*std::max_element(map.begin(), map.end()), 0.0f);  // every float written
    }
    vesk_metrics_free_string(err);
  }
  EXPECT_EQ(vesk_metrics_compare_map(ref, a.px.data(), 48, nullptr, nullptr, map.data(), map.size(), nullptr),
            1);
  vesk_metrics_ref_free(ref);
}

// Maps and plain scores from several threads against one reference share
// its pooled scratch: each still gets what it gets alone.
TEST(ErrorMap, ConcurrentMapsAndScores) {
  const int w = 96, h = 64;
  const Rgb8 a = textured(w, h);
  const Rect square{20, 10, 60, 40};
  const std::vector<Rgb8> candidates = {blurredInside(a, square), vesk::test::synthNoise(w, h), a};
  auto ref = newRef(a.px, w, h, a.stride(), kSSIMULACRA2);
  ASSERT_TRUE(ref.has_value());
  std::vector<ErrorMap> expected;
  for (const Rgb8& c : candidates) expected.push_back(*ref->CompareMap(c.px, c.stride()));

  std::vector<int> mismatches(candidates.size() * 2, 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < candidates.size() * 2; ++i) {
    threads.emplace_back([&, i] {
      const size_t k = i % candidates.size();
      const Rgb8& c = candidates[k];
      for (int rep = 0; rep < 3; ++rep) {
        if (i < candidates.size()) {
          auto m = ref->CompareMap(c.px, c.stride());
          if (!m || m->values != expected[k].values ||
              m->scores.SSIMULACRA2 != expected[k].scores.SSIMULACRA2)
            ++mismatches[i];
        } else {
          auto s = ref->Compare(c.px, c.stride());
          if (!s || s->SSIMULACRA2 != expected[k].scores.SSIMULACRA2) ++mismatches[i];
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < mismatches.size(); ++i) EXPECT_EQ(mismatches[i], 0) << "thread " << i;
  ref->Close();
}

}  // namespace
}  // namespace vesk::metrics
