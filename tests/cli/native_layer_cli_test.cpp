// The program without its imaging library beside it, or with a broken one:
// a clear message and a failing exit, never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/run_vesk.h"
#include "support/testdata.h"

namespace {

namespace fs = std::filesystem;

TEST(CliNativeLayer, MissingOrBrokenLibraryIsAClearError) {
  const auto image = vesk::test::corpusFile("tiny-1x1-palette.png");
  VESK_REQUIRE_FILE(image);
  vesk::test::TempDir dir;
  fs::copy_file(fs::path(VESK_BIN_DIR) / "vesk", dir / "vesk");
  const std::string cmd = "'" + (dir / "vesk").string() + "' inspect '" + image.string() + "' 2>&1";
  struct Case {
    const char* name;
    const char* libraryBytes;  // nullptr: no library at all
    const char* why;
  } cases[] = {
      {"missing", nullptr, "No such file or directory"},
      {"not a library", "garbage\n", "file too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.libraryBytes != nullptr) std::ofstream(dir / "libvesk_glue.so") << c.libraryBytes;
    vesk::test::VeskRun r = vesk::test::runShell(cmd);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("cannot use the imaging library " + (dir / "libvesk_glue.so").string()),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(c.why), std::string::npos) << r.out;
  }
}

// Only the imaging library loads libvips (and the GLib inside it), so a
// GLib the rest of the process loads never meets it.
TEST(CliNativeLayer, ProgramsDoNotLinkLibvips) {
  for (const char* program : {"vesk", "vesk-gui"}) {
    const fs::path path = fs::path(VESK_BIN_DIR) / program;
    if (!fs::exists(path)) continue;
    vesk::test::VeskRun r = vesk::test::runShell("ldd '" + path.string() + "'");
    ASSERT_EQ(r.code, 0) << program;
    EXPECT_EQ(r.out.find("libvips"), std::string::npos) << program << "\n" << r.out;
  }
}

}  // namespace
