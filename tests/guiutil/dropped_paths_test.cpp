#include "guiutil/dropped_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/testdata.h"

namespace vesk::guiutil {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// top.jpg notes.txt
// flat/      a.png b.txt x.jpg (a FIFO) "\xff\xfe.jpg"
// nested/    c.jpg sub/d.gif
// linked/    to-flat -> ../flat
// empty/
class DroppedPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"flat", "nested/sub", "linked", "empty"}) fs::create_directories(dir_ / d);
    for (const char* f :
         {"top.jpg", "notes.txt", "flat/a.png", "flat/b.txt", "nested/c.jpg", "nested/sub/d.gif"})
      touch(f);
    touch(kBadName);
    ASSERT_EQ(::mkfifo(p("flat/x.jpg").c_str(), 0600), 0);
    fs::create_directory_symlink("../flat", dir_ / "linked" / "to-flat");
  }

  void touch(const std::string& rel) { std::ofstream(dir_ / rel, std::ios::binary) << "x"; }
  std::string p(const std::string& rel) const { return (dir_ / rel).string(); }

  // Not UTF-8: the bytes must come back unchanged.
  const std::string kBadName = "flat/\xff\xfe.jpg";
  test::TempDir dir_;
};

TEST_F(DroppedPaths, DirHasImmediateSubdirs) {
  struct Case {
    std::string dir;
    bool want;
  } cases[] = {
      {p("nested"), true},      {p("flat"), false},
      {p("empty"), false},      {p("linked"), true},  // a link to a folder counts
      {p("nested/sub"), false}, {p("missing"), false},
      {p("top.jpg"), false},    {dir_.path().string(), true},
  };
  for (const Case& c : cases) EXPECT_EQ(dirHasImmediateSubdirs(c.dir), c.want) << c.dir;
}

TEST_F(DroppedPaths, ExpandFolderImagesKeepsFolderOrderAndSkipsFailures) {
  const Paths dirs = {p("nested"), p("missing"), p("flat")};
  EXPECT_EQ(expandFolderImages(dirs, false), (Paths{p("nested/c.jpg"), p("flat/a.png"), p(kBadName)}));
  // The FIFO x.jpg is never listed, whatever its suffix.
  EXPECT_EQ(expandFolderImages(dirs, true),
            (Paths{p("nested/c.jpg"), p("nested/sub/d.gif"), p("flat/a.png"), p(kBadName)}));
  EXPECT_TRUE(expandFolderImages({}, true).empty());
  EXPECT_TRUE(expandFolderImages({p("empty"), p("top.jpg")}, true).empty());
}

TEST_F(DroppedPaths, CollectAsksOnlyWhenAFolderHasSubfolders) {
  const std::optional<bool> closed;
  struct Case {
    Paths dropped;
    std::optional<bool> answer;  // what the question returns, if asked
    bool asked;
    Paths askedAbout;
    Paths want;
  } cases[] = {
      // Files alone, missing paths dropped; the suffix does not matter here.
      {{p("top.jpg"), p("missing.jpg"), p("notes.txt")}, true, false, {}, {p("top.jpg"), p("notes.txt")}},
      {{p("flat/x.jpg")}, true, false, {}, {p("flat/x.jpg")}},
      {{p(kBadName)}, true, false, {}, {p(kBadName)}},
      {{}, true, false, {}, {}},
      // No subfolder: no question, the folder's own images.
      {{p("flat/"), p("top.jpg")}, true, false, {}, {p("top.jpg"), p("flat/a.png"), p(kBadName)}},
      {{p("empty")}, true, false, {}, {}},
      // Files first, then the folders' images, as the answer says.
      {{p("nested"), p("top.jpg")},
       true,
       true,
       {p("nested")},
       {p("top.jpg"), p("nested/c.jpg"), p("nested/sub/d.gif")}},
      {{p("nested"), p("top.jpg")}, false, true, {p("nested")}, {p("top.jpg"), p("nested/c.jpg")}},
      {{p("nested"), p("top.jpg")}, closed, true, {p("nested")}, {p("top.jpg")}},
      // The question names every folder, cleaned, in drop order.
      {{p("flat//"), p("missing"), p("nested/./sub/.."), p("flat/../top.jpg")},
       false,
       true,
       {p("flat"), p("nested")},
       {p("top.jpg"), p("flat/a.png"), p(kBadName), p("nested/c.jpg")}},
  };
  for (const Case& c : cases) {
    bool asked = false;
    Paths askedAbout;
    auto ask = [&](const Paths& folders) {
      asked = true;
      askedAbout = folders;
      return c.answer;
    };
    EXPECT_EQ(collectDroppedImagePaths(c.dropped, ask), c.want) << &c - cases;
    EXPECT_EQ(asked, c.asked) << &c - cases;
    EXPECT_EQ(askedAbout, c.askedAbout) << &c - cases;
  }
  // Without anyone to ask, as if the question were closed.
  EXPECT_EQ(collectDroppedImagePaths({p("nested"), p("top.jpg")}, nullptr), (Paths{p("top.jpg")}));
}

TEST(CanonicalPath, AbsoluteAndLexicallyClean) {
  const fs::path cwd = fs::current_path();
  struct Case {
    std::string in, want;
  } cases[] = {
      {"/", "/"},
      {"//", "/"},
      {"/a/b/", "/a/b"},
      {"/a/./b//c/../d", "/a/b/d"},
      {"/x/\xff\xfe.jpg", "/x/\xff\xfe.jpg"},
      {"a/../b//c/", (cwd / "b/c").string()},
      {"b", (cwd / "b").string()},
      {".", cwd.string()},
      {"./", cwd.string()},
      {"..", cwd.parent_path().string()},
      {"../z", (cwd.parent_path() / "z").string()},
  };
  for (const Case& c : cases) EXPECT_EQ(canonicalPath(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vesk::guiutil
