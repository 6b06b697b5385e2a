// A failed write says which file and why, for every encoder: the output name
// is a link to /dev/full, which refuses every write with ENOSPC as a full disk
// does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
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
  for (EncodeFormat f :
       {EncodeFormat::JPEG, EncodeFormat::PNG, EncodeFormat::WebP, EncodeFormat::AVIF, EncodeFormat::GIF}) {
    const std::string format(toString(f));
    SCOPED_TRACE(format);
    vesk::test::TempDir dir;
    const fs::path out = outPath(dir, extOf(f));
    fs::create_symlink("/dev/full", out);
    Image im = gradientImage(64, 48);
    auto r = encodeAs(f, im, out.string(), CommonOptions{});
    EXPECT_FALSE(r);
    if (r) continue;
    EXPECT_EQ(r.error().text,
              "failed to optimize " + format + ": write " + out.string() + ": No space left on device");
    EXPECT_TRUE(fs::is_symlink(out)) << "only a partial regular file is removed";
    EXPECT_EQ(::stat("/dev/full", &st), 0);
  }
}

}  // namespace
}  // namespace vesk::imaging
