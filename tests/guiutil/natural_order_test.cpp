#include "guiutil/natural_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vesk::guiutil {
namespace {

// UTF-32 as decimal code points, readable in a failure message.
std::string codePoints(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) out += (out.empty() ? "" : " ") + std::to_string(uint32_t(c));
  return out;
}

TEST(FoldName, DecomposesDropsMarksLowersAndReplacesBadBytes) {
  struct Case {
    const char* in;
    std::u32string want;
  } cases[] = {
      {"", U""},
      {"File10.JPG", U"file10.jpg"},
      {"\u00C9clair", U"eclair"},   // precomposed É
      {"E\u0301clair", U"eclair"},  // the same, decomposed
      {"\u00C5NGSTR\u00D6M", U"angstrom"},
      {"Stra\u00DFe", U"stra\u00DFe"},  // simple case mapping: ß stays one code point
      {"\u03A3\u039F\u03A6\u0399\u0391", U"\u03C3\u03BF\u03C6\u03B9\u03B1"},
      {"a\u20DD", U"a\u20DD"},          // an enclosing mark (Me) is not nonspacing
      {"\U0001D4D0x", U"\U0001D4D0x"},  // outside the BMP, no case mapping
      {"a\xff"
       "b",
       U"a\uFFFDb"},
      {"\xc3", U"\uFFFD"},                      // a truncated sequence
      {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate: each byte is ill-formed
  };
  for (const Case& c : cases) EXPECT_EQ(codePoints(foldName(c.in)), codePoints(c.want)) << c.in;
}

TEST(NaturalLessRunes, Table) {
  struct Case {
    std::u32string a, b;
    int want;
  } cases[] = {
      {U"file2", U"file10", -1},
      {U"file10", U"file2", 1},
      {U"eclair", U"eclair", 0},
      {U"a01", U"a1", 0},     // equal values tie here
      {U"a1b", U"a01c", -1},  // and the comparison goes on after the runs
      {U"x2y", U"x2z", -1},
      {U"x10y", U"x9z", 1},
      {U"", U"", 0},
      {U"", U"a", -1},
      {U"a", U"", 1},
      {U"a", U"a1", -1},   // the shorter side runs out first
      {U"a1", U"ab", -1},  // digit against letter: code points
      {U"a:", U"a9", 1},
      // 18446744073709551615 is the largest 64-bit value; one more overflows.
      {U"18446744073709551615", U"9", 1},
      {U"18446744073709551615", U"18446744073709551616", -1},
      {U"00000000000000000000000001", U"2", -1},  // leading zeros alone never overflow
      // Overflowing runs: the longer run (leading zeros aside) is greater.
      {U"f1234567890123456789012345", U"f999", 1},
      {U"f999", U"f1234567890123456789012345", -1},
      {U"1234567890123456789012345", U"1234567890123456789012346", -1},
      {U"1234567890123456789012345x", U"1234567890123456789012345y", -1},
      {U"1234567890123456789012345", U"1234567890123456789012345", 0},
      // Leading zeros do not count towards a long run's length: a zero-padded
      // 5 stays below 6 and below any overflowing value.
      {U"0000000000000000000000000005", U"99999999999999999999", -1},
      {U"0000000000000000000000000099999999999999999999", U"99999999999999999999", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(naturalLessRunes(c.a, c.b), c.want) << codePoints(c.a) << " | " << codePoints(c.b);
}

TEST(NaturalNameLess, PairsInOrder) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"file2", "file10"},
      {"eclair", "\u00C9clair"},        // tie after folding; bytes decide
      {"E\u0301clair", "\u00C9clair"},  // the decomposed form's bytes are smaller
      {"a01", "a1"},                    // numeric tie; '0' < '1'
      {"A", "a"},
      {"a", "\u00C4"},
      {"\u00C4", "B"},
      {"a", "B"},
      {"\u00E4", "b"},
      {"x2y", "x2z"},
      {"", "a"},
      {"img-9.png", "img-10.png"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(naturalNameLess(c.before, c.after)) << c.before << " < " << c.after;
    EXPECT_FALSE(naturalNameLess(c.after, c.before)) << c.after << " < " << c.before;
  }
  EXPECT_FALSE(naturalNameLess("", ""));
  EXPECT_FALSE(naturalNameLess("\u00C9clair", "\u00C9clair"));
  EXPECT_TRUE(naturalLessFolded(foldName("file2"), foldName("file10"), "file2", "file10"));
}

// std::sort needs a strict weak ordering; with the byte tie-break, distinct
// names are never equivalent.
TEST(NaturalNameLess, IsAStrictWeakOrderingOverTrickyNames) {
  std::vector<std::string> names = {
      "", "a", "A", "\u00C4", "\u00E4", "a\u0308", "B", "b", "file", "file1", "file01", "file001", "file2",
      "file10", "file10a", "file 10", "x2y", "x2z", "x02z", "\u00C9clair", "eclair", "E\u0301clair",
      "\xff.jpg", "\xfe.jpg",
      "\xef\xbf\xbd.jpg",  // U+FFFD itself, folded like the bad bytes
      "999", "1234567890123456789012345", "1234567890123456789012346", "18446744073709551615",
      "18446744073709551616",
      // Once a circle: 5 < 6 by value, 6 < 20 nines by length,
      // and 20 nines < 28 digits by length.
      "0000000000000000000000000005", "99999999999999999999", "6", "img-9", "img_9", "img-10", "Stra\u00DFe",
      "strasse", "\u03A3\u039F\u03A6\u0399\u0391", "\u03C3\u03BF\u03C6\u03B9\u03B1", "\U0001D4D0"};
  const std::size_t n = names.size();
  std::vector<std::vector<bool>> less(n, std::vector<bool>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) less[i][j] = naturalNameLess(names[i], names[j]);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_FALSE(less[i][i]) << names[i];
    for (std::size_t j = 0; j < n; ++j) {
      EXPECT_FALSE(less[i][j] && less[j][i]) << names[i] << " | " << names[j];
      EXPECT_TRUE(i == j || less[i][j] || less[j][i]) << names[i] << " | " << names[j];
      for (std::size_t k = 0; k < n; ++k) {
        EXPECT_TRUE(!less[i][j] || !less[j][k] || less[i][k])
            << names[i] << " | " << names[j] << " | " << names[k];
      }
    }
  }

  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end(), naturalNameLess);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), naturalNameLess));
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    std::vector<std::string> shuffled = names;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    std::sort(shuffled.begin(), shuffled.end(), naturalNameLess);
    EXPECT_EQ(shuffled, sorted);
  }
  // A few landmarks of the order.
  auto pos = [&](const std::string& s) {
    return std::find(sorted.begin(), sorted.end(), s) - sorted.begin();
  };
  EXPECT_LT(pos("file2"), pos("file10"));
  EXPECT_LT(pos("file001"), pos("file01"));
  EXPECT_LT(pos("file01"), pos("file1"));
  EXPECT_LT(pos("a"), pos("\u00C4"));
  EXPECT_LT(pos("\u00E4"), pos("B"));
  EXPECT_LT(pos("999"), pos("18446744073709551615"));
  EXPECT_LT(pos("18446744073709551616"), pos("1234567890123456789012345"));
}

}  // namespace
}  // namespace vesk::guiutil
