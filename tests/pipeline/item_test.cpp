#include "pipeline/item.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "imaging/colour_profile.h"
#include "imaging/image.h"
#include "imaging/preset_windows.h"
#include "imaging/transform.h"
#include "metrics/ref.h"
#include "pipeline_fixtures.h"
#include "support/testdata.h"

namespace vesk::pipeline {
namespace {

namespace fs = std::filesystem;
using test::autoSettings;
using test::manualJPEG;
using test::noisyPhoto;
using test::readText;
using test::saveImage;
using test::variantOf;

// Every folder entry is a whole file: no temporary file and nothing empty.
void expectNoTemporaries(const fs::path& dir) {
  for (const auto& name : test::names(dir)) {
    EXPECT_FALSE(isTemporaryOutputName(name)) << name;
    EXPECT_GT(fs::file_size(dir / name), 0u) << name;
  }
}

class ItemTest : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(ItemTest, TwoVariantsOfOneSource) {
  std::string src = saveImage(noisyPhoto(64, 48), dir.path(), "photo.png");
  Variant a = variantOf(autoSettings("webp"));
  Variant b = variantOf(manualJPEG(80));
  b.Settings.Format = "webp";
  b.Settings.WebP.Quality = 50;
  auto results = processItem(7, src, {a, b}, nullptr, nullptr);
  ASSERT_EQ(results.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const Result& r = results[static_cast<size_t>(i)];
    EXPECT_FALSE(r.Err) << r.Err->text;
    EXPECT_EQ(r.Index, 7);
    EXPECT_EQ(r.Variant, i);
    EXPECT_EQ(r.Source, src);
    EXPECT_EQ(r.OutputSize, static_cast<int64_t>(fs::file_size(r.OutputPath)));
    EXPECT_TRUE(r.HasApplied);
    EXPECT_EQ(r.Applied.Format, "webp");
    EXPECT_GT(r.Duration.count(), 0);
  }
  EXPECT_EQ(results[0].OutputPath, (dir / "photo.webp").string());
  EXPECT_EQ(results[1].OutputPath, (dir / "photo_1.webp").string());
  // The applied record is the variant's own, not left from the first one.
  EXPECT_EQ(results[1].Applied.WebP.Quality, 50);
  EXPECT_EQ(test::names(dir.path()), (std::set<std::string>{"photo.png", "photo.webp", "photo_1.webp"}));
}

TEST_F(ItemTest, NoVariantsAndLoadFailure) {
  EXPECT_TRUE(processItem(1, (dir / "x.png").string(), {}, nullptr, nullptr).empty());
  auto results = processItem(3, (dir / "missing.png").string(),
                             {variantOf(autoSettings("webp")), variantOf(manualJPEG(70))}, nullptr, nullptr);
  ASSERT_EQ(results.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(results[static_cast<size_t>(i)].Err);
    EXPECT_EQ(results[static_cast<size_t>(i)].Variant, i);
    EXPECT_EQ(results[static_cast<size_t>(i)].OutputPath, "");
    EXPECT_EQ(results[static_cast<size_t>(i)].Err, results[0].Err);
  }
}

TEST_F(ItemTest, OperationFailureDoesNotStopOtherVariants) {
  std::string src = saveImage(noisyPhoto(40, 30), dir.path(), "a.png");
  Variant bad = variantOf(manualJPEG(70));
  Operation crop;
  crop.Name = "crop";
  crop.Crop = {100, 0, 10, 10};
  bad.Operations = {crop};
  auto results = processItem(0, src, {bad, variantOf(manualJPEG(70))}, nullptr, nullptr);
  ASSERT_EQ(results.size(), 2u);
  ASSERT_TRUE(results[0].Err);
  EXPECT_EQ(results[0].Err->text, "operation \"crop\": crop area starts at 100,0, outside the 40x30 image");
  EXPECT_FALSE(results[1].Err);
  EXPECT_EQ(results[1].OutputPath, (dir / "a_1.jpg").string());
  expectNoTemporaries(dir.path());
}

// A WebP that re-encoding cannot shrink: quality 5 of a noisy image, carrying XMP.
std::string tinyWebP(const fs::path& dir) {
  imaging::Image im = noisyPhoto(96, 64);
  const char xmp[] = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
  vips_image_set_blob_copy(im.vips(), "xmp-data", xmp, sizeof xmp - 1);
  return saveImage(im, dir, "small.webp", "Q=5");
}

TEST_F(ItemTest, OriginalKeptInPlaceWritesNothing) {
  std::string src = tinyWebP(dir.path());
  std::string before = readText(src);
  auto results = processItem(0, src, {variantOf(autoSettings("auto"))}, nullptr, nullptr);
  ASSERT_EQ(results.size(), 1u);
  const Result& r = results[0];
  ASSERT_FALSE(r.Err) << r.Err->text;
  EXPECT_EQ(r.OutputPath, src);
  EXPECT_EQ(r.OutputSize, static_cast<int64_t>(before.size()));
  EXPECT_EQ(r.Warning, kWarnNotOptimized);
  EXPECT_FALSE(r.HasQualitySearch);
  EXPECT_TRUE(r.HasApplied);
  EXPECT_EQ(readText(src), before);
  EXPECT_EQ(test::names(dir.path()), std::set<std::string>{"small.webp"});
}

TEST_F(ItemTest, StrippedOriginalReplacesSourceOnlyWithReplace) {
  std::string src = tinyWebP(dir.path());
  std::string before = readText(src);
  Settings s = autoSettings("auto");
  s.Metadata.RemoveXMP = true;

  // Without "replace" the stripped bytes may not go over the source.
  auto kept = processItem(0, src, {variantOf(s)}, nullptr, nullptr);
  ASSERT_EQ(kept.size(), 1u);
  ASSERT_FALSE(kept[0].Err) << kept[0].Err->text;
  EXPECT_EQ(kept[0].OutputPath, src);
  EXPECT_EQ(kept[0].OutputSize, static_cast<int64_t>(before.size()));
  EXPECT_EQ(kept[0].Warning, kWarnNotOptimized);
  EXPECT_EQ(readText(src), before);

  s.FileHandling.IfExists = ExistsPolicy::Replace;
  auto replaced = processItem(0, src, {variantOf(s)}, nullptr, nullptr);
  ASSERT_EQ(replaced.size(), 1u);
  const Result& r = replaced[0];
  ASSERT_FALSE(r.Err) << r.Err->text;
  EXPECT_EQ(r.OutputPath, src);
  EXPECT_EQ(r.Warning, kWarnNotOptimized);
  std::string after = readText(src);
  EXPECT_LT(after.size(), before.size());
  EXPECT_EQ(r.OutputSize, static_cast<int64_t>(after.size()));
  EXPECT_EQ(after.find("xmpmeta"), std::string::npos);
  EXPECT_EQ(test::names(dir.path()), std::set<std::string>{"small.webp"});
}

TEST_F(ItemTest, InPlaceReplacementAfterReleaseKeepsDate) {
  std::string src = saveImage(noisyPhoto(80, 60), dir.path(), "big.jpg", "Q=100");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(src, old);
  std::string before = readText(src);
  Settings s = autoSettings("jpeg");
  s.FileHandling.IfExists = ExistsPolicy::Replace;
  s.FileHandling.KeepDateTime = true;
  auto results = processItem(0, src, {variantOf(s)}, nullptr, nullptr);
  ASSERT_EQ(results.size(), 1u);
  const Result& r = results[0];
  ASSERT_FALSE(r.Err) << r.Err->text;
  EXPECT_EQ(r.OutputPath, src);
  EXPECT_EQ(r.Warning, "");
  std::string after = readText(src);
  EXPECT_LT(after.size(), before.size());
  EXPECT_EQ(r.OutputSize, static_cast<int64_t>(after.size()));
  EXPECT_EQ(test::mtimeOf(src), old);
  EXPECT_EQ(test::names(dir.path()), std::set<std::string>{"big.jpg"});
}

TEST_F(ItemTest, ExistingOutputIsSkippedUnderDontReplace) {
  std::string src = saveImage(noisyPhoto(40, 30), dir.path(), "a.png");
  test::writeText(dir / "a.jpg", "existing");
  auto results = processItem(0, src, {variantOf(manualJPEG(70))}, nullptr, nullptr);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].Skipped);
  EXPECT_FALSE(results[0].Err);
  EXPECT_EQ(results[0].OutputPath, "");
  EXPECT_EQ(readText(dir / "a.jpg"), "existing");
  expectNoTemporaries(dir.path());
}

