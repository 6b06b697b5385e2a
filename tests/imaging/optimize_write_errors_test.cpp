// A failed write says which file and why, for every encoder: the output name
// is a link to /dev/full, which refuses every write with ENOSPC as a full disk
// does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "imaging/optimize.h"
#include "optimize_fixtures.h"

namespace vesk::imaging {
namespace {

using namespace testing;
namespace fs = std::filesystem;

TEST(OptimizeWriteErrors, NameTheFileAndTheReason) {
  struct stat st {};
  if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full here";
  struct Case {
    const char* format;
    const char* ext;
    std::function<Status(Image&, const vesk::test::TempDir&)> run;
  };
  const Case cases[] = {
      {"jpeg", ".jpg", [](Image& im, auto& d) { return OptimizeJPEG(im, outputTo<JPEGOptions>(d)); }},
      {"png", ".png", [](Image& im, auto& d) { return OptimizePNG(im, outputTo<PNGOptions>(d)); }},
      {"webp", ".webp", [](Image& im, auto& d) { return OptimizeWebP(im, outputTo<WebPOptions>(d)); }},
      {"avif", ".avif", [](Image& im, auto& d) { return OptimizeAVIF(im, outputTo<AVIFOptions>(d)); }},
      {"gif", ".gif", [](Image& im, auto& d) { return OptimizeGIF(im, outputTo<GIFOptions>(d)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    vesk::test::TempDir dir;
    const fs::path out = dir / (std::string("out") + c.ext);
    fs::create_symlink("/dev/full", out);
    Image im = gradientImage(64, 48);
    Status r = c.run(im, dir);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, std::string("failed to optimize ") + c.format + ": write " + out.string() +
                                  ": No space left on device");
    EXPECT_TRUE(fs::is_symlink(out)) << "only a partial regular file is removed";
    EXPECT_EQ(::stat("/dev/full", &st), 0);
  }
}

}  // namespace
}  // namespace vesk::imaging
