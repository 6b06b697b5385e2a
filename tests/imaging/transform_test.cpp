/*
 * Tests the Image transforms: argument errors and their exact messages, resample size arithmetic
 * and filters, page-wise resize, crop, rotate and flip on vertical frame stacks, centred crop
 * boxes, transparency modes, animation removal, operation-key descriptors, and conversion to
 * packed 8-bit sRGB through ICC profiles. Inputs come from the pixel fixtures (makeImage,
 * makeStack, loadCorpus), and results are read back with sampleAt, maxAbsDiff, metaIntOf and
 * samples. Each operation returns a Result holding a new Image and leaves its input and its key
 * unchanged. Resample, crop, rotate, flip, blend and alpha removal append a descriptor to the key,
 * joined by '|'; extract, embed and copy keep the key as it was.
 */
#include "imaging/transform.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "imaging/native_calls.h"
#include "pixel_fixtures.h"
#include "support/testdata.h"

namespace vesk::imaging {
namespace {

using namespace vesk::imaging::testing;

// A deterministic 8-bit sRGB pattern; for example, pixel (2, 1) band 1 is (14+3+50)%256 = 67.
Image rgb(int w, int h) {
  return makeImage(w, h, 3, VIPS_INTERPRETATION_sRGB,
                   [](int x, int y, int b) { return (x * 7 + y * 3 + b * 50) % 256; });
}

// Success maps to "<ok>", so a row that expects an error fails with a readable mismatch instead of
// reading error() from a value.
std::string errorOf(const Result<Image>& r) { return r ? std::string("<ok>") : r.error().text; }

// ---- argument checks -------------------------------------------------------

TEST(TransformArgs, MessagesTable) {
  using Op = std::function<Result<Image>(const Image&)>;
  // One case: a label, which input to build, the call under test, and the expected message.
  struct Row {
    const char* name;
    enum { Null, Still, Stack } input;
    Op op;
    std::string want;  // exact, or a prefix when it ends in ": "
  };
  const std::vector<Row> rows = {
      {"resample nil", Row::Null, [](const Image& im) { return Resample(im, 10, 10, true, false, {}); },
       "image is nil"},
      {"crop nil", Row::Null, [](const Image& im) { return Crop(im, 0, 0, 1, 1); }, "image is nil"},
      {"rotate nil", Row::Null, [](const Image& im) { return Rotate(im, 90); }, "image is nil"},
      {"rotate 0 nil", Row::Null, [](const Image& im) { return Rotate(im, 0); }, "image is nil"},
      {"flip nil", Row::Null, [](const Image& im) { return Flip(im, FlipDirection::Vertical); },
       "image is nil"},
      {"blend nil", Row::Null, [](const Image& im) { return BlendTransparency(im, 1, 2, 3); },
       "image is nil"},
      {"rmalpha nil", Row::Null, [](const Image& im) { return RemoveAlpha(im); }, "image is nil"},
      {"extract nil", Row::Null, [](const Image& im) { return ExtractArea(im, 0, 0, 1, 1); }, "image is nil"},
      {"embed nil", Row::Null, [](const Image& im) { return Embed(im, 0, 0, 1, 1, 0); }, "image is nil"},
      {"copy nil", Row::Null, [](const Image& im) { return copyImage(im); }, "image is nil"},
      {"ratio nil", Row::Null, [](const Image& im) { return CenteredCropRatio(im, 1); }, "image is nil"},
      {"resample no size", Row::Still, [](const Image& im) { return Resample(im, 0, -3, true, true, {}); },
       "new size not specified"},
      {"crop zero width", Row::Still, [](const Image& im) { return Crop(im, 0, 0, 0, 5); },
       "invalid crop size"},
      {"crop negative height", Row::Still, [](const Image& im) { return Crop(im, 0, 0, 5, -1); },
       "invalid crop size"},
      {"crop outside image", Row::Still, [](const Image& im) { return Crop(im, 30, 0, 20, 5); },
       "failed to crop: "},
      {"crop below first frame", Row::Stack, [](const Image& im) { return Crop(im, 0, 5, 4, 6); },
       "failed to crop: crop outside page bounds"},
      {"crop above first frame", Row::Stack, [](const Image& im) { return Crop(im, 0, -1, 4, 2); },
       "failed to crop: crop outside page bounds"},
      {"ratio zero", Row::Still, [](const Image& im) { return CenteredCropRatio(im, 0); }, "invalid ratio"},
      {"ratio NaN", Row::Still, [](const Image& im) { return CenteredCropRatio(im, std::nanf("")); },
       "invalid ratio"},
      {"matching ratio negative", Row::Still,
       [](const Image& im) { return CenteredCropRatioMatching(im, -2); }, "invalid ratio"},
      {"rotate 45", Row::Still, [](const Image& im) { return Rotate(im, 45); },
       "rotation must be a multiple of 90 degrees"},
      {"rotate -100", Row::Still, [](const Image& im) { return Rotate(im, -100); },
       "rotation must be a multiple of 90 degrees"},
      {"flip unknown", Row::Still, [](const Image& im) { return Flip(im, static_cast<FlipDirection>(2)); },
       "unknown flip direction"},
      {"extract outside", Row::Still, [](const Image& im) { return ExtractArea(im, 0, 0, 99, 99); },
       "failed to extract area: "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Null is a default Image, Still is a 40x20 pattern, and Stack is three 8x10 frames; the stack
    // crops at y=5 with height 6 (ending at row 11) and at y=-1 both leave the first frame.
    Image im = r.input == Row::Null ? Image() : r.input == Row::Still ? rgb(40, 20) : makeStack(8, 10, 3);
    std::string got = errorOf(r.op(im));
    // rfind(want, 0) matches only at position 0, so rows ending in ": " accept any tail after that
    // prefix.
    if (r.want.ends_with(": "))
      EXPECT_EQ(got.rfind(r.want, 0), 0u) << got;
    else
      EXPECT_EQ(got, r.want);
  }
  // These entry points reject a null image with the same text.
  EXPECT_EQ(MinBand(Image()).error().text, "image is nil");
  EXPECT_EQ(NormalizeSRGB8(Image()).error().text, "image is nil");
  Image null;
  EXPECT_EQ(applyTransparency(null, {}, false).error().text, "image is nil");
  EXPECT_EQ(applyAnimation(null, AnimationMode::Remove).error().text, "image is nil");
  // A failed call leaves nothing in libvips' shared error buffer.
  EXPECT_STREQ(vips_error_buffer(), "");
}

// ---- resampling ------------------------------------------------------------

TEST(Resample, TargetRules) {
  // Source size W x H, requested width and height (0 means unspecified), keep-aspect and enlarge
  // flags, and the expected size.
  struct Row {
    const char* name;
    int W, H, width, height;
    bool keep, enlarge;
    int wantW, wantH;
  };
  // Worked cases: 400x300 to width 800 gives scale 2, capped at 1 without enlarge; height 150
  // alone gives scale 0.5 and so 200x150; 200x200 takes min(0.5, 0.667) = 0.5. With free aspect
  // each edge is capped on its own, so 900 becomes 300. A 1000x10 image at width 10 gives height
  // 0.1, raised to 1.
  const std::vector<Row> rows = {
      {"keep aspect, capped at 1", 400, 300, 800, 0, true, false, 400, 300},
      {"keep aspect, enlarging", 400, 300, 800, 0, true, true, 800, 600},
      {"keep aspect, height only", 400, 300, 0, 150, true, false, 200, 150},
      {"keep aspect, both: smaller scale wins", 400, 300, 200, 200, true, false, 200, 150},
      {"keep aspect, both, enlarging", 400, 300, 1000, 600, true, true, 800, 600},
      {"free aspect, width only", 400, 300, 200, 0, false, false, 200, 300},
      {"free aspect, both", 400, 300, 100, 250, false, false, 100, 250},
      {"free aspect, one enlarging edge capped", 400, 300, 100, 900, false, false, 100, 300},
      {"free aspect, enlarging", 400, 300, 500, 900, false, true, 500, 900},
      // 750 * 333 / 1000 = 249.75: rounded half up.
      {"odd size rounds", 1000, 750, 333, 0, true, false, 333, 250},
      // 3 * 5 / 2 = 7.5 rounds up, not to even.
      {"half rounds up", 2, 3, 5, 0, true, true, 5, 8},
      {"never below 1 pixel", 1000, 10, 10, 0, true, false, 10, 1},
  };
  auto check = [&](const Row& r) {
    SCOPED_TRACE(r.name);
    auto t = resampleTarget(r.W, r.H, r.width, r.height, r.keep, r.enlarge);
    ASSERT_TRUE(t) << t.error().text;
    EXPECT_EQ(*t, (ImageSize{r.wantW, r.wantH}));
  };
  for (const Row& r : rows) check(r);
  // Both sizes zero is an error even when enlarging is allowed.
  EXPECT_EQ(resampleTarget(400, 300, 0, 0, true, true).error().text, "new size not specified");
}

TEST(Resample, ResizesAndRecordsDescriptor) {
  Image im = rgb(400, 300);
  // A request that would enlarge, when enlarging is off, keeps 400x300 but still records its
  // descriptor; here the last field is 0 for Lanczos3 and 2 for Mitchell.
  auto same = Resample(im, 800, 0, true, false, ResamplingFilter::Lanczos3);
  ASSERT_TRUE(same) << same.error().text;
  EXPECT_EQ(*same->Size(), (ImageSize{400, 300}));
  EXPECT_EQ(same->opKey(), "resample(800,0,true,false,0)");

  auto big = Resample(*same, 800, 0, true, true, ResamplingFilter::Mitchell);
  ASSERT_TRUE(big) << big.error().text;
  EXPECT_EQ(*big->Size(), (ImageSize{800, 600}));
  // Descriptors chain in the order the operations were applied.
  EXPECT_EQ(big->opKey(), "resample(800,0,true,false,0)|resample(800,0,true,true,2)");
  EXPECT_EQ(vips_image_get_format(big->vips()), VIPS_FORMAT_UCHAR);
  // The input is untouched.
  EXPECT_EQ(*im.Size(), (ImageSize{400, 300}));
  EXPECT_EQ(im.opKey(), "");
}

TEST(Resample, KernelByName) {
  EXPECT_EQ(toVipsKernel(ResamplingFilter::Nearest), VIPS_KERNEL_NEAREST);
  EXPECT_EQ(toVipsKernel(ResamplingFilter::Linear), VIPS_KERNEL_LINEAR);
  EXPECT_EQ(toVipsKernel(ResamplingFilter::Cubic), VIPS_KERNEL_CUBIC);
  EXPECT_EQ(toVipsKernel(ResamplingFilter::Mitchell), VIPS_KERNEL_MITCHELL);
  EXPECT_EQ(toVipsKernel(ResamplingFilter::MKS2013), 6);
  EXPECT_EQ(toVipsKernel(ResamplingFilter::MKS2021), 7);
  // 42 and -1 are outside the enum and fall back to Lanczos3; 0 is Lanczos3's own value, as the
  // descriptor above shows.
  for (int f : {0, 42, -1}) EXPECT_EQ(toVipsKernel(static_cast<ResamplingFilter>(f)), VIPS_KERNEL_LANCZOS3);
  // Every filter resizes, also where this libvips lacks the newer kernels.
  Image im = makeImage(40, 30, 3, VIPS_INTERPRETATION_sRGB, [](int x, int y, int) { return x * 5 + y; });
  // Each filter value from 0 to 6 must halve 40x30 to 20x15.
  for (int f = 0; f <= 6; f++) {
    auto half = Resample(im, 20, 0, true, false, static_cast<ResamplingFilter>(f));
    ASSERT_TRUE(half) << "filter " << f << ": " << half.error().text;
    EXPECT_EQ(*half->Size(), (ImageSize{20, 15})) << "filter " << f;
  }
}

// Transparent pixels keep their (black) colour out of the visible edge.
TEST(Resample, AlphaEdgesDoNotDarken) {
  // Left half opaque white, right half transparent black.
  Image im = makeImage(16, 4, 4, VIPS_INTERPRETATION_sRGB,
                       [](int x, int, int b) { return x < 8 ? 255 : (b == 3 ? 0 : 0); });
  // The left half is opaque white and the right half transparent black; where the result is
  // visible (alpha 16 or more) red must stay at 250 or above, so black from the hidden half has
  // not darkened the edge.
  auto half = Resample(im, 8, 0, true, false, ResamplingFilter::Lanczos3);
  ASSERT_TRUE(half) << half.error().text;
  EXPECT_EQ(half->Bands(), 4);
  for (int x = 0; x < 8; x++) {
    if (sampleAt(half->vips(), x, 1, 3) < 16) continue;  // invisible
    EXPECT_GE(sampleAt(half->vips(), x, 1, 0), 250) << "x=" << x;
  }
  // A scale capped at 1 leaves every sample as it was, colour under full
  // transparency included.
  Image hidden =
      makeImage(5, 5, 4, VIPS_INTERPRETATION_sRGB, [](int x, int, int b) { return b == 3 ? 0 : 40 + x; });
  // Enlarging is off, so the scale caps at 1 and the samples must match exactly, colour under zero
  // alpha included.
  auto same = Resample(hidden, 50, 0, true, false, ResamplingFilter::Lanczos3);
  ASSERT_TRUE(same) << same.error().text;
  EXPECT_EQ(maxAbsDiff(same->vips(), hidden.vips()), 0);
}

// ---- page-wise operations on stacks ------------------------------------------

// Checks the stack geometry and that every frame of got is op applied to the
// same frame of src alone.
void expectPagewise(const Image& src, const Image& got, int wantW, int wantPH,
                    const std::function<Result<Image>(const Image&)>& op) {
  // With a single frame the per-frame comparison would prove nothing, so at least two pages are
  // required.
  const int n = src.NPages();
  ASSERT_GT(n, 1);
  EXPECT_EQ(got.NPages(), n);
  EXPECT_EQ(got.PageHeight(), wantPH);
  EXPECT_EQ(got.stackHeight(), wantPH * n);
  EXPECT_EQ(vips_image_get_width(got.vips()), wantW);
  // The page-height and n-pages metadata must agree with the new frame geometry, not with the
  // source's.
  EXPECT_EQ(metaIntOf(got.vips(), "page-height"), wantPH);
  EXPECT_EQ(metaIntOf(got.vips(), "n-pages"), n);
  EXPECT_TRUE(got.IsAnimated());
  const int W = vips_image_get_width(src.vips()), PH = src.PageHeight();
  for (int i = 0; i < n; i++) {
    // Each source frame is cut out and processed alone; the matching frame of the stacked result
    // must equal it exactly, so nothing leaks across frame borders and nothing is reordered.
    auto frame = ExtractArea(src, 0, i * PH, W, PH);
    ASSERT_TRUE(frame);
    auto want = op(*frame);
    ASSERT_TRUE(want) << want.error().text;
    auto gotFrame = ExtractArea(got, 0, i * wantPH, wantW, wantPH);
    ASSERT_TRUE(gotFrame);
    EXPECT_EQ(maxAbsDiff(want->vips(), gotFrame->vips()), 0) << "frame " << i;
  }
}

struct AnimCase {
  const char* file;
  int width, pageHeight, pages;
};

class PagewiseCorpus : public ::testing::TestWithParam<AnimCase> {};

TEST_P(PagewiseCorpus, ResizeCropRotateFlipKeepFrames) {
  const AnimCase& c = GetParam();
  Image im = loadCorpus(c.file);
  // Corpus files may be absent, so the case is skipped instead of failed.
  if (im.isNull()) GTEST_SKIP() << "corpus file missing";
  ASSERT_EQ(im.NPages(), c.pages);
  ASSERT_EQ(im.PageHeight(), c.pageHeight);

  // Sizes that are not simple fractions of the frame.
  const int rw = c.width * 3 / 7, rh = (c.pageHeight * 3 + 3) / 7;
  auto resampleOp = [&](const Image& x) {
    // Free aspect without enlarging hits rw x rh exactly, because both are smaller than the frame.
    return Resample(x, rw, rh, false, false, ResamplingFilter::Lanczos3);
  };
  auto r = resampleOp(im);
  ASSERT_TRUE(r) << r.error().text;
  expectPagewise(im, *r, rw, rh, resampleOp);

  // The rectangle is taken inside every frame, so each frame becomes 61x53 and the descriptor
  // records the arguments once.
  auto cropOp = [](const Image& x) { return Crop(x, 11, 7, 61, 53); };
  auto cr = cropOp(im);
  ASSERT_TRUE(cr) << cr.error().text;
  expectPagewise(im, *cr, 61, 53, cropOp);
  EXPECT_EQ(cr->opKey(), "crop(11,7,61,53)");

  auto rotOp = [](const Image& x) { return Rotate(x, 90); };
  auto rot = rotOp(im);
  ASSERT_TRUE(rot) << rot.error().text;
  // A quarter turn swaps each frame's width and height; the stack stays vertical.
  expectPagewise(im, *rot, c.pageHeight, c.width, rotOp);

  for (FlipDirection d : {FlipDirection::Horizontal, FlipDirection::Vertical}) {
    auto flipOp = [d](const Image& x) { return Flip(x, d); };
    auto f = flipOp(im);
    ASSERT_TRUE(f) << f.error().text;
    expectPagewise(im, *f, c.width, c.pageHeight, flipOp);
  }
  // The loaded image is unchanged, metadata included.
  EXPECT_EQ(metaIntOf(im.vips(), "page-height"), c.pageHeight);
  EXPECT_EQ(im.NPages(), c.pages);
}

INSTANTIATE_TEST_SUITE_P(Corpus, PagewiseCorpus,
                         ::testing::Values(AnimCase{"anim-gif-chi-320x240.gif", 320, 240, 31},
                                           AnimCase{"anim-webp-200x200.webp", 200, 200, 6}));

// Frames keep their identity (band 0) and order through every page-wise
// operation: nothing bleeds across frame borders, nothing is reordered.
TEST(Pagewise, FramesStaySeparateAndOrdered) {
  // Per the checks below, band 0 of frame i holds 20*i+5 everywhere, so each frame can be told
  // apart after any operation.
  Image im = makeStack(100, 50, 10);
  struct Row {
    const char* name;
    std::function<Result<Image>(const Image&)> op;
    int w, ph;
  };
  // The crop at y=40 with height 10 ends exactly on the 50-row frame border; a 90-degree rotation
  // makes frames 50 wide and 100 tall.
  const std::vector<Row> rows = {
      {"resample 100x50 to 50x25", [](const Image& x) { return Resample(x, 50, 25, true, false, {}); }, 50,
       25},
      {"resample enlarging", [](const Image& x) { return Resample(x, 130, 0, true, true, {}); }, 130, 65},
      {"crop", [](const Image& x) { return Crop(x, 10, 40, 30, 10); }, 30, 10},
      {"rotate 90", [](const Image& x) { return Rotate(x, 90); }, 50, 100},
      {"rotate 180", [](const Image& x) { return Rotate(x, 180); }, 100, 50},
      {"flip vertical", [](const Image& x) { return Flip(x, FlipDirection::Vertical); }, 100, 50},
  };
  auto check = [&](const Row& r) {
    SCOPED_TRACE(r.name);
    auto out = r.op(im);
    ASSERT_TRUE(out) << out.error().text;
    ASSERT_EQ(out->NPages(), 10);
    ASSERT_EQ(out->PageHeight(), r.ph);
    ASSERT_EQ(vips_image_get_width(out->vips()), r.w);
    ASSERT_EQ(out->stackHeight(), r.ph * 10);
    for (int i = 0; i < 10; i++) {
      auto frame = ExtractArea(*out, 0, i * r.ph, r.w, r.ph);
      ASSERT_TRUE(frame);
      VipsImage* band0 = nullptr;
      ASSERT_EQ(vips_extract_band(frame->vips(), &band0, 0, nullptr), 0);
      double lo = 0, hi = 0;
      vips_min(band0, &lo, nullptr);
      vips_max(band0, &hi, nullptr);
      g_object_unref(band0);
      // Lanczos may ring by a unit at most on a constant band.
      EXPECT_NEAR(lo, 20 * i + 5, 1) << "frame " << i;
      EXPECT_NEAR(hi, 20 * i + 5, 1) << "frame " << i;
    }
  };
  for (const Row& r : rows) check(r);
}

TEST(Crop, SingleImageAndStaleFrameHeight) {
  Image im = rgb(40, 30);
  // A single page that carries "page-height" gets the new height.
  vips_image_set_int(im.vips(), "page-height", 30);
  auto c = Crop(im, 5, 6, 20, 10);
  ASSERT_TRUE(c) << c.error().text;
  EXPECT_EQ(*c->Size(), (ImageSize{20, 10}));
  // The crop sets page-height to its own height of 10, while the source keeps 30.
  EXPECT_EQ(metaIntOf(c->vips(), "page-height"), 10);
  // Output (0, 0) is input (5, 6), the crop's origin.
  EXPECT_EQ(sampleAt(c->vips(), 0, 0, 1), sampleAt(im.vips(), 5, 6, 1));
  EXPECT_EQ(metaIntOf(im.vips(), "page-height"), 30);
  // The rectangle may sit anywhere inside a frame of a stack, also at its
  // bottom edge.
  Image st = makeStack(8, 10, 3);
  // Rows 6 to 9 end on the frame's last row, which is still inside the frame.
  auto edge = Crop(st, 0, 6, 8, 4);
  ASSERT_TRUE(edge) << edge.error().text;
  EXPECT_EQ(edge->PageHeight(), 4);
  EXPECT_EQ(edge->NPages(), 3);
}

// ---- rotation, flip and centred crops ----------------------------------------

TEST(Rotate, QuarterTurnsAndNormalisation) {
  // A marker at the top-left corner.
  Image im = makeImage(6, 4, 3, VIPS_INTERPRETATION_sRGB,
                       [](int x, int y, int) { return x == 0 && y == 0 ? 200 : 10; });
  // -90 and 270 give identical pixels, and both record the normalised angle.
  auto a = Rotate(im, -90);
  auto b = Rotate(im, 270);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(maxAbsDiff(a->vips(), b->vips()), 0);
  EXPECT_EQ(a->opKey(), "rot(270)");
  EXPECT_EQ(b->opKey(), "rot(270)");
  EXPECT_EQ(*a->Size(), (ImageSize{4, 6}));
  // Clockwise: the top-left corner moves to the top-right for 90 degrees and
  // to the bottom-left for 270.
  auto cw = Rotate(im, 90);
  ASSERT_TRUE(cw);
  EXPECT_EQ(cw->opKey(), "rot(90)");
  // Clockwise 90 on 6x4 gives 4x6, and the top-left marker moves to (H-1, 0) = (3, 0); at 270 it
  // moves to (0, 5).
  EXPECT_EQ(sampleAt(cw->vips(), 3, 0, 0), 200);
  EXPECT_EQ(sampleAt(a->vips(), 0, 5, 0), 200);
  // 540 reduces to 180 and moves the marker to the opposite corner (5, 3).
  auto half = Rotate(im, 540);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->opKey(), "rot(180)");
  EXPECT_EQ(sampleAt(half->vips(), 5, 3, 0), 200);

  // A full turn is a plain copy and adds no descriptor.
  auto c1 = Crop(im, 0, 0, 6, 4);
  ASSERT_TRUE(c1);
  for (int deg : {0, 360, -720}) {
    auto full = Rotate(*c1, deg);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->opKey(), "crop(0,0,6,4)");
    // A full turn still yields a distinct libvips image with the same pixels.
    EXPECT_NE(full->vips(), c1->vips());
    EXPECT_EQ(maxAbsDiff(full->vips(), c1->vips()), 0);
  }
}

TEST(Flip, DirectionsAndDescriptors) {
  Image im = makeImage(5, 3, 3, VIPS_INTERPRETATION_sRGB,
                       [](int x, int y, int) { return x == 0 && y == 0 ? 200 : 10; });
  auto h = Flip(im, FlipDirection::Horizontal);
  auto v = Flip(im, FlipDirection::Vertical);
  ASSERT_TRUE(h && v);
  EXPECT_EQ(h->opKey(), "flip(h)");
  EXPECT_EQ(v->opKey(), "flip(v)");
  // Horizontal mirrors x (0 to 4); vertical mirrors y (0 to 2).
  EXPECT_EQ(sampleAt(h->vips(), 4, 0, 0), 200);
  EXPECT_EQ(sampleAt(v->vips(), 0, 2, 0), 200);
}

TEST(CenteredCrop, BoxTable) {
  struct Row {
    const char* name;
    int W, H;
    float ratio;
    CropRect want;
  };
  // Sizes round to nearest while offsets drop their half: 16:9 out of 500x1000 gives height
  // 281.25, rounded to 281, and top (1000-281)/2 = 359.5, taken as 359. 400x300 at 1.5 gives
  // height 266.7, rounded to 267, and y = 16.5, taken as 16. Zero or negative widths and zero or
  // NaN ratios give the whole frame, with a negative width reported as 0.
  const std::vector<Row> rows = {
      {"square out of landscape", 1000, 500, 1.0f, {250, 0, 500, 500}},
      {"square out of portrait", 500, 1000, 1.0f, {0, 250, 500, 500}},
      // 500 / (16/9) = 281.25
      {"16:9 out of portrait", 500, 1000, 16.0f / 9, {0, 359, 500, 281}},
      // 300 * 1.5 = 450 > 400: keeps the width
      {"wider than the frame", 400, 300, 1.5f, {0, 16, 400, 267}},
      {"same ratio", 400, 300, 4.0f / 3, {0, 0, 400, 300}},
      // 3 * 0.1 = 0.3 rounds to 0, clamped to 1
      {"extreme ratio clamps to 1", 10, 3, 0.1f, {4, 0, 1, 3}},
      {"zero width", 0, 10, 1.0f, {0, 0, 0, 10}},
      {"negative width", -5, 10, 1.0f, {0, 0, 0, 10}},
      {"zero ratio", 40, 10, 0.0f, {0, 0, 40, 10}},
      {"NaN ratio", 40, 10, std::nanf(""), {0, 0, 40, 10}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(CenteredCropBox(r.W, r.H, r.ratio), r.want);
  }
}

TEST(CenteredCrop, RatioAndOrientationMatching) {
  Image portrait = rgb(300, 600);
  for (float ratio : {16.0f / 9, 9.0f / 16}) {
    // On a portrait image either ratio is applied in portrait orientation: width 300, height
    // 300*16/9 = 533.3, rounded to 533, top (600-533)/2 = 33.5, taken as 33.
    auto m = CenteredCropRatioMatching(portrait, ratio);
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(*m->Size(), (ImageSize{300, 533}));  // 9:16
    EXPECT_EQ(m->opKey(), "crop(0,33,300,533)");
  }
  Image landscape = rgb(600, 300);
  // A landscape image turns 9:16 into 16:9: width 300*16/9, rounded to 533.
  auto m = CenteredCropRatioMatching(landscape, 9.0f / 16);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m->Size(), (ImageSize{533, 300}));
  auto plain = CenteredCropRatio(landscape, 1);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->opKey(), "crop(150,0,300,300)");
  // On an animation the box comes from one frame.
  auto st = CenteredCropRatio(makeStack(20, 10, 4), 1);
  ASSERT_TRUE(st) << st.error().text;
  EXPECT_EQ(*st->Size(), (ImageSize{10, 10}));
  EXPECT_EQ(st->NPages(), 4);
}

