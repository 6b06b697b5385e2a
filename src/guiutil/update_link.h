#pragma once
// Which links from the update service may be opened: only HTTPS addresses
// on the vendor's own site. QtCore only; any thread.
#include <string>
#include <string_view>

#include "base/result.h"

namespace vesk::guiutil {

inline constexpr size_t kUpdateURLLimit = 256;

// The vendor's site, which serves the update endpoints, the download page
// and the release announcements. An empty host means none is known: then
// no link is ever valid.
struct updateSite {
  std::string host;  // lower case, no port
  int port = 0;      // 0: the HTTPS default
  bool operator==(const updateSite&) const = default;
};

// "https://host[:port]", no trailing slash; empty without a host.
std::string updateSiteURL(const updateSite& site);

// A trimmed absolute https address on the site's host or its "www."
// subdomain (any case, any port), at most kUpdateURLLimit characters, with
// no white space, backslash or user information, given back in normal
// form. Empty stays empty (no link); anything else fails with "invalid
// update url".
Result<std::string> sanitizeUpdateURL(std::string_view text, const updateSite& site);

// A link from the notes: a path starting with one "/" is taken on the
// vendor's site first; then sanitizeUpdateURL.
Result<std::string> resolveUpdateLink(std::string_view text, const updateSite& site);

}  // namespace vesk::guiutil
