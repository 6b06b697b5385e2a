#pragma once
// Catalog files and templates (internal to the i18n module and its tests).
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "i18n/i18n.h"

namespace vesk::i18n {

// CLDR plural categories, in CLDR order.
enum class Plural { Zero, One, Two, Few, Many, Other };
inline constexpr std::array<std::string_view, 6> kPluralNames = {"zero", "one",  "two",
                                                                 "few",  "many", "other"};

// One message: its text per plural form ("other" always present) and the
// translators' note.
struct Message {
  std::array<std::optional<std::string>, 6> forms;
  std::string description;

  const std::optional<std::string>& form(Plural p) const { return forms[static_cast<size_t>(p)]; }
};

using Catalog = std::map<std::string, Message, std::less<>>;

// Parses a catalog: `"Id" = "text"` entries and `["Id"]` tables with
// `description` and plural forms. Unquoted dotted keys nest; nested names are
// joined with ".". Errors name the entry ("Status.Queued: ...") or the TOML
// position ("line 3, column 7: ...").
Result<Catalog> parseCatalog(std::string_view text);

// The language tag part of a catalog file name: the text between the last two
// dots ("active.pt-BR.toml" -> "pt-BR"); empty when there is none.
std::string_view fileNameTag(std::string_view fileName);

// Forgets the loaded catalogs, as before Init (tests only).
void resetForTesting();

}  // namespace vesk::i18n
