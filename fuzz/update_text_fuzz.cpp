// libFuzzer target: the cleaning of untrusted release texts. Beyond not
// crashing: the strippers never grow their input, a cleaned text holds none
// of the characters the cleaning removes, and headings only ever deepen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_require.h"
#include "guiutil/update_text.h"

using vesk::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk::guiutil;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  require(stripHTMLTags(text).size() <= text.size());
  require(stripMarkdownImages(text).size() <= text.size());
  if (auto notes = sanitizeChangelogMarkdown(text)) {
    require(notes->size() <= 3 * text.size());  // a stray byte becomes U+FFFD
    for (unsigned char c : *notes) require(c >= 0x20 || c == '\t' || c == '\n');
    require(notes->find("\xE2\x80\x8B") == std::string::npos);  // U+200B
    require(notes->find("\xEF\xBB\xBF") == std::string::npos);  // U+FEFF
  }
  if (auto line = sanitizeUpdateLine(text, kTitleLimit)) {
    require(line->size() <= text.size());
    for (unsigned char c : *line) require(c >= 0x20 && c != 0x7F);
  }
  const std::string demoted = demoteMarkdownHeadings(text);
  require(demoted.size() >= text.size() && demoted.size() <= text.size() + text.size() / 2 + 1);
  (void)releaseNoteMarkdown(text.substr(0, size / 2), text.substr(size / 2));
  require(!updateDatePattern(text).empty());
  return 0;
}
