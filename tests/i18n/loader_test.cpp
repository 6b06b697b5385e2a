/*
 * Tests the i18n loader: loading catalogs from memory or a directory, choosing a language from the
 * environment or by tag, looking up messages with their fallbacks, filling templates, and parsing
 * catalogs. The loader keeps global state, so the Loader fixture resets it before and after each
 * test. Tests that call InitFromFiles again replace that state, except when the call fails. The
 * Catalog tests call parseCatalog directly and need no fixture.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "i18n/catalog.h"
#include "i18n/i18n.h"
#include "locale_env.h"
#include "support/testdata.h"

namespace vesk::i18n {
namespace {

// Each test starts as the program does: no locale set, nothing loaded.
class Loader : public ::testing::Test {
 protected:
  void SetUp() override { resetForTesting(); }
  void TearDown() override { resetForTesting(); }

 private:
  // As a member, env_ is built before SetUp runs and destroyed after TearDown, so it covers the
  // whole test.
  ClearedLocaleEnv env_;
};

// The English catalog mixes plain entries with a table entry that has plural forms. "Empty.Text"
// has an empty value, and "Only.English" has no German counterpart; later tests rely on both.
const CatalogFile kEn{"active.en.toml", R"(
"Status.Queued" = "Queued"
"Status.Error" = "Error: {{.Err}}"
"Empty.Text" = ""
"Only.English" = "Only in English"

["Status.FilesInList"]
description = "Status line: number of files"
one = "{{.Count}} file in list."
other = "{{.Count}} files in list."
)"};

const CatalogFile kDe{"active.de.toml", R"(
"Status.Queued" = "Wartend"
"Status.Error" = "Fehler: {{.Err}}"

["Status.FilesInList"]
one = "{{.Count}} Datei in der Liste."
other = "{{.Count}} Dateien in der Liste."
)"};

TEST_F(Loader, BeforeInit) {
  EXPECT_TRUE(Languages().empty());
  EXPECT_EQ(Tag(), "en");
  // Before any init, a lookup returns the identifier itself, and Tag still reports "en".
  EXPECT_EQ(localize("Status.Queued"), "Status.Queued");
  auto st = SetLanguage("de");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text, "i18n: not initialized");
}

TEST_F(Loader, StartingLanguageFromEnvironment) {
  ASSERT_TRUE(InitFromFiles({kEn, kDe}));
  EXPECT_EQ(Tag(), "en");

  setenv("LANG", "de_DE.UTF-8", 1);
  ASSERT_TRUE(InitFromFiles({kEn, kDe}));
  EXPECT_EQ(Tag(), "de");
  EXPECT_EQ(localize("Status.Queued"), "Wartend");

  // LC_ALL=C names no language, so it is passed over and the next variable is consulted.
  setenv("LC_ALL", "C", 1);  // skipped: LANG still decides
  ASSERT_TRUE(InitFromFiles({kEn, kDe}));
  EXPECT_EQ(Tag(), "de");

  // LC_MESSAGES outranks LANG here: "ja" has no catalog, so the result is "en" rather than "de".
  setenv("LC_MESSAGES", "ja_JP.eucJP", 1);  // no Japanese catalog
  ASSERT_TRUE(InitFromFiles({kEn, kDe}));
  EXPECT_EQ(Tag(), "en");
  EXPECT_EQ(localize("Status.Queued"), "Queued");
}

TEST_F(Loader, LanguagesStartWithEnglish) {
  const CatalogFile pl{"active.pl.toml", "\"Status.Queued\" = \"W kolejce\"\n"};
  ASSERT_TRUE(InitFromFiles({kDe, kEn, pl}));
  // English comes first even though its file was passed second.
  EXPECT_EQ(Languages(), (std::vector<std::string>{"en", "de", "pl"}));
  // English is a language of the bundle even without its own catalog.
  ASSERT_TRUE(InitFromFiles({pl}));
  EXPECT_EQ(Languages(), (std::vector<std::string>{"en", "pl"}));
}

TEST_F(Loader, SetLanguageMatchesClosestCatalog) {
  const CatalogFile br{"active.pt-BR.toml", "\"Status.Queued\" = \"Na fila\"\n"};
  const CatalogFile pt{"active.pt-PT.toml", "\"Status.Queued\" = \"Em fila\"\n"};
  ASSERT_TRUE(InitFromFiles({kEn, kDe, br, pt}));

  ASSERT_TRUE(SetLanguage("pt"));
  // A bare "pt" may resolve to either regional catalog, so both answers are accepted.
  EXPECT_TRUE(Tag() == "pt-BR" || Tag() == "pt-PT") << Tag();
  ASSERT_TRUE(SetLanguage("pt_PT"));
  EXPECT_EQ(Tag(), "pt-PT");
  EXPECT_EQ(localize("Status.Queued"), "Em fila");
  // A region with no catalog falls back to its base language: "de-CH" becomes "de".
  ASSERT_TRUE(SetLanguage("de-CH"));
  EXPECT_EQ(Tag(), "de");
  // An unmatched but valid tag succeeds and selects English.
  ASSERT_TRUE(SetLanguage("ja"));
  EXPECT_EQ(Tag(), "en");

  ASSERT_TRUE(SetLanguage("de"));
  auto bad = SetLanguage("not a tag");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "i18n: invalid language tag \"not a tag\"");
  EXPECT_EQ(Tag(), "de");  // an unparsable tag keeps the language
}

TEST_F(Loader, MissingTextsShowTheIdentifier) {
  ASSERT_TRUE(InitFromFiles({kEn, kDe}));
  EXPECT_EQ(localize("No.Such.Message"), "No.Such.Message");
  // An empty text counts as missing, so the identifier is shown.
  EXPECT_EQ(localize("Empty.Text"), "Empty.Text");
  EXPECT_EQ(localize("Status.Error"), "Status.Error");  // no value for Err
  EXPECT_EQ(localize("Only.English"), "Only in English");

  // A message missing in the current language is not taken from English.
  ASSERT_TRUE(SetLanguage("de"));
  EXPECT_EQ(localize("Only.English"), "Only.English");
}

TEST_F(Loader, TemplatesAndCounts) {
  ASSERT_TRUE(InitFromFiles({kEn, kDe}));
  EXPECT_EQ(localize("Status.Error", {{"Err", "disk full"}}), "Error: disk full");
  EXPECT_EQ(Tn("Status.FilesInList", 1), "1 file in list.");
  EXPECT_EQ(Tn("Status.FilesInList", 2), "2 files in list.");
  // In English, a count of 0 takes the "other" form, giving "0 files".
  EXPECT_EQ(Tn("Status.FilesInList", 0), "0 files in list.");
  // A Count in the data is kept; the plural form still follows the count.
  EXPECT_EQ(Tn("Status.FilesInList", 1, {{"Count", "one"}}), "one file in list.");
  // Without a count, the "other" form.
  EXPECT_EQ(localize("Status.FilesInList", {{"Count", 7}}), "7 files in list.");
  // qTn gives the same result as a QString.
  EXPECT_EQ(qTn("Status.FilesInList", 3), QStringLiteral("3 files in list."));

  ASSERT_TRUE(SetLanguage("de"));
  EXPECT_EQ(Tn("Status.FilesInList", 1), "1 Datei in der Liste.");
}

TEST_F(Loader, FillTemplate) {
  Data data{
      {"Name", "a.png"}, {"Count", -3}, {"Percent", 12.5}, {"Path", QStringLiteral("/tmp/ü")}, {"Ok", true}};
  // Spaces inside the braces are allowed. The values are formatted as follows: -3 as "-3", 12.5 as
  // "12.5", the QString with its non-ASCII character kept, and true as "true".
  EXPECT_EQ(*fillTemplate("{{.Name}}: {{ .Count }} / {{.Percent}}% {{.Path}} {{.Ok}}", data),
            "a.png: -3 / 12.5% /tmp/ü true");
  // Text without a "{{." field is copied unchanged, including stray braces and percent signs.
  EXPECT_EQ(*fillTemplate("Decoding %p% {not} }} {", data), "Decoding %p% {not} }} {");
  EXPECT_EQ(*fillTemplate("{{.Name}}{{.Name}}", data), "a.pnga.png");
  // Each of these fails: an unknown field, an unclosed field, a missing leading dot, an empty
  // name, a nested path, a function call, and empty braces.
  for (const char* bad :
       {"{{.Missing}}", "x {{.Name", "{{Name}}", "{{.}}", "{{.Name.Base}}", "{{len .Name}}", "{{}}"})
    EXPECT_FALSE(fillTemplate(bad, data)) << bad;
}

// A quoted key stays whole. A bare dotted key and a key under a [D] header are both joined with
// dots, giving "D.E". That makes four messages.
TEST(Catalog, EntriesTablesAndNesting) {
  auto c = parseCatalog(R"(
"A.Plain" = "plain"
B.Nested.Key = "nested"

["C.Plural"]
description = "note"
one = "1"
few = "f"
many = "m"
other = "o"

[D]
E = "d-e"
)");
  ASSERT_TRUE(c) << c.error().text;
  EXPECT_EQ(c->size(), 4u);
  EXPECT_EQ(*c->at("A.Plain").form(Plural::Other), "plain");
  EXPECT_EQ(*c->at("B.Nested.Key").form(Plural::Other), "nested");
  EXPECT_EQ(*c->at("D.E").form(Plural::Other), "d-e");
  const Message& m = c->at("C.Plural");
  EXPECT_EQ(m.description, "note");
  EXPECT_EQ(*m.form(Plural::Few), "f");
  // A plural form the entry lacks yields an empty result rather than falling back to "other".
  EXPECT_FALSE(m.form(Plural::Two));
}

TEST(Catalog, Errors) {
  // Each error names the message. Keys are case-sensitive, so "One" is rejected. A table must have
  // "other". A quoted "A.B" and a bare A.B count as the same identifier.
  const std::pair<const char*, const char*> cases[] = {
      {"\"A\" = 3", "A: not a string or a table"},
      {"[\"A\"]\none = \"x\"\nother = \"y\"\nOne = \"z\"", "A: unknown key \"One\""},
      {"[\"A\"]\ndescription = \"d\"\none = \"x\"", "A: no \"other\" form"},
      {"[\"A\"]\nother = 1", "A: \"other\" is not a string"},
      {"\"A.B\" = \"x\"\nA.B = \"y\"", "A.B: defined twice"},
  };
  auto check = [&](const char* text, const char* want) {
    auto c = parseCatalog(text);
    ASSERT_FALSE(c) << text;
    EXPECT_EQ(c.error().text, want);
  };
  for (const auto& [text, want] : cases) check(text, want);
  auto syntax = parseCatalog("\"A\" = \"x\"\n\"B\" = \n");
  ASSERT_FALSE(syntax);
  // rfind with position 0 checks only for the prefix, because the column number is not fixed.
  EXPECT_EQ(syntax.error().text.rfind("line 2, column", 0), 0u) << syntax.error().text;
}

TEST_F(Loader, InitErrorsKeepThePreviousState) {
  ASSERT_TRUE(InitFromFiles({kEn, kDe}));
  auto st = InitFromFiles({kEn, {"active.fr.toml", "\"A\" = "}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text.rfind("i18n: parse active.fr.toml: line 1", 0), 0u) << st.error().text;
  st = InitFromFiles({{"active.toml", ""}});
  ASSERT_FALSE(st);
  // The tag is taken from the file name between "active." and ".toml". Here that is empty, so the
  // tag is invalid.
  EXPECT_EQ(st.error().text, "i18n: parse active.toml: invalid language tag \"\"");
  st = InitFromFiles({{"active.de_.toml", ""}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text, "i18n: parse active.de_.toml: invalid language tag \"de_\"");
  EXPECT_EQ(Languages(), (std::vector<std::string>{"en", "de"}));
}

TEST_F(Loader, InitFromDirectory) {
  test::TempDir dir;
  std::ofstream(dir / "active.en.toml") << kEn.text;
  std::ofstream(dir / "active.de.toml") << kDe.text;
  // This file does not match active.*.toml, so French is not loaded.
  std::ofstream(dir / "other.fr.toml") << "\"Status.Queued\" = \"En attente\"\n";
  // "de_AT.UTF-8" matches the "de" catalog.
  setenv("LANG", "de_AT.UTF-8", 1);
  ASSERT_TRUE(InitFromDir(QString::fromStdString(dir.path().string())));
  EXPECT_EQ(Languages(), (std::vector<std::string>{"en", "de"}));
  EXPECT_EQ(Tag(), "de");

  // A missing directory finds no files, and the error quotes the glob pattern it tried.
  auto none = InitFromDir(QString::fromStdString((dir / "missing").string()));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text,
            "i18n: no message files matching " + quote((dir / "missing").string() + "/active.*.toml"));
}

}  // namespace
}  // namespace vesk::i18n
