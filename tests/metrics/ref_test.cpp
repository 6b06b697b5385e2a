// The Ref handle and the C boundary: validation on both sides, cancellation,
// closing, the mask without SSIMULACRA2, and concurrent comparisons.
#include "metrics/ref.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "pixels.h"
#include "vesk_metrics/vesk_metrics.h"

namespace vesk::metrics {
namespace {

using vesk::test::Rgb8;

// The same pixels with `pad` junk bytes after every row.
std::vector<std::uint8_t> padded(const Rgb8& im, int pad) {
  // Rows are width*3 + pad bytes long (40 wide with pad 7 gives 127). The junk bytes are 0xEE, so
  // a reader that took padding for pixels would see different values.
  const size_t stride = static_cast<size_t>(im.width) * 3 + pad;
  std::vector<std::uint8_t> out(stride * im.height, 0xEE);
  for (int y = 0; y < im.height; ++y) {
    std::memcpy(out.data() + y * stride, im.px.data() + static_cast<size_t>(y) * im.width * 3, im.width * 3);
  }
  return out;
}

// Each case breaks the earliest rule it reaches, and the expected text pins down the order in
// which bufferSize checks them. {4294967296, 1, -1} has a negative stride as well, yet it must
// report the dimension first; {10, 1, 29} is one byte short of 10*3.
TEST(MetricsBufferSize, RulesInOrder) {
  struct Case {
    std::int64_t w, h, stride;
    const char* error;  // null: valid
  };
  const Case cases[] = {
      {0, 1, 3, "metrics: width and height must be positive"},
      {1, -1, 3, "metrics: width and height must be positive"},
      {4294967296LL, 1, -1, "metrics: dimension exceeds uint32"},
      {1, 1, -1, "metrics: negative stride"},
      {10, 1, 29, "metrics: stride shorter than width*3"},
      {10, 4294967295LL, 4294967296LL, "metrics: buffer size overflows"},
      {10, 2, 30, nullptr},
      {10, 2, 33, nullptr},
  };
  // On a failure, the stream message names the geometry; on a success, it shows the unexpected
  // error text.
  auto check = [&](const Case& c) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " stride " + std::to_string(c.stride));
    auto r = bufferSize(c.w, c.h, c.stride);
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.w << "x" << c.h << " stride " << c.stride;
      EXPECT_EQ(r.error().text, c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().text;
      // The size counts the padding of every row, the last included: 10 x 2 with stride 33 gives
      // 66 bytes, not 60.
      EXPECT_EQ(*r, c.h * c.stride);
    }
  };
  for (const Case& c : cases) check(c);
}

TEST(MetricsRef, StrideAndBufferLength) {
  const Rgb8 a = vesk::test::synthGradient(40, 30);
  const Rgb8 b = vesk::test::synthNoise(40, 30);
  auto ref = newRef(a.px, 40, 30, a.stride(), kSSIMULACRA2);
  ASSERT_TRUE(ref.has_value()) << ref.error().text;
  auto tight = ref->Compare(b.px, b.stride());
  ASSERT_TRUE(tight.has_value()) << tight.error().text;

  // Padding bytes after each row are never read as pixels, on either side.
  auto refPadded = newRef(padded(a, 7), 40, 30, a.stride() + 7, kSSIMULACRA2);
  ASSERT_TRUE(refPadded.has_value()) << refPadded.error().text;
  auto withPad = refPadded->Compare(padded(b, 5), b.stride() + 5);
  ASSERT_TRUE(withPad.has_value()) << withPad.error().text;
  // Exact equality: the padding must not move the score by even one bit.
  EXPECT_EQ(withPad->SSIMULACRA2, tight->SSIMULACRA2);

  // A stride one byte below width*3 (119 for a width of 40) fails the same way in Compare and in
  // newRef.
  auto shortStride = ref->Compare(b.px, b.stride() - 1);
  ASSERT_FALSE(shortStride.has_value());
  EXPECT_EQ(shortStride.error().text, "metrics: stride shorter than width*3");
  auto shortStrideNew = newRef(a.px, 40, 30, a.stride() - 1, kSSIMULACRA2);
  ASSERT_FALSE(shortStrideNew.has_value());
  EXPECT_EQ(shortStrideNew.error().text, "metrics: stride shorter than width*3");

  // 40 x 30 at stride 120 needs 3600 bytes, so a 3599-byte span must fail before any pixel is
  // read.
  const std::span<const std::uint8_t> oneShort(b.px.data(), b.px.size() - 1);
  auto shortBuf = ref->Compare(oneShort, b.stride());
  ASSERT_FALSE(shortBuf.has_value());
  EXPECT_EQ(shortBuf.error().text, "metrics: rgb buffer shorter than height*stride");
  auto shortBufNew =
      newRef(std::span<const std::uint8_t>(a.px.data(), a.px.size() - 1), 40, 30, a.stride(), kSSIMULACRA2);
  ASSERT_FALSE(shortBufNew.has_value());
  EXPECT_EQ(shortBufNew.error().text, "metrics: rgb buffer shorter than height*stride");
  ref->Close();
  refPadded->Close();
}

