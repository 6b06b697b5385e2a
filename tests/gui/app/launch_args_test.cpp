/*
 * Tests parseLaunchArgs against a table of command lines, each case giving the folders, recursive
 * folders, images, toolkit arguments and help/version flags the parse must return. A second table
 * checks that a missing folder path makes the whole parse fail with a fixed message, whatever else
 * is on the line. A third test pins the start, the end and the line count of kUsageText. Each
 * table runs through a lambda that compares the fields one by one, so a failure names the field,
 * and SCOPED_TRACE names the case.
 */
#include "gui/app/launch_args.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vesk::gui {
namespace {

using Args = std::vector<std::string>;

// One row of the table. Fields left out of `want` keep their defaults (empty lists, false flags),
// so a case lists only what it expects to be set.
struct ParseCase {
  // Label shown through SCOPED_TRACE when a comparison in this case fails.
  const char* what;
  Args in;
  // Expected result. Designated initializers must follow declaration order, which is folders,
  // recursiveFolders, images, qtArgs, help, version.
  launchArgs want;
};

TEST(ParseLaunchArgs, Table) {
  // In every case qtArgs starts with the program name. With no arguments at all it is "vesk-gui";
  // otherwise it is the first argument, whatever that holds.
  const ParseCase cases[] = {
      {"no arguments at all", {}, {.qtArgs = {"vesk-gui"}}},
      {"program only", {"/opt/vesk-gui"}, {.qtArgs = {"/opt/vesk-gui"}}},
      {"images as typed, empty one included",
       {"p", "a.jpg", "", "dir/b.png"},
       {.images = {"a.jpg", "", "dir/b.png"}, .qtArgs = {"p"}}},
      {"folder in both spellings, in order",
       {"p", "--folder", "/x", "--folder=/y"},
       {.folders = {"/x", "/y"}, .qtArgs = {"p"}}},
      {"joined value is not trimmed", {"p", "--folder= x"}, {.folders = {" x"}, .qtArgs = {"p"}}},
      {"joined value keeps later '='",
       {"p", "--folder--recursive=a=b"},
       {.recursiveFolders = {"a=b"}, .qtArgs = {"p"}}},
      {"separate value taken whatever it holds",
       {"p", "--folder", "-style", "--folder", ""},
       {.folders = {"-style", ""}, .qtArgs = {"p"}}},
      {"recursive and its alias",
       {"p", "--folder--recursive", "/r", "--folder-recursive=/s", "--folder-recursive", "/t"},
       {.recursiveFolders = {"/r", "/s", "/t"}, .qtArgs = {"p"}}},
      {"options interleave and accumulate",
       {"p", "--folder", "a", "--folder--recursive", "b", "x.gif", "--folder", "c"},
       {.folders = {"a", "c"}, .recursiveFolders = {"b"}, .images = {"x.gif"}, .qtArgs = {"p"}}},
      {"toolkit option takes its value",
       {"p", "-style", "fusion", "a"},
       {.images = {"a"}, .qtArgs = {"p", "-style", "fusion"}}},
      {"toolkit option as last argument", {"p", "-platform"}, {.qtArgs = {"p", "-platform"}}},
      {"toolkit options compared exactly: '--platform' takes no value",
       {"p", "--platform", "offscreen"},
       {.images = {"offscreen"}, .qtArgs = {"p", "--platform"}}},
      {"toolkit options are case-sensitive",
       {"p", "-PLATFORM", "x"},
       {.images = {"x"}, .qtArgs = {"p", "-PLATFORM"}}},
      {"every toolkit option with a value",
       {"p", "-stylesheet",      "1", "-plugin",      "2", "-platformpluginpath", "3", "-platformtheme",
        "4", "-qwindowgeometry", "5", "-qwindowicon", "6", "-qwindowtitle",       "7", "-geometry",
        "8", "-display",         "9", "-session",     "10"},
       {.qtArgs = {"p", "-stylesheet",    "1", "-plugin",          "2", "-platformpluginpath",
                   "3", "-platformtheme", "4", "-qwindowgeometry", "5", "-qwindowicon",
                   "6", "-qwindowtitle",  "7", "-geometry",        "8", "-display",
                   "9", "-session",       "10"}}},
      {"other dash arguments go to the toolkit alone",
       {"p", "-", "--help=x", "--helpme", "--folderx", "--folder-recursivex", "--unknown", "-reverse", "y"},
       {.images = {"y"},
        .qtArgs = {"p", "-", "--help=x", "--helpme", "--folderx", "--folder-recursivex", "--unknown",
                   "-reverse"}}},
      {"'--' passes itself and the rest to the toolkit",
       {"p", "a", "--", "b", "--folder", "--help"},
       {.images = {"a"}, .qtArgs = {"p", "--", "b", "--folder", "--help"}}},
      {"--help with other arguments",
       {"p", "a", "--help", "-style", "s"},
       {.images = {"a"}, .qtArgs = {"p", "-style", "s"}, .help = true}},
      {"--version, exactly",
       {"p", "--version", "--version=1", "-version"},
       {.qtArgs = {"p", "--version=1", "-version"}, .version = true}},
  };
  // A failing ASSERT inside the lambda returns only from the lambda, so one bad case still lets
  // the remaining cases run.
  auto check = [&](const ParseCase& c) {
    SCOPED_TRACE(c.what);
    auto got = parseLaunchArgs(c.in);
    // On an unexpected failure the parser's error text goes into the message. Nothing else in the
    // case is checked.
    ASSERT_TRUE(got.has_value()) << got.error().text;
    // Fields are compared separately rather than as one struct, so the failure output shows which
    // list or flag differs.
    EXPECT_EQ(got->folders, c.want.folders);
    EXPECT_EQ(got->recursiveFolders, c.want.recursiveFolders);
    EXPECT_EQ(got->images, c.want.images);
    EXPECT_EQ(got->qtArgs, c.want.qtArgs);
    EXPECT_EQ(got->help, c.want.help);
    EXPECT_EQ(got->version, c.want.version);
  };
  // Cases run in table order. The trace label tells them apart, since they share this one call
  // site.
  for (const ParseCase& c : cases) check(c);
}

// Every case must fail with exactly this text. A good option or --help earlier on the line does
// not turn the failure into success.
TEST(ParseLaunchArgs, MissingFolderPathFailsTheWholeLine) {
  // An unnamed struct type, which is why the checking lambda below takes `const auto&`.
  const struct {
    Args in;
    const char* error;
  } cases[] = {
      {{"p", "--folder"}, "--folder requires a folder path"},
      {{"p", "--folder="}, "--folder requires a folder path"},
      {{"p", "--folder=  \t"}, "--folder requires a folder path"},
      {{"p", "--folder-recursive="}, "--folder-recursive requires a folder path"},
      {{"p", "--folder-recursive"}, "--folder-recursive requires a folder path"},
      {{"p", "--folder--recursive"}, "--folder--recursive requires a folder path"},
      {{"p", "--folder--recursive= "}, "--folder--recursive requires a folder path"},
      // --help does not win over a bad line; a good option before does not either.
      {{"p", "--help", "--folder"}, "--folder requires a folder path"},
      {{"p", "--folder", "ok", "a.jpg", "--folder="}, "--folder requires a folder path"},
  };
  auto check = [&](const auto& c) {
    auto got = parseLaunchArgs(c.in);
    // The last argument is printed, since it is the one that should have caused the failure.
    ASSERT_FALSE(got.has_value()) << c.in.back();
    EXPECT_EQ(got.error().text, c.error);
  };
  for (const auto& c : cases) check(c);
}

// Pins the exact layout, because the process test compares the program's whole standard output
// against this same constant.
TEST(ParseLaunchArgs, UsageTextLines) {
  // Every line ends with a newline, the text has twelve of them, and the
  // indentation is part of it.
  EXPECT_TRUE(kUsageText.starts_with("Usage: vesk-gui [options] [image ...]\n\n  IMAGE\n        Add IMAGE"));
  EXPECT_TRUE(kUsageText.ends_with("Qt options such as -platform and -style are also accepted.\n"));
  // Counts '\n' characters: twelve, so a line added or dropped without updating this number fails
  // here.
  EXPECT_EQ(std::count(kUsageText.begin(), kUsageText.end(), '\n'), 12);
}

}  // namespace
}  // namespace vesk::gui
