/*
 * Runs OptimizePNG through palette reduction, quantisation depths and 16-bit handling, reading
 * each written file back with readOutput and comparing pixels, palette bit depth and the settings
 * reported in Applied.PNG. The second half uses ScopedEnv to point VESK_PNG_ADVANCED at a missing
 * path, a folder, a shell script made by fakeTool, or nothing. It then checks the arguments the
 * outside recompressor receives, the single error text each failure maps to, and which files
 * outputsIn finds left beside out.png. The last tests call the path, flag and error helpers and
 * copyFile directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vips/vips.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "imaging/optimize.h"
#include "imaging/png_advanced.h"
#include "optimize_fixtures.h"

namespace vesk::imaging {
namespace {

using namespace testing;
using vesk::test::TempDir;
namespace fs = std::filesystem;

// Sets an environment variable for one scope, restoring the old value.
class ScopedEnv {
 public:
  // The old value is read before anything changes, so the destructor can restore it. A nullopt
  // value unsets the variable, so the compressor lookup is not steered by it at all.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // Restores exactly what was there: a variable that was unset before the scope is removed again
  // rather than left set to an empty string.
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Points at the caller's string, which must outlive this object; every use here passes a
  // literal.
  const char* name_;
  // Empty when the variable was unset at construction, which selects unsetenv in the destructor.
  std::optional<std::string> old_;
};

// An executable shell script standing in for the recompressor.
std::string fakeTool(const TempDir& dir, const std::string& body) {
  // The script lives in the same folder as the output, so outputsIn must skip it by this exact
  // name.
  auto path = (dir / "fake-ect").string();
  // The temporary stream is flushed and closed at the end of this statement, before chmod marks it
  // executable.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// Files in dir other than the fake tool and its notes.
std::set<std::string> outputsIn(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    auto n = e.path().filename().string();
    // args.txt holds the arguments recorded by one fake script. Everything else counts, including
    // any temp or work file the optimiser failed to remove.
    if (n != "fake-ect" && n != "args.txt") names.insert(n);
  }
  return names;
}

TEST(OptimizePNG, ThreeColoursBecomeTwoBitPalette) {
  TempDir dir;
  Image im = stripes(30, 10, 3);
  CommonOptions co;
  PNGOptions o;
  // Filter -1 leaves the choice to the optimiser, which reports 0 (no filter) for this
  // palette-like image.
  o.Filter = -1;
  auto rep = OptimizePNG(im, outPath(dir, ".png"), co, o);
  ASSERT_TRUE(rep);
  Output out = readOutput(dir / "out.png");
  // The loader name confirms the file is really decoded as PNG.
  EXPECT_EQ(out.loader, "VipsForeignLoadPngFile");
  EXPECT_EQ(metaIntOf(out.img.get(), "palette-bit-depth"), 2);
  EXPECT_EQ(maxAbsDiff(out.img.get(), im.vips()), 0);
  EXPECT_EQ(rep->Applied.PNG.Filter, 0);  // palette-like: no filter
  EXPECT_EQ(rep->Applied.PNG.Compressor, 0);
}

TEST(OptimizePNG, ManyColoursStayLosslessWithAllFilters) {
  TempDir dir;
  Image im = gradientImage(64, 64, 4);
  CommonOptions co;
  PNGOptions o;
  // The requested code 7 is reported back as 5 in Applied.PNG.Filter, so the option and the report
  // use different codes; the test pins both.
  o.Filter = 7;  // automatic
  o.Effort = 4;  // zlib 7
  auto rep = OptimizePNG(im, outPath(dir, ".png"), co, o);
  ASSERT_TRUE(rep);
  Output out = readOutput(dir / "out.png");
  EXPECT_FALSE(out.has("palette-bit-depth"));
  EXPECT_EQ(out.bands(), 4);
  EXPECT_EQ(maxAbsDiff(out.img.get(), im.vips()), 0);
  EXPECT_EQ(rep->Applied.PNG.Filter, 5);
  EXPECT_EQ(rep->Applied.PNG.Effort, 4);
}

TEST(OptimizePNG, QuantisationDepthRules) {
  struct Case {
    int colours;
    // maxColours is 2 to the power BitDepth(). For 100 colours that is 7 bits, so at most 128, but
    // PNGBitDepth() rounds 7 up to 8, the depth palette-bit-depth reports. For 5 colours it is 3
    // bits (8 colours), stored at depth 4.
    std::size_t maxColours;  // the palette the output may use
  } cases[] = {
      {200, 256},  // quantised while saving at 8 bits
      {100, 128},  // reduced to 7 bits first, stored at 8 bits
      {16, 16},
      {5, 8},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Image im = gradientImage(64, 64);
    CommonOptions co;
    PNGOptions o;
    co.Quantization = {.Enabled = true, .Dither = false, .Colors = c.colours, .Quality = 100, .Effort = 3};
    auto r = OptimizePNG(im, outPath(dir, ".png"), co, o);
    EXPECT_TRUE(r) << c.colours;
    if (!r) continue;
    Output out = readOutput(dir / "out.png");
    int depth = co.Quantization.PNGBitDepth();
    EXPECT_EQ(metaIntOf(out.img.get(), "palette-bit-depth"), depth) << c.colours;
    EXPECT_LE(distinctColours(out.img.get()), c.maxColours) << c.colours;
    // At least two colours, so a palette that collapsed to one entry cannot pass the upper bound.
    EXPECT_GT(distinctColours(out.img.get()), 1u) << c.colours;
  }
}

TEST(OptimizePNG, SixteenBitPaletteIsShiftedNotSaturated) {
  TempDir dir;
  // A dark 16-bit image: a plain cast would saturate it to white.
  Image im = makeImage(
      32, 32, 3, VIPS_INTERPRETATION_RGB16, [](int x, int, int) { return x * 256; }, true);
  CommonOptions co;
  PNGOptions o;
  co.Quantization = {.Enabled = true, .Colors = 64};
  ASSERT_TRUE(OptimizePNG(im, outPath(dir, ".png"), co, o));
  Output out = readOutput(dir / "out.png");
  double mean = 0;
  ASSERT_EQ(vips_avg(out.img.get(), &mean, nullptr), 0);
  // Shifting by 8 bits maps x * 256 back to x, so samples run 0 to 31 with a mean near 15.5.
  // Saturation would push almost every sample to 255.
  EXPECT_LT(mean, 40);

  // Without a palette a 16-bit image stays 16-bit.
  TempDir dir2;
  // More than 256 colours even at 8 bits.
  Image wide = makeImage(
      300, 2, 3, VIPS_INTERPRETATION_RGB16,
      [](int x, int y, int b) { return b == 0   ? x * 218 + y
                                       : b == 1 ? 1000
                                                : (x * 7 % 256) * 256 + 3; },
      true);
  // The y term adds 0 or 1 to band 0, a difference an 8-bit shift would lose, so a maxAbsDiff of 0
  // proves every 16-bit sample survived.
  CommonOptions co2;
  PNGOptions o2;
  ASSERT_TRUE(OptimizePNG(wide, outPath(dir2, ".png"), co2, o2));
  Output out2 = readOutput(dir2 / "out.png");
  EXPECT_EQ(vips_image_get_format(out2.img.get()), VIPS_FORMAT_USHORT);
  EXPECT_EQ(maxAbsDiff(out2.img.get(), wide.vips()), 0);
}

// Lossless settings write every 16-bit sample, even when the 8-bit view
// has few enough colours for a palette; 8 bits only when they hold the
// samples exactly (k * 257 widens back to itself).
TEST(OptimizePNG, LosslessKeepsSixteenBitSamples) {
  struct Case {
    int bands;
    VipsInterpretation interp;
    bool automatic;  // the Lossless preset, else manual settings
    bool exact8;     // every sample is a multiple of 257
  } cases[] = {
      {1, VIPS_INTERPRETATION_GREY16, true, false}, {2, VIPS_INTERPRETATION_GREY16, true, false},
      {3, VIPS_INTERPRETATION_RGB16, false, false}, {4, VIPS_INTERPRETATION_RGB16, false, false},
      {2, VIPS_INTERPRETATION_GREY16, false, true}, {4, VIPS_INTERPRETATION_RGB16, true, true},
  };
  for (const Case& c : cases) {
    // 20 levels of the high byte, 334 distinct samples in all.
    Image im = makeImage(
        40, 40, c.bands, c.interp,
        [&](int x, int y, int b) {
          // The last band of a 2- or 4-band image is alpha, held at 65535, which is 255 * 257 and
          // so exact at 8 bits as well.
          if (b == c.bands - 1 && (c.bands == 2 || c.bands == 4)) return 65535;
          // level takes the twenty values 0, 13, …, 247, each a high byte.
          int level = (x + 3 * b) % 20 * 13;
          // Non-exact samples add up to 16 in the low byte on odd rows only: x=1, y=1 gives level
          // 13, so 13*256 + 8 = 3336. Exact samples use level * 257 instead, so 13 becomes 3341.
          return c.exact8 ? level * 257 : level * 256 + (x * 7 + y) % 17 * (y % 2);
        },
        true);
    TempDir dir;
    CommonOptions co;
    PNGOptions o;
    co.Automatic = c.automatic;
    co.Preset = AutoPreset::Lossless;
    co.Effort = CompressionEffort::Low;  // the standard writer when automatic
    o.Filter = -1;
    std::string what =
        std::to_string(c.bands) + (c.automatic ? " auto" : " manual") + (c.exact8 ? " exact" : "");
    auto r = OptimizePNG(im, outPath(dir, ".png"), co, o);
    EXPECT_TRUE(r) << what;
    if (!r) continue;
    Output out = readOutput(dir / "out.png");
    if (c.exact8) {
      EXPECT_EQ(vips_image_get_format(out.img.get()), VIPS_FORMAT_UCHAR) << what;
      // At (3,0) band 0 the level is 3*13 = 39, stored as 39*257 = 10023. The 8-bit file holds 39,
      // and 39*257 restores it.
      EXPECT_EQ(sampleAt(out.img.get(), 3, 0, 0) * 257, sampleAt(im.vips(), 3, 0, 0)) << what;
      continue;
    }
    EXPECT_EQ(vips_image_get_format(out.img.get()), VIPS_FORMAT_USHORT) << what;
    EXPECT_FALSE(out.has("palette-bit-depth")) << what;
    EXPECT_EQ(maxAbsDiff(out.img.get(), im.vips()), 0) << what;
  }
}

// ---- the outside recompressor ------------------------------------------------

TEST(AdvancedPNG, MissingOrFolderCompressorFailsWhenAskedFor) {
  TempDir dir;
  // A path that does not exist and an existing folder must both count as no tool.
  for (std::string value : {(dir / "missing").string(), dir.path().string()}) {
    ScopedEnv env("VESK_PNG_ADVANCED", value);
    auto found = findAdvancedPNGCompressor();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text, "advanced PNG compressor not found");

    Image im = stripes(8, 8, 3);
    CommonOptions co;
    PNGOptions o;
    o.Compressor = 1;
    auto r = OptimizePNG(im, outPath(dir, ".png"), co, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "advanced PNG compressor not found");

    // Automatic: balanced with the standard compressor falls back quietly;
    // high effort insists.
    o.Compressor = 0;
    co.Automatic = true;
    auto quiet = OptimizePNG(im, outPath(dir, ".png"), co, o);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->Applied.PNG.Compressor, 0);
    // With the variable pointing nowhere, high effort fails with the same text as an explicit
    // Compressor = 1.
    co.Effort = CompressionEffort::High;
    auto high = OptimizePNG(im, outPath(dir, ".png"), co, o);
    ASSERT_FALSE(high);
    EXPECT_EQ(high.error().text, "advanced PNG compressor not found");
  }
}

TEST(AdvancedPNG, RunsOnTempFileWithAbsolutePathAndLevel) {
  TempDir dir;
  std::string args = (dir / "args.txt").string();
  // The script records its arguments and exits 0 without touching the file, so out.png holds the
  // standard writer's pixels.
  ScopedEnv env("VESK_PNG_ADVANCED", fakeTool(dir, "echo \"$@\" > " + args + "; exit 0"));
  Image im = gradientImage(16, 16);
  CommonOptions co;
  PNGOptions o;
  o.Compressor = 1;
  o.Effort = 3;
  auto rep = OptimizePNG(im, outPath(dir, ".png"), co, o);
  ASSERT_TRUE(rep);
  std::string line;
  std::getline(std::ifstream(args), line);
  // The tool gets the level flag, -quiet and the absolute path of out.vesk-adv-tmp.png, never
  // out.png itself. Afterwards only out.png remains.
  EXPECT_EQ(line, "-3 -quiet " + (dir / "out.vesk-adv-tmp.png").string());
  EXPECT_EQ(outputsIn(dir), std::set<std::string>{"out.png"});
  EXPECT_EQ(rep->Applied.PNG.Compressor, 1);
  EXPECT_EQ(rep->Applied.PNG.Effort, 3);
  Output out = readOutput(dir / "out.png");
  EXPECT_EQ(maxAbsDiff(out.img.get(), im.vips()), 0);
}

TEST(AdvancedPNG, FailuresMapToOneMessageAndLeaveNoFiles) {
  struct Case {
    const char* script;
    const char* want;
  } cases[] = {
      {"echo 'ECT: cannot read file'; exit 1", "advanced PNG compression failed"},
      {"echo 'Efficient Compression Tool 0.9'; exit 2", "advanced PNG compression failed"},
      {"exit 1", "advanced PNG compression failed"},
      {"echo '  disk full  ' >&2; exit 3", "advanced PNG compression failed: disk full"},
      {"kill -9 $$", "advanced PNG compression failed"},
  };
  // Text on standard output never reaches the message. Text on standard error is appended with
  // surrounding spaces trimmed. A script killed by a signal gives the bare message.
  for (const Case& c : cases) {
    TempDir dir;
    ScopedEnv env("VESK_PNG_ADVANCED", fakeTool(dir, c.script));
    Image im = stripes(8, 8, 3);
    CommonOptions co;
    PNGOptions o;
    o.Compressor = 1;
    auto r = OptimizePNG(im, outPath(dir, ".png"), co, o);
    EXPECT_FALSE(r) << c.script;
    if (!r) {
      EXPECT_EQ(r.error().text, c.want) << c.script;
    }
    // No output, temp or work file survives any failure.
    EXPECT_TRUE(outputsIn(dir).empty()) << c.script;
  }
}

TEST(AdvancedPNG, PreviewGetsTempFileWhileCopyIsRecompressed) {
  TempDir dir;
  ScopedEnv env("VESK_PNG_ADVANCED", fakeTool(dir, "exit 0"));
  Image im = stripes(8, 8, 3);
  std::string previewed;
  // The callback receives the temp file's path. Unlike RunsOnTempFileWithAbsolutePathAndLevel,
  // with a callback set that file is still present beside out.png afterwards.
  im.OnPreviewReady = [&](const std::string& p) { previewed = p; };
  CommonOptions co;
  PNGOptions o;
  o.Compressor = 1;
  ASSERT_TRUE(OptimizePNG(im, outPath(dir, ".png"), co, o));
  EXPECT_EQ(previewed, (dir / "out.vesk-adv-tmp.png").string());
  EXPECT_EQ(outputsIn(dir), (std::set<std::string>{"out.png", "out.vesk-adv-tmp.png"}));

  // A stale work file from an earlier run is never overwritten.
  fs::remove(dir / "out.vesk-adv-tmp.png");
  std::ofstream(dir / "out.vesk-adv-ect.png") << "stale";
  auto r = OptimizePNG(im, outPath(dir, ".png"), co, o);
  ASSERT_FALSE(r);
  // The failure's text names the blocking work file.
  EXPECT_NE(r.error().text.find("out.vesk-adv-ect.png"), std::string::npos) << r.error().text;
}

// The real tool, when the build placed it beside the test binary.
TEST(AdvancedPNG, RealRecompressorKeepsPixels) {
  // With the variable unset, the lookup falls back to its own search, and the test is skipped if
  // that finds nothing.
  ScopedEnv env("VESK_PNG_ADVANCED", std::nullopt);
  auto tool = findAdvancedPNGCompressor();
  if (!tool) GTEST_SKIP() << "ect not installed";
  TempDir dir;
  Image im = gradientImage(48, 48, 4);
  CommonOptions co;
  PNGOptions o;
  o.Compressor = 1;
  // Level 1 becomes the flag -1, the tool's lightest setting.
  o.Effort = 1;
  auto rep = OptimizePNG(im, outPath(dir, ".png"), co, o);
  ASSERT_TRUE(rep);
  EXPECT_EQ(rep->Applied.PNG.Compressor, 1);
  EXPECT_EQ(outputsIn(dir), std::set<std::string>{"out.png"});
  // The size of the recompressed file, not of the standard one it replaced.
  EXPECT_EQ(rep->BytesWritten, static_cast<std::int64_t>(fs::file_size(dir / "out.png")));
  Output out = readOutput(dir / "out.png");
  EXPECT_EQ(out.bands(), 4);
  // The tool may clear the colour of fully transparent pixels (column 0).
  VipsImage *a = nullptr, *b = nullptr;
  ASSERT_EQ(vips_crop(out.img.get(), &a, 1, 0, 47, 48, nullptr), 0);
  ASSERT_EQ(vips_crop(im.vips(), &b, 1, 0, 47, 48, nullptr), 0);
  EXPECT_EQ(maxAbsDiff(a, b), 0);
  g_object_unref(a);
  g_object_unref(b);
  // Column 0 of the gradient is fully transparent, so its alpha reads 0.
  EXPECT_EQ(sampleAt(out.img.get(), 0, 7, 3), 0);
}

TEST(AdvancedPNG, HelperTexts) {
  // Only the final extension is replaced: dots in folder names and earlier dots in the file name
  // stay, as x.y.png becomes x.y.vesk-adv-tmp.png.
  EXPECT_EQ(advancedPNGTempPath("/a/b.c/photo.png"), "/a/b.c/photo.vesk-adv-tmp.png");
  // The work path takes a name with no extension and appends the suffix.
  EXPECT_EQ(advancedPNGWorkPath("/a/b.c/photo"), "/a/b.c/photo.vesk-adv-ect");
  EXPECT_EQ(advancedPNGTempPath("x.y.png"), "x.y.vesk-adv-tmp.png");
  // Levels 1 to 6 map to their own flag; 0, 7 and any other level fall back to -2.
  EXPECT_EQ(pngAdvancedFlagForLevel(1), "-1");
  EXPECT_EQ(pngAdvancedFlagForLevel(6), "-6");
  EXPECT_EQ(pngAdvancedFlagForLevel(0), "-2");
  EXPECT_EQ(pngAdvancedFlagForLevel(7), "-2");
  // A relative name starting with a dash is made absolute against the current folder, so the
  // argument starts with / rather than a dash. Level 9 falls back to -2.
  auto args = advancedPNGArgs("-odd.png", 9);
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], "-2");
  EXPECT_EQ(args[1], "-quiet");
  EXPECT_EQ(args[2], (fs::current_path() / "-odd.png").string());
  // Detail that is only whitespace, or that starts with the parenthesised tag in the last case, is
  // dropped. Any other detail is appended after a colon.
  EXPECT_EQ(wrapAdvancedPNGError("\n").text, "advanced PNG compression failed");
  EXPECT_EQ(wrapAdvancedPNGError("collect failed").text, "advanced PNG compression failed: collect failed");
  EXPECT_EQ(wrapAdvancedPNGError("ect_run: x").text, "advanced PNG compression failed: ect_run: x");
  EXPECT_EQ(wrapAdvancedPNGError("(ect) x").text, "advanced PNG compression failed");
}

TEST(AdvancedPNG, CopyFileIsExclusive) {
  TempDir dir;
  auto from = (dir / "a").string(), to = (dir / "b").string();
  std::ofstream(from) << "hello";
  ASSERT_TRUE(copyFile(from, to));
  EXPECT_EQ(fs::file_size(to), 5u);
  // Copying onto an existing file fails and leaves the first copy's 5 bytes untouched. A missing
  // source fails without creating the target.
  EXPECT_FALSE(copyFile(from, to));
  EXPECT_EQ(fs::file_size(to), 5u);
  EXPECT_FALSE(copyFile((dir / "missing").string(), (dir / "c").string()));
  EXPECT_FALSE(fs::exists(dir / "c"));
}

}  // namespace
}  // namespace vesk::imaging