TEST_F(ItemTest, DeleteOriginalsAfterRelease) {
  std::string src = saveImage(noisyPhoto(40, 30), dir.path(), "a.png");
  Settings s = manualJPEG(70);
  s.FileHandling.DeleteOriginals = true;
  auto results = processItem(0, src, {variantOf(s)}, nullptr, nullptr);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_FALSE(results[0].Err) << results[0].Err->text;
  EXPECT_FALSE(fs::exists(src));
  EXPECT_EQ(test::names(dir.path()), std::set<std::string>{"a.jpg"});
}

// The folder's regular files and their bytes.
std::map<std::string, std::string> folderState(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().filename().string()] = readText(e.path());
  return out;
}

// Every file-system step of a variant is a point where the process may be
// killed. At each of them every name that is not a temporary file must hold
// its bytes from before the run or its bytes from after it: never an empty
// placeholder, a partial backup or a half-written output.
TEST_F(ItemTest, AKillAtAnyStepLeavesOnlyWholeFiles) {
  struct Case {
    const char* name;
    std::function<std::string(const fs::path&)> source;  // makes the source, gives its path
    std::function<Settings()> settings;
  };
  auto png = [](const fs::path& d) { return saveImage(noisyPhoto(40, 30), d, "a.png"); };
  auto pngWithOldJpeg = [](const fs::path& d) {
    test::writeText(d / "a.jpg", "an older a.jpg");
    return saveImage(noisyPhoto(40, 30), d, "a.png");
  };
  auto jpeg = [](const fs::path& d) { return saveImage(noisyPhoto(80, 60), d, "big.jpg", "Q=100"); };
  std::vector<Case> cases = {
      {"new output", png, [] { return manualJPEG(70); }},
      {"unique name", pngWithOldJpeg,
       [] {
         Settings s = manualJPEG(70);
         s.FileHandling.IfExists = ExistsPolicy::UniqueName;
         return s;
       }},
      {"replace with backup", pngWithOldJpeg,
       [] {
         Settings s = manualJPEG(70);
         s.FileHandling.IfExists = ExistsPolicy::Replace;
         s.FileHandling.ReplaceOtherFormat = true;
         s.FileHandling.BackupOriginals = true;
         return s;
       }},
      {"in place keeping the date", jpeg,
       [] {
         Settings s = autoSettings("jpeg");
         s.FileHandling.IfExists = ExistsPolicy::Replace;
         s.FileHandling.KeepDateTime = true;
         return s;
       }},
      {"delete originals", png,
       [] {
         Settings s = manualJPEG(70);
         s.FileHandling.DeleteOriginals = true;
         return s;
       }},
      {"stripped original over the source", tinyWebP,
       [] {
         Settings s = autoSettings("auto");
         s.Metadata.RemoveXMP = true;
         s.FileHandling.IfExists = ExistsPolicy::Replace;
         return s;
       }},
  };
  auto check = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    std::string src = c.source(folder.path());
    auto before = folderState(folder.path());

    std::vector<std::map<std::string, std::string>> steps;
    FileHooks h = defaultFileHooks();
    const FileHooks real = h;
    auto snap = [&] { steps.push_back(folderState(folder.path())); };
    h.create = [&](const std::string& p, int f, mode_t m) { return snap(), real.create(p, f, m); };
    h.write = [&](int fd, std::span<const std::uint8_t> b, const std::string& p) {
      return snap(), real.write(fd, b, p);
    };
    h.rename = [&](const std::string& a, const std::string& b) { return snap(), real.rename(a, b); };
    h.renameNoReplace = [&](const std::string& a, const std::string& b) {
      return snap(), real.renameNoReplace(a, b);
    };
    h.remove = [&](const std::string& p) { return snap(), real.remove(p); };
    h.setTimes = [&](const std::string& p, const FileTimes& t) { return snap(), real.setTimes(p, t); };
    std::vector<Result> results;
    {
      ScopedFileHooks scoped(h);
      results = processItem(0, src, {variantOf(c.settings())}, nullptr, nullptr);
    }
    ASSERT_EQ(results.size(), 1u);
    ASSERT_FALSE(results[0].Err) << results[0].Err->text;
    ASSERT_FALSE(results[0].OutputPath.empty());
    auto after = folderState(folder.path());
    EXPECT_NE(after, before);
    EXPECT_GE(steps.size(), 1u);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      for (const auto& [name, bytes] : steps[i]) {
        if (isTemporaryOutputName(name)) continue;
        bool asBefore = before.count(name) != 0 && before[name] == bytes;
        bool asAfter = after.count(name) != 0 && after[name] == bytes;
        EXPECT_TRUE(asBefore || asAfter) << "step " << i << ": " << name << " holds " << bytes.size()
                                         << " bytes that are neither its old nor its new content";
      }
    }
    expectNoTemporaries(folder.path());
  };
  for (const Case& c : cases) check(c);
}