// ---- transparency ----------------------------------------------------------

// Column 0 transparent (colour 40), column 1 opaque (colour 200), column 2
// half transparent (colour 200); grey+alpha or sRGB+alpha, 8 or 16 bits.
Image alphaImage(int bands, bool sixteen = false) {
  int scale = sixteen ? 257 : 1;
  // Two bands are grey with alpha, otherwise sRGB with alpha; the 16-bit variants use the matching
  // 16-bit interpretations.
  VipsInterpretation in = bands == 2 ? (sixteen ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                                     : (sixteen ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
  return makeImage(
      3, 2, bands, in,
      [bands, scale](int x, int, int b) {
        // Alpha by column is 0, 255 and 128 (scaled at 16 bits); the colour is 40 under the
        // transparent column and 200 elsewhere.
        if (b == bands - 1) return (x == 0 ? 0 : x == 1 ? 255 : 128) * scale;
        return (x == 0 ? 40 : 200) * scale;
      },
      sixteen);
}

TEST(Transparency, ModesOnGreyAndColourAlpha) {
  struct Row {
    const char* name;
    int bands;
    TransparencyOptions opts;
    // Third argument of applyTransparency; the rows show that preserve mode flattens onto white
    // when it is false.
    bool acceptsAlpha;
    // Whether the result owns a new image (isOwned) instead of referring to the input.
    bool wantChanged;
    int wantBands;
    std::vector<int> wantTransparent;  // first pixel's bands after the operation
    const char* wantKey;
  };
  const TransparencyOptions preserve{};
  const TransparencyOptions opaque{TransparencyMode::Opaque, std::nullopt};
  const TransparencyOptions blendColour{TransparencyMode::Blend, RGB{10, 20, 30}};
  const TransparencyOptions blendGrey{TransparencyMode::Blend, RGB{90, 90, 90}};
  // Opaque mode drops alpha without blending, so the hidden colour 40 shows through. Blending grey
  // with alpha onto a coloured background yields 3 bands, while a grey background keeps 1 band.
  const std::vector<Row> rows = {
      {"rgba preserve, format has alpha", 4, preserve, true, false, 4, {40, 40, 40, 0}, ""},
      {"grey+alpha preserve, format has alpha", 2, preserve, true, false, 2, {40, 0}, ""},
      {"rgba preserve, no alpha: white", 4, preserve, false, true, 3, {255, 255, 255}, "blend(255,255,255)"},
      {"grey+alpha preserve, no alpha: white", 2, preserve, false, true, 1, {255}, "blend(255,255,255)"},
      {"rgba opaque", 4, opaque, true, true, 3, {40, 40, 40}, "rmalpha"},
      {"grey+alpha opaque", 2, opaque, false, true, 1, {40}, "rmalpha"},
      {"rgba blend colour", 4, blendColour, true, true, 3, {10, 20, 30}, "blend(10,20,30)"},
      {"grey+alpha blend colour: becomes colour",
       2,
       blendColour,
       false,
       true,
       3,
       {10, 20, 30},
       "blend(10,20,30)"},
      {"grey+alpha blend grey: stays grey", 2, blendGrey, true, true, 1, {90}, "blend(90,90,90)"},
  };
  auto check = [&](const Row& r) {
    SCOPED_TRACE(r.name);
    Image im = alphaImage(r.bands);
    auto d = applyTransparency(im, r.opts, r.acceptsAlpha);
    ASSERT_TRUE(d) << d.error().text;
    // Unchanged results are not owned and keep the input's empty key.
    EXPECT_EQ(d->isOwned(), r.wantChanged);
    const Image& out = d->get();
    ASSERT_EQ(out.Bands(), r.wantBands);
    EXPECT_EQ(out.opKey(), r.wantKey);
    for (int b = 0; b < r.wantBands; b++)
      EXPECT_EQ(sampleAt(out.vips(), 0, 0, b), r.wantTransparent[b]) << "band " << b;
    // Opaque pixels keep their colour whatever the mode.
    EXPECT_EQ(sampleAt(out.vips(), 1, 0, 0), 200);
    // The input keeps its alpha.
    EXPECT_EQ(im.Bands(), r.bands);
  };
  for (const Row& r : rows) check(r);
  // Without alpha nothing happens, even for a format without alpha.
  Image plain = rgb(3, 2);
  // Without an alpha band nothing is done, whatever the mode and format.
  auto d = applyTransparency(plain, blendColour, false);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->isOwned());
}

TEST(Transparency, BlendClampsAndScalesTo16Bit) {
  // Background values are clamped to 0..255 (300 to 255, -5 to 0), and the descriptor records the
  // clamped values.
  auto b = BlendTransparency(alphaImage(4), 300, -5, 128);
  ASSERT_TRUE(b) << b.error().text;
  EXPECT_EQ(b->opKey(), "blend(255,0,128)");
  EXPECT_EQ(sampleAt(b->vips(), 0, 0, 0), 255);
  EXPECT_EQ(sampleAt(b->vips(), 0, 0, 1), 0);
  EXPECT_EQ(sampleAt(b->vips(), 0, 0, 2), 128);
  // Half alpha: halfway between colour and background (within rounding).
  EXPECT_NEAR(sampleAt(b->vips(), 2, 0, 1), 200 * 128 / 255.0, 1);

  // A 16-bit image blends onto the same colour in its own range.
  for (int bands : {2, 4}) {
    SCOPED_TRACE(bands);
    // At 16 bits the background 255 becomes 65535 under the transparent pixel, and the opaque
    // column keeps 200*257 = 51400.
    auto w = BlendTransparency(alphaImage(bands, true), 255, 255, 255);
    ASSERT_TRUE(w) << w.error().text;
    EXPECT_EQ(w->Bands(), bands - 1);
    EXPECT_EQ(sampleAt(w->vips(), 0, 0, 0), 65535);
    EXPECT_EQ(sampleAt(w->vips(), 1, 0, 0), 200 * 257);
  }
  // An image without alpha is copied, its last band untouched.
  Image plain = rgb(3, 2);
  // With no alpha the result is a copy: all 3 bands are kept and the third is not treated as
  // alpha.
  auto c = BlendTransparency(plain, 0, 0, 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Bands(), 3);
  EXPECT_EQ(maxAbsDiff(c->vips(), plain.vips()), 0);
}

TEST(Transparency, RemoveAlphaHasAlphaAndMinBand) {
  Image rgba = alphaImage(4);
  EXPECT_TRUE(HasAlpha(rgba));
  EXPECT_FALSE(HasAlpha(alphaImage(2)));
  auto m = MinBand(rgba);
  ASSERT_TRUE(m);
  // The colour bands are 0 and alpha ranges 0 to 255, so both checks give 0; the lowest7 case
  // below tells them apart.
  EXPECT_EQ(*m, 0);
  Image lowest7 = makeImage(2, 2, 4, VIPS_INTERPRETATION_sRGB,
                            [](int x, int y, int b) { return b == 3 ? 7 + x + y : 0; });
  // Colour bands are all 0, yet the result is 7, the minimum of alpha (7+x+y), so only the alpha
  // band is measured.
  EXPECT_EQ(*MinBand(lowest7), 7);
  auto r = RemoveAlpha(rgba);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Bands(), 3);
  EXPECT_EQ(r->opKey(), "rmalpha");
  // An image without alpha comes back with its 3 bands.
  auto noop = RemoveAlpha(rgb(2, 2));
  ASSERT_TRUE(noop);
  EXPECT_EQ(noop->Bands(), 3);
}

