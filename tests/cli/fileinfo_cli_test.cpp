// `vesk inspect` and `vesk formats` as a user runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_vesk.h"
#include "support/testdata.h"

namespace {

using vesk::test::runVesk;
using vesk::test::VeskRun;

// Splits on '\n' and drops any text after the last newline: "a\nb\n" gives {"a", "b"}, while
// "a\nb" gives {"a"}. Each JSON record is therefore expected to end with a newline.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(s.substr(start, nl - start));
  return out;
}

TEST(CliInspect, JSONPerFileAndExitCodeAfterAFailure) {
  auto gif = vesk::test::corpusFile("anim-gif-cogs-85x77.gif");
  auto png = vesk::test::corpusFile("pngsuite-tbbn3p08-palette-trns-32x32.png");
  VESK_REQUIRE_FILE(gif);
  VESK_REQUIRE_FILE(png);
  // The missing middle path still gets its own line, so output stays one record per argument. The
  // run exits 1 only after all three are processed.
  VeskRun r = runVesk({"inspect", "--json", gif.string(), "/nonexistent/x.png", png.string()});
  EXPECT_EQ(r.code, 1);
  auto l = lines(r.out);
  ASSERT_EQ(l.size(), 3u) << r.out;
  EXPECT_NE(l[0].find("\"format\":\"GIF\""), std::string::npos) << l[0];
  EXPECT_NE(l[0].find("\"width\":85,\"height\":77"), std::string::npos) << l[0];
  EXPECT_NE(l[0].find("\"animated\":true,\"frames\":5"), std::string::npos) << l[0];
  EXPECT_NE(l[0].find("\"transparency\":\"simple\""), std::string::npos) << l[0];
  // The load failure is reported as an error field inside that path's record, in argument order.
  EXPECT_NE(l[1].find("\"error\":\"failed to load image"), std::string::npos) << l[1];
  EXPECT_NE(l[2].find("\"color\":\"palette\""), std::string::npos) << l[2];
  EXPECT_NE(l[2].find("\"bits_per_pixel\":8"), std::string::npos) << l[2];
}

// What inspect reports agrees with the pixels and with what strip finds:
// an opaque alpha band is no transparency, and the multi-picture index that
// strip removes as "other" is listed (libvips alone sees neither).
TEST(CliInspect, AgreesWithThePixelsAndWithStrip) {
  auto rgba = vesk::test::corpusFile("iccp-rgba-57x57.png");
  auto hdr = vesk::test::corpusFile("photo-ultrahdr-gainmap-3840x2160.jpg");
  VESK_REQUIRE_FILE(rgba);
  VESK_REQUIRE_FILE(hdr);
  VeskRun r = runVesk({"inspect", "--json", rgba.string(), hdr.string()});
  // Every path inspects without error here, so the exit code is 0.
  EXPECT_EQ(r.code, 0);
  auto l = lines(r.out);
  ASSERT_EQ(l.size(), 2u) << r.out;
  // The match needs color and transparency to be adjacent keys, in this order.
  EXPECT_NE(l[0].find("\"color\":\"rgba\",\"transparency\":\"none\""), std::string::npos) << l[0];
  // The closing brace checks that "other" is the last key of the metadata object.
  EXPECT_NE(l[1].find("\"icc\":true,\"other\":true}"), std::string::npos) << l[1];
}

TEST(CliInspect, TextBlocksUsageAndFormats) {
  auto jpg = vesk::test::corpusFile("graphic-exif-xmp-iptc-icc-bluesquare-360x216.jpg");
  VESK_REQUIRE_FILE(jpg);
  VeskRun r = runVesk({"inspect", jpg.string()});
  EXPECT_EQ(r.code, 0);
  // Text mode aligns values in a column after each label, and lists metadata categories in EXIF,
  // XMP, IPTC, ICC order.
  EXPECT_NE(r.out.find("dimensions:   360x216"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("metadata:     EXIF, XMP, IPTC, ICC"), std::string::npos) << r.out;
  // Exit code 2 marks usage errors: no paths at all, or an unknown flag.
  EXPECT_EQ(runVesk({"inspect"}).code, 2);
  EXPECT_EQ(runVesk({"inspect", "--bogus", jpg.string()}).code, 2);

  VeskRun f = runVesk({"formats"});
  EXPECT_EQ(f.code, 0);
  auto l = lines(f.out);
  ASSERT_FALSE(l.empty());
  // rfind at position 0 tests a prefix: the first formats line starts with JPEG.
  EXPECT_EQ(l[0].rfind("JPEG", 0), 0u) << f.out;
  // The list names AVIF's suffix and neither HEIC nor SVG.
  EXPECT_NE(f.out.find(".avif"), std::string::npos);
  EXPECT_EQ(f.out.find(".heic"), std::string::npos);
  EXPECT_EQ(f.out.find(".svg"), std::string::npos);
}

}  // namespace

namespace {

TEST(CliInspect, AnalyzeAddsTheRecordAndPresetSettings) {
  auto jpg = vesk::test::corpusFile("photo-progressive-cat-320x240.jpg");
  auto png = vesk::test::corpusFile("alpha-1bit-trans-x-100x100.png");
  VESK_REQUIRE_FILE(jpg);
  VESK_REQUIRE_FILE(png);
  // --analyze adds the analysis record and the automatic settings of each preset to every JSON
  // line.
  VeskRun r = runVesk({"inspect", "--json", "--analyze", jpg.string(), png.string()});
  EXPECT_EQ(r.code, 0);
  auto l = lines(r.out);
  ASSERT_EQ(l.size(), 2u) << r.out;
  EXPECT_NE(l[0].find("\"image_type\":\"Photo\""), std::string::npos) << l[0];
  EXPECT_NE(l[0].find("\"source_format\":\"JPEG\",\"source_lossy\":true"), std::string::npos) << l[0];
  // Automatic settings are keyed by mode or preset name, then by output format.
  EXPECT_NE(l[0].find("\"auto\":{\"Lossless\":{\"jpeg\":{"), std::string::npos) << l[0];
  EXPECT_NE(l[0].find("\"Eco 2\":{\"jpeg\":{"), std::string::npos) << l[0];
  // The added fields must leave the record closed with its final brace.
  EXPECT_EQ(l[0].back(), '}');
  EXPECT_NE(l[1].find("\"has_only_simple_transparency\":true"), std::string::npos) << l[1];
  EXPECT_NE(l[1].find("\"colors_count\":2,"), std::string::npos) << l[1];
  // Two colours under Eco 1: a palette of 2, no dither.
  EXPECT_NE(l[1].find("\"Eco 1\":{\"jpeg\":{\"quality\":"), std::string::npos) << l[1];
  // The palette settings are checked as one contiguous run of keys, in this order.
  EXPECT_NE(l[1].find("\"palette\":{\"enabled\":true,\"colors\":2,\"dither\":false"), std::string::npos)
      << l[1];

  VeskRun text = runVesk({"inspect", "--analyze", png.string()});
  EXPECT_EQ(text.code, 0);
  // Text mode names the simple transparency colour in hex.
  EXPECT_NE(text.out.find("simple transparency: yes, #000000"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("automatic settings:"), std::string::npos) << text.out;
  // Text output gives each preset as its name, then the format and its quality.
  EXPECT_NE(text.out.find("Standard: jpeg q"), std::string::npos) << text.out;
  // Without --analyze nothing of it appears.
  EXPECT_EQ(runVesk({"inspect", png.string()}).out.find("analysis:"), std::string::npos);
}

}  // namespace
