/*
 * Turns a TOML catalog into a flat map from dotted message identifiers to messages, and fills
 * message templates. collect walks the table tree: a string is an entry with only the "other"
 * form, a table holding "description" or a plural-category key is one message checked by
 * parseMessageTable, and any other table is a namespace whose path prefixes its entries.
 * fillTemplate substitutes "{{ .Name }}" actions from the given data and fails rather than leave
 * any action unfilled.
 */
#include "i18n/catalog.h"

#include <toml++/toml.h>

#include "base/strings.h"

namespace vesk::i18n {

namespace {

// The position in kPluralNames is the enum's value, so the array and the enum must stay in the
// same order.
std::optional<Plural> pluralByName(std::string_view name) {
  for (size_t i = 0; i < kPluralNames.size(); ++i)
    if (kPluralNames[i] == name) return static_cast<Plural>(i);
  return std::nullopt;
}

bool isMessageKey(std::string_view key) { return key == "description" || pluralByName(key).has_value(); }

// A table holding any reserved key is one message; any other table is a
// namespace whose keys continue the identifier.
bool isMessageTable(const toml::table& t) {
  // An empty table has no reserved key, so it is read as a namespace and adds no entries.
  for (auto&& [k, v] : t)
    if (isMessageKey(k.str())) return true;
  return false;
}

Result<Message> parseMessageTable(const std::string& id, const toml::table& t) {
  Message m;
  for (auto&& [k, v] : t) {
    std::string_view key = k.str();
    // Inside a message table every key must be reserved; a misspelt plural key fails the whole
    // catalog.
    if (!isMessageKey(key)) return fail(sformat("%s: unknown key %s", id.c_str(), quote(key).c_str()));
    const auto* s = v.as_string();
    if (!s) return fail(sformat("%s: %s is not a string", id.c_str(), quote(key).c_str()));
    if (key == "description") {
      m.description = s->get();
    } else {
      m.forms[static_cast<size_t>(*pluralByName(key))] = s->get();
    }
  }
  // The "other" form is required; a message giving only "one", say, fails here.
  if (!m.form(Plural::Other)) return fail(id + ": no \"other\" form");
  return m;
}

Status collect(const toml::table& t, const std::string& prefix, Catalog& out) {
  for (auto&& [k, v] : t) {
    // Nested names are joined with dots, e.g. Queued inside [Status] becomes "Status.Queued".
    std::string id = prefix + std::string(k.str());
    Message m;
    if (const auto* s = v.as_string()) {
      m.forms[static_cast<size_t>(Plural::Other)] = s->get();
    } else if (const auto* sub = v.as_table()) {
      if (!isMessageTable(*sub)) {
        // Recursion extends the prefix; an error anywhere below stops the whole parse.
        VESK_TRY(collect(*sub, id + ".", out));
        continue;
      }
      auto parsed = parseMessageTable(id, *sub);
      if (!parsed) return fail(parsed.error());
      m = std::move(*parsed);
    } else {
      // Numbers, booleans, arrays and dates are rejected.
      return fail(id + ": not a string or a table");
    }
    // Only "A.B" quoted and A.B nested can collide; the file is ambiguous then.
    if (!out.emplace(id, std::move(m)).second) return fail(id + ": defined twice");
  }
  return ok();
}

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

Result<Catalog> parseCatalog(std::string_view text) {
  toml::table root;
  try {
    // toml::parse reports syntax errors by throwing; they become a failed Result naming the line
    // and column where the error starts.
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return fail(sformat("line %u, column %u: %s", static_cast<unsigned>(at.line),
                        static_cast<unsigned>(at.column), std::string(e.description()).c_str()));
  }
  Catalog out;
  VESK_TRY(collect(root, "", out));
  return out;
}

// "active.toml", or a name whose only dot is its first character, gives "".
std::string_view fileNameTag(std::string_view fileName) {
  size_t formatDot = fileName.rfind('.');
  if (formatDot == std::string_view::npos || formatDot == 0) return {};
  size_t tagDot = fileName.rfind('.', formatDot - 1);
  if (tagDot == std::string_view::npos) return {};
  return fileName.substr(tagDot + 1, formatDot - tagDot - 1);
}

// Text between actions is copied verbatim; each "{{ ... }}" must hold, after trimming spaces, a
// dot and an identifier, e.g. "{{ .Count }} files" with Count "3" gives "3 files". A stray "}}"
// outside an action is copied as is.
Result<std::string> fillTemplate(std::string_view text, const Data& data) {
  std::string out;
  out.reserve(text.size() + 16);
  size_t pos = 0;
  while (true) {
    size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, open - pos));
    size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) return fail("unclosed \"{{\"");
    std::string_view action = trimSpace(text.substr(open + 2, close - open - 2));
    if (action.size() < 2 || action[0] != '.' || !isNameStart(action[1]))
      return fail(sformat("unsupported action %s", quote(action).c_str()));
    std::string_view name = action.substr(1);
    for (char c : name)
      if (!isNameChar(c)) return fail(sformat("unsupported action %s", quote(action).c_str()));
    auto it = data.find(name);
    // A name with no value fails instead of expanding to nothing.
    if (it == data.end()) return fail(sformat("no value for %s", quote(name).c_str()));
    out.append(it->second.text);
    pos = close + 2;
  }
}

}  // namespace vesk::i18n