// The final move fails (a folder turned read-only, say): the source is
// untouched, the error names the step, and nothing is left behind.
TEST_F(ItemTest, FailedFinalMoveLeavesTheSourceAndNoFiles) {
  struct Case {
    const char* name;
    const char* format;
    const char* policy;
  };
  for (const Case& c :
       {Case{"new output", "webp", ""}, Case{"in place, after the release", "jpeg", "replace"}}) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    std::string src = saveImage(noisyPhoto(80, 60), folder.path(), "big.jpg", "Q=100");
    std::string before = readText(src);
    FileHooks h = defaultFileHooks();
    auto refuse = [](const std::string& a, const std::string& b) -> FileStatus {
      return std::unexpected(sysError(EACCES, "rename " + a + " to " + b));
    };
    h.rename = refuse;
    h.renameNoReplace = refuse;
    Settings s = autoSettings(c.format);
    s.FileHandling.IfExists = ParseExistsPolicy(c.policy).value();
    s.FileHandling.DeleteOriginals = true;
    std::vector<Result> results;
    {
      ScopedFileHooks scoped(h);
      results = processItem(0, src, {variantOf(s)}, nullptr, nullptr);
    }
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].Err);
    EXPECT_NE(results[0].Err->text.find("Permission denied"), std::string::npos) << results[0].Err->text;
    EXPECT_EQ(results[0].OutputPath, "");
    EXPECT_EQ(readText(src), before);
    EXPECT_EQ(test::names(folder.path()), std::set<std::string>{"big.jpg"});
  }
}

