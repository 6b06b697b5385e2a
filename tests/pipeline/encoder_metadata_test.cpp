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

// Corpus image used for every format. The checks expect EXIF to be gone after each encode and ICC
// to be kept or removed as asked, so they only mean something if the source carries those blocks.
constexpr const char* kSource = "graphic-exif-xmp-iptc-icc-bluesquare-360x216.jpg";

TEST(EncoderMetadata, DroppedExifIsGoneFromEveryLossyFormat) {
  auto src = vesk::test::corpusFile(kSource);
  VESK_REQUIRE_FILE(src);
  auto loaded = imaging::Load(src.string());
  ASSERT_TRUE(loaded) << loaded.error().text;
  Image& im = *loaded;

  // Each row pairs an output extension with an encoder call of one shape, so a single loop runs
  // JPEG, WebP and AVIF with the same image and options.
  struct Format {
    const char* ext;
    std::function<vesk::Result<imaging::EncodeReport>(Image&, const std::string&, const CommonOptions&)>
        encode;
  } formats[] = {
      {".jpg", [](Image& i, const std::string& p,
                  const CommonOptions& c) { return imaging::OptimizeJPEG(i, p, c, imaging::JPEGOptions{}); }},
      {".webp",
       [](Image& i, const std::string& p, const CommonOptions& c) {
         return imaging::OptimizeWebP(i, p, c, imaging::WebPOptions{});
       }},
      {".avif",
       [](Image& i, const std::string& p, const CommonOptions& c) {
         // Effort is set to 1 for AVIF; the other encoders take default options.
         return imaging::OptimizeAVIF(i, p, c, imaging::AVIFOptions{.Effort = 1});
       }},
  };
  // EXIF alone, then every kind removed: EXIF must be absent in both sets, while ICC is expected
  // only with the first.
  const MetadataOptions sets[] = {
      {.RemoveEXIF = true},
      {.RemoveEXIF = true, .RemoveXMP = true, .RemoveIPTC = true, .RemoveICC = true, .RemoveOther = true},
  };
  for (const auto& f : formats) {
    auto check = [&](const MetadataOptions& m) {
      // A fresh folder per call, so no format or option set can read another's output file.
      vesk::test::TempDir dir;
      CommonOptions c;
      c.Metadata = m;
      ASSERT_TRUE(f.encode(im, (dir / (std::string("out") + f.ext)).string(), c)) << f.ext;
      auto present = ProbeMetadata(dir / (std::string("out") + f.ext));
      ASSERT_TRUE(present) << f.ext << ": " << present.error().text;
      std::string what = std::string(f.ext) + " keep=" + std::to_string(m.KeepFlags());
      EXPECT_FALSE(present->EXIF) << what;
      EXPECT_EQ(present->ICC, !m.RemoveICC) << what;
    };
    for (const MetadataOptions& m : sets) check(m);
  }
}

}  // namespace
}  // namespace vesk::pipeline
