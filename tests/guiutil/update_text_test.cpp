/*
 * Tests the cleaning of text from an update feed. Short lines are trimmed, limited in characters
 * and rid of invisible or control characters. Changelog markdown loses HTML tags and images.
 * Platform lists are normalised, headings are demoted under a release title, and locale date
 * patterns drop weekdays.
 */
#include "guiutil/update_text.h"

#include <gtest/gtest.h>

namespace vesk::guiutil {
namespace {

// The error text, or "=" followed by the value.
template <class T>
std::string outcome(const Result<T>& r) {
  if (!r) return r.error().text;
  if constexpr (std::is_same_v<T, std::string>) {
    return "=" + *r;
  } else {
    // Each list element is followed by a comma, so an empty list gives "=" and one element gives
    // "=linux,".
    std::string s = "=";
    for (const auto& p : *r) s += p + ",";
    return s;
  }
}

// The limit counts characters, not bytes: "ééééé" is ten UTF-8 bytes but passes a limit of 5.
// Control characters, NEL, zero-width, bidi marks and overrides, isolates and the BOM fail. U+2070
// passes, so the rejection covers chosen characters rather than a whole block.
TEST(UpdateLine, Table) {
  struct Case {
    std::string in;
    size_t limit;
    std::string want;
  } cases[] = {
      {"  Stable \n", 32, "=Stable"},
      {"", 32, "="},
      {" \t ", 32, "="},
      {"\u00a0Beta\u3000", 32, "=Beta"},  // Unicode spaces trim too
      {std::string(32, 'x'), 32, "=" + std::string(32, 'x')},
      {std::string(33, 'x'), 32, "update text too long"},
      {"ééééé", 5, "=ééééé"},  // characters, not bytes
      {"éééééé", 5, "update text too long"},
      {"a\tb", 32, "invalid update text"},
      {"a\nb", 32, "invalid update text"},
      {"a\rb", 32, "invalid update text"},
      {"a\x7f", 32, "invalid update text"},
      {"a\u0085b", 32, "invalid update text"},
      {"Fix\u200bes", 200, "invalid update text"},  // zero-width space
      {"a\u200fb", 32, "invalid update text"},
      {"evil\u202egpj.exe", 200, "invalid update text"},
      {"a\u2066b", 32, "invalid update text"},
      {"a\ufeffb", 32, "invalid update text"},
      {"a\u2070b", 32, "=a\u2070b"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(sanitizeUpdateLine(c.in, c.limit)), c.want) << c.in;
}

// A "<" starts a tag only when a ">" follows it. Tag text is dropped but text between tags stays.
// "1 < 2 > 0" loses "< 2 >" and keeps both spaces, and in "<<a>b>" the first "<" up to the first
// ">" goes, leaving "b>".
TEST(StripHTML, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"a <b>bold</b> word", "a bold word"},
      {"x < y", "x < y"},
      {"1 < 2 > 0", "1  0"},
      {"<<a>b>", "b>"},
      {"<script>alert(1)</script>", "alert(1)"},
      {"tail <", "tail <"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(stripHTMLTags(in), want) << in;
}

// An image becomes its alt text. A nested image resolves to the inner alt text. A missing target,
// an unclosed target or a space between "]" and "(" leaves the text alone, as do plain links.
TEST(StripImages, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"see ![a cat](cat.png) here", "see a cat here"},
      {"![](x)", ""},
      {"![one](1) and ![two](2)", "one and two"},
      {"![![inner](i)](o)", "inner"},
      {"!![a](b)", "!a"},
      {"![no target]", "![no target]"},
      {"![open](never closed", "![open](never closed"},
      {"[link](https://x)", "[link](https://x)"},
      {"![a] (b)", "![a] (b)"},
      {"![a](b", "![a](b"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(stripMarkdownImages(in), want) << in;
}

// CRLF becomes LF, but a tab is kept. Control and invisible characters are dropped. The last case
// shows that the 48000-character limit is measured after trimming.
TEST(ChangelogMarkdown, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  Made **faster**.  ", "=Made **faster**."},
      {"", "="},
      {"A <b>bold</b> move", "=A bold move"},
      {"![shot](/dev/zero) Smaller", "=shot Smaller"},
      {"line\r\nnext\ttab", "=line\nnext\ttab"},
      {"bell\a zero\u200bwidth \u202eflip\ufeff", "=bell zerowidth flip"},
      {"\u200b\u200b", "="},
      // Stray bytes around a dropped control character must not join into
      // a zero-width space (fuzz).
      {"a\xE2\x07\x80\x8B", "=a\uFFFD\uFFFD\uFFFD"},
      {std::string(48000, 'a'), "=" + std::string(48000, 'a')},
      {std::string(48001, 'a'), "changelog too long"},
      {"  " + std::string(48000, 'a') + "  ", "=" + std::string(48000, 'a')},
  };
  // Only the first 40 characters are printed, because some inputs are 48000 long.
  for (const auto& c : cases)
    EXPECT_EQ(outcome(sanitizeChangelogMarkdown(c.in)), c.want) << c.in.substr(0, 40);
}

// Names are trimmed and lower-cased, and duplicates go in first-seen order. Four entries fail even
// when all are the same, while three with one duplicate pass. An unknown name is quoted as given.
TEST(Platforms, Table) {
  using L = std::vector<std::string>;
  struct Case {
    L in;
    std::string want;
  } cases[] = {
      {{}, "="},
      {{"linux"}, "=linux,"},
      {{"mac", "win", "linux"}, "=mac,win,linux,"},
      {{"win", " WIN ", "mac"}, "=win,mac,"},
      {{"mac", "mac", "mac", "mac"}, "invalid platforms"},
      {{"beos"}, "invalid platform \"beos\""},
      {{""}, "invalid platform \"\""},
      {{"linux\n"}, "=linux,"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(sanitizePlatforms(c.in)), c.want);
}

// A line of one to five "#" followed by a space, a tab or the end gains one "#". Six stay six, and
// seven or a "#" with no gap are not headings. An indented line is left alone, as are lines inside
// a fence, even one opened with indentation.
TEST(DemoteHeadings, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"# Big", "## Big"},
      {"##### Five", "###### Five"},
      {"###### Six", "###### Six"},
      {"#######", "#######"},
      {"#", "##"},
      {"#\tTab", "##\tTab"},
      {"#hashtag", "#hashtag"},
      {" # indented", " # indented"},
      {"text\n# H\nmore", "text\n## H\nmore"},
      {"```\n# comment\n```\n# H", "```\n# comment\n```\n## H"},
      {"  ```sh\n# x\n", "  ```sh\n# x\n"},
      {"a\n\n", "a\n\n"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(demoteMarkdownHeadings(in), want) << in;
}

TEST(ReleaseNote, TitleAndNotes) {
  // The title becomes a level-2 heading, followed by a blank line and the demoted notes. Trailing
  // blank lines are trimmed, and an empty part leaves no heading or gap.
  EXPECT_EQ(releaseNoteMarkdown("Faster", "# New\n- a"), "## Faster\n\n## New\n- a");
  EXPECT_EQ(releaseNoteMarkdown("", "# New\n\n"), "## New");
  EXPECT_EQ(releaseNoteMarkdown("Only", ""), "## Only");
  EXPECT_EQ(releaseNoteMarkdown("", ""), "");
}

// Weekday fields (ddd, dddd) are removed along with the separators beside them, and runs of spaces
// shrink to one. If no date field is left, the pattern falls back to "yyyy-MM-dd".
TEST(DatePattern, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"dd/MM/yyyy", "dd/MM/yyyy"},
      {"dddd, d MMMM yyyy", "d MMMM yyyy"},
      {"ddd, M/d/yy", "M/d/yy"},
      {"yyyy-MM-dd ddd", "yyyy-MM-dd"},
      {"d. MMMM yyyy, dddd", "d. MMMM yyyy"},
      {"dddd", "yyyy-MM-dd"},
      {" ,./-", "yyyy-MM-dd"},
      {"d  MMM   yy", "d MMM yy"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(updateDatePattern(in), want) << in;
}

}  // namespace
}  // namespace vesk::guiutil
