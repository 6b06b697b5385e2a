#pragma once
// User-visible texts by message identifier ("Area.Name") in the current
// language. Catalogs are TOML files named "active.<BCP 47 tag>.toml"; texts are
// templates with "{{.Name}}" fields and may have CLDR plural forms.
//
// Threads: every function may be called from any thread. Look-ups see either
// the old or the new language while another thread switches it, never a mix.
#include <QString>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vesk::i18n {

// One template value in its default text form (integers in decimal).
struct Value {
  std::string text;

  Value(std::string_view s) : text(s) {}
  Value(const char* s) : text(s ? s : "") {}
  Value(std::string s) : text(std::move(s)) {}
  Value(const QString& s) : text(s.toStdString()) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) Value(T v) : text(std::to_string(v)) {}
  Value(double v);  // shortest text that reads back as the same value
  Value(bool v) : text(v ? "true" : "false") {}
};

// Template data: field name -> value.
using Data = std::map<std::string, Value, std::less<>>;

// A catalog given as text; `name` is its file name, which names its language.
struct CatalogFile {
  std::string name;
  std::string text;
};

// Loads the catalogs built into the program (":/locales/active.*.toml") and
// selects the starting language from the environment (LC_ALL, LC_MESSAGES,
// LANG). Errors start with "i18n: ". May be called again; on failure the
// previous state stays.
Status Init();

// Same over the files of `dir` matching `pattern` (a wildcard such as
// "active.*.toml"), read in name order.
Status InitFromDir(const QString& dir, const QString& pattern = QStringLiteral("active.*.toml"));

// Same over catalogs given as text, in the order given (tests and tools).
Status InitFromFiles(const std::vector<CatalogFile>& files);

// The catalog languages: English first, then the others in file-name order.
// Empty before Init.
std::vector<std::string> Languages();

// Makes the closest catalog language to `tag` (BCP 47; "_" may stand for "-")
// current, English when none is close. Fails before Init and on a tag that
// does not parse; the current language then stays.
Status SetLanguage(std::string_view tag);

// The current language tag ("en" before Init).
std::string Tag();

// The text of `id` in the current language, filled with `data`, in the plural
// form of `count` when given ("other" otherwise). Never fails: a missing
// message, a missing form or a template error gives `id` itself.
std::string localize(std::string_view id, const Data& data = {},
                     std::optional<std::int64_t> count = std::nullopt);

// localize with `count` as plural count and, unless `data` has one, as "Count".
std::string Tn(std::string_view id, std::int64_t count, Data data = {});

// QString forms of localize and Tn for the widgets.
QString qlocalize(std::string_view id, const Data& data = {},
                  std::optional<std::int64_t> count = std::nullopt);
QString qTn(std::string_view id, std::int64_t count, Data data = {});

// Replaces every "{{.Name}}" (blanks allowed inside the braces) with the
// value of Name in `data`. Fails on an unknown field, an unclosed "{{" or any
// other action.
Result<std::string> fillTemplate(std::string_view text, const Data& data);

// `text` as a canonical BCP 47 tag ("de_de" -> "de-DE"), or nothing when it
// does not parse.
std::optional<std::string> parseTag(std::string_view text);

// The name of a language in its own language for the language list
// ("de" -> "Deutsch"); the tag itself when unknown.
std::string displayName(std::string_view tag);

}  // namespace vesk::i18n