TEST(MetricsRef, SmallerThan8x8IsAValidationError) {
  // 4096 x 1 is large in area but still fails, so the minimum applies to each side, not to the
  // pixel count.
  for (auto [w, h] : {std::pair{7, 8}, {8, 7}, {4096, 1}, {1, 1}}) {
    const Rgb8 im = vesk::test::flat(w, h, 90);
    auto ref = newRef(im.px, w, h, im.stride(), kSSIMULACRA2);
    ASSERT_FALSE(ref.has_value()) << w << "x" << h;
    EXPECT_NE(ref.error().text.find("8x8"), std::string::npos) << ref.error().text;
  }
  const Rgb8 im = vesk::test::flat(8, 8, 90);
  auto ref = newRef(im.px, 8, 8, im.stride(), kSSIMULACRA2);
  ASSERT_TRUE(ref.has_value()) << ref.error().text;
  auto s = ref->Compare(im.px, im.stride());
  ASSERT_TRUE(s.has_value()) << s.error().text;
  // The smallest accepted size, 8 x 8, compared with itself scores exactly 100.
  EXPECT_EQ(s->SSIMULACRA2, 100.0);
}

TEST(MetricsRef, CancelledBeforeCompare) {
  const Rgb8 a = vesk::test::synthGradient(32, 32);
  auto ref = newRef(a.px, 32, 32, a.stride(), kSSIMULACRA2);
  ASSERT_TRUE(ref.has_value());

  // The flag is already set before the call, so the comparison must fail as cancelled, with the
  // message checked below.
  CancelFlag flag{1};
  auto r = ref->Compare(a.px, a.stride(), &flag);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrorKind::Cancelled));
  EXPECT_EQ(r.error().text, "vesk_metrics cancelled");

  std::stop_source stop;
  stop.request_stop();
  auto viaToken = ref->Compare(a.px, a.stride(), stop.get_token());
  ASSERT_FALSE(viaToken.has_value());
  EXPECT_TRUE(viaToken.error().is(ErrorKind::Cancelled));

  // A zero flag and an unrequested token do not cancel.
  flag.store(0);
  // The same flag, now zero, lets the comparison through.
  EXPECT_TRUE(ref->Compare(a.px, a.stride(), &flag).has_value());
  EXPECT_TRUE(ref->Compare(a.px, a.stride(), std::stop_source().get_token()).has_value());
}

TEST(MetricsRef, CancelledWhileComparing) {
  // The flag is polled while rows are processed: set from another thread a
  // few milliseconds into the call, it stops a comparison that takes tens of
  // milliseconds. Timing decides whether the flag lands in time, so a few
  // attempts are allowed; a run that finishes must still score correctly.
  const int w = 1024, h = 768;
  const Rgb8 a = vesk::test::synthGradient(w, h);
  const Rgb8 b = vesk::test::synthNoise(w, h);
  auto ref = newRef(a.px, w, h, a.stride(), kSSIMULACRA2);
  ASSERT_TRUE(ref.has_value());
  // The uncancelled score that any attempt which outruns the canceller must reproduce.
  const double full = ref->Compare(b.px, b.stride())->SSIMULACRA2;
  bool sawCancel = false;
  // The loop stops at the first cancelled attempt, and at most five are made.
  for (int attempt = 0; attempt < 5 && !sawCancel; ++attempt) {
    std::stop_source stop;
    std::thread canceller([&stop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      stop.request_stop();
    });
    auto r = ref->Compare(b.px, b.stride(), stop.get_token());
    // Joined before the result is inspected, so the stop_source outlives the thread's
    // request_stop.
    canceller.join();
    if (r) {
      EXPECT_EQ(r->SSIMULACRA2, full);
    } else {
      EXPECT_TRUE(r.error().is(ErrorKind::Cancelled)) << r.error().text;
      sawCancel = true;
    }
  }
  // At least one attempt must actually be cancelled, or the polling during processing would go
  // unchecked.
  EXPECT_TRUE(sawCancel);
}

