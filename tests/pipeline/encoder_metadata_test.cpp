// An encode that drops EXIF carries none, also where libvips adds a block of
// its own.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <functional>
#include <string>

#include "imaging/optimize.h"
#include "pipeline/strip_meta.h"
#include "support/testdata.h"

namespace vesk::pipeline {
namespace {

using imaging::CommonOptions;
using imaging::Image;
using imaging::MetadataOptions;

constexpr const char* kSource = "graphic-exif-xmp-iptc-icc-bluesquare-360x216.jpg";

template <class Opts>
Opts withCommon(const CommonOptions& c) {
  Opts o;
  static_cast<CommonOptions&>(o) = c;
  return o;
}

TEST(EncoderMetadata, DroppedExifIsGoneFromEveryLossyFormat) {
  auto src = vesk::test::corpusFile(kSource);
  VESK_REQUIRE_FILE(src);
  auto loaded = imaging::Load(src.string());
  ASSERT_TRUE(loaded) << loaded.error().text;
  Image& im = *loaded;

  struct Format {
    const char* ext;
    std::function<Status(Image&, const CommonOptions&)> encode;
  } formats[] = {
      {".jpg",
       [](Image& i, const CommonOptions& c) {
         return imaging::OptimizeJPEG(i, withCommon<imaging::JPEGOptions>(c));
       }},
      {".webp",
       [](Image& i, const CommonOptions& c) {
         return imaging::OptimizeWebP(i, withCommon<imaging::WebPOptions>(c));
       }},
      {".avif",
       [](Image& i, const CommonOptions& c) {
         auto o = withCommon<imaging::AVIFOptions>(c);
         o.Effort = 1;
         return imaging::OptimizeAVIF(i, o);
       }},
  };
  const MetadataOptions sets[] = {
      {.RemoveEXIF = true},
      {.RemoveEXIF = true, .RemoveXMP = true, .RemoveIPTC = true, .RemoveICC = true, .RemoveOther = true},
  };
  for (const auto& f : formats) {
    for (const MetadataOptions& m : sets) {
      vesk::test::TempDir dir;
      CommonOptions c;
      c.OutDir = dir.path().string();
      c.OutName = "out";
      c.Metadata = m;
      ASSERT_TRUE(f.encode(im, c)) << f.ext;
      auto present = ProbeMetadata(dir / (std::string("out") + f.ext));
      ASSERT_TRUE(present) << f.ext << ": " << present.error().text;
      std::string what = std::string(f.ext) + " keep=" + std::to_string(m.KeepFlags());
      EXPECT_FALSE(present->EXIF) << what;
      EXPECT_EQ(present->ICC, !m.RemoveICC) << what;
    }
  }
}

}  // namespace
}  // namespace vesk::pipeline
