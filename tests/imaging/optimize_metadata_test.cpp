// What each encoder writes for the metadata keep flags, on a source that
// carries EXIF, XMP, IPTC and an ICC profile.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <functional>

#include "imaging/optimize.h"
#include "optimize_fixtures.h"

namespace vesk::imaging {
namespace {

using namespace testing;
using vesk::test::TempDir;

constexpr const char* kSource = "graphic-exif-xmp-iptc-icc-bluesquare-360x216.jpg";

struct Format {
  const char* ext;
  bool carriesIPTC;
  bool carriesXMP;  // this libvips' heifsave writes no XMP
  std::function<Status(Image&, const CommonOptions&)> encode;
};

const Format kFormats[] = {
    {".jpg", true, true,
     [](Image& im, const CommonOptions& c) { return OptimizeJPEG(im, withCommon<JPEGOptions>(c)); }},
    {".webp", false, true,
     [](Image& im, const CommonOptions& c) { return OptimizeWebP(im, withCommon<WebPOptions>(c)); }},
    {".avif", false, false,
     [](Image& im, const CommonOptions& c) {
       auto o = withCommon<AVIFOptions>(c);
       o.Effort = 1;
       return OptimizeAVIF(im, o);
     }},
    {".png", false, true,
     [](Image& im, const CommonOptions& c) { return OptimizePNG(im, withCommon<PNGOptions>(c)); }},
};

TEST(OptimizeMetadata, KeepFlagsDecideWhatIsWritten) {
  auto src = vesk::test::corpusFile(kSource);
  VESK_REQUIRE_FILE(src);
  Image im = loadCorpus(kSource);
  ASSERT_TRUE(im.hasMeta("xmp-data") && im.hasMeta("icc-profile-data") && im.hasMeta("exif-data"));

  const MetadataOptions sets[] = {
      {},
      {.RemoveXMP = true},
      {.RemoveIPTC = true, .RemoveICC = true},
      {.RemoveEXIF = true, .RemoveXMP = true, .RemoveIPTC = true, .RemoveICC = true, .RemoveOther = true},
  };
  for (const Format& f : kFormats) {
    for (const MetadataOptions& m : sets) {
      TempDir dir;
      CommonOptions c;
      c.OutDir = dir.path().string();
      c.OutName = "out";
      c.Metadata = m;
      ASSERT_TRUE(f.encode(im, c)) << f.ext;
      Output out = readOutput(dir / (std::string("out") + f.ext));
      std::string what = std::string(f.ext) + " keep=" + std::to_string(m.KeepFlags());
      EXPECT_EQ(out.has("xmp-data"), f.carriesXMP && !m.RemoveXMP) << what;
      EXPECT_EQ(out.has("icc-profile-data"), !m.RemoveICC) << what;
      if (f.carriesIPTC) {
        EXPECT_EQ(out.has("iptc-data"), !m.RemoveIPTC) << what;
      }
      // WebP's EXIF block is cut out at byte level by the pipeline's
      // stripper, which these tests do not install.
      if (m.KeepFlags() == 0 && std::string(f.ext) != ".webp") {
        EXPECT_FALSE(out.has("exif-data")) << what;
      }
      if (!m.RemoveEXIF) {
        EXPECT_TRUE(out.has("exif-data")) << what;
      }
    }
  }
}

TEST(OptimizeMetadata, EveryRemoveFlagMeansKeepNothing) {
  MetadataOptions m{
      .RemoveEXIF = true, .RemoveXMP = true, .RemoveIPTC = true, .RemoveICC = true, .RemoveOther = true};
  EXPECT_EQ(m.KeepFlags(), 0);
  TempDir dir;
  Image im = gradientImage(16, 16);
  addXMP(im);
  auto o = outputTo<GIFOptions>(dir);
  o.Metadata = m;
  ASSERT_TRUE(OptimizeGIF(im, o));
  EXPECT_FALSE(readOutput(dir / "out.gif").has("xmp-data"));
}

}  // namespace
}  // namespace vesk::imaging
