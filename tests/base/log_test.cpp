// The process log's switch for command-line runs: lines held back are
// counted, DEBUG shows them anyway, and the default (the GUI's) shows all.
#include "base/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

namespace vesk {
namespace {

// What one log::line call writes on stderr with the given switches.
std::string written(bool shown, const char* debug) {
  if (debug != nullptr)
    ::setenv("DEBUG", debug, 1);
  else
    ::unsetenv("DEBUG");
  log::reloadDebugSwitch();
  log::setShown(shown);
  testing::internal::CaptureStderr();
  log::line("hello");
  std::string out = testing::internal::GetCapturedStderr();
  log::setShown(true);
  ::unsetenv("DEBUG");
  log::reloadDebugSwitch();
  return out;
}

TEST(Log, HeldBackUnlessShownOrDebug) {
  const std::regex stamped(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d hello\n)");
  EXPECT_TRUE(std::regex_match(written(true, nullptr), stamped));
  EXPECT_TRUE(std::regex_match(written(false, "1"), stamped));

  const int before = log::heldBack();
  EXPECT_EQ(written(false, nullptr), "");
  EXPECT_EQ(written(false, "0"), "");
  EXPECT_EQ(log::heldBack(), before + 2);
}

}  // namespace
}  // namespace vesk
