/*
 * Exercises OptimizeJPEG end to end: alpha flattened onto a white background, one-band greyscale
 * output, and the automatic and enhanced quality modes. It also checks the error texts for a nil
 * image and an unwritable folder, and whether the written file carries an EXIF block.
 * writeSearchBuf is tested too; it writes an already encoded buffer and reports progress. Each
 * test encodes into a temporary folder and reads the output back with libvips or the container
 * metadata probe.
 */
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>

#include "container/metadata.h"
#include "container/read_file.h"
#include "imaging/encoded_metadata.h"
#include "imaging/optimize.h"
#include "optimize_fixtures.h"

namespace vesk::imaging {
namespace {

using namespace testing;
using vesk::test::TempDir;

TEST(OptimizeJPEG, PreservedAlphaIsFlattenedOntoWhite) {
  TempDir dir;
  // Fully transparent black everywhere: only the background shows.
  Image im = makeImage(16, 16, 4, VIPS_INTERPRETATION_sRGB, [](int, int, int b) { return b == 3 ? 0 : 0; });
  JPEGOptions o;
  o.Quality = 90;
  ASSERT_TRUE(OptimizeJPEG(im, outPath(dir, ".jpg"), CommonOptions{}, o));
  Output out = readOutput(dir / "out.jpg");
  EXPECT_EQ(out.bands(), 3);
  EXPECT_GE(sampleAt(out.img.get(), 8, 8, 0), 250);
  EXPECT_GE(sampleAt(out.img.get(), 8, 8, 2), 250);
}

TEST(OptimizeJPEG, GreyAlphaSourceIsFlattenedNotBlackened) {
  TempDir dir;
  // Grey and alpha are both 0; if the alpha were just dropped, the grey sample would stay at 0
  // instead of reaching 250.
  Image im = makeImage(16, 16, 2, VIPS_INTERPRETATION_B_W, [](int, int, int b) { return b == 1 ? 0 : 0; });
  ASSERT_TRUE(OptimizeJPEG(im, outPath(dir, ".jpg"), CommonOptions{}, JPEGOptions{}));
  Output out = readOutput(dir / "out.jpg");
  EXPECT_GE(sampleAt(out.img.get(), 4, 4, 0), 250);
}

TEST(OptimizeJPEG, GreyscaleWritesOneBand) {
  TempDir dir;
  Image im = gradientImage(32, 32, 4);
  JPEGOptions o;
  o.Greyscale = true;
  o.Progressive = true;
  auto r = OptimizeJPEG(im, outPath(dir, ".jpg"), CommonOptions{}, o);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Applied.JPEG.Greyscale);
  EXPECT_TRUE(r->Applied.JPEG.Progressive);
  EXPECT_EQ(readOutput(dir / "out.jpg").bands(), 1);

  Image opaque = gradientImage(8, 8);
  // The conversion is also checked on its own. An opaque three-band source must come back with one
  // band and the same opKey as the image it came from.
  auto grey = GreyForJPEG(opaque);
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->get().Bands(), 1);
  EXPECT_EQ(grey->get().opKey(), opaque.opKey());
}

TEST(OptimizeJPEG, AutomaticReportsSettingsWithoutSearchRecord) {
  TempDir dir;
  Image im = gradientImage(64, 64);
  CommonOptions c;
  c.Automatic = true;
  c.Preset = AutoPreset::Standard;
  auto r = OptimizeJPEG(im, outPath(dir, ".jpg"), c, JPEGOptions{});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->QualitySearch);  // basic strategy: no search record
  EXPECT_GE(r->Applied.JPEG.Quality, 1);
  // Auto is only a request; the report must name the subsampling that was actually used.
  EXPECT_NE(r->Applied.JPEG.Subsample, JPEGSubsample::Auto);
  EXPECT_EQ(readOutput(dir / "out.jpg").width(), 64);
}

