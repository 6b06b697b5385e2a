/*
 * Loads translation catalogs and answers lookups from any thread. Catalog files, from the Qt
 * resources, a directory or memory, are parsed into one immutable Bundle with English first;
 * applyBundle then picks the current language with matchLocale and publishes a new State under the
 * write lock. Readers copy the State pointer under a shared lock and then read without it, so a
 * lookup racing SetLanguage or another Init sees either the old or the new state whole. A failed
 * build leaves the previous state in place.
 */
#include "i18n/i18n.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "base/strings.h"
#include "i18n/catalog.h"
#include "i18n/locale.h"

// Q_INIT_RESOURCE declares the resource's init function, so it must run at
// global scope; calling it also keeps the linker from dropping the catalogs
// out of the static library.
static void initLocaleResources() { Q_INIT_RESOURCE(locales); }

namespace vesk::i18n {

namespace {

constexpr const char* kEnglish = "en";

struct Language {
  std::string tag;
  PluralRules plurals;
  Catalog messages;
};

// Built once by Init and never changed afterwards, so look-ups read it
// without holding the lock.
struct Bundle {
  std::vector<Language> languages;  // English first

  std::vector<std::string> tags() const {
    std::vector<std::string> out;
    out.reserve(languages.size());
    for (const auto& l : languages) out.push_back(l.tag);
    return out;
  }
};

struct State {
  std::shared_ptr<const Bundle> bundle;
  size_t language = 0;  // index of the current language in bundle->languages
  std::string tag;
};

std::shared_mutex g_mutex;
std::shared_ptr<const State> g_state;  // null before Init

std::shared_ptr<const State> currentState() {
  std::shared_lock lock(g_mutex);
  return g_state;
}

// Makes `tag` (a language of the bundle, or one matched to it) current.
void applyBundle(std::shared_ptr<const Bundle> bundle, const std::string& tag) {
  auto state = std::make_shared<State>();
  const auto& langs = bundle->languages;
  // The localizer prefers the tag, then English (always languages[0]).
  std::string chosen = matchLocale(bundle->tags(), tag);
  // Tags are unique in the bundle, so at most one matches; if none does, the index stays 0 and
  // English is used.
  for (size_t i = 0; i < langs.size(); ++i)
    if (langs[i].tag == chosen) state->language = i;
  // The stored tag is the bundle's, not the requested one, so Tag() reports the language actually
  // used.
  state->tag = langs[state->language].tag;
  state->bundle = std::move(bundle);
  // Only the pointer swap is locked; callers still holding the old State keep it and its bundle
  // alive.
  std::unique_lock lock(g_mutex);
  g_state = std::move(state);
}

Result<std::shared_ptr<Bundle>> buildBundle(const std::vector<CatalogFile>& files) {
  auto bundle = std::make_shared<Bundle>();
  // English starts with an empty catalog and gets messages only from files with an English tag.
  bundle->languages.push_back(Language{kEnglish, PluralRules(kEnglish), {}});
  for (const auto& file : files) {
    std::string_view rawTag = fileNameTag(file.name);
    auto tag = parseTag(rawTag);
    // One bad file name or catalog fails the whole build, before any state is changed.
    if (!tag)
      return fail(
          sformat("i18n: parse %s: invalid language tag %s", file.name.c_str(), quote(rawTag).c_str()));
    auto catalog = parseCatalog(file.text);
    if (!catalog) return fail(wrapError("i18n: parse " + file.name, catalog.error()));

    Language* lang = nullptr;
    // Files with the same tag merge into one language; a later file's entry replaces an earlier
    // one with the same identifier.
    for (auto& l : bundle->languages)
      if (l.tag == *tag) lang = &l;
    if (!lang) lang = &bundle->languages.emplace_back(Language{*tag, PluralRules(*tag), {}});
    for (auto& [id, msg] : *catalog) lang->messages.insert_or_assign(id, std::move(msg));
  }
  return bundle;
}

Status initFrom(const std::vector<CatalogFile>& files) {
  auto bundle = buildBundle(files);
  if (!bundle) return fail(bundle.error());
  applyBundle(std::move(*bundle), detectLanguage());
  return ok();
}

// `shownPattern` is how errors name the files ("locales/active.*.toml").
Status initFromDir(const QString& dirPath, const QString& pattern, const std::string& shownDir) {
  QDir dir(dirPath);
  QStringList names = dir.entryList(QStringList{pattern}, QDir::Files, QDir::NoSort);
  std::vector<std::string> sorted;
  for (const QString& n : names) sorted.push_back(n.toStdString());
  // Sorted byte-wise, so files merge in a fixed order whatever order the directory lists them in.
  std::sort(sorted.begin(), sorted.end());
  if (sorted.empty())
    return fail(
        sformat("i18n: no message files matching %s", quote(shownDir + "/" + pattern.toStdString()).c_str()));

  std::vector<CatalogFile> files;
  for (const auto& name : sorted) {
    QFile f(dir.filePath(QString::fromStdString(name)));
    // Errors name the file under shownDir, so the resource path ":/locales" is shown as
    // "locales/...".
    std::string shown = shownDir + "/" + name;
    if (!f.open(QIODevice::ReadOnly))
      return fail(sformat("i18n: read %s: %s", shown.c_str(), f.errorString().toStdString().c_str()));
    QByteArray bytes = f.readAll();
    // readAll can fail after a successful open, so the error state is checked again.
    if (f.error() != QFileDevice::NoError)
      return fail(sformat("i18n: read %s: %s", shown.c_str(), f.errorString().toStdString().c_str()));
    files.push_back({shown, bytes.toStdString()});
  }
  return initFrom(files);
}

}  // namespace

Value::Value(double v) {
  char buf[32];
  // Writes the shortest text that reads back as the same double, e.g. 2.5 gives "2.5" and 3.0
  // gives "3".
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  text.assign(buf, res.ptr);
}

Status Init() {
  static std::once_flag once;
  // Resources are registered once per process, but every Init call re-reads the catalogs and
  // re-detects the language.
  std::call_once(once, initLocaleResources);
  return initFromDir(QStringLiteral(":/locales"), QStringLiteral("active.*.toml"), "locales");
}

Status InitFromDir(const QString& dir, const QString& pattern) {
  return initFromDir(dir, pattern, QDir::cleanPath(dir).toStdString());
}

Status InitFromFiles(const std::vector<CatalogFile>& files) { return initFrom(files); }

void resetForTesting() {
  std::unique_lock lock(g_mutex);
  g_state.reset();
}

std::vector<std::string> Languages() {
  auto state = currentState();
  if (!state) return {};
  return state->bundle->tags();
}

Status SetLanguage(std::string_view tag) {
  auto state = currentState();
  if (!state) return fail("i18n: not initialized");
  auto parsed = parseTag(tag);
  if (!parsed) return fail(sformat("i18n: invalid language tag %s", quote(tag).c_str()));
  // Reuses the loaded bundle; a valid tag with no catalog does not fail, and the language becomes
  // whatever matchLocale picks, or English.
  applyBundle(state->bundle, *parsed);
  return ok();
}

std::string Tag() {
  auto state = currentState();
  // Before Init the tag is "en".
  return state ? state->tag : kEnglish;
}

std::string localize(std::string_view id, const Data& data, std::optional<std::int64_t> count) {
  auto state = currentState();
  // Before Init, and in every failure case below, the identifier itself is returned.
  if (!state) return std::string(id);
  const Language& lang = state->bundle->languages[state->language];

  // A message missing here, a missing plural form or a template failure all
  // show the identifier: a visible sign of an incomplete catalog, never a
  // half-filled text.
  auto it = lang.messages.find(id);
  // An identifier missing from the current language is not looked up in English.
  if (it == lang.messages.end()) return std::string(id);
  // Without a count the "other" form is used; with one, the language's plural rules pick the
  // category, and a form the message lacks shows the identifier rather than "other".
  Plural form = count ? lang.plurals.select(*count) : Plural::Other;
  const auto& text = it->second.form(form);
  if (!text) return std::string(id);
  auto filled = fillTemplate(*text, data);
  // An empty result counts as a failure too.
  if (!filled || filled->empty()) return std::string(id);
  return std::move(*filled);
}

std::string Tn(std::string_view id, std::int64_t count, Data data) {
  // try_emplace keeps a "Count" the caller already put in data.
  data.try_emplace("Count", count);
  return localize(id, data, count);
}

QString qlocalize(std::string_view id, const Data& data, std::optional<std::int64_t> count) {
  return QString::fromStdString(localize(id, data, count));
}

QString qTn(std::string_view id, std::int64_t count, Data data) {
  return QString::fromStdString(Tn(id, count, std::move(data)));
}

std::string displayName(std::string_view tag) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"de", "Deutsch"},
      {"en", "English"},
      {"es", "Español"},
      {"fr", "Français"},
      {"hi", "हिन्दी"},
      {"it", "Italiano"},
      {"pl", "Polski"},
      {"pt-BR", "Português (Brasil)"},
      {"pt-PT", "Português (Portugal)"},
      {"ro", "Română"},
      {"ru", "Русский"},
      {"zh", "简体中文"},
  };
  for (const auto& [t, name] : kNames)
    if (t == tag) return std::string(name);
  // Tags not in the table are shown as given, e.g. "ja" stays "ja".
  return std::string(tag);
}

}  // namespace vesk::i18n
