/*
 * Tests parseGuiChangelog, which turns an update site's JSON array of release entries into
 * guiRelease values. It trims versions, reduces changelog markup to plain text and drops repeated
 * platforms. A body is rejected whole if any entry breaks a rule, with an error text naming that
 * rule. Bodies the JSON decoder cannot map onto entries fail with errors that start "changelog
 * json: ".
 */
#include "guiutil/changelog_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::guiutil {
namespace {

// The site the entries' URLs are checked against: the Rejected cases show that only https links on
// vendor.example pass.
const updateSite kSite{"vendor.example", 0};

// A minimal valid entry; extra is spliced in just before the closing brace, so it must begin with
// a comma.
std::string entry(const std::string& version, const std::string& extra = "") {
  return R"({"version":")" + version + R"(","date":"2026-01-15")" + extra + "}";
}

// Versions run 1.0, 1.1, … 1.(n-1), all valid, so array(40) parses while array(41) fails only on
// the count limit.
std::string array(int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + entry("1." + std::to_string(i));
  return s + "]";
}

TEST(Changelog, FullEntry) {
  // A UTF-8 byte order mark, leading spaces and a trailing newline around the array are accepted,
  // and the version's own spaces are trimmed.
  const std::string body =
      "\xEF\xBB\xBF  [{\"version\":\" 2.1.0 \",\"date\":\"2026-02-03\",\"channel\":\"stable\","
      "\"title\":\"Faster\",\"changelog\":\"# New\\n<b>Bold</b> ![i](x.png)\","
      "\"url\":\"https://vendor.example/news\",\"platforms\":[\"linux\",\"win\",\"linux\"],"
      "\"extra\":{\"ignored\":[1,2]}}]\n";
  auto r = parseGuiChangelog(body, kSite);
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_EQ(r->size(), 1u);
  const guiRelease& g = r->front();
  EXPECT_EQ(g.Version, "2.1.0");
  EXPECT_EQ(g.Date, "2026-02-03");
  EXPECT_EQ(g.Channel, "stable");
  EXPECT_EQ(g.Title, "Faster");
  // The heading mark and the line break are kept, the HTML tags are dropped around their text, and
  // the image link becomes its alt text "i".
  EXPECT_EQ(g.Changelog, "# New\nBold i");
  EXPECT_EQ(g.URL, "https://vendor.example/news");
  // The repeated "linux" is dropped and first-seen order is kept.
  EXPECT_EQ(g.Platforms, (std::vector<std::string>{"linux", "win"}));
}

TEST(Changelog, DecodesAsTheVendorsEncoderWrites) {
  // Keys in any case, null as empty, a null entry as an empty release.
  auto r =
      parseGuiChangelog(R"([{"Version":"1.0","DATE":"2026-01-01","title":null,"platforms":null}])", kSite);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->front().Version, "1.0");
  EXPECT_TRUE(r->front().Title.empty());
  EXPECT_TRUE(r->front().Platforms.empty());
  EXPECT_TRUE(parseGuiChangelog("[]", kSite)->empty());
  // A bare null (with spaces around it) reads as an empty changelog, like "[]".
  EXPECT_TRUE(parseGuiChangelog(" null ", kSite)->empty());
  EXPECT_EQ(parseGuiChangelog(array(40), kSite)->size(), 40u);
}

// Every failure rejects the whole changelog, whatever came before it.
TEST(Changelog, Rejected) {
  // want is the exact error text expected for body.
  struct Case {
    std::string body, want;
  } cases[] = {
      {"[" + entry("1.0") + "] []", "changelog json has trailing data"},
      {"[" + entry("1.0") + "]x", "changelog json has trailing data"},
      {array(41), "changelog has too many versions"},
      {"[" + entry("1.0") + "," + entry("1.x") + "]", "invalid changelog version \"1.x\""},
      {"[null]", "invalid changelog version \"\""},
      {R"([{"version":"1.0","date":"2026-1-15"}])", "invalid changelog date \"2026-1-15\""},
      {R"([{"version":"1.0","date":"2026-02-30"}])", "invalid changelog date \"2026-02-30\""},
      {"[" + entry("1.0", ",\"title\":\"Fix\\u200bed\"") + "]", "invalid update text"},
      {"[" + entry("1.0", ",\"title\":\"" + std::string(201, 't') + "\"") + "]", "update text too long"},
      {"[" + entry("1.0", ",\"channel\":\"" + std::string(33, 'c') + "\"") + "]", "update text too long"},
      {"[" + entry("1.0", ",\"changelog\":\"" + std::string(48001, 'n') + "\"") + "]", "changelog too long"},
      {"[" + entry("1.0", ",\"url\":\"http://vendor.example/\"") + "]", "invalid update url"},
      {"[" + entry("1.0", ",\"url\":\"https://other.example/\"") + "]", "invalid update url"},
      {"[" + entry("1.0", ",\"platforms\":[\"win\",\"mac\",\"linux\",\"win\"]") + "]", "invalid platforms"},
      {"[" + entry("1.0", ",\"platforms\":[\"amiga\"]") + "]", "invalid platform \"amiga\""},
  };
  for (const auto& c : cases) {
    auto r = parseGuiChangelog(c.body, kSite);
    // Only the first 60 characters of each body are printed, so the 48001-character case stays
    // readable.
    ASSERT_FALSE(r) << c.body.substr(0, 60);
    EXPECT_EQ(r.error().text, c.want) << c.body.substr(0, 60);
  }
}

TEST(Changelog, DecoderErrors) {
  // Each body is wrong at the JSON level: empty, not an array, an element of the wrong type, a
  // field of the wrong type, truncated, or with a trailing comma.
  for (const char* body : {"", "{}", "[1]", "[\"1.0\"]", R"([{"version":1.0}])", R"([{"platforms":"win"}])",
                           R"([{"platforms":[3]}])", "[{", "[{\"version\":\"1.0\",}]", "\"1.0\"", "true"}) {
    auto r = parseGuiChangelog(body, kSite);
    ASSERT_FALSE(r) << body;
    EXPECT_TRUE(r.error().text.starts_with("changelog json: ")) << body << " -> " << r.error().text;
  }
}

}  // namespace
}  // namespace vesk::guiutil
