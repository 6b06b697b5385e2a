#pragma once
// Cleaning the texts of the vendor's changelog before anything shows them,
// and shaping a release's notes for the notes viewer. Everything here reads
// untrusted input: the work is bounded by the input's size, and every limit
// is checked before the work that depends on it. Texts are UTF-8; an
// invalid byte counts as one character. Pure functions; any thread.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vesk::guiutil {

inline constexpr size_t kChannelLimit = 32;
inline constexpr size_t kTitleLimit = 200;
inline constexpr size_t kNotesLimit = 48000;
inline constexpr size_t kMaxPlatforms = 3;

// A one-line text, trimmed. Fails with "update text too long" past `limit`
// characters, and with "invalid update text" for a control character
// (tab and line breaks included), C1 controls, and the invisible
// formatting and direction characters that can disguise a text.
Result<std::string> sanitizeUpdateLine(std::string_view text, size_t limit);

// Release notes in Markdown, trimmed: HTML tags removed, images replaced by
// their alternative text, then carriage returns, control characters other
// than tab and line feed, and the invisible characters above dropped;
// invalid bytes become U+FFFD. Fails with "changelog too long" past
// kNotesLimit characters.
Result<std::string> sanitizeChangelogMarkdown(std::string_view text);

// Every "<" through the next ">" removed; a "<" with no later ">" stays.
std::string stripHTMLTags(std::string_view text);

// Inline images "![alt](target)" replaced by their alternative text, again
// and again from the first "![" until no complete one is left.
std::string stripMarkdownImages(std::string_view text);

// At most kMaxPlatforms names, each "mac", "win" or "linux" (trimmed, any
// case; given back in lower case), duplicates dropped in order. Fails with
// "invalid platforms" or "invalid platform %q".
Result<std::vector<std::string>> sanitizePlatforms(const std::vector<std::string>& platforms);

// Each Markdown heading of levels 1 to 5 one level deeper, outside fenced
// code blocks, so that the release title stays the largest heading.
std::string demoteMarkdownHeadings(std::string_view markdown);

// What the notes viewer shows: the title as a second-level heading (when
// there is one), a blank line, then the demoted notes; trimmed.
std::string releaseNoteMarkdown(std::string_view title, std::string_view notes);

// A locale's short date pattern (Qt's form) without the weekday, doubled
// spaces, or separators left dangling at either end; "yyyy-MM-dd" when
// nothing is left.
std::string updateDatePattern(std::string_view localePattern);

}  // namespace vesk::guiutil
