/*
 * Tests the release rules behind update checks. These cover dotted version parsing and comparison,
 * update-date validation, when an automatic check is due, and filtering and sorting release lists.
 * The rel and versions helpers build a release list and read its versions back in order.
 */
#include "guiutil/update_release.h"

#include <gtest/gtest.h>

namespace vesk::guiutil {
namespace {

using namespace std::chrono;

TEST(DottedVersion, Parse) {
  using V = std::vector<std::uint64_t>;
  EXPECT_EQ(parseDottedVersion("1.2.3"), (V{1, 2, 3}));
  EXPECT_EQ(parseDottedVersion(" 2.0 \n"), (V{2, 0}));
  EXPECT_EQ(parseDottedVersion("7"), (V{7}));
  // The largest 64-bit value parses. The next one, in the list below, overflows and fails.
  EXPECT_EQ(parseDottedVersion("18446744073709551615"), (V{18446744073709551615ull}));
  // Surrounding whitespace is allowed (" 2.0 \n" above), but signs, prefixes, empty parts, letters
  // and inner spaces fail the whole parse.
  for (const char* bad : {"", ".", "1.", ".1", "1..2", "1.a", "v1.2", "-1.0", "+1", "1.2-beta", "1 .2",
                          "18446744073709551616", "1.99999999999999999999"})
    EXPECT_FALSE(parseDottedVersion(bad)) << bad;
}

TEST(DottedVersion, Newer) {
  struct Case {
    const char *a, *b;
    bool newer;
  } cases[] = {
      {"2.0", "2.0.0", false}, {"2.0.0", "2.0", false}, {"2.0.1", "2.0.0", true}, {"2.0.1", "2.0", true},
      {"2.0", "2.0.1", false}, {"10.0", "9.9", true},   {"1.10", "1.9", true},    {"1.2.3", "1.2.3", false},
      {"x", "1.0", false},     {"1.0", "x", false},     {"0.0.1", "0", true},
  };
  // A shorter version acts as if padded with zeros, so "2.0" and "2.0.0" are equal and neither is
  // newer. Parts compare as numbers, so "1.10" beats "1.9". If either side fails to parse, the
  // answer is false.
  for (const auto& c : cases) EXPECT_EQ(isNewerVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(UpdateDate, Valid) {
  // The leap day of 2024 is valid but not that of 2025. Surrounding spaces are trimmed, and the
  // year needs exactly four digits.
  for (const char* good : {"2026-01-31", "2024-02-29", " 2026-12-01 ", "0001-01-01"})
    EXPECT_TRUE(validUpdateDate(good)) << good;
  for (const char* bad :
       {"", "2026-1-31", "2026-01-1", "2026/01/31", "2025-02-29", "2026-13-01", "2026-00-10", "2026-01-32",
        "26-01-31", "2026-01-31T00", "2026-01-3a", "+026-01-31"})
    EXPECT_FALSE(validUpdateDate(bad)) << bad;
}

// A check is due when checks are enabled and there was no earlier one, or the last one is 14 days
// or more past. At 13 days and 23 hours it is not due. A last check in the future counts as due.
TEST(AutoCheck, Due) {
  const TimePoint now = sys_days{year{2026} / 6 / 15};
  EXPECT_TRUE(shouldAutoCheck(true, std::nullopt, now));
  EXPECT_FALSE(shouldAutoCheck(false, std::nullopt, now));
  EXPECT_FALSE(shouldAutoCheck(true, now - days(13) - hours(23), now));
  EXPECT_TRUE(shouldAutoCheck(true, now - days(14), now));
  EXPECT_FALSE(shouldAutoCheck(false, now - days(400), now));
  EXPECT_TRUE(shouldAutoCheck(true, now + days(3), now));  // a clock that ran ahead
  EXPECT_FALSE(shouldAutoCheck(true, now, now));
}

// The title comes from the version so the sort test can tell entries apart. An empty platform list
// makes a release apply to every platform.
guiRelease rel(std::string v, std::vector<std::string> platforms = {}) {
  guiRelease r;
  r.Version = std::move(v);
  r.Title = "t" + r.Version;
  r.Platforms = std::move(platforms);
  return r;
}

std::vector<std::string> versions(const std::vector<guiRelease>& rs) {
  std::vector<std::string> out;
  for (const auto& r : rs) out.push_back(r.Version);
  return out;
}

TEST(Releases, ApplicableNewestFirst) {
  const std::vector<guiRelease> all = {rel("1.1"), rel("2.0", {"mac"}), rel("1.3", {"linux", "win"}),
                                       rel("1.0"), rel("1.2", {}),      rel("0.9")};
  // Trace for linux and current "1.0": 2.0 is mac-only and 1.0 and 0.9 are not newer, which leaves
  // 1.3, 1.2 and 1.1, newest first.
  EXPECT_EQ(versions(applicableReleases(all, "1.0", "linux")),
            (std::vector<std::string>{"1.3", "1.2", "1.1"}));
  EXPECT_EQ(versions(applicableReleases(all, "1.0", "mac")), (std::vector<std::string>{"2.0", "1.2", "1.1"}));
  EXPECT_TRUE(applicableReleases(all, "2.0", "mac").empty());
}

// "1.0" and "1.0.0" compare equal, so a stable sort keeps them in input order. The entry titled
// "first" stays ahead, at index 2.
TEST(Releases, SortIsStable) {
  std::vector<guiRelease> rs = {rel("1.0"), rel("2.0"), rel("1.0.0"), rel("1.5")};
  rs[0].Title = "first";
  rs[2].Title = "second";
  sortReleasesDescending(rs);
  EXPECT_EQ(versions(rs), (std::vector<std::string>{"2.0", "1.5", "1.0", "1.0.0"}));
  EXPECT_EQ(rs[2].Title, "first");
}

}  // namespace
}  // namespace vesk::guiutil
