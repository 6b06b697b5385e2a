// Sources a run must never lose or spoil: our own backups, damaged files,
// animations that cannot be decoded; and images one output format cannot
// hold.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "imaging/colour_profile.h"
#include "imaging/optimize.h"
#include "pipeline/item.h"
#include "pipeline_fixtures.h"
#include "support/testdata.h"

namespace vesk::pipeline {
namespace {

namespace fs = std::filesystem;
using test::autoSettings;
using test::noisyPhoto;
using test::readText;
using test::saveImage;
using test::variantOf;

class ItemSafetyTest : public ::testing::Test {
 protected:
  test::TempDir dir;

  Result runOne(const std::string& src, const Settings& s) {
    auto results = processItem(0, src, {variantOf(s)}, nullptr, nullptr);
    EXPECT_EQ(results.size(), 1u);
    return results.empty() ? Result{} : results[0];
  }
};

// A source that is damaged, or an animated PNG whose frames cannot be
// decoded, gives what it can to a new file, but neither replace nor
// delete-originals ever touches it (the output would hold less than it).
TEST_F(ItemSafetyTest, SourcesThatMustStayAreNeverReplacedOrDeleted) {
  enum class Kind { AnimatedPNG, TruncatedPNG, TruncatedJPEG };
  auto makeSource = [&](Kind k) {
    switch (k) {
      case Kind::AnimatedPNG: {
        std::string p = saveImage(noisyPhoto(60, 40), dir.path(), "src.png");
        imaging::testing::makeAnimatedPNG(p, 41);
        return p;
      }
      case Kind::TruncatedPNG:
      case Kind::TruncatedJPEG: {
        bool png = k == Kind::TruncatedPNG;
        std::string p =
            saveImage(noisyPhoto(120, 90), dir.path(), png ? "src.png" : "src.jpg", png ? "" : "Q=95");
        fs::resize_file(p, fs::file_size(p) / 2);
        return p;
      }
    }
    return std::string();
  };
  struct Row {
    const char* what;
    Kind kind;
    const char* format;
    bool replace, backup, deleteOriginals;
    std::string_view warning;
  };
  const Row rows[] = {
      {"apng in place", Kind::AnimatedPNG, "original", true, false, false, kWarnAnimationUnread},
      {"apng in place, backup", Kind::AnimatedPNG, "original", true, true, false, kWarnAnimationUnread},
      {"apng to webp, delete", Kind::AnimatedPNG, "webp", false, false, true, kWarnAnimationUnread},
      {"apng optimal, delete", Kind::AnimatedPNG, "auto", true, false, true, kWarnAnimationUnread},
      {"png in place", Kind::TruncatedPNG, "original", true, false, false, kWarnDamaged},
      {"png to jpeg, delete", Kind::TruncatedPNG, "jpeg", true, false, true, kWarnDamaged},
      {"jpeg in place", Kind::TruncatedJPEG, "original", true, false, false, kWarnDamaged},
      {"jpeg to webp, delete", Kind::TruncatedJPEG, "webp", false, false, true, kWarnDamaged},
  };
  auto check = [&](const Row& row) {
    SCOPED_TRACE(row.what);
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    std::string src = makeSource(row.kind);
    const std::string before = readText(src);
    Settings s = autoSettings(row.format);
    s.FileHandling.IfExists = row.replace ? ExistsPolicy::Replace : ExistsPolicy::UniqueName;
    s.FileHandling.BackupOriginals = row.backup;
    s.FileHandling.DeleteOriginals = row.deleteOriginals;
    Result r = runOne(src, s);
    ASSERT_FALSE(r.Err) << r.Err->text;
    EXPECT_EQ(r.Warning, row.warning);
    ASSERT_TRUE(fs::exists(src));
    EXPECT_EQ(readText(src), before);
    if (r.OutputPath == src) {
      // Nothing was written: the result points at the untouched source.
      EXPECT_EQ(test::names(dir.path()), std::set<std::string>{fs::path(src).filename().string()});
    } else {
      EXPECT_TRUE(fs::exists(r.OutputPath)) << r.OutputPath;
    }
  };
  for (const Row& row : rows) check(row);
}

// Asked to remove the animation, the user wants the first frame: an animated
// PNG may then be replaced in place.
TEST_F(ItemSafetyTest, AnimatedPNGMayBeReplacedWhenTheAnimationIsRemoved) {
  std::string src = saveImage(noisyPhoto(60, 40), dir.path(), "src.png");
  imaging::testing::makeAnimatedPNG(src, 41);
  const std::string before = readText(src);
  Settings s = autoSettings("original");
  s.FileHandling.IfExists = ExistsPolicy::Replace;
  s.Animation.Mode = imaging::AnimationMode::Remove;
  Result r = runOne(src, s);
  ASSERT_FALSE(r.Err) << r.Err->text;
  EXPECT_EQ(r.OutputPath, src);
  EXPECT_NE(readText(src), before);
}

// A backup we wrote (the backup name of a sibling that exists) is refused
// when named as a source, and nothing is written.
TEST_F(ItemSafetyTest, OurBackupsAreRefusedAsSources) {
  std::string original = saveImage(noisyPhoto(40, 30), dir.path(), "a.jpg", "Q=98");
  std::string backup = saveImage(noisyPhoto(40, 30), dir.path(), "a_original.jpg", "Q=98");
  Settings s = autoSettings("original");
  s.FileHandling.IfExists = ExistsPolicy::Replace;
  const auto before = test::names(dir.path());
  const std::string bytes = readText(backup);
  auto results = processItem(3, backup, {variantOf(s), variantOf(autoSettings("webp"))}, nullptr, nullptr);
  ASSERT_EQ(results.size(), 2u);
  for (const Result& r : results) {
    ASSERT_TRUE(r.Err);
    EXPECT_EQ(r.Err->text, "\"" + backup + "\" is a backup of \"" + original + "\" and is never optimized");
    EXPECT_EQ(r.Index, 3);
  }
  EXPECT_EQ(readText(backup), bytes);
  EXPECT_EQ(test::names(dir.path()), before);
}

// WebP holds at most 16383 pixels on a side: "Optimal" takes JPEG for such an
// image (PNG when transparency is kept), and an explicit WebP fails saying
// why.
TEST_F(ItemSafetyTest, ImagesTooLargeForWebP) {
  const int wide = imaging::kWebPMaxSide + 1;
  std::string photo = saveImage(noisyPhoto(wide, 8), dir.path(), "wide.png");
  imaging::Image alpha = imaging::testing::makeImage(
      8, wide, 4, VIPS_INTERPRETATION_sRGB, [](int x, int y, int b) { return b == 3 ? 128 : (x + y) % 256; });
  std::string tall = saveImage(alpha, dir.path(), "tall.png");

  auto settings = [&](const char* format, const char* mode) {
    Settings s = autoSettings(format);
    s.Mode = ParseMode(mode).value();
    s.Destination = (dir.path() / mode).string();
    fs::create_directories(s.Destination);
    return s;
  };
  Result r = runOne(photo, settings("auto", "auto_normal"));
  ASSERT_FALSE(r.Err) << r.Err->text;
  EXPECT_EQ(fs::path(r.OutputPath).extension(), ".jpg");
  r = runOne(tall, settings("auto", "auto_normal"));
  ASSERT_FALSE(r.Err) << r.Err->text;
  EXPECT_EQ(fs::path(r.OutputPath).extension(), ".png");
  r = runOne(photo, settings("auto", "auto_lossless"));
  ASSERT_FALSE(r.Err) << r.Err->text;
  EXPECT_EQ(fs::path(r.OutputPath).extension(), ".png");

  r = runOne(photo, settings("webp", "auto_eco1"));
  ASSERT_TRUE(r.Err);
  EXPECT_NE(r.Err->text.find("a WebP holds at most 16383 pixels on a side; this image is 16384 x 8"),
            std::string::npos)
      << r.Err->text;
}

// A source with a wide-gamut profile cannot stand in with the profile
// stripped (its colours would shift). When every encode is larger, the
// original stays with its profile, the rest removed as asked, and the
// warning says so.
TEST_F(ItemSafetyTest, OriginalKeptWithItsProfileWhenEveryEncodeIsLarger) {
  auto ring = test::corpusFile("graphic-displayp3-color-ring-1000x1000.jpg");
  VESK_REQUIRE_FILE(ring);
  auto loaded = imaging::Load(ring.string());
  ASSERT_TRUE(loaded) << loaded.error().text;
  ASSERT_TRUE(imaging::HasNonSRGBProfile(*loaded));
  // A small, heavily compressed AVIF with the profile and an XMP packet: no
  // WebP of it at the Standard preset is smaller.
  imaging::Image small = std::move(*loaded);
  VipsImage* shrunk = nullptr;
  ASSERT_EQ(vips_resize(small.vips(), &shrunk, 0.25, nullptr), 0) << vips_error_buffer();
  imaging::Image p3 = imaging::Image::adopt(shrunk);
  const char xmp[] = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
  vips_image_set_blob_copy(p3.vips(), "xmp-data", xmp, sizeof xmp - 1);
  std::string src = saveImage(p3, dir.path(), "p3.avif", "Q=20");

  Settings s = autoSettings("auto");
  s.Metadata = {true, true, true, true, true};
  s.Destination = (dir.path() / "out").string();
  fs::create_directories(s.Destination);
  Result r = runOne(src, s);
  ASSERT_FALSE(r.Err) << r.Err->text;
  ASSERT_EQ(r.Warning, kWarnKeptWithProfile);
  EXPECT_EQ(r.OutputPath, (dir.path() / "out" / "p3.avif").string());
  auto out = imaging::Load(r.OutputPath);
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_TRUE(out->hasMeta("icc-profile-data"));
  EXPECT_FALSE(out->hasMeta("xmp-data"));
  EXPECT_LE(r.OutputSize, static_cast<std::int64_t>(fs::file_size(src)));
}

}  // namespace
}  // namespace vesk::pipeline
