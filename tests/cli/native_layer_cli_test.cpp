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

// Installed, the library sits in the private folder ../lib/vesk; it is
// loaded from there only when that folder is the program's own, so a copy of
// the program in a shared folder cannot be handed someone else's library.
TEST(CliNativeLayer, PrivateFolderOnlyWhenNobodyElseMayWriteIt) {
  const auto image = vesk::test::corpusFile("tiny-1x1-palette.png");
  VESK_REQUIRE_FILE(image);
  vesk::test::TempDir dir;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "lib/vesk");
  fs::copy_file(fs::path(VESK_BIN_DIR) / "vesk", dir / "bin/vesk");
  for (const auto& entry : fs::directory_iterator(VESK_BIN_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name == "libvesk_glue.so" || name.starts_with("libvips"))
      fs::copy_file(entry.path(), dir / "lib/vesk" / name);
  }
  const std::string cmd = "'" + (dir / "bin/vesk").string() + "' inspect '" + image.string() + "' 2>&1";
  struct Case {
    const char* name;
    fs::perms mode;
    int code;
  } cases[] = {
      {"the program's own", fs::perms(0755), 0},
      {"group-writable (umask 002)", fs::perms(0775), 0},
      {"writable by all", fs::perms(0777), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(dir / "lib/vesk", c.mode);
    vesk::test::VeskRun r = vesk::test::runShell(cmd);
    EXPECT_EQ(r.code, c.code) << r.out;
    if (c.code != 0) {
      EXPECT_NE(r.out.find("cannot use the imaging library " + (dir / "bin/libvesk_glue.so").string()),
                std::string::npos)
          << r.out;
    }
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
