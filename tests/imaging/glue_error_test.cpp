// The error text taken from libvips' buffer: one copy of each line, however
// many loaders reported it.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/native_calls.h"

namespace vesk::imaging {
namespace {

std::string taken() {
  char* err = nullptr;
  vesk_take_vips_error(&err);
  return takeCError(err, "ctx").text;
}

TEST(GlueError, EachLineOnce) {
  ASSERT_TRUE(Init());
  vips_error_clear();
  struct Case {
    std::vector<const char*> lines;
    const char* expected;
  };
  const Case cases[] = {
      // What finding a loader for an unreadable file leaves, once per loader.
      {{"a.jpg: unable to open for read", "unix error: Permission denied", "a.jpg: unable to open for read",
        "unix error: Permission denied", "a.jpg: unable to open for read", "unix error: Permission denied"},
       "ctx: a.jpg: unable to open for read\nunix error: Permission denied"},
      {{"one", "two", "one", "three"}, "ctx: one\ntwo\nthree"},
      {{"same", "same"}, "ctx: same"},
      {{"one"}, "ctx: one"},
  };
  for (const Case& c : cases) {
    for (const char* line : c.lines) vips_error(nullptr, "%s", line);
    EXPECT_EQ(taken(), c.expected);
    EXPECT_STREQ(vips_error_buffer(), "");
  }
}

}  // namespace
}  // namespace vesk::imaging
