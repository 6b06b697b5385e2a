/*
 * Checks Analyze, which fills an Analysis record for an image handle, on synthetic images from
 * makeImage and on corpus files. It also checks the scoring helpers Analyze relies on. The local
 * analyze wrapper turns a failed Analyze into a test failure and an empty record, so the other
 * tests can read fields without checking first. The rows cover colour counting, transparency,
 * greyscale, sampling of large images, texture, storage of the result on the handle and the DEBUG
 * timing line. They also cover the suitability, log-mapping, chroma and duration helpers.
 */
#include "imaging/analyze.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "imaging/pixel_fixtures.h"
#include "support/testdata.h"

namespace vesk::imaging {
namespace {

using testing::makeImage;

Analysis analyze(Image& im) {
  auto a = Analyze(im);
  EXPECT_TRUE(a) << a.error().text;
  // Returning a default record lets the later EXPECTs run after a failure. They then fail against
  // zeros instead of dereferencing an error.
  return a ? *a : Analysis{};
}

TEST(Analyze, FewColoursAreGraphicWhateverTheTexture) {
  // A 4-colour checkerboard of 1-pixel squares: as busy as it gets.
  Image im = makeImage(64, 64, 3, VIPS_INTERPRETATION_sRGB, [](int x, int y) {
    static const int c[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // (x + 2y) mod 4 shifts each row by two, so no pixel matches its right or lower neighbour, yet
    // only four colours occur. For example, (0,0) is red, (1,0) green and (0,1) blue.
    const int* p = c[(x + 2 * y) % 4];
    return std::vector<int>{p[0], p[1], p[2]};
  });
  Analysis a = analyze(im);
  EXPECT_EQ(a.ColorsCount, 4);
  // Four colours or fewer score 98 whatever the texture; the LosslessSuitability table pins this
  // too.
  EXPECT_EQ(a.LosslessSuitability, 98);
  EXPECT_EQ(a.ImageType, ImageType::Graphic);
  EXPECT_FALSE(a.IsTransparent);
  EXPECT_FALSE(a.IsGreyscale);
  EXPECT_GT(a.TextureLevel, 40);
  // A handle built in memory reports no source format and zero bytes per pixel. Corpus files
  // loaded from disk report both.
  EXPECT_TRUE(a.SourceFormat.empty());
  EXPECT_EQ(a.BytesPerPixel, 0);
}

TEST(Analyze, Transparency) {
  struct Row {
    std::string name;
    std::function<std::vector<int>(int, int)> px;
    std::int64_t colours;
    bool simple;
    std::uint32_t colour;
    // Defaults to true; only the fully opaque row sets it to false.
    bool transparent = true;
  };
  const std::vector<Row> rows = {
      {"transparent pixels all white",
       [](int x, int) {
         // Columns 0-3 are fully transparent white and columns 4-7 are opaque. That gives two
         // colours, and since every transparent pixel shares one RGB value, that value is reported
         // as TransparentColor.
         return x < 4 ? std::vector<int>{255, 255, 255, 0} : std::vector<int>{10, 20, 30, 255};
       },
       2, true, 0xFFFFFF},
      {"one transparent pixel differs",
       [](int x, int y) {
         // The transparent pixels now hold two RGB values, yet the count stays at 2, because fully
         // transparent pixels are counted as one colour. The transparency is no longer simple,
         // though, and TransparentColor stays 0.
         if (x == 0 && y == 0) return std::vector<int>{1, 2, 3, 0};
         return x < 4 ? std::vector<int>{255, 255, 255, 0} : std::vector<int>{10, 20, 30, 255};
       },
       2, false, 0},
      // An alpha band that is opaque everywhere is no transparency.
      {"no transparent pixel",
       [](int x, int) {
         return std::vector<int>{x, 0, 0, 255};
       },
       8, false, 0, false},
      {"one pixel barely translucent",
       [](int x, int y) {
         // Eight opaque reds plus (7,0,0,254) make nine colours. Alpha 254 on that single pixel is
         // enough for IsTransparent.
         return std::vector<int>{x, 0, 0, x == 7 && y == 7 ? 254 : 255};
       },
       9, false, 0},
      // Keyed by the raw values: dividing the alpha out would make these one
      // colour (each channel saturates at alpha 1).
      {"distinct colours at alpha 1",
       [](int x, int) {
         return std::vector<int>{x + 1, x + 1, x + 1, 1};
       },
       8, false, 0},
      {"same RGB, different alpha",
       [](int x, int) {
         // One RGB value under two alpha values counts as two colours, so alpha is part of the
         // colour key.
         return std::vector<int>{9, 9, 9, x < 4 ? 128 : 255};
       },
       2, false, 0},
  };
  for (const auto& r : rows) {
    Image im = makeImage(8, 8, 4, VIPS_INTERPRETATION_sRGB, r.px);
    Analysis a = analyze(im);
    EXPECT_EQ(a.IsTransparent, r.transparent) << r.name;
    EXPECT_EQ(a.ColorsCount, r.colours) << r.name;
    EXPECT_EQ(a.HasOnlySimpleTransparency, r.simple) << r.name;
    EXPECT_EQ(a.TransparentColor, r.colour) << r.name;
  }
  // 16-bit alpha is judged at its own depth, as inspection judges it: 65534
  // is translucent though it rounds to 255 in the 8-bit working copy.
  for (int last : {65535, 65534}) {
    // The colour bands rise by 300 per column. Only pixel (7,7) takes the varied alpha, so the two
    // loop passes differ in that one value.
    Image im = testing::makeImage(
        8, 8, 4, VIPS_INTERPRETATION_RGB16,
        [&](int x, int y, int b) { return b < 3              ? 300 * x
                                          : x == 7 && y == 7 ? last
                                                             : 65535; }, true);
    EXPECT_EQ(analyze(im).IsTransparent, last < 65535) << last;
  }
}

TEST(Analyze, Greyscale) {
  struct Row {
    std::string name;
    int bands;
    VipsInterpretation interp;
    std::function<std::vector<int>(int, int)> px;
    bool is, looks;
  };
  const std::vector<Row> rows = {
      {"exact greys", 3, VIPS_INTERPRETATION_sRGB,
       [](int x, int) {
         // R = G = B in every pixel, so both greyscale findings hold.
         return std::vector<int>{x, x, x};
       },
       true, true},
      {"near greys", 3, VIPS_INTERPRETATION_sRGB,
       [](int x, int) {
         // Green alternates between 100 and 101, a spread of 1. That is not exact grey, but it is
         // within what LooksGreyscale accepts.
         return std::vector<int>{100, x % 2 == 0 ? 101 : 100, 100};
       },
       false, true},
      {"spread of 2", 3, VIPS_INTERPRETATION_sRGB,
       [](int, int) {
         // A spread of 2 (chromaDelta gives 102 - 100) is past the tolerance, so both findings are
         // false.
         return std::vector<int>{100, 102, 100};
       },
       false, false},
      {"grey but a transparent pixel is tinted", 4, VIPS_INTERPRETATION_sRGB,
       [](int x, int) {
         // Column 0 is tinted but fully transparent. It still counts, so neither finding holds.
         return x == 0 ? std::vector<int>{0, 90, 0, 0} : std::vector<int>{50, 50, 50, 255};
       },
       false, false},
      // Natively grey: true whatever the count (here 256 grey x alpha values).
      {"grey with alpha", 2, VIPS_INTERPRETATION_B_W,
       [](int x, int y) {
         return std::vector<int>{x * 8 + y, (x * 37 + y * 11) % 256};
       },
       true, true},
      {"one grey band", 1, VIPS_INTERPRETATION_B_W, [](int x, int y) { return std::vector<int>{x * 8 + y}; },
       true, true},
  };
  for (const auto& r : rows) {
    Image im = makeImage(32, 32, r.bands, r.interp, r.px);
    Analysis a = analyze(im);
    EXPECT_EQ(a.IsGreyscale, r.is) << r.name;
    EXPECT_EQ(a.LooksGreyscale, r.looks) << r.name;
  }
}

// Images larger than 512 are counted through a nearest-neighbour sample.
TEST(Analyze, SampledCensus) {
  // 300 near-grey colours in 4 x 4 blocks: the sample sees more than 256, so
  // the count stops at 257 and neither greyscale finding holds.
  Image many = makeImage(1024, 1024, 3, VIPS_INTERPRETATION_sRGB, [](int x, int y) {
    // Blocks are 4x4 and a 1024-wide row holds 256 of them, so i cycles through 300 values. For
    // example, x = 8, y = 4 gives 2 + 256 = 258, and so the colour (129,129,129).
    const int i = (x / 4 + (y / 4) * 256) % 300;
    const int v = i / 2;
    // Odd i lifts red one step above green and blue, so half the colours are off-grey by one.
    return std::vector<int>{v + (i % 2), v, v};
  });
  Analysis a = analyze(many);
  // 257 is the cap meaning "more than 256", and the sample alone reaches it here.
  EXPECT_EQ(a.ColorsCount, 257);
  EXPECT_FALSE(a.IsGreyscale);
  EXPECT_FALSE(a.LooksGreyscale);

  // 200 colours in blocks plus two single pixels side by side: a sample that
  // halves the image sees at most one of them, the full-size recount both.
  Image few = makeImage(1024, 1024, 3, VIPS_INTERPRETATION_sRGB, [](int x, int y) {
    if (x == 0 && y == 0) return std::vector<int>{255, 0, 1};
    if (x == 1 && y == 1) return std::vector<int>{255, 0, 2};
    const int i = (x / 4 + (y / 4) * 256) % 200;
    // i runs 0..199 and green is 255 - i, never below 56. So no block colour equals either single
    // pixel, whose green is 0.
    return std::vector<int>{i, 255 - i, 0};
  });
  // 202 is below the 257 cap, so the exact count is expected; a count from the halving sample
  // alone would fall short.
  EXPECT_EQ(analyze(few).ColorsCount, 202);
}

TEST(Analyze, TinyImagesHaveNoTexture) {
  for (int size : {1, 2}) {
    Image im = makeImage(size, size, 3, VIPS_INTERPRETATION_sRGB, [](int x, int y) {
      // Neighbouring pixels differ by 200 per step, yet with one or two pixels per side every
      // Laplacian figure is expected to be 0.
      return std::vector<int>{x * 200, y * 200, 7};
    });
    Analysis a = analyze(im);
    EXPECT_EQ(a.LaplacianMean, 0);
    EXPECT_EQ(a.LaplacianVar, 0);
    EXPECT_EQ(a.LaplacianP95, 0);
    EXPECT_EQ(a.LaplacianOccupancy, 0);
    EXPECT_EQ(a.TextureLevel, 0);
    // Zero texture leaves the image classed as Graphic, and no probe tiles are picked.
    EXPECT_EQ(a.ImageType, ImageType::Graphic);
    EXPECT_TRUE(a.ProbeTiles.empty());
  }
}

TEST(Analyze, StoredOnTheHandleOnly) {
  Image none;
  auto failed = Analyze(none);
  // A default Image has nothing to analyze, and the error text is checked exactly.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "image is nil");
  // The failed call leaves the stored record at its default.
  EXPECT_EQ(none.Analysis(), Analysis{});

  Image im = makeImage(8, 8, 3, VIPS_INTERPRETATION_sRGB, [](int x, int) {
    return std::vector<int>{x, 0, 0};
  });
  EXPECT_FALSE(im.analyzed());
  Analysis a = analyze(im);
  EXPECT_TRUE(im.analyzed());
  EXPECT_EQ(im.Analysis(), a);
  // share() gives a second handle with no result attached. The analysis belongs to the handle it
  // was computed on, not to the pixels.
  Image other = im.share();
  EXPECT_FALSE(other.analyzed());

  // A frame that cannot be converted to sRGB fails the analysis.
  VipsImage* black = nullptr;
  // vips_black builds a 4x4 one-band image and vips_cast turns it into complex numbers, which the
  // analysis cannot convert. The test goes on only if both calls succeed.
  ASSERT_EQ(vips_black(&black, 4, 4, nullptr), 0);
  VipsImage* complex = nullptr;
  ASSERT_EQ(vips_cast(black, &complex, VIPS_FORMAT_COMPLEX, nullptr), 0);
  // A libvips operation keeps its own reference to its input, so black can be released before
  // complex is used.
  g_object_unref(black);
  Image bad = Image::adopt(complex);
  auto badResult = Analyze(bad);
  ASSERT_FALSE(badResult);
  // rfind(prefix, 0) == 0 is a starts-with check. Only the prefix is pinned, not the text that
  // follows it.
  EXPECT_EQ(badResult.error().text.rfind("grayscale expand failed: ", 0), 0u) << badResult.error().text;
  // A second call fails again and still nothing is stored: a failure is never marked as analyzed.
  EXPECT_FALSE(Analyze(bad));
  EXPECT_FALSE(bad.analyzed());
}

TEST(Analyze, DebugTimingLine) {
  ::setenv("DEBUG", " Yes ", 1);
  // DEBUG is read again after it is set. The spaces and mixed case in " Yes " still turn debug
  // output on, as the expected lines show.
  log::reloadDebugSwitch();
  Image im = makeImage(600, 20, 3, VIPS_INTERPRETATION_sRGB, [](int x, int y) {
    return std::vector<int>{x % 256, y, 0};
  });
  ::testing::internal::CaptureStderr();
  (void)analyze(im);
  std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("DEBUG");
  // DEBUG is cleared and read again before the checks, so the second analyze below runs with
  // debugging off.
  log::reloadDebugSwitch();
  EXPECT_NE(err.find("analyze (memory): total="), std::string::npos) << err;
  EXPECT_NE(err.find(" thumb="), std::string::npos) << err;
  EXPECT_NE(err.find(" colors="), std::string::npos) << err;
  EXPECT_NE(err.find(" laplacian="), std::string::npos) << err;

  ::testing::internal::CaptureStderr();
  (void)analyze(im);
  // With debugging off, no "analyze " line is written at all.
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("analyze "), std::string::npos);
}

// Real images with known classes.
TEST(Analyze, CorpusClasses) {
  struct Row {
    std::string file;
    std::optional<ImageType> type;
    std::int64_t minColours, maxColours;
    // An empty optional means that field is not checked for the row.
    std::optional<bool> transparent, simple, grey, looksGrey;
    std::string sourceFormat;
    std::optional<bool> sourceLossy;
    // Number of probe tiles expected; only the 8-megapixel photo expects any (6).
    size_t tiles = 0;
  };
  const auto P = ImageType::Photo;
  const auto G = ImageType::Graphic;
  const std::vector<Row> rows = {
      // Screenshot and drawings with flat colours.
      {"screenshot-gnome-palette-iccp-841x631.png", G, 2, 256, false, false, false, false, "PNG", false},
      {"graphic-diagram-interconvert-516x251.png", G, 257, 257, true, true, false, false, "PNG", false},
      {"graphic-gif-cramps-159x203.gif", G, 2, 16, false, false, true, true, "GIF", false},
      {"graphic-exif-xmp-iptc-icc-bluesquare-360x216.jpg", G, 257, 257, false, false, false, false, "JPEG",
       true},
      {"alpha-1bit-trans-x-100x100.png", G, 2, 2, true, true, {}, {}, "PNG", false},
      {"anim-gif-cogs-85x77.gif", G, 2, 16, true, true, {}, {}, "GIF", false},
      // Photos.
      {"photo-fox-1204x800.jpg", P, 257, 257, false, false, false, false, "JPEG", true},
      {"photo-progressive-cat-320x240.jpg", P, 257, 257, false, false, false, false, "JPEG", true},
      {"webp-lossy-photo-flower-480x360.webp", P, 257, 257, false, false, false, false, "WEBP", true},
      {"avif-photo-fox-8bit-420-1204x800.avif", P, 257, 257, false, false, false, false, "AVIF", true},
      {"photo-grey-1band-concert-400x267.jpg", P, 2, 256, false, false, true, true, "JPEG", true},
      // 16-bit frames are shifted, not saturated to white.
      {"photo-16bit-sample-290x442.png", P, 257, 257, false, false, false, false, "PNG", false},
      {"tiff-16bit-sample-290x442.tif", P, 257, 257, false, false, false, false, "TIFF", false},
      {"grey16-alpha-iccp-109x96.png", {}, 3, 258, true, {}, true, true, "PNG", false},
      // CMYK is converted to sRGB: K is not taken for alpha.
      {"photo-cmyk-adobe-100x100.jpg", P, 100, 257, false, false, false, false, "JPEG", true},
      {"webp-lossless-alpha-1000x307.webp", {}, 2, 258, true, {}, false, false, "WEBP", false},
      // RGBA whose alpha is opaque everywhere: no transparency.
      {"iccp-rgba-57x57.png", {}, 1, 258, false, false, {}, {}, "PNG", false},
      {"tiff-rgba-jobagent-264x84.tiff", {}, 1, 258, false, false, {}, {}, "TIFF", false},
      {"tiny-1x1-lossy.webp", G, 1, 1, false, false, {}, {}, "WEBP", true},
      {"photo-8mp-jolla-3264x2448.jpg", P, 257, 257, false, false, false, false, "JPEG", true, 6},
  };
  // Running each row in a lambda lets ASSERT_TRUE and GTEST_SKIP leave just that row while the
  // loop goes on. When the corpus is absent, every row skips the same way.
  auto check = [&](const auto& r) {
    auto path = test::corpusFile(r.file);
    if (path.empty()) GTEST_SKIP() << "corpus not found";
    auto im = Load(path.string());
    ASSERT_TRUE(im) << r.file << ": " << im.error().text;
    Analysis a = analyze(*im);
    SCOPED_TRACE(r.file);
    if (r.type) {
      EXPECT_EQ(a.ImageType, *r.type) << a.LosslessSuitability;
    }
    // Bounds of 257..257 mean "more than 256 colours"; ranges such as 2..256 accept any
    // palette-sized count.
    EXPECT_GE(a.ColorsCount, r.minColours);
    EXPECT_LE(a.ColorsCount, r.maxColours);
    if (r.transparent) {
      EXPECT_EQ(a.IsTransparent, *r.transparent);
    }
    if (r.simple) {
      EXPECT_EQ(a.HasOnlySimpleTransparency, *r.simple);
    }
    if (r.grey) {
      EXPECT_EQ(a.IsGreyscale, *r.grey);
    }
    if (r.looksGrey) {
      EXPECT_EQ(a.LooksGreyscale, *r.looksGrey);
    }
    EXPECT_EQ(a.SourceFormat, r.sourceFormat);
    if (r.sourceLossy) {
      EXPECT_EQ(a.SourceLossy, *r.sourceLossy);
    }
    EXPECT_EQ(a.ProbeTiles.size(), r.tiles);
    // Every file loaded from disk has a nonzero bytes-per-pixel figure, unlike an image built in
    // memory.
    EXPECT_GT(a.BytesPerPixel, 0);
    // 5 and 98 are the lowest and highest results the LosslessSuitability table below expects.
    EXPECT_GE(a.LosslessSuitability, 5);
    EXPECT_LE(a.LosslessSuitability, 98);
    // Files named photo- with more than 256 colours must show clear texture, above 20.
    if (r.file.rfind("photo-", 0) == 0 && a.ColorsCount > 256) {
      EXPECT_GT(a.TextureLevel, 20);
    }
  };
  for (const auto& r : rows) check(r);
}

// Only the first frame counts: the whole animation and its first page alone
// give the same record but for bytes per pixel.
TEST(Analyze, AnimationFirstFrameOnly) {
  auto path = test::corpusFile("anim-gif-chi-320x240.gif");
  VESK_REQUIRE_FILE(path);
  auto all = Load(path.string());
  ASSERT_TRUE(all) << all.error().text;
  ASSERT_TRUE(all->IsAnimated());
  auto first = loadImage(path.string(), false);
  ASSERT_TRUE(first) << first.error().text;
  Analysis a = analyze(*all), b = analyze(*first);
  // Bytes per pixel is the one field expected to differ, so both are zeroed before the whole
  // records are compared.
  a.BytesPerPixel = b.BytesPerPixel = 0;
  EXPECT_EQ(a, b);
  EXPECT_GT(a.ColorsCount, 1);
}

TEST(LosslessSuitability, Table) {
  struct Row {
    std::int64_t c;
    double p99, occ, trimmed;
    int want;
  };
  // Trimmed means: 2 maps to texture 31, 10 to 67 (reference 35).
  const std::vector<Row> rows = {
      {3, 90, 0.5, 100, 98},    // at most 4 colours: always 98
      {4, 0, 0, 0, 98},         //
      {257, 20, 0.1, 2, 18},    // smooth photo: rule 4
      {257, 20, 0.1, 10, 18},   // textured photo, low occupancy: rule 1
      {257, 50, 0.3, 10, 13},   // busy: 25 - 12 + 0.5
      {257, 50, 0.22, 10, 16},  // 25 - 8.8 + 0.5
      {257, 50, 1.0, 100, 5},   // floor of rule 5
      {20, 50, 0.3, 10, 92},    // few colours, busy: the palette score
      {257, 50, 0.3, 2, 13},    // low texture, busy, many colours
      {257, 50, 0.05, 2, 77},   // sparse edges: 150 x 0.13 = 19.5 -> 19 + 58
      {257, 36, 0.17, 2, 59},   // 150 x 0.01 = 1.5 -> 1 + 58
      {257, 90, 0.05, 2, 85},   // sharp edges add 8
      {257, 90, 0.0, 2, 90},    // 27 + 58 + 8 clamped to 90
      {100, 90, 0.05, 2, 88},   // max(85, palette 88)
      {10, 90, 0.05, 2, 95},    // max(85, palette 95)
      {257, 50, 0.2, 2, 18},    // occupancy 0.18 or more: rule 4
      {32, 10, 0.1, 100, 92},   // texture >= 40 but 32 colours: rule 4
      {0, 0, 0, 0, 18},         //
      {5, 0, 0, 0, 95},         //
      {16, 0, 0, 0, 95},        //
      {17, 0, 0, 0, 92},        //
      {64, 0, 0, 0, 92},        //
      {65, 0, 0, 0, 18},        //
  };
  // The arguments are c, p99, occ and trimmed, in that order. With the other three at zero, 3 and
  // 4 colours give 98, 5 to 16 give 95 and 17 to 64 give 92, while 0 and 65 both give 18.
  for (const auto& r : rows)
    EXPECT_EQ(losslessSuitability(r.c, r.p99, r.occ, r.trimmed), r.want)
        << r.c << " " << r.p99 << " " << r.occ << " " << r.trimmed;
}

TEST(AnalyzeHelpers, LogMapChromaAndDurations) {
  // logMap100(v, r) is 100 ln(1+v) / ln(1+r) plus 0.5, truncated and capped at 100. A v at or
  // below 0, an r of 0 and NaN all give 0. For v = 2 and r = 35: ln 3 / ln 36 = 0.3066, so 30.66 +
  // 0.5 gives 31. Likewise trimmed 10 maps to 67.
  EXPECT_EQ(logMap100(0, 35), 0);
  EXPECT_EQ(logMap100(-1, 35), 0);
  EXPECT_EQ(logMap100(5, 0), 0);
  EXPECT_EQ(logMap100(35, 35), 100);
  EXPECT_EQ(logMap100(1000, 35), 100);
  EXPECT_EQ(logMap100(2, 35), 31);  // 30.66 + 0.5
  EXPECT_EQ(logMap100(5, 35), 50);  // ln 6 / ln 36 is one half
  EXPECT_EQ(logMap100(std::nan(""), 35), 0);

  // chromaDelta is the largest channel minus the smallest: 10, 20, 30 gives 30 - 10 = 20.
  EXPECT_EQ(chromaDelta(100, 101, 100), 1);
  EXPECT_EQ(chromaDelta(10, 20, 30), 20);
  EXPECT_EQ(chromaDelta(0, 255, 0), 255);

  using std::chrono::nanoseconds;
  struct Row {
    std::int64_t ns;
    const char* want;
  };
  // Durations print in the largest fitting unit with trailing zeros dropped, so 1234567 ns is
  // 1.234567ms. From a minute up, the h, m and s parts are shown down to seconds, zero parts
  // included, and a negative value carries a leading minus.
  const std::vector<Row> rows = {
      {0, "0s"},
      {850, "850ns"},
      {1500, "1.5µs"},
      {12500, "12.5µs"},
      {1000000, "1ms"},
      {3250000, "3.25ms"},
      {1234567, "1.234567ms"},
      {1500000000, "1.5s"},
      {123500000000, "2m3.5s"},
      {3600000000000, "1h0m0s"},
      {-1500, "-1.5µs"},
  };
  for (const auto& r : rows) EXPECT_EQ(shortDuration(nanoseconds(r.ns)), r.want) << r.ns;
}

}  // namespace
}  // namespace vesk::imaging