// ---- animation, extraction, keys ---------------------------------------------

TEST(Animation, RemoveKeepsFirstFrame) {
  Image st = makeStack(6, 4, 3);
  // Remove keeps only frame 0, 4 rows whose band 0 is 5, as a new image; Preserve returns the
  // input unowned with all 12 rows.
  auto first = applyAnimation(st, AnimationMode::Remove);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_TRUE(first->isOwned());
  EXPECT_EQ(first->get().stackHeight(), 4);
  EXPECT_EQ(sampleAt(first->get().vips(), 0, 0, 0), 5);
  auto kept = applyAnimation(st, AnimationMode::Preserve);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->isOwned());
  EXPECT_EQ(kept->get().stackHeight(), 12);
}

TEST(OpKey, ExtractEmbedAndCopyKeepTheKey) {
  auto c = Crop(rgb(20, 20), 1, 1, 10, 10);
  ASSERT_TRUE(c);
  auto e = ExtractArea(*c, 0, 0, 5, 5);
  auto m = Embed(*c, 2, 2, 14, 14, VIPS_EXTEND_BLACK);
  auto k = copyImage(*c);
  ASSERT_TRUE(e && m && k);
  // Extract, embed and copy carry the crop's key forward without adding their own descriptor.
  for (const Image* x : {&*e, &*m, &*k}) EXPECT_EQ(x->opKey(), "crop(1,1,10,10)");
  EXPECT_EQ(*m->Size(), (ImageSize{14, 14}));
  // The embed places the image at (2, 2), so (0, 0) is black padding.
  EXPECT_EQ(sampleAt(m->vips(), 0, 0, 0), 0);
}

