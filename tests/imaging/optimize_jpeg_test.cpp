#include <gtest/gtest.h>
#include <vips/vips.h>

#include <functional>

#include "container/metadata.h"
#include "container/read_file.h"
#include "imaging/encoded_metadata.h"
#include "imaging/optimize.h"
#include "optimize_fixtures.h"

namespace vesk::imaging {
namespace {

using namespace testing;
using vesk::test::TempDir;

TEST(OptimizeJPEG, ManualQualityZeroIsWrittenAt85) {
  TempDir dir;
  Image im = gradientImage(48, 32);
  auto o = outputTo<JPEGOptions>(dir);
  o.Quality = 0;
  o.Subsample = JPEGSubsample::S444;
  ASSERT_TRUE(OptimizeJPEG(im, o));
  auto applied = im.Applied();
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->Format, "jpeg");
  EXPECT_EQ(applied->JPEG.Quality, 85);
  EXPECT_EQ(applied->JPEG.Subsample, JPEGSubsample::S444);
  Output out = readOutput(dir / "out.jpg");
  EXPECT_EQ(out.loader, "VipsForeignLoadJpegFile");
  EXPECT_EQ(out.width(), 48);
  EXPECT_EQ(out.pageHeight(), 32);
  EXPECT_EQ(out.bands(), 3);
  // 4:4:4 at quality 85 keeps a smooth gradient within a few levels.
  EXPECT_LE(maxAbsDiff(out.img.get(), im.vips()), 12);
}

TEST(OptimizeJPEG, PreservedAlphaIsFlattenedOntoWhite) {
  TempDir dir;
  // Fully transparent black everywhere: only the background shows.
  Image im = makeImage(16, 16, 4, VIPS_INTERPRETATION_sRGB, [](int, int, int b) { return b == 3 ? 0 : 0; });
  auto o = outputTo<JPEGOptions>(dir);
  o.Quality = 90;
  ASSERT_TRUE(OptimizeJPEG(im, o));
  Output out = readOutput(dir / "out.jpg");
  EXPECT_EQ(out.bands(), 3);
  EXPECT_GE(sampleAt(out.img.get(), 8, 8, 0), 250);
  EXPECT_GE(sampleAt(out.img.get(), 8, 8, 2), 250);
}

TEST(OptimizeJPEG, GreyAlphaSourceIsFlattenedNotBlackened) {
  TempDir dir;
  Image im = makeImage(16, 16, 2, VIPS_INTERPRETATION_B_W, [](int, int, int b) { return b == 1 ? 0 : 0; });
  auto o = outputTo<JPEGOptions>(dir);
  ASSERT_TRUE(OptimizeJPEG(im, o));
  Output out = readOutput(dir / "out.jpg");
  EXPECT_GE(sampleAt(out.img.get(), 4, 4, 0), 250);
}

TEST(OptimizeJPEG, GreyscaleWritesOneBand) {
  TempDir dir;
  Image im = gradientImage(32, 32, 4);
  auto o = outputTo<JPEGOptions>(dir);
  o.Greyscale = true;
  o.Progressive = true;
  ASSERT_TRUE(OptimizeJPEG(im, o));
  EXPECT_TRUE(im.Applied()->JPEG.Greyscale);
  EXPECT_TRUE(im.Applied()->JPEG.Progressive);
  EXPECT_EQ(readOutput(dir / "out.jpg").bands(), 1);

  Image opaque = gradientImage(8, 8);
  auto grey = GreyForJPEG(opaque);
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->get().Bands(), 1);
  EXPECT_EQ(grey->get().opKey(), opaque.opKey());
}

TEST(OptimizeJPEG, AnimationKeepsFirstFrameOnly) {
  auto src = vesk::test::corpusFile("anim-gif-chi-320x240.gif");
  VESK_REQUIRE_FILE(src);
  TempDir dir;
  Image im = loadCorpus("anim-gif-chi-320x240.gif");
  ASSERT_GT(im.NPages(), 1);
  auto o = outputTo<JPEGOptions>(dir);
  ASSERT_TRUE(OptimizeJPEG(im, o));
  Output out = readOutput(dir / "out.jpg");
  EXPECT_EQ(out.pages(), 1);
  EXPECT_EQ(out.width(), 320);
  EXPECT_EQ(out.pageHeight(), 240);
}

TEST(OptimizeJPEG, AutomaticRecordsSettingsAndClearsOldRecords) {
  TempDir dir;
  Image im = gradientImage(64, 64);
  im.setQualitySearch(QualitySearchInfo{.Q0 = 1});
  auto o = outputTo<JPEGOptions>(dir);
  o.Automatic = true;
  o.Preset = AutoPreset::Standard;
  ASSERT_TRUE(OptimizeJPEG(im, o));
  EXPECT_FALSE(im.QualitySearch());  // basic strategy: no search record
  auto applied = im.Applied();
  ASSERT_TRUE(applied);
  EXPECT_GE(applied->JPEG.Quality, 1);
  EXPECT_NE(applied->JPEG.Subsample, JPEGSubsample::Auto);
  EXPECT_EQ(readOutput(dir / "out.jpg").width(), 64);

  // A failing call leaves no record from the earlier one.
  JPEGOptions bad;
  Image noSource = gradientImage(8, 8);
  noSource.noteApplied(*applied);
  auto r = OptimizeJPEG(noSource, bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "failed to derive default paths: empty source path");
  EXPECT_FALSE(noSource.Applied());
}

