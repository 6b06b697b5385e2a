/*
 * Tests how update links are checked against a fixed update site and how update dates are
 * formatted for a locale. Each result passes through outcome, which turns a Result into "=" plus
 * the value or into the error text, so successes and failures compare as one string.
 */
#include "guiutil/update_link.h"

#include <gtest/gtest.h>

#include "guiutil/update_date.h"

namespace vesk::guiutil {
namespace {

const updateSite kSite{"vendor.example", 0};

// The "=" prefix tells an empty success ("=") apart from an error text.
std::string outcome(const Result<std::string>& r) { return r ? "=" + *r : r.error().text; }

TEST(UpdateURL, Table) {
  const std::string bad = "invalid update url";
  const std::pair<std::string, std::string> cases[] = {
      {"", "="},
      {"   ", "="},
      {"https://vendor.example/news/2.0", "=https://vendor.example/news/2.0"},
      {" HTTPS://Vendor.EXAMPLE/a?b=c#d ", "=https://vendor.example/a?b=c#d"},
      {"https://www.vendor.example/x", "=https://www.vendor.example/x"},
      {"https://vendor.example:8443/x", "=https://vendor.example:8443/x"},
      {"https://vendor.example/a%20b", "=https://vendor.example/a%20b"},
      {"http://vendor.example/x", bad},
      {"ftp://vendor.example/x", bad},
      {"https://evil.example/x", bad},
      {"https://vendor.example.evil.example/x", bad},
      {"https://evilvendor.example/x", bad},
      {"https://cdn.vendor.example/x", bad},
      {"https://user@vendor.example/x", bad},
      {"https://user:pw@vendor.example/x", bad},
      {"https://@vendor.example/x", bad},
      {"https://vendor.example@evil.example/x", bad},
      {"https://vendor.example/a b", bad},
      {"https://vendor.example/a\\b", bad},
      {"https://vendor.example/a\tb", bad},
      {"https:///path", bad},
      {"/relative", bad},
      {"//vendor.example/x", bad},
      {"javascript:alert(1)", bad},
      {"https://vendor.example/" + std::string(233, 'a'), "=https://vendor.example/" + std::string(233, 'a')},
      {"https://vendor.example/" + std::string(234, 'a'), bad},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(outcome(sanitizeUpdateURL(in, kSite)), want) << in;
  // A default-constructed site accepts no link, even one that matches kSite.
  EXPECT_EQ(outcome(sanitizeUpdateURL("https://vendor.example/x", updateSite{})), "invalid update url");
}

TEST(UpdateLink, SiteRelative) {
  EXPECT_EQ(outcome(resolveUpdateLink("/download", kSite)), "=https://vendor.example/download");
  EXPECT_EQ(outcome(resolveUpdateLink(" /blog/2.0?x=1 ", kSite)), "=https://vendor.example/blog/2.0?x=1");
  EXPECT_EQ(outcome(resolveUpdateLink("/a", updateSite{"127.0.0.1", 4443})), "=https://127.0.0.1:4443/a");
  // A leading "//" is rejected although it starts with "/", so another host can't be reached
  // through a site-relative link.
  EXPECT_EQ(outcome(resolveUpdateLink("//evil.example/x", kSite)), "invalid update url");
  EXPECT_EQ(outcome(resolveUpdateLink("relative/path", kSite)), "invalid update url");
  EXPECT_EQ(outcome(resolveUpdateLink("http://vendor.example/x", kSite)), "invalid update url");
  EXPECT_EQ(outcome(resolveUpdateLink("/x", updateSite{})), "invalid update url");
  EXPECT_EQ(updateSiteURL(kSite), "https://vendor.example");
  EXPECT_EQ(updateSiteURL(updateSite{}), "");
}

TEST(UpdateDate, Formatted) {
  // A valid ISO date is shown in the locale's short format. A malformed one, or an impossible one
  // such as 29 February 2025, comes back unchanged, and empty stays empty.
  EXPECT_EQ(formatUpdateDate("2026-03-07", QLocale(QLocale::German, QLocale::Germany)), "07.03.26");
  EXPECT_EQ(formatUpdateDate("2026-03-07", QLocale(QLocale::English, QLocale::UnitedStates)), "3/7/26");
  EXPECT_EQ(formatUpdateDate("2026-3-7", QLocale::c()), "2026-3-7");
  EXPECT_EQ(formatUpdateDate("2025-02-29", QLocale::c()), "2025-02-29");
  EXPECT_EQ(formatUpdateDate("", QLocale::c()), "");
}

}  // namespace
}  // namespace vesk::guiutil