// ---- conversion to 8-bit sRGB -------------------------------------------------

// Mean of sqrt((R-G)^2 + (G-B)^2 + (B-R)^2) / 2 over all pixels: a crude
// colourfulness, enough to tell washed-out from converted.
double colourfulness(std::span<const std::uint8_t> rgb3) {
  // For example, a pixel (200, 100, 100) scores sqrt(100² + 0 + 100²)/2 = 70.7, and any grey pixel
  // scores 0.
  double sum = 0;
  for (std::size_t i = 0; i + 2 < rgb3.size(); i += 3) {
    double r = rgb3[i], g = rgb3[i + 1], b = rgb3[i + 2];
    sum += std::sqrt((r - g) * (r - g) + (g - b) * (g - b) + (b - r) * (b - r)) / 2;
  }
  return sum / static_cast<double>(rgb3.size() / 3);
}

// libvips' own profile transform of the file, 8-bit, alpha dropped.
std::vector<std::uint8_t> referenceICC(VipsImage* in) {
  VipsImage *t = nullptr, *flat = nullptr;
  // Transforms through the file's embedded profile into sRGB; failures are reported with libvips'
  // error buffer.
  EXPECT_EQ(vips_icc_transform(in, &t, "srgb", "embedded", TRUE, nullptr), 0) << vips_error_buffer();
  // Keeps the first three bands only, dropping alpha if present.
  EXPECT_EQ(vips_extract_band(t, &flat, 0, "n", 3, nullptr), 0);
  auto out = samples(flat);
  g_object_unref(t);
  g_object_unref(flat);
  return out;
}

