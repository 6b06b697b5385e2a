#pragma once
// Test helper: clears the locale variables for the lifetime of the object and
// restores them afterwards, so a test starts as a program with no locale set.
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::i18n {

class ClearedLocaleEnv {
 public:
  ClearedLocaleEnv() {
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* old = getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
      unsetenv(v);
    }
  }
  ~ClearedLocaleEnv() {
    for (const auto& [v, old] : saved_) {
      if (old)
        setenv(v, old->c_str(), 1);
      else
        unsetenv(v);
    }
  }
  ClearedLocaleEnv(const ClearedLocaleEnv&) = delete;
  ClearedLocaleEnv& operator=(const ClearedLocaleEnv&) = delete;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace vesk::i18n
