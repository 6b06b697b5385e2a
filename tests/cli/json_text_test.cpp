// JSON string literals of the commands' --json output: every byte sequence,
// valid UTF-8 or not, gives valid JSON.
#include "cli/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::cli {
namespace {

TEST(JsonText, StringLiterals) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"plain/path.png", R"("plain/path.png")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\x01\x7f", R"("tab\u0009here\u0001\u007f")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Bytes outside valid UTF-8, each as \udcXY.
      {"caf\xe9.png", R"("caf\udce9.png")"},
      {"\xff\xfe", R"("\udcff\udcfe")"},
      {"\xc0\xaf", R"("\udcc0\udcaf")"},                      // overlong "/"
      {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},            // a surrogate in UTF-8
      {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // above U+10FFFF
      {"\xe2\x82", R"("\udce2\udc82")"},                      // cut short at the end
      {"\xe2\x82x", R"("\udce2\udc82x")"},                    // cut short before ASCII
      {"\x80"
       "a",
       R"("\udc80a")"},  // a stray continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(json::str(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vesk::cli