int maxDiff(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  EXPECT_EQ(a.size(), b.size());
  int mx = 0;
  // Compares over the shorter length after flagging any size mismatch, so unequal buffers are
  // never overrun.
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); i++) mx = std::max(mx, std::abs(a[i] - b[i]));
  return mx;
}

TEST(NormalizeSRGB8, ProfilesGiveTrueColour) {
  struct Row {
    const char* file;
    int w, h;
    bool moreColourful;  // the raw numbers shown as sRGB look washed out
  };
  const std::vector<Row> rows = {
      {"photo-cmyk-adobe-100x100.jpg", 100, 100, false},
      {"photo-a98-icc-sample-290x442.jpg", 290, 442, true},
      {"graphic-displayp3-color-ring-1000x1000.jpg", 1000, 1000, true},
  };
  auto check = [&](const Row& r) {
    SCOPED_TRACE(r.file);
    Image im = loadCorpus(r.file);
    if (im.isNull()) return;
    auto px = NormalizeSRGB8(im);
    ASSERT_TRUE(px) << px.error().text;
    EXPECT_EQ(px->Width, r.w);
    EXPECT_EQ(px->Height, r.h);
    // The buffer is packed 3-band rows with no padding, so the stride is width*3.
    EXPECT_EQ(px->Stride, r.w * 3);
    ASSERT_EQ(px->bytes().size(), static_cast<std::size_t>(r.w) * r.h * 3);
    // The same as libvips' embedded-profile transform, give or take rounding.
    EXPECT_LE(maxDiff(px->bytes(), referenceICC(im.vips())), 1);
    if (r.moreColourful) {
      auto raw = samples(im.vips());
      // The converted image must be at least 5% more colourful than the raw samples shown as sRGB.
      EXPECT_GT(colourfulness(px->bytes()), colourfulness(raw) * 1.05);
    }
  };
  for (const Row& r : rows) check(r);
}