TEST_F(ItemTest, Warnings) {
  // Larger than the source: a quality-5 JPEG re-encoded at quality 100.
  std::string small = saveImage(noisyPhoto(64, 48), dir.path(), "small.jpg", "Q=5");
  Settings grow = manualJPEG(100);
  grow.Destination = (dir / "out").string();
  fs::create_directory(grow.Destination);
  auto g = processItem(0, small, {variantOf(grow)}, nullptr, nullptr);
  ASSERT_EQ(g.size(), 1u);
  ASSERT_FALSE(g[0].Err) << g[0].Err->text;
  EXPECT_EQ(g[0].Warning, kWarnGrew);
  EXPECT_GT(g[0].OutputSize, static_cast<int64_t>(fs::file_size(small)));

  // An animation to JPEG keeps one frame and says so, unless removal was asked.
  imaging::Image stack = imaging::testing::makeStack(16, 16, 3);
  std::string gif = saveImage(stack, dir.path(), "anim.gif");
  Variant keep = variantOf(manualJPEG(80));
  Variant drop = variantOf(manualJPEG(80));
  drop.Settings.Animation.Mode = imaging::AnimationMode::Remove;
  Variant webp = variantOf(autoSettings("webp"));
  auto a = processItem(0, gif, {keep, drop, webp}, nullptr, nullptr);
  ASSERT_EQ(a.size(), 3u);
  for (const auto& r : a) ASSERT_FALSE(r.Err) << r.Err->text;
  EXPECT_EQ(a[0].Warning, kWarnNoAnimation);
  EXPECT_NE(a[1].Warning, kWarnNoAnimation);
  EXPECT_NE(a[2].Warning, kWarnNoAnimation);
}

