/*
 * Decides which update-service links may be opened. updateSiteURL builds the site's base address,
 * and sanitizeUpdateURL checks an absolute link against that site's host. resolveUpdateLink first
 * turns a root-relative path into an absolute address on the site, so the same checks apply to it.
 */
#include "guiutil/update_link.h"

#include <QString>
#include <QUrl>

#include "base/strings.h"

namespace vesk::guiutil {

std::string updateSiteURL(const updateSite& site) {
  if (site.host.empty()) return {};
  std::string url = "https://" + site.host;
  if (site.port > 0) url += ":" + std::to_string(site.port);
  return url;
}

Result<std::string> sanitizeUpdateURL(std::string_view text, const updateSite& site) {
  text = trimSpace(text);
  if (text.empty()) return std::string();
  const auto invalid = [] { return fail("invalid update url"); };
  const QString q = QString::fromUtf8(text.data(), qsizetype(text.size()));
  // The limit counts code points, not UTF-8 bytes, so 256 non-ASCII characters still pass.
  if (q.toUcs4().size() > qsizetype(kUpdateURLLimit) ||
      text.find_first_of(" \t\r\n\\") != std::string_view::npos)
    return invalid();
  // QUrl drops an empty user part ("https://@host"), which still says the
  // address was written to mislead: look at the authority as written.
  if (const size_t start = text.find("://"); start != std::string_view::npos) {
    const std::string_view rest = text.substr(start + 3);
    if (rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos) return invalid();
  }
  const QUrl url(q, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.scheme() != QLatin1String("https")) return invalid();
  if (!url.userInfo().isEmpty()) return invalid();
  const QString host = url.host(QUrl::FullyEncoded).toLower();
  if (host.isEmpty() || site.host.empty()) return invalid();
  const QString vendor = QString::fromStdString(asciiLower(site.host));
  if (host != vendor && host != QLatin1String("www.") + vendor) return invalid();
  return url.toString(QUrl::FullyEncoded).toStdString();
}

Result<std::string> resolveUpdateLink(std::string_view text, const updateSite& site) {
  text = trimSpace(text);
  if (text.starts_with('/') && !text.starts_with("//")) {
    if (site.host.empty()) return fail("invalid update url");
    return sanitizeUpdateURL(updateSiteURL(site) + std::string(text), site);
  }
  return sanitizeUpdateURL(text, site);
}

}  // namespace vesk::guiutil
