/*
 * Cleans untrusted update texts with ICU's UTF-8 macros. A private decoder maps each sequence to
 * one code point, with U+FFFD for invalid bytes, and the trimming, length counts and character
 * checks all go through it. The sanitizers trim, check the limit, then reject or drop control and
 * invisible format characters. Release notes are shaped for display by demoting their headings
 * under a title, and locale date patterns lose their weekday.
 */
#include "guiutil/update_text.h"

#include <unicode/utf8.h>

#include <algorithm>

#include "base/strings.h"

namespace vesk::guiutil {

namespace {

// The code point at s[i], advancing i; an invalid sequence gives U+FFFD for
// its first byte.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  UChar32 c = 0;
  int32_t at = int32_t(i);
  // The macro always advances at least one byte, so every loop built on nextCodePoint reaches the
  // end of its string.
  U8_NEXT_OR_FFFD(s.data(), at, int32_t(s.size()), c);
  i = size_t(at);
  return char32_t(c);
}

void appendCodePoint(std::string& out, char32_t c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, UChar32(c));
  out.append(buf, size_t(n));
}

size_t countCodePoints(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) nextCodePoint(s, i);
  return n;
}

// White space as Unicode defines it, which is what a person sees as none.
bool isUnicodeSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trimUnicode(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t next = begin;
    if (!isUnicodeSpace(nextCodePoint(s, next))) break;
    begin = next;
  }
  s.remove_prefix(begin);
  // Backwards: find where the trailing run of spaces starts.
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    const char32_t c = nextCodePoint(s, i);
    // end records the position just after the last non-space code point, so the final substr drops
    // only the trailing run; a text of only spaces gives 0 and comes back empty.
    if (!isUnicodeSpace(c)) end = i;
  }
  return s.substr(0, end);
}

// Characters that hide or reorder text: C1 controls, zero-width and
// direction marks, embeddings and isolates, the byte-order mark.
bool isInvisibleFormat(char32_t c) {
  return (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

Result<std::string> sanitizeUpdateLine(std::string_view text, size_t limit) {
  text = trimUnicode(text);
  // The limit is counted before the character scan, so an overlong text fails as too long even
  // when it also holds controls.
  if (countCodePoints(text) > limit) return fail("update text too long");
  for (size_t i = 0; i < text.size();) {
    const char32_t c = nextCodePoint(text, i);
    // Below 0x20 includes tab and line feed, which a one-line text may not hold; a U+FFFD standing
    // for an invalid byte passes.
    if (c < 0x20 || isInvisibleFormat(c)) return fail("invalid update text");
  }
  return std::string(text);
}

std::string stripHTMLTags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t lt = text.find('<', i);
    // Without a later "<" or ">" the loop stops, and the tail, an unmatched "<" included, is
    // copied as it stands.
    if (lt == std::string_view::npos) break;
    const size_t gt = text.find('>', lt + 1);
    if (gt == std::string_view::npos) break;
    out.append(text.substr(i, lt - i));
    i = gt + 1;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::string stripMarkdownImages(std::string_view text) {
  std::string s(text);
  // Everything before the image just replaced held no "![", so the next
  // search starts one back: a "!" there may meet a "[" the alt text brings.
  size_t from = 0;
  for (;;) {
    const size_t open = s.find("![", from);
    if (open == std::string::npos) break;
    const size_t mid = s.find("](", open + 2);
    if (mid == std::string::npos) break;
    const size_t close = s.find(')', mid + 2);
    if (close == std::string::npos) break;
    // The "](target)" part is erased first because it lies at the higher offset, which leaves open
    // still pointing at "![": "a ![x](y) b" becomes "a x b".
    s.erase(mid, close + 1 - mid);
    s.erase(open, 2);
    from = open > 0 ? open - 1 : 0;
  }
  return s;
}

Result<std::string> sanitizeChangelogMarkdown(std::string_view text) {
  text = trimUnicode(text);
  if (text.empty()) return std::string();
  if (countCodePoints(text) > kNotesLimit) return fail("changelog too long");
  const std::string stripped = stripMarkdownImages(stripHTMLTags(text));
  std::string out;
  out.reserve(stripped.size());
  // Written back code point by code point: stray bytes become U+FFFD, so
  // no removal can join two of them into a character removed here.
  for (size_t i = 0; i < stripped.size();) {
    const char32_t c = nextCodePoint(stripped, i);
    // Carriage returns fall under the control test and are dropped, so CRLF line ends become LF.
    if ((c < 0x20 && c != U'\t' && c != U'\n') || isInvisibleFormat(c)) continue;
    appendCodePoint(out, c);
  }
  return std::string(trimUnicode(out));
}

Result<std::vector<std::string>> sanitizePlatforms(const std::vector<std::string>& platforms) {
  // The count is taken on the raw list, so four entries fail even when duplicates would leave
  // fewer.
  if (platforms.size() > kMaxPlatforms) return fail("invalid platforms");
  std::vector<std::string> out;
  for (const std::string& p : platforms) {
    const std::string name = asciiLower(trimSpace(p));
    if (name != "mac" && name != "win" && name != "linux") return fail("invalid platform " + quote(p));
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

std::string demoteMarkdownHeadings(std::string_view markdown) {
  std::string out;
  out.reserve(markdown.size() + markdown.size() / 8);
  bool inCode = false;
  for (size_t pos = 0;;) {
    const size_t nl = markdown.find('\n', pos);
    const std::string_view line = markdown.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    if (trimSpace(line).starts_with("```")) {
      inCode = !inCode;
    } else if (!inCode) {
      // A line of only hashes gives npos, which min turns into the line's length, so a bare "##"
      // still counts as a heading.
      const size_t hashes = std::min(line.find_first_not_of('#'), line.size());
      // Level 6 is left alone. A heading needs a space, a tab or the line end after its hashes, so
      // "#tag" stays as it is while "# A" becomes "## A".
      if (hashes >= 1 && hashes <= 5 &&
          (hashes == line.size() || line[hashes] == ' ' || line[hashes] == '\t'))
        out.push_back('#');
    }
    out.append(line);
    if (nl == std::string_view::npos) break;
    out.push_back('\n');
    pos = nl + 1;
  }
  return out;
}

std::string releaseNoteMarkdown(std::string_view title, std::string_view notes) {
  std::string out;
  if (!title.empty()) out.append("## ").append(title).append("\n\n");
  out.append(demoteMarkdownHeadings(notes));
  return std::string(trimUnicode(out));
}

std::string updateDatePattern(std::string_view localePattern) {
  std::string p(localePattern);
  for (std::string_view weekday : {"dddd", "ddd"}) {
    // dddd is removed before ddd so that a long weekday leaves no stray "d": "dddd, d MMMM yyyy"
    // becomes ", d MMMM yyyy", and edge trimming then gives "d MMMM yyyy".
    for (size_t at; (at = p.find(weekday)) != std::string::npos;) p.erase(at, weekday.size());
  }
  for (size_t at; (at = p.find("  ")) != std::string::npos;) p.erase(at, 1);
  constexpr std::string_view kEdge = " ,.-/";
  const size_t first = p.find_first_not_of(kEdge);
  // An empty pattern, or one of separators only, falls back to ISO order.
  if (first == std::string::npos) return "yyyy-MM-dd";
  p = p.substr(first, p.find_last_not_of(kEdge) - first + 1);
  return p;
}

}  // namespace vesk::guiutil