TEST(MetricsRef, CloseAndAbsent) {
  const Rgb8 a = vesk::test::synthGradient(16, 16);
  auto ref = newRef(a.px, 16, 16, a.stride(), kSSIMULACRA2);
  ASSERT_TRUE(ref.has_value());
  // Closing through either handle closes the shared reference, so copy reports closed after
  // ref->Close().
  Ref copy = *ref;  // copies share one reference
  EXPECT_TRUE(copy.isOpen());
  ref->Close();
  EXPECT_FALSE(copy.isOpen());
  auto r = copy.Compare(a.px, a.stride());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(isClosed(r.error()));
  EXPECT_EQ(r.error().text, "vesk_metrics reference closed");
  ref->Close();  // a second close does nothing
  copy.Close();

  // A default-constructed Ref acts as closed: Compare fails with a closed error, Close is allowed,
  // and width reads 0.
  const Ref absent;
  auto a2 = absent.Compare(a.px, a.stride());
  ASSERT_FALSE(a2.has_value());
  EXPECT_TRUE(isClosed(a2.error()));
  absent.Close();
  EXPECT_EQ(absent.width(), 0);
}

TEST(MetricsRef, MaskWithoutSsimulacra2ScoresNaN) {
  const Rgb8 a = vesk::test::synthGradient(16, 16);
  const Rgb8 b = vesk::test::synthNoise(16, 16);
  // A metric mask of 0: the reference is still created, and Compare succeeds with a NaN score
  // instead of failing.
  auto ref = newRef(a.px, 16, 16, a.stride(), 0);
  ASSERT_TRUE(ref.has_value()) << ref.error().text;
  auto s = ref->Compare(b.px, b.stride());
  ASSERT_TRUE(s.has_value()) << s.error().text;
  EXPECT_TRUE(std::isnan(s->SSIMULACRA2));
  EXPECT_TRUE(Available());
}

TEST(MetricsRef, ConcurrentComparesMatchSequentialOnes) {
  const int w = 96, h = 64;
  const Rgb8 a = vesk::test::synthGradient(w, h);
  const std::vector<Rgb8> candidates = {vesk::test::synthNoise(w, h), vesk::test::synthBlocks(w, h), a,
                                        vesk::test::flat(w, h, 77)};
  auto ref = newRef(a.px, w, h, a.stride(), kSSIMULACRA2);
  ASSERT_TRUE(ref.has_value());
  std::vector<double> expected;
  for (const Rgb8& c : candidates) expected.push_back(ref->Compare(c.px, c.stride())->SSIMULACRA2);
  // Candidate 2 is the reference image itself, so its expected score is exactly 100.
  EXPECT_EQ(expected[2], 100.0);

  // Each thread writes only its own got[i], so the vectors need no lock.
  std::vector<std::vector<double>> got(candidates.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < candidates.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int rep = 0; rep < 3; ++rep) {
        auto s = ref->Compare(candidates[i].px, candidates[i].stride());
        // A failed comparison is recorded as NaN, which equals no expected score, so it shows up
        // as a mismatch below.
        got[i].push_back(s ? s->SSIMULACRA2 : NAN);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < candidates.size(); ++i) {
    for (double v : got[i]) EXPECT_EQ(v, expected[i]) << "candidate " << i;
  }
  ref->Close();
}

TEST(MetricsRef, CloseWaitsForRunningCompares) {
  const int w = 256, h = 256;
  const Rgb8 a = vesk::test::synthGradient(w, h);
  const Rgb8 b = vesk::test::synthNoise(w, h);
  auto ref = newRef(a.px, w, h, a.stride(), kSSIMULACRA2);
  ASSERT_TRUE(ref.has_value());
  std::vector<std::thread> threads;
  // Atomic, because the three threads update the counters concurrently.
  std::atomic<int> scored{0}, closed{0}, other{0};
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      for (int rep = 0; rep < 4; ++rep) {
        auto s = ref->Compare(b.px, b.stride());
        if (s)
          ++scored;
        else if (isClosed(s.error()))
          ++closed;
        else
          ++other;
      }
    });
  }
  // Close races with the running comparisons. Each one must either finish with a score or fail as
  // closed, never with any other error.
  ref->Close();
  for (auto& t : threads) t.join();
  EXPECT_EQ(other.load(), 0);
  // 3 threads x 4 repetitions = 12 calls, each counted exactly once.
  EXPECT_EQ(scored + closed, 12);
}

