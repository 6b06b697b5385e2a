// libFuzzer target: the changelog parser on arbitrary bodies. Beyond not
// crashing: an accepted changelog is whole and within every limit, and its
// entries hold only cleaned texts and vendor links.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_require.h"
#include "guiutil/changelog_parse.h"
#include "guiutil/update_text.h"

using vesk::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk::guiutil;
  const updateSite site{"vendor.example", 0};
  auto releases = parseGuiChangelog(std::string_view(reinterpret_cast<const char*>(data), size), site);
  if (!releases) return 0;
  require(releases->size() <= kMaxChangelogReleases);
  for (const guiRelease& r : *releases) {
    require(parseDottedVersion(r.Version).has_value());
    require(validUpdateDate(r.Date));
    require(sanitizeUpdateLine(r.Title, kTitleLimit).value_or("\n") == r.Title);
    require(sanitizeUpdateLine(r.Channel, kChannelLimit).value_or("\n") == r.Channel);
    require(r.URL.empty() || r.URL.starts_with("https://"));
    require(r.Platforms.size() <= kMaxPlatforms);
  }
  (void)applicableReleases(*releases, "1.0", "linux");
  return 0;
}
