// libFuzzer target: the preferences reader on arbitrary text. Beyond not
// crashing, what it writes must read back to itself: a save followed by a
// load and another save changes nothing, so no key is lost or altered by
// repeated saves.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_require.h"
#include "guiutil/prefs_format.h"

using vesk::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk::guiutil;
  const prefs first = parsePrefs(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string written = formatPrefs(first);
  const prefs again = parsePrefs(written);
  require(formatPrefs(again) == written);
  require(first.UnknownKeys == again.UnknownKeys && first.UnknownSections == again.UnknownSections);
  if (first.LastUsed) {
    require(again.LastUsed && settingsPresetsEqual(*first.LastUsed, *again.LastUsed));
    require(settingsPresetToMap(*first.LastUsed).size() == kSettingsPresetKeys.size());
  }
  return 0;
}