TEST(NormalizeSRGB8, CMYKIsNotReadAsRGBA) {
  Image im = loadCorpus("photo-cmyk-adobe-100x100.jpg");
  if (im.isNull()) GTEST_SKIP();
  auto px = NormalizeSRGB8(im);
  ASSERT_TRUE(px) << px.error().text;
  // Treating C, M, Y as R, G, B (with K as alpha) gives the inverse image:
  // the true conversion is far from it.
  auto raw = samples(im.vips());
  double sum = 0;
  for (int i = 0; i < 100 * 100; i++)
    for (int b = 0; b < 3; b++) sum += std::abs(px->bytes()[i * 3 + b] - raw[i * 4 + b]);
  // The mean absolute difference per sample must exceed 40 on the 0..255 scale.
  EXPECT_GT(sum / (100 * 100 * 3), 40);
}

TEST(NormalizeSRGB8, GreySixteenBitAndAlpha) {
  // Grey with a Gray Gamma 2.2 profile: three equal bands.
  if (Image grey = loadCorpus("photo-grey-1band-concert-400x267.jpg"); !grey.isNull()) {
    auto px = NormalizeSRGB8(grey);
    ASSERT_TRUE(px) << px.error().text;
    ASSERT_EQ(px->bytes().size(), 400u * 267 * 3);
    int spread = 0;
    for (std::size_t i = 0; i < px->bytes().size(); i += 3)
      spread = std::max({spread, std::abs(px->bytes()[i] - px->bytes()[i + 1]),
                         std::abs(px->bytes()[i + 1] - px->bytes()[i + 2])});
    // Equal bands up to one level of rounding show that the grey stays neutral after conversion.
    EXPECT_LE(spread, 1);
  }
  // 16-bit: the high byte, not saturated white.
  if (Image deep = loadCorpus("photo-16bit-sample-290x442.png"); !deep.isNull()) {
    auto px = NormalizeSRGB8(deep);
    ASSERT_TRUE(px) << px.error().text;
    ASSERT_EQ(px->bytes().size(), 290u * 442 * 3);
    int worst = 0;
    for (int y = 0; y < 442; y += 37)
      for (int x = 0; x < 290; x += 29)
        for (int b = 0; b < 3; b++)
          worst = std::max(worst, std::abs(px->bytes()[(y * 290 + x) * 3 + b] -
                                           static_cast<int>(sampleAt(deep.vips(), x, y, b) / 257.0 + 0.5)));
    EXPECT_LE(worst, 1);
  }
  // Alpha is dropped, not flattened: colours under transparency are kept.
  Image rgba = alphaImage(4);
  auto px = NormalizeSRGB8(rgba);
  ASSERT_TRUE(px) << px.error().text;
  // The first pixel is fully transparent but keeps its colour 40 instead of a background colour.
  EXPECT_EQ(std::vector<std::uint8_t>(px->bytes().begin(), px->bytes().begin() + 3),
            (std::vector<std::uint8_t>{40, 40, 40}));
  // 16-bit grey with alpha and a profile.
  if (Image ga = loadCorpus("grey16-alpha-iccp-109x96.png"); !ga.isNull()) {
    auto p = NormalizeSRGB8(ga);
    ASSERT_TRUE(p) << p.error().text;
    EXPECT_EQ(p->bytes().size(), 109u * 96 * 3);
  }
  // A stack converts whole.
  auto st = NormalizeSRGB8(makeStack(4, 3, 5));
  ASSERT_TRUE(st);
  // Five frames of 3 rows give a height of 15.
  EXPECT_EQ(st->Height, 15);
}

