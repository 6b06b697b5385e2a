/*
 * Checks how images become raw interleaved pixel buffers for display. It covers fitToBudget's size
 * arithmetic, AnimationBuffer's delay fallbacks, frame views, move and Close, and ExportAnimation
 * and ExportAnimationOpts turning stills, animations, ICC, CMYK, 16-bit and grey inputs into 8-bit
 * sRGB. It also covers LoadAnimationOpts with its progress callback, ExportPixels' shared
 * ownership, and the error texts. Most tests run tables of rows under SCOPED_TRACE so a failure
 * names its row. Tests that need the corpus skip or continue when loadCorpus returns a null image.
 * Pages of an animation are stacked vertically, so frame n starts n page heights down.
 */
#include "imaging/export.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/transform.h"
#include "pixel_fixtures.h"
#include "support/testdata.h"

namespace vesk::imaging {
namespace {

using namespace vesk::imaging::testing;

// With a positive MaxBytes, the rows scale the longer edge to floor(sqrt(MaxBytes /
// (w*h*frames*bands)) * edge), and the shorter edge follows by truncated proportion; for 1000x10
// with 3 bands and a 1-byte budget, both edges are clamped to 1. A MinEdge holds the scaled edge
// up (600 beats 316), and a MinEdge at or above the frame leaves it unchanged. A zero or negative
// budget, or one the frame already fits (10*10*10*4 = 4000), changes nothing.
TEST(ExportBudget, FitToBudgetTable) {
  struct Row {
    const char* name;
    int w, h, frames, bands;
    ExportOptions opts;
    ImageSize want;
  };
  const std::vector<Row> rows = {
      // floor(sqrt(0.1) * 1000) = 316
      {"100 frames of 1000x1000 RGBA into 40 MB", 1000, 1000, 100, 4, {40'000'000, 0}, {316, 316}},
      {"minimum edge wins over the budget", 1000, 1000, 100, 4, {40'000'000, 600}, {600, 600}},
      {"no budget", 1000, 1000, 100, 4, {0, 0}, {1000, 1000}},
      {"negative budget", 1000, 1000, 100, 4, {-1, 0}, {1000, 1000}},
      {"fits exactly", 10, 10, 10, 4, {4000, 0}, {10, 10}},
      // 320*240*31*4 = 9523200; floor(sqrt(1e6 / 9523200) * 320) = 103;
      // 240 * 103 / 320 = 77.25 truncated
      {"landscape keeps aspect", 320, 240, 31, 4, {1'000'000, 0}, {103, 77}},
      {"portrait keeps aspect", 240, 320, 31, 4, {1'000'000, 0}, {77, 103}},
      {"minimum edge at or above the frame: unchanged", 320, 240, 31, 4, {1'000'000, 400}, {320, 240}},
      {"tiny budget never below 1 pixel", 1000, 10, 10, 3, {1, 0}, {1, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(fitToBudget(r.w, r.h, r.frames, r.bands, r.opts), r.want);
  }
}

// Builds a buffer with only Delays set, which is all the DelayMs checks below need.
AnimationBuffer withDelays(std::vector<int> delays) {
  AnimationBuffer b;
  b.Delays = std::move(delays);
  return b;
}

// DelayMs returns the entry at the index when it is positive. A zero entry or an index outside the
// list (7 or -1) falls back to the last delay, and when that is not positive, or the list is
// empty, to 100 ms; so {30, 0} at index 1 gives 100.
TEST(ExportBuffer, DelayMsFallbacks) {
  AnimationBuffer mixed = withDelays({100, 0, 50});
  EXPECT_EQ(mixed.DelayMs(0), 100);
  EXPECT_EQ(mixed.DelayMs(1), 50);  // not positive: the last delay
  EXPECT_EQ(mixed.DelayMs(2), 50);
  EXPECT_EQ(mixed.DelayMs(7), 50);  // beyond the list
  EXPECT_EQ(mixed.DelayMs(-1), 50);
  AnimationBuffer lastZero = withDelays({30, 0});
  EXPECT_EQ(lastZero.DelayMs(1), 100);
  AnimationBuffer none;
  EXPECT_EQ(none.DelayMs(0), 100);
}

// The corpus GIF is 320x240 with 31 frames of 4 bands, 9,523,200 bytes, so a 1,000,000-byte budget
// gives 103x77, just as the fitToBudget landscape row does.
TEST(ExportAnimation, CorpusGIFUnderBudget) {
  Image im = loadCorpus("anim-gif-chi-320x240.gif");
  if (im.isNull()) GTEST_SKIP();
  std::vector<int> delays = im.Delays();

  struct Row {
    const char* name;
    ExportOptions opts;
    int wantW, wantH;
    bool downscaled;
  };
  const std::vector<Row> rows = {
      {"no budget", {}, 320, 240, false},
      {"budget", {1'000'000, 0}, 103, 77, true},
      {"budget with minimum edge", {1'000'000, 200}, 200, 150, true},
  };
  auto check = [&](const Row& r) {
    SCOPED_TRACE(r.name);
    auto buf = ExportAnimationOpts(im, r.opts);
    ASSERT_TRUE(buf) << buf.error().text;
    EXPECT_EQ(buf->Width, r.wantW);
    EXPECT_EQ(buf->PageHeight, r.wantH);
    EXPECT_EQ(buf->NPages, 31);
    EXPECT_EQ(buf->Bands, 4);
    EXPECT_TRUE(buf->IsAnimated());
    EXPECT_EQ(buf->Downscaled, r.downscaled);
    EXPECT_EQ(buf->Data.size(), static_cast<std::size_t>(r.wantW) * r.wantH * 31 * 4);
    // The byte cap is only checked without MinEdge: 103*77*31*4 = 983,444 fits, but the MinEdge
    // row's 200x150 frames take 3,720,000 bytes. That row also shows MinEdge holding the longer
    // edge at 200, with the shorter following at 150.
    if (r.opts.MaxBytes > 0 && r.opts.MinEdge == 0) {
      EXPECT_LE(buf->Data.size(), 1'000'000u);
    }
    // Downscaling keeps the image's frame timing and loop count.
    EXPECT_EQ(buf->Delays, delays);
    EXPECT_EQ(buf->Loop, im.LoopCount());
    PixelBuffer last = buf->Frame(30);
    EXPECT_EQ(last.Data.size(), static_cast<std::size_t>(r.wantW) * r.wantH * 4);
    // Frame returns a window into Data, so its pointer must equal the start of frame 30. Its Owner
    // is empty because the parent buffer keeps the memory.
    EXPECT_EQ(last.Data.data(), buf->Data.data() + 30 * last.Data.size());  // a view, not a copy
    EXPECT_EQ(last.Stride(), r.wantW * 4);
    EXPECT_FALSE(last.Owner);
    // Indexes outside 0..NPages-1 give an empty buffer instead of reading past Data.
    EXPECT_TRUE(buf->Frame(31).empty());
    EXPECT_TRUE(buf->Frame(-1).empty());
  };
  for (const Row& r : rows) check(r);
  // Frames of the full-size export are the frames of the image.
  auto full = ExportAnimation(im);
  ASSERT_TRUE(full);
  // ExtractArea at y = 7 * 240 = 1680 cuts the seventh page out of the vertical stack, which the
  // unscaled export must reproduce byte for byte.
  auto frame7 = ExtractArea(im, 0, 7 * 240, 320, 240);
  ASSERT_TRUE(frame7);
  auto want = samples(frame7->vips());
  PixelBuffer got = full->Frame(7);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.Data.begin(), got.Data.end()));
}

TEST(ExportAnimation, StillIsNeverDownscaled) {
  Image still =
      makeImage(300, 200, 3, VIPS_INTERPRETATION_sRGB, [](int x, int y, int b) { return x + y + b; });
  // A 1000-byte budget is far below 300*200*3 = 180,000 bytes, yet a single page keeps its size
  // and Downscaled stays false.
  auto buf = ExportAnimationOpts(still, {1000, 0});
  ASSERT_TRUE(buf) << buf.error().text;
  EXPECT_EQ(buf->Width, 300);
  EXPECT_EQ(buf->PageHeight, 200);
  EXPECT_EQ(buf->NPages, 1);
  EXPECT_EQ(buf->Bands, 3);
  EXPECT_FALSE(buf->Downscaled);
  EXPECT_FALSE(buf->IsAnimated());
  EXPECT_EQ(buf->Data.size(), 300u * 200 * 3);
  // Samples are row-major and interleaved: x = 20, y = 10, band 1 sits at (10*300+20)*3+1 and
  // holds 20+10+1 = 31.
  EXPECT_EQ(buf->Data[(10 * 300 + 20) * 3 + 1], 31);
}

TEST(ExportAnimation, ProfilesAndDepthsBecomeDisplaySRGB) {
  // ICC-tagged and CMYK files show the same colours the scorer sees.
  for (const char* file : {"photo-a98-icc-sample-290x442.jpg", "photo-cmyk-adobe-100x100.jpg",
                           "graphic-displayp3-color-ring-1000x1000.jpg"}) {
    SCOPED_TRACE(file);
    Image im = loadCorpus(file);
    if (im.isNull()) continue;
    auto buf = ExportAnimation(im);
    ASSERT_TRUE(buf) << buf.error().text;
    EXPECT_EQ(buf->Bands, 3);
    // NormalizeSRGB8 is the reference, and the export must match its bytes exactly for profiled
    // and CMYK inputs alike.
    auto srgb = NormalizeSRGB8(im);
    ASSERT_TRUE(srgb);
    EXPECT_TRUE(std::equal(buf->Data.begin(), buf->Data.end(), srgb->bytes().begin(), srgb->bytes().end()));
  }
  // 16-bit RGBA keeps its alpha in scale.
  if (Image rgba16 = loadCorpus("pngsuite-basn6a16-rgba16-32x32.png"); !rgba16.isNull()) {
    auto buf = ExportAnimation(rgba16);
    ASSERT_TRUE(buf) << buf.error().text;
    ASSERT_EQ(buf->Bands, 4);
    for (int x = 0; x < 32; x += 5) {
      int y = 16;
      // 16-bit samples are compared after dividing by 257 (65535 / 257 = 255), allowing one step
      // of rounding, so alpha lands on the same 8-bit scale as colour.
      EXPECT_NEAR(buf->Data[(y * 32 + x) * 4 + 3], sampleAt(rgba16.vips(), x, y, 3) / 257.0, 1) << x;
      EXPECT_NEAR(buf->Data[(y * 32 + x) * 4 + 0], sampleAt(rgba16.vips(), x, y, 0) / 257.0, 1) << x;
    }
  }
  // Grey with alpha gains colour bands and keeps alpha.
  Image greyAlpha =
      makeImage(4, 4, 2, VIPS_INTERPRETATION_B_W, [](int x, int, int b) { return b == 0 ? 60 : x * 50; });
  auto ga = ExportAnimation(greyAlpha);
  ASSERT_TRUE(ga) << ga.error().text;
  EXPECT_EQ(ga->Bands, 4);
  // At x = 2 the grey 60 appears in the green byte, and the alpha x*50 = 100 stays in the fourth
  // band.
  EXPECT_EQ(ga->Data[2 * 4 + 1], 60);
  EXPECT_EQ(ga->Data[2 * 4 + 3], 100);
}

TEST(ExportAnimation, LoadsSixteenBitGreyFile) {
  // A 16-bit grey ramp written as PNG: exported as 3-band 8-bit sRGB with
  // the high byte of each sample (a plain cast would saturate to white).
  vesk::test::TempDir dir;
  // For x = 9 the sample is 9*1024 + 128 = 9344, and 9344 >> 8 = 36 is what the loop below expects
  // in all three bands of row 3.
  Image grey16 = makeImage(
      64, 8, 1, VIPS_INTERPRETATION_GREY16, [](int x, int, int) { return x * 1024 + 0x80; }, true);
  std::string path = (dir / "grey16.png").string();
  ASSERT_EQ(vips_pngsave(grey16.vips(), path.c_str(), nullptr), 0) << vips_error_buffer();

  std::vector<int> seen;
  std::mutex mu;
  // The lock lets the progress callback and the later ordering check share seen without touching
  // it at once.
  auto loaded = LoadAnimationOpts(path, {}, [&](int p) {
    std::lock_guard<std::mutex> lock(mu);
    seen.push_back(p);
  });
  ASSERT_TRUE(loaded) << loaded.error().text;
  const AnimationBuffer& b = loaded->Buffer;
  EXPECT_EQ(b.Bands, 3);
  EXPECT_EQ(b.Width, 64);
  EXPECT_EQ(b.PageHeight, 8);
  for (int x = 0; x < 64; x += 9)
    for (int band = 0; band < 3; band++)
      EXPECT_EQ(b.Data[(3 * 64 + x) * 3 + band], (x * 1024 + 0x80) >> 8) << x;
  EXPECT_EQ(loaded->Info.FormatName, "PNG");
  EXPECT_EQ(loaded->Info.BitsPerPixel, 16);
  EXPECT_EQ(loaded->Info.Width, 64);
  EXPECT_EQ(loaded->Info.Height, 8);
  // Progress, when reported, only rises.
  std::lock_guard<std::mutex> lock(mu);
  // Each value must be strictly above the one before; an empty or single-entry list passes.
  for (std::size_t i = 1; i < seen.size(); i++) EXPECT_GT(seen[i], seen[i - 1]);

  auto missing = LoadAnimationOpts((dir / "none.png").string(), {}, nullptr);
  ASSERT_FALSE(missing);
  // rfind from position 0 can only match at the start, so this is a prefix check on the error
  // text.
  EXPECT_EQ(missing.error().text.rfind("failed to load image", 0), 0u) << missing.error().text;
}

TEST(ExportPixels, StillHandsOverAnimationCopiesFirstFrame) {
  Image still =
      makeImage(30, 20, 4, VIPS_INTERPRETATION_sRGB, [](int x, int y, int b) { return (x * y + b) % 256; });
  auto px = ExportPixels(still);
  ASSERT_TRUE(px) << px.error().text;
  EXPECT_EQ(px->Width, 30);
  EXPECT_EQ(px->Height, 20);
  EXPECT_EQ(px->Bands, 4);
  ASSERT_EQ(px->Data.size(), 30u * 20 * 4);
  // A still hands its own memory to the PixelBuffer, so Owner is set.
  EXPECT_TRUE(px->Owner);
  // (x*y + b) % 256 at x = 7, y = 5, band 2 gives 37.
  EXPECT_EQ(px->Data[(5 * 30 + 7) * 4 + 2], (7 * 5 + 2) % 256);
  PixelBuffer copy = *px;  // copies share the memory
  // Dropping the original's Owner must not free the bytes, because the copy holds the same owner.
  px->Owner.reset();
  EXPECT_EQ(copy.Data[(5 * 30 + 7) * 4 + 2], (7 * 5 + 2) % 256);

  Image st = makeStack(6, 4, 3);
  // For a stack only the first page is copied out: Height is one page, and Data holds 6*4*3 = 72
  // bytes.
  auto first = ExportPixels(st);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(first->Height, 4);
  ASSERT_EQ(first->Data.size(), 6u * 4 * 3);
  EXPECT_EQ(first->Data[0], 5);  // band 0 tells the frame
  // A default-constructed Image is null and gives the same nil error as ExportAnimationOpts.
  EXPECT_EQ(ExportPixels(*std::make_unique<Image>()).error().text, "image is nil");
}

TEST(ExportBuffer, CloseAndMove) {
  Image still = makeImage(4, 4, 3, VIPS_INTERPRETATION_sRGB, [](int, int, int) { return 9; });
  auto buf = ExportAnimation(still);
  ASSERT_TRUE(buf);
  // Moving out leaves the source with empty Data and zero Width, while the target keeps all 4*4*3
  // = 48 bytes.
  AnimationBuffer moved = std::move(*buf);
  EXPECT_TRUE(buf->Data.empty());
  EXPECT_EQ(buf->Width, 0);
  ASSERT_EQ(moved.Data.size(), 48u);
  EXPECT_EQ(moved.Data[47], 9);
  EXPECT_FALSE(moved.Frame(0).empty());
  // Close may be called twice; afterwards Data is empty and Frame has nothing to view.
  moved.Close();
  moved.Close();
  EXPECT_TRUE(moved.Data.empty());
  EXPECT_TRUE(moved.Frame(0).empty());
}

TEST(ExportAnimation, Errors) {
  Image null;
  EXPECT_EQ(ExportAnimationOpts(null, {}).error().text, "image is nil");
  // Five bands of plain numbers cannot be shown.
  Image five = makeImage(3, 3, 5, VIPS_INTERPRETATION_MULTIBAND, [](int, int, int) { return 1; });
  auto r = ExportAnimation(five);
  ASSERT_FALSE(r);
  const std::string& e = r.error().text;
  // Either the colourspace conversion or the band-count check may reject five bands, so one
  // message is accepted by prefix and the other exactly.
  EXPECT_TRUE(e.rfind("colourspace to sRGB failed: ", 0) == 0 || e == "unsupported band count for display: 5")
      << e;
  // The failure is reported only through the returned text; the libvips error buffer must be left
  // empty.
  EXPECT_STREQ(vips_error_buffer(), "");
}

}  // namespace
}  // namespace vesk::imaging
