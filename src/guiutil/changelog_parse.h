#pragma once
// The vendor's changelog: a JSON array of releases, decoded and validated
// whole. QtCore only; any thread.
#include <string_view>
#include <vector>

#include "base/result.h"
#include "guiutil/update_link.h"
#include "guiutil/update_release.h"

namespace vesk::guiutil {

inline constexpr size_t kMaxChangelogReleases = 40;

// Decodes the body (trimmed, a leading UTF-8 byte-order mark dropped) as
// an array of objects with the keys "version", "date", "channel", "title",
// "changelog", "url" and "platforms" (matched in any case; others ignored;
// null is empty) and validates every entry in order. Any failure rejects
// the whole changelog: "changelog json: <decoder text>", "changelog json
// has trailing data", "changelog has too many versions", or the first
// entry's field error. Announcement links must lie on `site`.
Result<std::vector<guiRelease>> parseGuiChangelog(std::string_view body, const updateSite& site);

}  // namespace vesk::guiutil
