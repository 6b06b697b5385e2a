/*
 * Checks path and format resolution. sourceExt and resolveFormat derive the input extension and
 * the output format, and outputExtension chooses the written extension. resolveVariant combines
 * destination, prefix, suffix, OutName and the variant index into an output path, or returns an
 * error text. A parameterised table holds one row per path or error case, with each row's name
 * used as the test name. Separate tests cover affix length counted in code points, and sameFile,
 * which compares normalised paths and then file identity.
 */
#include "pipeline/resolve.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/testdata.h"

namespace vesk::pipeline {
namespace {

namespace fs = std::filesystem;

TEST(Resolve, SourceExtStopsAtSeparators) {
  struct Case {
    const char* path;
    const char* ext;
  } cases[] = {
      {"/in/Photo.PNG", ".png"},
      {"a.tar.JPEG", ".jpeg"},
      {"/x.y/noext", ""},
      {"x.y\\noext", ""},
      {"noext", ""},
      {"/in/photo.", "."},
      {"/in/.png", ".png"},
      {"", ""},
  };
  // The extension is lower-cased and taken only after the last / or \. "/in/.png" gives ".png", a
  // trailing dot gives ".", and a dotted folder with a plain name gives "".
  for (const auto& c : cases) EXPECT_EQ(sourceExt(c.path), c.ext) << c.path;
}

TEST(Resolve, FormatAndExtension) {
  // An empty or "auto" format resolves to webp here, while "original" keeps the source's format
  // under its canonical name, so .JPEG gives jpeg.
  EXPECT_EQ(*resolveFormat("a.png", ""), "webp");
  EXPECT_EQ(*resolveFormat("a.png", "auto"), "webp");
  EXPECT_EQ(*resolveFormat("a.png", "avif"), "avif");
  EXPECT_EQ(*resolveFormat("a.JPEG", "original"), "jpeg");
  EXPECT_EQ(resolveFormat("a.png", "jpg").error().text, "unknown output format \"jpg\"");
  EXPECT_EQ(resolveFormat("a.TIF", "original").error().text, "cannot preserve original format for .tif");
  // With no extension, the error ends in an empty string after "for ".
  EXPECT_EQ(resolveFormat("/x.y/noext", "original").error().text, "cannot preserve original format for ");

  // When the format matches the source, the source spelling ".JPEG" is kept. Otherwise the
  // format's own extension is used, and jpeg gives ".jpg".
  EXPECT_EQ(outputExtension("photo.JPEG", "jpeg"), ".JPEG");
  EXPECT_EQ(outputExtension("photo.JPEG", "png"), ".png");
  EXPECT_EQ(outputExtension("photo.tif", "jpeg"), ".jpg");
  EXPECT_TRUE(sourceMatchesResolved("a.Jpg", "jpeg"));
  EXPECT_FALSE(sourceMatchesResolved("a.bmp", "png"));

  // jpeg and JPG are the same format, so this is false despite the different spelling and case.
  EXPECT_FALSE(destIsOtherFormat("cat.jpeg", "/o/cat.JPG"));
  EXPECT_TRUE(destIsOtherFormat("cat.png", "/o/cat.webp"));
  EXPECT_TRUE(destIsOtherFormat("cat.png", "/o/cat.tif"));
}

// One row: a source and variant settings, and the output path or error.
struct VariantCase {
  const char* name;
  const char* source;
  const char* format;
  const char* destination = "";
  const char* prefix = "";
  const char* suffix = "";
  const char* outName = "";
  int index = 0;
  // The error text is compared only when outPath is null.
  const char* outPath = nullptr;  // expected, or null when an error is expected
  const char* error = nullptr;
};

class ResolveVariantTable : public ::testing::TestWithParam<VariantCase> {};

// Every row uses AutoHQ, so each success also checks the automatic flag, the HQ preset and that
// the settings come back unchanged.
TEST_P(ResolveVariantTable, PathOrError) {
  const VariantCase& c = GetParam();
  Variant v;
  v.Settings.Format = c.format;
  v.Settings.Mode = Mode::AutoHQ;
  v.Settings.Destination = c.destination;
  v.Settings.FileHandling.OutputPrefix = c.prefix;
  v.Settings.FileHandling.OutputSuffix = c.suffix;
  v.OutName = c.outName;
  auto rv = resolveVariant(c.source, c.index, v);
  if (c.outPath) {
    ASSERT_TRUE(rv) << rv.error().text;
    EXPECT_EQ(rv->outPath, c.outPath);
    EXPECT_TRUE(rv->automatic);
    EXPECT_EQ(rv->preset, imaging::AutoPreset::HQ);
    EXPECT_EQ(rv->settings, v.Settings);
  } else {
    ASSERT_FALSE(rv) << rv->outPath;
    EXPECT_EQ(rv.error().text, c.error);
  }
}

// 65 is one past the 64-character affix limit, and 64 is exactly at it.
const std::string k65(65, 'p');
const std::string k64(64, 'p');
const std::string k73(73, 's');  // 64 + 73 + 64 = 201 code points
// 64 two-byte letters: 64 code points but 128 bytes, still allowed.
std::string umlauts64() {
  std::string s;
  for (int i = 0; i < 64; ++i) s += "\xc3\xa4";
  return s;
}
// 128 bytes but 64 code points, which tests that the limit counts code points, not bytes.
const std::string kUmlauts = umlauts64();

// Rows read as follows. Index 1 and 2 add "_1" and "_2" before the extension. An OutName replaces
// the stem and the index suffix, so index 3 still gives "/o/thumb.png". Affixes are trimmed, and
// an all-blank one is ignored. A backslash in the message appears doubled, as the quoting escapes
// it.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveVariantTable,
    ::testing::Values(
        VariantCase{"same_format_in_place", "/in/Photo.PNG", "png", "", "", "", "", 0, "/in/Photo.PNG"},
        VariantCase{"to_jpeg", "/in/Photo.PNG", "jpeg", "", "", "", "", 0, "/in/Photo.jpg"},
        VariantCase{"original", "/in/Photo.PNG", "original", "", "", "", "", 0, "/in/Photo.PNG"},
        VariantCase{"second_variant_keeps_spelling", "a.jpeg", "jpeg", "", "", "", "", 1, "a_1.jpeg"},
        VariantCase{"third_variant", "/in/p.png", "webp", "", "", "", "", 2, "/in/p_2.webp"},
        VariantCase{"destination", "/in/p.png", "", "/out", "", "", "", 0, "/out/p.webp"},
        VariantCase{"destination_trailing_slash", "/in/p.png", "gif", "/out/", "", "", "", 0, "/out/p.gif"},
        VariantCase{"dotted_folder_noext", "/x.y/noext", "original", "", "", "", "", 0, nullptr,
                    "cannot preserve original format for "},
        VariantCase{"dotted_folder_to_png", "/x.y/noext", "png", "", "", "", "", 0, "/x.y/noext.png"},
        VariantCase{"prefix_suffix", "/in/cat.png", "webp", "", "opt_", "_small", "", 0,
                    "/in/opt_cat_small.webp"},
        VariantCase{"blank_prefix_ignored", "/in/cat.png", "webp", "", "   ", "", "", 0, "/in/cat.webp"},
        VariantCase{"affix_trimmed", "/in/cat.png", "webp", "", " a ", "\tb\n", "", 0, "/in/acatb.webp"},
        VariantCase{"prefix_65", "/in/c.png", "png", "", k65.c_str(), "", "", 0, nullptr,
                    "output prefix/suffix is longer than 64 characters"},
        VariantCase{"suffix_slash", "/in/c.png", "png", "", "", "/../x", "", 0, nullptr,
                    "output prefix/suffix \"/../x\" cannot contain path separators"},
        VariantCase{"suffix_backslash", "/in/c.png", "png", "", "", "a\\b", "", 0, nullptr,
                    "output prefix/suffix \"a\\\\b\" cannot contain path separators"},
        VariantCase{"prefix_colon", "/in/c.png", "png", "", "C:", "", "", 0, nullptr,
                    "output prefix/suffix \"C:\" contains a character that is not allowed in a file name"},
        VariantCase{"prefix_control", "/in/c.png", "png", "", "a\x01", "", "", 0, nullptr,
                    "output prefix/suffix \"a\\x01\" contains a control character"},
        VariantCase{"prefix_dotdot", "/in/c.png", "png", "", "..", "", "", 0, nullptr,
                    "output prefix/suffix \"..\" is not a valid file name fragment"},
        VariantCase{"stem_too_long", "/in/c.png", "png", "", k64.c_str(), k64.c_str(), k73.c_str(), 0,
                    nullptr, "output prefix/suffix produced a file name longer than 200 characters"},
        VariantCase{"outname", "/in/c.png", "png", "/o", "", "", "thumb", 3, "/o/thumb.png"},
        VariantCase{"outname_dotdot_backslash", "/in/c.png", "png", "", "", "", "..\\x", 0, nullptr,
                    "outname \"..\\\\x\" must be a file stem, not a path"},
        VariantCase{"outname_drive", "/in/c.png", "png", "", "", "", "C:x", 0, nullptr,
                    "outname \"C:x\" must be a file stem, not a path"},
        VariantCase{"outname_dotdot", "/in/c.png", "png", "", "", "", "..", 0, nullptr,
                    "outname \"..\" must be a file stem, not a path"},
        VariantCase{"outname_absolute", "/in/c.png", "png", "", "", "", "/etc/passwd", 0, nullptr,
                    "outname \"/etc/passwd\" must be a file stem, not a path"},
        VariantCase{"jpg_is_not_a_format", "/in/c.png", "jpg", "", "", "", "", 0, nullptr,
                    "unknown output format \"jpg\""},
        VariantCase{"no_source", "", "png", "", "", "", "", 0, nullptr, "source is required"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Resolve, AffixLimitsCountCodePoints) {
  Variant v;
  v.Settings.Format = "png";
  v.Settings.FileHandling.OutputPrefix = k64;
  // Exactly 64 one-byte characters are accepted and placed before the stem.
  EXPECT_EQ(resolveVariant("/in/c.png", 0, v)->outPath, "/in/" + k64 + "c.png");
  v.Settings.FileHandling.OutputPrefix = kUmlauts;
  EXPECT_EQ(resolveVariant("/in/c.png", 0, v)->outPath, "/in/" + kUmlauts + "c.png");
  // Without prefix or suffix the derived stem has no length limit.
  std::string longName(230, 'n');
  v.Settings.FileHandling.OutputPrefix = "";
  // A 230-character stem resolves when neither affix is set, so the 200-character limit applies
  // only when an affix is used.
  EXPECT_TRUE(resolveVariant("/in/" + longName + ".png", 0, v));
}

// sameFile matches first by normalised path, so ".." and "." spellings are equal, then by file
// identity, so a hard link is equal.
TEST(Resolve, SameFileByPathThenIdentity) {
  test::TempDir dir;
  auto touch = [](const fs::path& p) { std::ofstream(p) << "x"; };
  touch(dir / "a.png");
  touch(dir / "A.png");
  fs::create_hard_link(dir / "a.png", dir / "hard.png");
  fs::create_directory(dir / "sub");
  const std::string a = (dir / "a.png").string();

  EXPECT_TRUE(sameFile(a, (dir / "sub" / ".." / "a.png").string()));
  EXPECT_TRUE(sameFile(a, (dir / "." / "a.png").string()));
  EXPECT_TRUE(sameFile(a, (dir / "hard.png").string()));
  // Different case is a different file on Linux file systems.
  EXPECT_FALSE(sameFile(a, (dir / "A.png").string()));
  // An existing path and a missing one never match. Two missing paths match only when their
  // normalised spellings are equal.
  EXPECT_FALSE(sameFile(a, (dir / "missing.png").string()));
  // Two spellings of one missing path are still the same name.
  EXPECT_TRUE(sameFile((dir / "gone.png").string(), (dir / "sub/../gone.png").string()));

  // A relative spelling from the current folder.
  auto cwd = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_TRUE(sameFile("a.png", a));
  fs::current_path(cwd);
}

}  // namespace
}  // namespace vesk::pipeline
