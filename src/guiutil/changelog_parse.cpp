/*
 * Parses the changelog body into validated releases in two stages. decodeRelease maps each array
 * entry to raw strings and checks only JSON types. validateRelease trims and checks the version
 * and date, then runs each other field through its sanitizer. Any error in any entry fails the
 * whole result, so no partial list is returned. Type errors name the JSON type found and the
 * target it could not fill.
 */
#include "guiutil/changelog_parse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>

#include "base/strings.h"
#include "guiutil/update_text.h"

namespace vesk::guiutil {

namespace {

// Null and undefined both report as "null" through the default case.
const char* typeName(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Bool:
      return "bool";
    case QJsonValue::Double:
      return "number";
    case QJsonValue::String:
      return "string";
    case QJsonValue::Array:
      return "array";
    case QJsonValue::Object:
      return "object";
    default:
      return "null";
  }
}

std::unexpected<Error> typeError(const QJsonValue& v, const char* into) {
  return fail(sformat("changelog json: cannot unmarshal %s into %s", typeName(v), into));
}

// The value under `key`: the exact spelling first, else any case, as the
// vendor's encoder may capitalise field names.
QJsonValue field(const QJsonObject& o, QLatin1String key) {
  // Trying the exact key first means it is chosen when two keys differ only in case; otherwise the
  // first case-insensitive match in the object's key order wins.
  if (auto it = o.constFind(key); it != o.constEnd()) return *it;
  for (auto it = o.constBegin(); it != o.constEnd(); ++it)
    if (it.key().compare(key, Qt::CaseInsensitive) == 0) return *it;
  // A missing key reads as null, which callers treat as absent.
  return QJsonValue(QJsonValue::Null);
}

Result<std::string> stringField(const QJsonObject& o, const char* key) {
  const QJsonValue v = field(o, QLatin1String(key));
  // A null or missing field gives an empty string, not an error; a number, bool, array or object
  // gives a type error.
  if (v.isNull() || v.isUndefined()) return std::string();
  if (!v.isString()) return typeError(v, "a text field");
  return v.toString().toStdString();
}

// A release as decoded, before its fields are checked.
struct rawRelease {
  std::string version, date, channel, title, changelog, url;
  std::vector<std::string> platforms;
};

Result<rawRelease> decodeRelease(const QJsonValue& v) {
  rawRelease r;
  // A null entry decodes to an all-empty release, which validation then checks like any other.
  if (v.isNull()) return r;
  if (!v.isObject()) return typeError(v, "a release");
  const QJsonObject o = v.toObject();
  std::pair<const char*, std::string*> texts[] = {{"version", &r.version},     {"date", &r.date},
                                                  {"channel", &r.channel},     {"title", &r.title},
                                                  {"changelog", &r.changelog}, {"url", &r.url}};
  for (auto& [key, out] : texts) {
    auto s = stringField(o, key);
    // The first badly typed text field ends the decode.
    if (!s) return fail(s.error());
    *out = std::move(*s);
  }
  const QJsonValue platforms = field(o, QLatin1String("platforms"));
  // A missing or null platform list is an empty one.
  if (platforms.isNull() || platforms.isUndefined()) return r;
  if (!platforms.isArray()) return typeError(platforms, "the platform list");
  for (const QJsonValue& p : platforms.toArray()) {
    if (p.isNull()) {
      // A null platform keeps its place as an empty string for sanitizePlatforms to judge.
      r.platforms.emplace_back();
      continue;
    }
    if (!p.isString()) return typeError(p, "a platform");
    r.platforms.push_back(p.toString().toStdString());
  }
  return r;
}

Result<guiRelease> validateRelease(const rawRelease& raw, const updateSite& site) {
  guiRelease r;
  // The version is trimmed before it is checked, while the error message quotes the untrimmed
  // text.
  r.Version = std::string(trimSpace(raw.version));
  if (!parseDottedVersion(r.Version)) return fail("invalid changelog version " + quote(raw.version));
  r.Date = std::string(trimSpace(raw.date));
  if (!validUpdateDate(r.Date)) return fail("invalid changelog date " + quote(raw.date));
  // take moves a sanitizer's value into its field, or returns the sanitizer's error instead.
  const auto take = [](auto cleaned, auto& into) -> Status {
    if (!cleaned) return fail(cleaned.error());
    into = std::move(*cleaned);
    return ok();
  };
  VESK_TRY(take(sanitizeUpdateLine(raw.channel, kChannelLimit), r.Channel));
  VESK_TRY(take(sanitizeUpdateLine(raw.title, kTitleLimit), r.Title));
  VESK_TRY(take(sanitizeChangelogMarkdown(raw.changelog), r.Changelog));
  // The URL is checked against site.
  VESK_TRY(take(sanitizeUpdateURL(raw.url, site), r.URL));
  VESK_TRY(take(sanitizePlatforms(raw.platforms), r.Platforms));
  return r;
}

}  // namespace

Result<std::vector<guiRelease>> parseGuiChangelog(std::string_view body, const updateSite& site) {
  // The spaces are trimmed on both sides of a three-byte prefix, which is removed when present.
  body = trimSpace(body);
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  body = trimSpace(body);
  // A JSON null is an empty list to the vendor's decoder; Qt accepts only
  // an array or object at the top.
  if (body == "null") return std::vector<guiRelease>{};
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(body.data(), qsizetype(body.size())), &err);
  // Trailing data gets its own message; other parse errors carry Qt's text and byte offset.
  if (err.error == QJsonParseError::GarbageAtEnd) return fail("changelog json has trailing data");
  if (err.error != QJsonParseError::NoError)
    return fail(
        sformat("changelog json: %s at offset %d", err.errorString().toStdString().c_str(), err.offset));
  // A top-level object fails with a type error naming "object".
  if (!doc.isArray()) return typeError(doc.object(), "the release list");
  const QJsonArray entries = doc.array();
  // The count is checked before any entry is decoded.
  if (size_t(entries.size()) > kMaxChangelogReleases) return fail("changelog has too many versions");
  std::vector<guiRelease> out;
  out.reserve(size_t(entries.size()));
  for (const QJsonValue& v : entries) {
    auto raw = decodeRelease(v);
    if (!raw) return fail(raw.error());
    auto release = validateRelease(*raw, site);
    if (!release) return fail(release.error());
    out.push_back(std::move(*release));
  }
  return out;
}

}  // namespace vesk::guiutil