// One-pixel checkers of opposite colours: what chroma subsampling and lossy
// coding at ordinary qualities cannot keep, so no searched quality reaches
// the band and the low presets fall far below it.
imaging::Image colourChecker(int w, int h) {
  return imaging::testing::makeImage(w, h, 3, VIPS_INTERPRETATION_sRGB, [=](int x, int y) {
    const int g = x * 255 / w;
    return (x + y) % 2 != 0 ? std::vector<int>{255, g, 0} : std::vector<int>{0, 255 - g, 255};
  });
}

// A searched encode that misses the band says so with its score; one too
// poor to use gives way to the original where the original can stand in,
// and never costs the user the original.
TEST_F(ItemTest, TargetNotReached) {
  const imaging::Image checker = colourChecker(512, 256);
  const std::string png = saveImage(checker, dir.path(), "checker.png");
  const std::string jpeg = saveImage(checker, dir.path(), "checker.jpg", "Q=100,subsample_mode=off");
  const std::string out = (dir / "out").string();
  fs::create_directory(out);
  auto searched = [&](const std::string& format, Mode mode) {
    Settings s = autoSettings(format);
    s.Mode = mode;
    s.Strategy = imaging::QualityStrategy::Enhanced;
    s.Destination = out;
    return s;
  };

  // WebP from the PNG under Standard: written, with the shortfall named.
  auto webp = processItem(0, png, {variantOf(searched("webp", Mode::AutoNormal))}, nullptr, nullptr);
  ASSERT_EQ(webp.size(), 1u);
  ASSERT_FALSE(webp[0].Err) << webp[0].Err->text;
  ASSERT_TRUE(webp[0].HasQualitySearch);
  const double score = webp[0].QualitySearch.ChosenScore;
  EXPECT_LT(score, 73.8);
  EXPECT_GE(score, imaging::kUsableScore);
  EXPECT_EQ(webp[0].Warning, targetNotReachedWarning(score));

  // The JPEG under Eco 2 scores below 30: the original stands in, larger
  // as it is.
  auto eco = processItem(0, jpeg, {variantOf(searched("jpeg", Mode::AutoEco2))}, nullptr, nullptr);
  ASSERT_EQ(eco.size(), 1u);
  ASSERT_FALSE(eco[0].Err) << eco[0].Err->text;
  EXPECT_EQ(eco[0].Warning, kWarnNotOptimized);
  EXPECT_EQ(readText(eco[0].OutputPath), readText(jpeg));

  // AVIF from the PNG cannot fall back on the original: written with the
  // warning, and the original is not deleted though the settings say so.
  Settings avif = searched("avif", Mode::AutoNormal);
  avif.FileHandling.DeleteOriginals = true;
  auto poor = processItem(0, png, {variantOf(avif)}, nullptr, nullptr);
  ASSERT_EQ(poor.size(), 1u);
  ASSERT_FALSE(poor[0].Err) << poor[0].Err->text;
  ASSERT_TRUE(poor[0].HasQualitySearch);
  EXPECT_LT(poor[0].QualitySearch.ChosenScore, imaging::kUsableScore);
  EXPECT_EQ(poor[0].Warning, targetNotReachedWarning(poor[0].QualitySearch.ChosenScore));
  EXPECT_TRUE(fs::exists(poor[0].OutputPath));
  EXPECT_TRUE(fs::exists(png));
}