// The C functions directly: null arguments, the score reset to NaN, and
// owned error texts.
TEST(MetricsNative, NullArgumentsAndErrorTexts) {
  const Rgb8 a = vesk::test::synthGradient(16, 16);
  char* err = nullptr;
  // On failure, err receives an owned string, which the caller releases with
  // vesk_metrics_free_string.
  EXPECT_EQ(vesk_metrics_ref_new(nullptr, 16, 16, 48, 1, &err), nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err, "null rgb");
  vesk_metrics_free_string(err);

  struct GeometryCase {
    uint32_t w, h;
    uint64_t stride;
    const char* error;
  };
  // The native texts carry no "metrics: " prefix. In the last case, 4294967295 rows at a stride of
  // 2^40 cannot fit in 64 bits.
  const GeometryCase geometry[] = {
      {0, 16, 48, "width and height must be positive"},
      {16, 0, 48, "width and height must be positive"},
      {16, 16, 47, "stride shorter than width*3"},
      {16, 4294967295u, 1ull << 40, "image buffer size overflows"},
  };
  auto check = [&](const GeometryCase& g) {
    SCOPED_TRACE(g.error);
    // Reset before each case, so a pointer already freed by the previous case is never read as
    // this one's error.
    err = nullptr;
    EXPECT_EQ(vesk_metrics_ref_new(a.px.data(), g.w, g.h, g.stride, 1, &err), nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err, g.error);
    vesk_metrics_free_string(err);
  };
  for (const GeometryCase& g : geometry) check(g);

  vesk_metrics_ref* ref = vesk_metrics_ref_new(a.px.data(), 16, 16, 48, 1, &err);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(err, nullptr);

  // Preset to 42, so the check can see a failing call reset the score to NaN.
  vesk_metrics_scores out{42.0};
  EXPECT_EQ(vesk_metrics_compare(nullptr, a.px.data(), 48, nullptr, &out, &err), 1);
  EXPECT_STREQ(err, "null reference");
  EXPECT_TRUE(std::isnan(out.ssimulacra2));
  vesk_metrics_free_string(err);

  EXPECT_EQ(vesk_metrics_compare(ref, a.px.data(), 48, nullptr, nullptr, &err), 1);
  EXPECT_STREQ(err, "null scores");
  vesk_metrics_free_string(err);

  // Set back to 42, because the previous call already left NaN.
  out.ssimulacra2 = 42.0;
  EXPECT_EQ(vesk_metrics_compare(ref, nullptr, 48, nullptr, &out, &err), 1);
  EXPECT_STREQ(err, "null rgb");
  EXPECT_TRUE(std::isnan(out.ssimulacra2));
  vesk_metrics_free_string(err);

  EXPECT_EQ(vesk_metrics_compare(ref, a.px.data(), 47, nullptr, &out, &err), 1);
  EXPECT_STREQ(err, "stride shorter than width*3");
  vesk_metrics_free_string(err);

  // The cancel argument is a nonzero value other than 1, and it still cancels.
  const uint32_t cancel = 7;
  EXPECT_EQ(vesk_metrics_compare(ref, a.px.data(), 48, &cancel, &out, &err), 1);
  EXPECT_STREQ(err, "cancelled");
  vesk_metrics_free_string(err);

  // A null error output is allowed on both paths.
  EXPECT_EQ(vesk_metrics_compare(ref, a.px.data(), 48, nullptr, &out, nullptr), 0);
  EXPECT_EQ(out.ssimulacra2, 100.0);
  // On failure, a null error output is simply not written.
  EXPECT_EQ(vesk_metrics_compare(ref, nullptr, 48, nullptr, &out, nullptr), 1);

  vesk_metrics_ref_free(ref);
  // Freeing a null reference and freeing a null string are both accepted.
  vesk_metrics_ref_free(nullptr);
  vesk_metrics_free_string(nullptr);
}

}  // namespace
}  // namespace vesk::metrics