// Under the enhanced strategy the search's choice is what gets written and
// recorded, on the handle the encoder was called on.
TEST(OptimizeJPEG, EnhancedWritesTheSearchChoice) {
  struct Case {
    const char* file;
    std::function<Status(Image&, const CommonOptions&)> encode;
    std::function<int(const AppliedEncode&)> quality;
  } cases[] = {
      {"out.jpg",
       [](Image& im, const CommonOptions& c) { return OptimizeJPEG(im, withCommon<JPEGOptions>(c)); },
       [](const AppliedEncode& a) { return a.JPEG.Quality; }},
      {"out.webp",
       [](Image& im, const CommonOptions& c) { return OptimizeWebP(im, withCommon<WebPOptions>(c)); },
       [](const AppliedEncode& a) { return a.WebP.Quality; }},
  };
  for (const Case& k : cases) {
    TempDir dir;
    Image im = makeImage(96, 80, 3, VIPS_INTERPRETATION_sRGB, [](int x, int y, int b) {
      return (x * 7 + y * 3 + b * 50 + ((x * y) % 17) * 5) % 256;
    });
    int last = -1;
    bool increasing = true;
    im.OnProgress = [&](int p) {
      increasing = increasing && p >= last;
      last = p;
    };
    CommonOptions c;
    c.OutDir = dir.path().string();
    c.OutName = "out";
    c.Automatic = true;
    c.Strategy = QualityStrategy::Enhanced;
    Status st = k.encode(im, c);
    ASSERT_TRUE(st) << k.file << ": " << st.error().text;
    auto info = im.QualitySearch();
    ASSERT_TRUE(info) << k.file;
    ASSERT_TRUE(im.Applied());
    EXPECT_EQ(k.quality(*im.Applied()), info->ChosenQ) << k.file;
    EXPECT_EQ(last, 100) << k.file;
    EXPECT_TRUE(increasing) << k.file;
    Output out = readOutput(dir / k.file);
    EXPECT_EQ(out.width(), 96);
    EXPECT_EQ(out.pageHeight(), 80);
  }
}

TEST(OptimizeJPEG, NullImageFails) {
  Image none;
  auto r = OptimizeJPEG(none, JPEGOptions{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "image is nil");
}

TEST(OptimizeJPEG, UnwritableFolderFailsWithPrefix) {
  Image im = gradientImage(8, 8);
  JPEGOptions o;
  o.OutDir = "/nonexistent-folder-for-test";
  o.OutName = "x";
  auto r = OptimizeJPEG(im, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text.rfind("failed to optimize jpeg: ", 0), 0u) << r.error().text;
}

// libvips adds an EXIF block of its own whenever some category is kept; the
// encoder cuts it out exactly when EXIF is not kept.
TEST(OptimizeJPEG, OwnExifBlockFollowsTheKeepFlags) {
  TempDir dir;
  Image im = gradientImage(16, 16);
  auto o = outputTo<JPEGOptions>(dir);
  auto exifIn = [&] {
    auto bytes = container::readFileBytes(dir.path() / "out.jpg");
    if (!bytes) return true;
    auto found = container::probeMetadata(*bytes, ".jpg");
    return !found || found->has(container::MetaCategory::EXIF);
  };
  o.Metadata.RemoveEXIF = true;
  ASSERT_TRUE(OptimizeJPEG(im, o));
  EXPECT_FALSE(exifIn());
  o.Metadata = {};
  ASSERT_TRUE(OptimizeJPEG(im, o));
  EXPECT_TRUE(exifIn());
}

TEST(OutputPath, ResolvesFromSourceAndOptions) {
  struct Case {
    const char *source, *dir, *name, *ext, *want;
  } cases[] = {
      {"/a/b/photo.jpeg", "", "", ".jpg", "/a/b/photo.jpg"},
      {"/a/b/photo.tar.gz", "/out", "", ".png", "/out/photo.tar.png"},
      {"photo.png", "", "", ".webp", "photo.webp"},
      {"/a/.hidden", "", "", ".gif", "/a/.hidden.gif"},
      {"", "/out", "name", ".avif", "/out/name.avif"},
      {"/x/y.png", ".", "n", ".jpg", "n.jpg"},
      {"/y.png", "", "", ".jpg", "/y.jpg"},
  };
  for (const Case& c : cases) {
    auto p = resolveOutputPath(c.source, c.dir, c.name, c.ext);
    ASSERT_TRUE(p) << c.source;
    EXPECT_EQ(*p, c.want) << c.source;
  }
  auto bad = resolveOutputPath("", "", "n", ".jpg");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "failed to derive default paths: empty source path");
}

TEST(WriteSearchBuf, WritesBytesAndReportsCompletion) {
  TempDir dir;
  Image im = gradientImage(8, 8);
  int last = -1;
  im.OnProgress = [&](int p) { last = p; };
  auto path = (dir / "x.bin").string();
  auto empty = writeSearchBuf(im, path, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text, "empty encoded buffer");
  ASSERT_TRUE(writeSearchBuf(im, path, Bytes{1, 2, 3}));
  EXPECT_EQ(std::filesystem::file_size(path), 3u);
  EXPECT_EQ(last, 100);
}

}  // namespace
}  // namespace vesk::imaging
