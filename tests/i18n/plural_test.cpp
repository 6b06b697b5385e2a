#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "i18n/catalog.h"
#include "i18n/i18n.h"
#include "i18n/locale.h"

namespace vesk::i18n {
namespace {

// Every language gets the same message with all six forms, each naming its
// category, so a look-up shows which form the loader chose.
std::vector<CatalogFile> allFormCatalogs() {
  const char* text = R"(
["Files"]
zero = "zero {{.Count}}"
one = "one {{.Count}}"
two = "two {{.Count}}"
few = "few {{.Count}}"
many = "many {{.Count}}"
other = "other {{.Count}}"

["Partial"]
one = "one"
other = "other"
)";
  std::vector<CatalogFile> files;
  for (const char* tag : {"en", "de", "es", "fr", "hi", "it", "pl", "pt-BR", "pt-PT", "ro", "ru", "zh"})
    files.push_back({std::string("active.") + tag + ".toml", text});
  return files;
}

struct PluralCase {
  const char* tag;
  std::int64_t count;
  const char* form;
};

TEST(Plural, CategoriesThroughTheLoader) {
  const PluralCase cases[] = {
      {"en", 0, "other"},
      {"en", 1, "one"},
      {"en", 2, "other"},
      {"de", 1, "one"},
      {"de", 0, "other"},
      {"es", 1, "one"},
      {"es", 5, "other"},
      {"it", 1, "one"},
      {"it", 2, "other"},
      {"fr", 0, "one"},
      {"fr", 1, "one"},
      {"fr", 2, "other"},
      {"fr", 1000000, "many"},
      // Hindi: 0 and 1 are both "one".
      {"hi", 0, "one"},
      {"hi", 1, "one"},
      {"hi", 2, "other"},
      // Polish: one / few (2-4, 22-24) / many, also for 0, 12-14 and 25.
      {"pl", 1, "one"},
      {"pl", 2, "few"},
      {"pl", 4, "few"},
      {"pl", 5, "many"},
      {"pl", 0, "many"},
      {"pl", 12, "many"},
      {"pl", 21, "many"},
      {"pl", 22, "few"},
      {"pl", 25, "many"},
      {"pl", 104, "few"},
      {"pl", 112, "many"},
      // Russian: like Polish, but 21, 31, 101 are "one".
      {"ru", 1, "one"},
      {"ru", 21, "one"},
      {"ru", 101, "one"},
      {"ru", 11, "many"},
      {"ru", 2, "few"},
      {"ru", 24, "few"},
      {"ru", 14, "many"},
      {"ru", 0, "many"},
      {"ru", 111, "many"},
      // The two Portuguese catalogs differ on 0.
      {"pt-BR", 0, "one"},
      {"pt-BR", 1, "one"},
      {"pt-PT", 0, "other"},
      {"pt-PT", 1, "one"},
      {"ro", 0, "few"},
      {"ro", 1, "one"},
      {"ro", 19, "few"},
      {"ro", 20, "other"},
      {"ro", 101, "few"},
      {"zh", 1, "other"},
      {"zh", 2, "other"},
  };
  ASSERT_TRUE(InitFromFiles(allFormCatalogs()));
  auto check = [&](const auto& c) {
    SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.count));
    ASSERT_TRUE(SetLanguage(c.tag));
    ASSERT_EQ(Tag(), c.tag);
    EXPECT_EQ(Tn("Files", c.count), std::string(c.form) + " " + std::to_string(c.count))
        << c.tag << " " << c.count;
  };
  for (const auto& c : cases) check(c);
  resetForTesting();
}

// The categories a catalog must give for a counted message: every one the
// language's rules name, "other" (fractions) included even where no whole
// number selects it.
TEST(Plural, CategoriesOfEachLanguage) {
  using enum Plural;
  const std::pair<const char*, std::vector<Plural>> cases[] = {
      {"en", {One, Other}},
      {"de", {One, Other}},
      {"hi", {One, Other}},
      {"fr", {One, Many, Other}},
      {"pt-PT", {One, Many, Other}},
      {"ro", {One, Few, Other}},
      {"pl", {One, Few, Many, Other}},
      {"ru", {One, Few, Many, Other}},
      {"zh", {Other}},
      {"not a tag!", {Other}},
  };
  for (const auto& [tag, want] : cases) EXPECT_EQ(PluralRules(tag).categories(), want) << tag;
}

TEST(Plural, MissingFormShowsIdentifier) {
  ASSERT_TRUE(InitFromFiles(allFormCatalogs()));
  ASSERT_TRUE(SetLanguage("pl"));
  EXPECT_EQ(Tn("Partial", 1), "one");
  EXPECT_EQ(Tn("Partial", 5), "Partial");  // "many" is missing
  EXPECT_EQ(localize("Partial"), "other");
  resetForTesting();
}

// Readers on worker threads while the language changes: every text is one
// language's whole answer.
TEST(Plural, LookUpsWhileSwitchingLanguage) {
  ASSERT_TRUE(
      InitFromFiles({{"active.en.toml", "[\"F\"]\none = \"en one {{.Count}}\"\nother = \"en {{.Count}}\"\n"},
                     {"active.ru.toml",
                      "[\"F\"]\none = \"ru one {{.Count}}\"\nfew = \"ru few {{.Count}}\"\n"
                      "many = \"ru many {{.Count}}\"\nother = \"ru {{.Count}}\"\n"}}));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        std::string s = Tn("F", 5);
        if (s != "en 5" && s != "ru many 5") bad.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(SetLanguage(i % 2 ? "ru" : "en"));
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  resetForTesting();
}

}  // namespace
}  // namespace vesk::i18n