// Under the enhanced strategy the search's choice is what gets written and
// reported.
TEST(OptimizeJPEG, EnhancedWritesTheSearchChoice) {
  for (EncodeFormat f : {EncodeFormat::JPEG, EncodeFormat::WebP}) {
    const std::string file = "out" + std::string(extOf(f));
    TempDir dir;
    Image im = makeImage(96, 80, 3, VIPS_INTERPRETATION_sRGB, [](int x, int y, int b) {
      return (x * 7 + y * 3 + b * 50 + ((x * y) % 17) * 5) % 256;
    });
    int last = -1;
    bool increasing = true;
    // Over the whole search, progress must never go backwards, and it must end at exactly 100.
    im.OnProgress = [&](int p) {
      increasing = increasing && p >= last;
      last = p;
    };
    CommonOptions c;
    c.Automatic = true;
    c.Strategy = QualityStrategy::Enhanced;
    auto r = encodeAs(f, im, outPath(dir, extOf(f)), c);
    EXPECT_TRUE(r) << file << ": " << r.error().text;
    if (!r) continue;
    EXPECT_TRUE(r->QualitySearch) << file;
    if (r->QualitySearch) {
      // For both JPEG and WebP, the quality in the report must equal the one the search chose.
      EXPECT_EQ(appliedQuality(r->Applied), r->QualitySearch->ChosenQ) << file;
    }
    EXPECT_EQ(last, 100) << file;
    EXPECT_TRUE(increasing) << file;
    EXPECT_EQ(r->BytesWritten, static_cast<std::int64_t>(std::filesystem::file_size(dir / file))) << file;
    Output out = readOutput(dir / file);
    EXPECT_EQ(out.width(), 96);
    EXPECT_EQ(out.pageHeight(), 80);
  }
}

TEST(OptimizeJPEG, NullImageFails) {
  Image none;
  // Only the error text is checked here; nothing is expected at the path.
  auto r = OptimizeJPEG(none, "/tmp/unused.jpg", CommonOptions{}, JPEGOptions{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "image is nil");
}

TEST(OptimizeJPEG, UnwritableFolderFailsWithPrefix) {
  Image im = gradientImage(8, 8);
  auto r = OptimizeJPEG(im, "/nonexistent-folder-for-test/x.jpg", CommonOptions{}, JPEGOptions{});
  ASSERT_FALSE(r);
  // rfind from position 0 can only match at the start, so this checks that the text begins with
  // the prefix, whatever follows it.
  EXPECT_EQ(r.error().text.rfind("failed to optimize jpeg: ", 0), 0u) << r.error().text;
}

// libvips adds an EXIF block of its own whenever some category is kept; the
// encoder cuts it out exactly when EXIF is not kept, and reports the
// rewritten file.
TEST(OptimizeJPEG, OwnExifBlockFollowsTheKeepFlags) {
  TempDir dir;
  Image im = gradientImage(16, 16);
  const std::string path = outPath(dir, ".jpg");
  // An unreadable file or a failed probe counts as EXIF present, so either one makes the first
  // check fail instead of passing by accident.
  auto exifIn = [&] {
    auto bytes = container::readFileBytes(path);
    if (!bytes) return true;
    auto found = container::probeMetadata(*bytes, ".jpg");
    return !found || found->has(container::MetaCategory::EXIF);
  };
  CommonOptions c;
  c.Metadata.RemoveEXIF = true;
  auto stripped = OptimizeJPEG(im, path, c, JPEGOptions{});
  ASSERT_TRUE(stripped);
  EXPECT_FALSE(exifIn());
  EXPECT_EQ(stripped->BytesWritten, static_cast<std::int64_t>(std::filesystem::file_size(path)));
  // Resets every metadata flag to its default and overwrites the same path; with the defaults, the
  // file is expected to carry EXIF.
  c.Metadata = {};
  ASSERT_TRUE(OptimizeJPEG(im, path, c, JPEGOptions{}));
  EXPECT_TRUE(exifIn());
}

TEST(WriteSearchBuf, WritesBytesAndReportsCompletion) {
  TempDir dir;
  Image im = gradientImage(8, 8);
  int last = -1;
  im.OnProgress = [&](int p) { last = p; };
  auto path = (dir / "x.bin").string();
  // An empty buffer is refused with its own error text.
  auto empty = writeSearchBuf(im, path, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text, "empty encoded buffer");
  ASSERT_TRUE(writeSearchBuf(im, path, Bytes{1, 2, 3}));
  EXPECT_EQ(std::filesystem::file_size(path), 3u);
  // Progress reaches 100 once the three bytes are on disk.
  EXPECT_EQ(last, 100);
}

}  // namespace
}  // namespace vesk::imaging
