#include "i18n/locale.h"

#include <unicode/localematcher.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <algorithm>
#include <cstdlib>

#include "base/strings.h"

namespace vesk::i18n {

namespace {

constexpr const char* kEnglish = "en";

// "_" may stand for "-" (POSIX locale names); ICU itself wants hyphens.
std::optional<icu::Locale> parseLocale(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string tag(text);
  std::replace(tag.begin(), tag.end(), '_', '-');
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = icu::Locale::forLanguageTag(tag, status);
  if (U_FAILURE(status) || loc.isBogus()) return std::nullopt;
  return loc;
}

std::optional<Plural> pluralNamed(std::string_view keyword) {
  for (size_t i = 0; i < kPluralNames.size(); ++i)
    if (kPluralNames[i] == keyword) return static_cast<Plural>(i);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> parseTag(std::string_view text) {
  auto loc = parseLocale(text);
  if (!loc) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::string tag = loc->toLanguageTag<std::string>(status);
  if (U_FAILURE(status) || tag.empty()) return std::nullopt;
  return tag;
}

std::string detectLanguageFrom(const std::function<const char*(const char*)>& getenv) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* raw = getenv(name);
    if (!raw) continue;
    std::string_view value = trimSpace(raw);
    // Codeset and modifier are not part of the language: de_DE.UTF-8, de_DE@euro.
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX") continue;
    if (auto tag = parseTag(value)) return *tag;
  }
  return kEnglish;
}

std::string detectLanguage() {
  return detectLanguageFrom([](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

std::string matchLocale(const std::vector<std::string>& available, std::string_view wanted) {
  if (available.empty()) return kEnglish;
  auto desired = parseLocale(wanted);
  if (!desired) return available.front();

  std::vector<icu::Locale> supported;
  std::vector<size_t> index;  // supported position -> available position
  for (size_t i = 0; i < available.size(); ++i) {
    if (auto loc = parseLocale(available[i])) {
      supported.push_back(*loc);
      index.push_back(i);
    }
  }
  if (supported.empty()) return available.front();

  UErrorCode status = U_ZERO_ERROR;
  icu::LocaleMatcher matcher =
      icu::LocaleMatcher::Builder().setSupportedLocales(supported.begin(), supported.end()).build(status);
  if (U_FAILURE(status)) return available.front();
  icu::LocaleMatcher::Result result = matcher.getBestMatchResult(*desired, status);
  int32_t best = result.getSupportedIndex();
  if (U_FAILURE(status) || best < 0 || static_cast<size_t>(best) >= index.size()) return available.front();
  return available[index[static_cast<size_t>(best)]];
}

struct PluralRules::Impl {
  std::unique_ptr<icu::PluralRules> rules;
};

PluralRules::PluralRules(std::string_view tag) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = parseLocale(tag).value_or(icu::Locale::getRoot());
  impl_->rules.reset(icu::PluralRules::forLocale(loc, UPLURAL_TYPE_CARDINAL, status));
  if (U_FAILURE(status)) impl_->rules.reset();
}

PluralRules::~PluralRules() = default;
PluralRules::PluralRules(PluralRules&&) noexcept = default;
PluralRules& PluralRules::operator=(PluralRules&&) noexcept = default;

Plural PluralRules::select(std::int64_t n) const {
  if (!impl_ || !impl_->rules) return Plural::Other;
  std::string keyword;
  impl_->rules->select(static_cast<double>(n)).toUTF8String(keyword);
  return pluralNamed(keyword).value_or(Plural::Other);
}

std::vector<Plural> PluralRules::categories() const {
  std::vector<Plural> out{Plural::Other};
  if (!impl_ || !impl_->rules) return out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::StringEnumeration> keywords(impl_->rules->getKeywords(status));
  if (U_FAILURE(status) || !keywords) return out;
  while (const icu::UnicodeString* k = keywords->snext(status)) {
    if (U_FAILURE(status)) break;
    std::string keyword;
    k->toUTF8String(keyword);
    if (auto p = pluralNamed(keyword)) out.push_back(*p);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace vesk::i18n
