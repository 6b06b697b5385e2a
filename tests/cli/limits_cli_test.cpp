// `vesk optimize` on a decompression bomb: refused at once from its header,
// with a limit the user can raise.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/run_vesk.h"
#include "imaging/pixel_fixtures.h"
#include "pipeline/file_test_util.h"
#include "pipeline/pipeline_fixtures.h"
#include "support/testdata.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

TEST(CliLimits, PixelLimitFromTheHeader) {
  TempDir dir;
  // 2 KB declaring 50000 x 50000: decoding it would take minutes and
  // gigabytes.
  imaging::Image strip =
      imaging::testing::makeImage(50000, 10, 1, VIPS_INTERPRETATION_B_W, [](int, int, int) { return 0; });
  const std::string bomb = saveImage(strip, dir.path(), "bomb.png");
  imaging::testing::setPNGHeight(bomb, 50000);
  const std::string small = saveImage(noisyPhoto(40, 30), dir.path(), "small.png");
  const std::string out = (dir.path() / "out").string();

  auto r = runVesk({"optimize", "--strategy", "basic", "--out", out, bomb, small});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("50000 x 50000 pixels, more than the limit of 268402689 pixels"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("1 ok, 0 skipped, 1 failed"), std::string::npos) << r.out;

  r = runVesk({"optimize", "--strategy", "basic", "--max-pixels", "1199", "--out", out, small});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("more than the limit of 1199 pixels"), std::string::npos) << r.out;
  r = runVesk({"optimize", "--strategy", "basic", "--max-pixels", "1200", "--if-exists", "unique", "--out",
               out, small});
  EXPECT_EQ(r.code, 0) << r.out;

  r = runVesk({"optimize", "--max-pixels", "lots", small}, true);
  EXPECT_EQ(r.code, 2) << r.out;
}

}  // namespace
}  // namespace vesk::test