TEST(ItemWarnings, Order) {
  imaging::Image still = noisyPhoto(4, 4);
  imaging::Image anim = imaging::testing::makeStack(4, 4, 2);
  using imaging::AnimationMode;
  constexpr keptOriginal no = keptOriginal::no, yes = keptOriginal::yes, profile = keptOriginal::withProfile;
  EXPECT_EQ(encodeResultWarning(yes, anim, "jpeg", AnimationMode::Preserve, 10, 5), kWarnNotOptimized);
  EXPECT_EQ(encodeResultWarning(profile, anim, "jpeg", AnimationMode::Preserve, 10, 5), kWarnKeptWithProfile);
  EXPECT_EQ(encodeResultWarning(no, anim, "jpeg", AnimationMode::Preserve, 10, 5), kWarnNoAnimation);
  EXPECT_EQ(encodeResultWarning(no, anim, "avif", AnimationMode::Preserve, 1, 5), kWarnNoAnimation);
  EXPECT_EQ(encodeResultWarning(no, anim, "webp", AnimationMode::Preserve, 10, 5), kWarnGrew);
  EXPECT_EQ(encodeResultWarning(no, anim, "jpeg", AnimationMode::Remove, 10, 5), kWarnGrew);
  EXPECT_EQ(encodeResultWarning(no, still, "png", AnimationMode::Preserve, 10, 0), "");
  EXPECT_EQ(encodeResultWarning(no, still, "png", AnimationMode::Preserve, 5, 5), "");
  // A missed target ranks after a dropped animation, before a grown file.
  EXPECT_EQ(encodeResultWarning(no, anim, "jpeg", AnimationMode::Preserve, 10, 5, 66.94), kWarnNoAnimation);
  EXPECT_EQ(encodeResultWarning(no, still, "jpeg", AnimationMode::Preserve, 10, 5, 66.94),
            "warning: target quality not reached (score 66.9)");
  EXPECT_EQ(encodeResultWarning(yes, still, "jpeg", AnimationMode::Preserve, 10, 5, 20.0), kWarnNotOptimized);
}

// Which searched results missed their preset's band (Standard floor 73.8,
// Eco 2 floor 58.8) or scored too low to use.
TEST(ItemWarnings, MissedTargetAndUnusableScores) {
  struct Row {
    const char* name;
    bool searched;
    double score;
    imaging::AutoPreset preset;
    std::optional<double> missed;
    bool unusable;
  };
  const double nan = std::nan("");
  const std::vector<Row> rows = {
      {"no search", false, 10, imaging::AutoPreset::Standard, std::nullopt, false},
      {"on the floor", true, 73.8, imaging::AutoPreset::Standard, std::nullopt, false},
      {"just under", true, 73.79, imaging::AutoPreset::Standard, 73.79, false},
      {"fine for Eco 2", true, 60, imaging::AutoPreset::Eco2, std::nullopt, false},
      {"under Eco 2", true, 58, imaging::AutoPreset::Eco2, 58, false},
      {"unusable", true, 29.9, imaging::AutoPreset::Eco2, 29.9, true},
      {"negative", true, -64, imaging::AutoPreset::Standard, -64, true},
      {"no score", true, nan, imaging::AutoPreset::Standard, std::nullopt, false},
  };
  for (const Row& row : rows) {
    Result r;
    r.HasQualitySearch = row.searched;
    r.QualitySearch.ChosenScore = row.score;
    EXPECT_EQ(missedTarget(r, row.preset), row.missed) << row.name;
    EXPECT_EQ(unusableScore(r), row.unusable) << row.name;
  }
}

