/*
 * Table tests for the locale helpers. detectLanguageFrom reads variables through a lookup passed
 * in by the caller, so each case feeds it a map rather than the real environment. matchLocale maps
 * a wanted tag onto the kShipped list, parseTag puts a tag into canonical form or rejects it, and
 * displayName names a tag from a table.
 */
#include "i18n/locale.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "i18n/i18n.h"

namespace vesk::i18n {
namespace {

// These are the catalog tags the matchLocale cases pick from. Both pt-BR and pt-PT are listed, so
// a bare "pt" and "pt-AO" show which of the two is chosen.
const std::vector<std::string> kShipped = {"en", "de",    "es",    "fr", "hi", "it",
                                           "pl", "pt-BR", "pt-PT", "ro", "ru", "zh"};

struct DetectCase {
  std::map<std::string, std::string> env;
  std::string want;
};

TEST(DetectLanguage, EnvironmentOrderAndLocaleNames) {
  const DetectCase cases[] = {
      {{}, "en"},
      {{{"LANG", "de_DE.UTF-8"}}, "de-DE"},
      {{{"LANG", "de_DE@euro"}}, "de-DE"},
      {{{"LANG", "sr_RS.UTF-8@latin"}}, "sr-RS"},
      {{{"LANG", " fr_FR "}}, "fr-FR"},
      // LC_ALL wins over LC_MESSAGES, which wins over LANG.
      {{{"LC_ALL", "es_ES"}, {"LC_MESSAGES", "it_IT"}, {"LANG", "de_DE"}}, "es-ES"},
      {{{"LC_MESSAGES", "pt_BR"}, {"LANG", "de_DE"}}, "pt-BR"},
      // "C" and "POSIX" are skipped, also with a codeset (C.UTF-8).
      {{{"LC_ALL", "C"}, {"LANG", "ru_RU.KOI8-R"}}, "ru-RU"},
      {{{"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", "POSIX"}, {"LANG", "pl_PL"}}, "pl-PL"},
      {{{"LC_ALL", "C.UTF-8"}}, "en"},
      // Empty and unparsable values are skipped.
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "  "}, {"LANG", "hi_IN"}}, "hi-IN"},
      {{{"LC_ALL", "x_!"}, {"LANG", "it"}}, "it"},
      {{{"LANG", "@euro"}}, "en"},
  };
  for (const auto& c : cases) {
    // Acts like getenv: a variable missing from the case's map reads as null, which the detector
    // treats as unset.
    auto lookup = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    std::string where;
    // Lists the case's variables in the map's sorted order for the failure message. An empty case
    // prints nothing.
    for (const auto& [k, v] : c.env) where += k + "=" + v + " ";
    EXPECT_EQ(detectLanguageFrom(lookup), c.want) << where;
  }
}

TEST(MatchLocale, PicksClosestCatalogOrEnglish) {
  const std::pair<const char*, const char*> cases[] = {
      {"pt", "pt-BR"},   {"pt-PT", "pt-PT"}, {"pt-AO", "pt-PT"}, {"pt_BR", "pt-BR"}, {"ja", "en"},
      {"de-AT", "de"},   {"de-DE", "de"},    {"en-GB", "en"},    {"es-419", "es"},   {"zh-CN", "zh"},
      {"zh-Hans", "zh"}, {"ru-RU", "ru"},    {"hi-IN", "hi"},    {"", "en"},         {"!!", "en"},
  };
  for (const auto& [wanted, want] : cases) EXPECT_EQ(matchLocale(kShipped, wanted), want) << wanted;
  // With no catalogs at all the answer is still "en", not an empty string.
  EXPECT_EQ(matchLocale({}, "de"), "en");
  // Nothing close: the first available language.
  EXPECT_EQ(matchLocale({"de", "fr"}, "ja"), "de");
}

TEST(ParseTag, CanonicalFormOrNothing) {
  EXPECT_EQ(parseTag("de_de"), "de-DE");
  EXPECT_EQ(parseTag("PT-br"), "pt-BR");
  EXPECT_EQ(parseTag("zh-Hans-CN"), "zh-Hans-CN");
  for (const char* bad : {"", "x", "de--DE", "de-DE-", "123", "C"}) EXPECT_FALSE(parseTag(bad)) << bad;
}

TEST(DisplayName, TableOrTag) {
  EXPECT_EQ(displayName("pt-BR"), "Português (Brasil)");
  EXPECT_EQ(displayName("zh"), "简体中文");
  EXPECT_EQ(displayName("ja"), "ja");
}

}  // namespace
}  // namespace vesk::i18n
