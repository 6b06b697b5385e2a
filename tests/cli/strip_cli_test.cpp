// `vesk strip` as a user runs it: copies written, failures reported without
// stopping the others, sources never replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/run_vesk.h"
#include "container/metadata.h"
#include "container/read_file.h"
#include "container/strip_fixtures.h"
#include "support/testdata.h"

namespace vesk::container {
namespace {

namespace fs = std::filesystem;
using namespace vesk::test::strip;
using vesk::test::runVesk;
using C = MetaCategory;

// Opens in binary mode and replaces any existing file; nothing is checked here, so a failed write
// only shows later as a missing or wrong file.
void writeFile(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A failed read is recorded as a non-fatal failure and gives empty Bytes, so the caller's
// comparisons fail instead of dereferencing nothing.
Bytes readAll(const fs::path& p) {
  auto b = readFileBytes(p);
  EXPECT_TRUE(b) << p;
  return b ? *b : Bytes{};
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Four inputs, one of them missing, must each get their own report line. The run exits 1 because
// some fail, yet the files that can be handled are still written.
TEST(CliStrip, WritesCopiesAndReportsFailuresAfterTheOthers) {
  vesk::test::TempDir dir;
  fs::create_directory(dir / "in");
  const Bytes jpeg = richJPEG();
  writeFile(dir / "in" / "a.jpg", jpeg);
  writeFile(dir / "in" / "b.tif", Bytes{'I', 'I', 42, 0});
  // A PNG holding only IHDR and IEND has no metadata chunks, which is why the run reports it as
  // copied unchanged.
  writeFile(dir / "in" / "c.png", cat({pngSig(), chunk("IHDR", std::string(13, '\1')), chunk("IEND", "")}));
  ::chmod((dir / "in" / "a.jpg").c_str(), 0600);
  const fs::path out = dir / "out";

  auto r =
      runVesk({"strip", "--exif", "--other", (dir / "in" / "a.jpg").string(), (dir / "in" / "b.tif").string(),
               (dir / "in" / "missing.gif").string(), (dir / "in" / "c.png").string(), "--out", out.string()},
              true);
  // Exit code 1 reports that at least one input failed, even though two copies were written.
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "a.jpg: removed EXIF, Other (")) << r.out;
  EXPECT_TRUE(contains(r.out, "b.tif: metadata strip unsupported for .tif")) << r.out;
  EXPECT_TRUE(contains(r.out, "missing.gif: open")) << r.out;
  EXPECT_TRUE(contains(r.out, "c.png: nothing to remove, copied unchanged")) << r.out;

  // The expected copy is what stripMetadata gives in-process for EXIF and Other. Probing the copy
  // must then find exactly the other three categories left.
  EXPECT_EQ(readAll(out / "a.jpg"), *stripMetadata(jpeg, ".jpg", {C::EXIF, C::Other}));
  EXPECT_EQ(*probeMetadata(readAll(out / "a.jpg"), ".jpg"), (CategorySet{C::XMP, C::IPTC, C::ICC}));
  EXPECT_EQ(readAll(dir / "in" / "a.jpg"), jpeg);  // the source is untouched
  struct stat st;
  ASSERT_EQ(::stat((out / "a.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the copy is as private as its source
  EXPECT_FALSE(fs::exists(out / "b.tif"));
  EXPECT_TRUE(fs::exists(out / "c.png"));
  // Nothing left behind but the copies.
  std::size_t entries = 0;
  // Any entry that is not a regular file adds 100, so a leftover folder or other entry cannot pass
  // as one of the two expected copies.
  for (const auto& e : fs::directory_iterator(out)) entries += e.is_regular_file() ? 1 : 100;
  EXPECT_EQ(entries, 2u);
}

// Removing a profile that is not sRGB is done as asked, with a warning that
// the colours shift; an sRGB profile, or a strip that keeps the profile, warns
// of nothing.
TEST(CliStrip, WarnsWhenTheRemovedProfileIsNotSRGB) {
  const fs::path wide = vesk::test::corpusFile("photo-a98-icc-sample-290x442.jpg");
  const fs::path srgb = vesk::test::corpusFile("photo-thumb-canon40d-exif-icc-100x68.jpg");
  VESK_REQUIRE_FILE(wide);
  VESK_REQUIRE_FILE(srgb);
  vesk::test::TempDir dir;
  const std::string warning = "warning: the removed ICC colour profile is not sRGB";
  struct Row {
    std::vector<std::string> flags;
    fs::path file;
    bool warns;
  };
  // A wide-gamut profile warns when --icc or --all removes it but not when --exif --xmp keeps it.
  // An sRGB profile stays silent even under --all.
  const Row rows[] = {
      {{"--icc"}, wide, true},
      {{"--all"}, wide, true},
      {{"--exif", "--xmp"}, wide, false},
      {{"--all"}, srgb, false},
  };
  int n = 0;
  for (const Row& r : rows) {
    // Each row writes into its own numbered folder, so a copy left by an earlier row cannot be
    // mistaken for this row's.
    const fs::path out = dir / std::to_string(n++);
    std::vector<std::string> args{"strip"};
    args.insert(args.end(), r.flags.begin(), r.flags.end());
    args.insert(args.end(), {r.file.string(), "--out", out.string()});
    auto run = runVesk(args, true);
    // args[1] is the row's first flag, which with the file name identifies the row in failure
    // output.
    SCOPED_TRACE(args[1] + " " + r.file.filename().string());
    EXPECT_EQ(run.code, 0) << run.out;
    // Comparing with r.warns checks both that the warning appears, prefixed with the file name,
    // where expected and that it is absent otherwise.
    EXPECT_EQ(contains(run.out, r.file.filename().string() + ": " + warning), r.warns) << run.out;
    EXPECT_TRUE(fs::exists(out / r.file.filename())) << "stripped as asked";
  }
}

TEST(CliStrip, NeverReplacesAnInput) {
  vesk::test::TempDir dir;
  const Bytes jpeg = richJPEG();
  writeFile(dir / "a.jpg", jpeg);
  fs::create_directory(dir / "sub");
  writeFile(dir / "sub" / "a.jpg", jpeg);
  // "sub/.." names the same folder as dir, so a.jpg's copy would land on the input itself, and
  // sub/a.jpg's copy would take a name another input already has. Both must be refused, with exit
  // 1 and neither input changed.
  auto r = runVesk({"strip", "--all", (dir / "a.jpg").string(), (dir / "sub" / "a.jpg").string(), "--out",
                    (dir / "sub" / "..").string()},
                   true);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "a.jpg: the copy would replace an input file")) << r.out;
  EXPECT_TRUE(contains(r.out, "another input already has the name")) << r.out;
  EXPECT_EQ(readAll(dir / "a.jpg"), jpeg);
  EXPECT_EQ(readAll(dir / "sub" / "a.jpg"), jpeg);

  // Nor any other input: sub/a.jpg's copy would land on the input a.jpg.
  auto other = runVesk({"strip", "--all", (dir / "sub" / "a.jpg").string(), "--out", dir.path().string(),
                        (dir / "a.jpg").string()},
                       true);
  // The other input comes after --out here, so an input listed after that option must still count
  // as one the copies may not replace.
  EXPECT_EQ(other.code, 1) << other.out;
  EXPECT_TRUE(contains(other.out, "sub/a.jpg: the copy would replace an input file")) << other.out;
  EXPECT_EQ(readAll(dir / "a.jpg"), jpeg);
}

TEST(CliStrip, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"strip", "--all", "a.jpg"}, "--out DIR is required"},
      {{"strip", "a.jpg", "--out", "/tmp"}, "choose what to remove"},
      {{"strip", "--all", "--out", "/tmp"}, "no files given"},
      {{"strip", "--exif", "--bogus", "a.jpg", "--out", "/tmp"}, "unknown option --bogus"},
      {{"strip", "--exif", "a.jpg", "--out"}, "--out needs a folder"},
  };
  // Every usage error must exit with 2 and print its own message; stderr is merged so the message
  // can be found.
  for (const auto& c : cases) {
    auto r = runVesk(c.args, true);
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
  }
  // Called without merging stderr, so the help text must arrive on stdout.
  auto help = runVesk({"strip", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(contains(help.out, "Usage: vesk strip")) << help.out;
}

}  // namespace
}  // namespace vesk::container
