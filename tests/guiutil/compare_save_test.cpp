#include "guiutil/compare_save.h"

#include <gtest/gtest.h>

namespace vesk::guiutil {
namespace {

TEST(CompareSave, SuggestedPathAndExtension) {
  struct Case {
    const char* source;
    const char* output;
    const char* suggested;
    const char* ext;
  } cases[] = {
      {"/pics/cat.jpg", "/tmp/vesk-gui-preview-x/3/cat.webp", "/pics/cat.webp", ".webp"},
      {"cat.PNG", "/tmp/p/0/cat.PNG", "cat.PNG", ".png"},
      {"/pics/a.b/c", "/tmp/p/0/c", "/pics/a.b/c", ""},  // the dot is in a folder name
      {"C:\\pics\\x.jpg", "D:\\t\\x.JPEG", "C:\\pics\\x.JPEG", ".jpeg"},
      {"", "/tmp/p/0/x.jpg", "", ".jpg"},
      {"/pics/x.jpg", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(suggestedSavePath(c.source, c.output), c.suggested) << c.source;
    EXPECT_EQ(lowerExtension(c.output), c.ext) << c.output;
  }
}

// Events are checked 400 ms after the latest one, yet a steady stream at
// most 2 s after the first.
TEST(CompareSave, SourceCheckDelay) {
  const std::pair<std::int64_t, int> cases[] = {{0, 400},  {100, 400}, {1600, 400}, {1700, 300},
                                                {1999, 1}, {2000, 0},  {5000, 0},   {-5, 400}};
  for (const auto& [since, delay] : cases) EXPECT_EQ(sourceCheckDelayMs(since), delay) << since;
}

}  // namespace
}  // namespace vesk::guiutil