TEST(ToSRGB, SixteenBitAlphaSurvivesTheProfile) {
  Image ga = loadCorpus("grey16-alpha-iccp-109x96.png");
  if (ga.isNull()) GTEST_SKIP();
  VipsImage* out = nullptr;
  char* err = nullptr;
  // Returns 0 on success and fills err otherwise; adopt makes the Image own the output reference.
  ASSERT_EQ(vesk_vips_to_srgb(ga.vips(), &out, &err), 0) << err;
  Image srgb = Image::adopt(out);
  ASSERT_EQ(srgb.Bands(), 4);
  // The source's alpha peaks at 4116 of 65535; 8.14 would saturate it to 255
  // when the transform lowered the depth.
  double hiIn = 0, hiOut = 0;
  VipsImage *a = nullptr, *b = nullptr;
  vips_extract_band(ga.vips(), &a, 1, nullptr);
  vips_extract_band(srgb.vips(), &b, 3, nullptr);
  vips_max(a, &hiIn, nullptr);
  vips_max(b, &hiOut, nullptr);
  g_object_unref(a);
  g_object_unref(b);
  // The alpha peak must come through unchanged, neither rescaled nor saturated.
  EXPECT_EQ(hiOut, hiIn);
}

}  // namespace
}  // namespace vesk::imaging