// The score of an output against the source as a colour-managed viewer shows
// it (through its profile, into sRGB).
double scoreAgainstSource(const std::string& source, const std::string& output) {
  auto src = imaging::Load(source);
  auto out = imaging::Load(output);
  EXPECT_TRUE(src && out);
  if (!src || !out) return -1000;
  auto a = imaging::NormalizeSRGB8(*src);
  auto b = imaging::NormalizeSRGB8(*out);
  EXPECT_TRUE(a && b);
  if (!a || !b || a->Width != b->Width || a->Height != b->Height) return -1000;
  auto ref = metrics::newRef(a->bytes(), a->Width, a->Height, a->Stride, metrics::kSSIMULACRA2);
  EXPECT_TRUE(ref) << ref.error().text;
  if (!ref) return -1000;
  auto s = ref->Compare(b->bytes(), b->Stride);
  EXPECT_TRUE(s) << s.error().text;
  return s ? s->SSIMULACRA2 : -1000;
}

// The default metadata removal drops the ICC profile: sources with a
// wide-gamut profile are converted first, so the output shows the source's
// colours and the search's own score is what a colour-managed viewer sees.
TEST_F(ItemTest, ColourSurvivesProfileRemoval) {
  struct Case {
    const char* file;
    bool inBand;  // the search can reach the Standard band for this image
  } cases[] = {{"photo-a98-icc-sample-290x442.jpg", true},
               {"graphic-displayp3-color-ring-1000x1000.jpg", true},
               // 100 x 100 with fine detail: even the highest quality the
               // search may use scores about 60 as WebP.
               {"photo-cmyk-adobe-100x100.jpg", false}};
  const double floor = imaging::bandFloor(imaging::presetTargetScore(imaging::AutoPreset::Standard));
  for (const Case& c : cases) {
    auto path = test::corpusFile(c.file);
    VESK_REQUIRE_FILE(path);
    auto check = [&](const char* format) {
      SCOPED_TRACE(std::string(c.file) + " as " + format);
      Settings s = autoSettings(format);
      s.Strategy = imaging::QualityStrategy::Enhanced;
      s.Metadata = {true, true, true, true, true};
      s.Destination = dir.path().string();
      s.FileHandling.IfExists = ExistsPolicy::UniqueName;
      auto results = processItem(0, path.string(), {variantOf(s)}, nullptr, nullptr);
      ASSERT_EQ(results.size(), 1u);
      const Result& r = results[0];
      ASSERT_FALSE(r.Err) << c.file << ": " << r.Err->text;
      auto out = imaging::Load(r.OutputPath);
      ASSERT_TRUE(out) << r.OutputPath;
      double score = scoreAgainstSource(path.string(), r.OutputPath);
      // A kept original never loses its profile: byte stripping cannot
      // convert the colours.
      if (r.Warning == kWarnKeptWithProfile) {
        EXPECT_TRUE(out->hasMeta("icc-profile-data")) << c.file;
        EXPECT_GE(score, 99.9) << c.file;
        return;
      }
      EXPECT_FALSE(out->hasMeta("icc-profile-data")) << c.file;
      // Without the conversion the Display P3 ring scores 27 here while the
      // search believes 78; Adobe RGB loses about 5 points.
      if (r.HasQualitySearch) {
        EXPECT_NEAR(score, r.QualitySearch.ChosenScore, 1.0) << c.file << " " << format;
      }
      if (c.inBand) {
        EXPECT_GE(score, floor) << c.file << " as " << format;
      }
      EXPECT_NE(r.Warning, kWarnNotOptimized) << c.file;
    };
    for (const char* format : {"auto", "jpeg"}) check(format);
  }
}

}  // namespace
}  // namespace vesk::pipeline
