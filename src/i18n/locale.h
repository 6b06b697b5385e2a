#pragma once
// Language tags, the starting language and plural rules (internal to the i18n
// module and its tests). BCP 47 parsing and matching and the CLDR plural
// rules come from ICU.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/catalog.h"

namespace vesk::i18n {

// The starting language from the environment: the first of LC_ALL,
// LC_MESSAGES and LANG that, trimmed and cut at the first "." or "@"
// (de_DE.UTF-8, de_DE@euro), is neither empty, "C" nor "POSIX" and parses as a
// language tag. "en" when none does. `getenv` returns null for an unset name.
std::string detectLanguageFrom(const std::function<const char*(const char*)>& getenv);

// detectLanguageFrom over the process environment.
std::string detectLanguage();

// The available tag that best matches `wanted` by BCP 47 language matching;
// the first available one when nothing matches or `wanted` does not parse,
// "en" when none is available.
std::string matchLocale(const std::vector<std::string>& available, std::string_view wanted);

// The CLDR cardinal plural rules of one language. Immutable once built, so
// one object may be used from several threads.
class PluralRules {
 public:
  explicit PluralRules(std::string_view tag);  // root rules ("other") when unknown
  ~PluralRules();
  PluralRules(PluralRules&&) noexcept;
  PluralRules& operator=(PluralRules&&) noexcept;

  Plural select(std::int64_t n) const;

  // Every category the rules can give, fractions included, in CLDR order;
  // always holds Other.
  std::vector<Plural> categories() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk::i18n
