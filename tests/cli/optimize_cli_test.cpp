// `vesk optimize` as a user runs it: corpus files through the defaults,
// usage errors, confirmation of destructive settings, non-regular paths and
// Ctrl-C. The whole corpus in every format and preset runs only when
// VESK_CORPUS_RUN=1 (minutes, not for CI).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_vesk.h"
#include "imaging/image.h"
#include "imaging/search_resources.h"
#include "imaging/transform.h"
#include "pipeline/file_ops.h"
#include "pipeline/file_test_util.h"
#include "pipeline/item.h"
#include "pipeline/pipeline_fixtures.h"
#include "pipeline/resolve.h"
#include "support/testdata.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::string vesk() { return veskCommand(); }

std::string fileDigest(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return std::to_string(std::hash<std::string>{}(ss.str())) + ":" + std::to_string(ss.str().size());
}

// One --json result line, its fields as raw text (strings unquoted; the
// test's paths hold no escapes).
using Fields = std::map<std::string, std::string>;
std::vector<Fields> jsonLines(const std::string& out, const std::string& type) {
  std::vector<Fields> rows;
  static const std::regex field(R"re("([a-z_]+)":("([^"\\]*)"|[^,}]*))re");
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!contains(line, "\"type\":\"" + type + "\"")) continue;
    Fields f;
    for (std::sregex_iterator it(line.begin(), line.end(), field), end; it != end; ++it)
      f[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[2].str();
    rows.push_back(f);
  }
  return rows;
}

// Corpus sources whose original may not stand in for a larger encode, so
// their own-format output may grow (with the "larger" warning): byte-level
// stripping refuses them (truncated or unparsable containers; EXIF removal
// that would lose a rotation), or dropping their non-sRGB profile without
// converting the pixels would shift colours.
bool keepRefused(const std::string& source) {
  static const char* const kRefused[] = {
      "corrupt-truncated-sample.jpg",                // truncated: strip refused
      "corrupt-truncated-640x480.png",               // truncated: strip refused
      "avif-alpha-plum-blossom-128x128.avif",        // container the AVIF stripper refuses
      "photo-exif-orient6-landscape-1200x1800.jpg",  // EXIF holds the only rotation
      "photo-exif-orient8-portrait-1800x1200.jpg",   // EXIF holds the only rotation
      "photo-a98-icc-sample-290x442.jpg",            // Adobe RGB profile
      "photo-exif-xmp-iptc-adobergb-2000x1072.jpg",  // Adobe RGB profile
      "graphic-displayp3-color-ring-1000x1000.jpg",  // Display P3 profile
  };
  for (const char* name : kRefused)
    if (source.ends_with(name)) return true;
  return false;
}

// Checks every result of one run against the quality bar; returns a count of
// results checked.
int checkRun(const std::string& out, const std::string& label, bool ownFormatNeverLarger) {
  auto rows = jsonLines(out, "result");
  for (const Fields& f : rows) {
    const std::string& src = f.at("source");
    if (f.at("status") != "ok") {
      ADD_FAILURE() << label << " " << src << ": " << (f.count("error") ? f.at("error") : f.at("status"));
      continue;
    }
    const std::string& output = f.at("output");
    auto decoded = imaging::Load(output);
    EXPECT_TRUE(decoded) << label << " " << output << ": " << decoded.error().text;
    long long in = std::stoll(f.at("source_size")), outSize = std::stoll(f.at("output_size"));
    EXPECT_EQ(outSize, static_cast<long long>(fs::file_size(output))) << label << " " << output;
    std::string warning = f.count("warning") ? f.at("warning") : "";
    bool sameFormat = pipeline::sourceExt(src) == pipeline::sourceExt(output);
    if (outSize > in) {
      // At most one warning is given; a damaged source and a dropped
      // animation outrank "larger".
      EXPECT_TRUE(warning == pipeline::kWarnGrew || warning == pipeline::kWarnNoAnimation ||
                  warning == pipeline::kWarnDamaged || warning == pipeline::kWarnAnimationUnread)
          << label << " " << src << " grew to " << output << " without the warning";
      if (ownFormatNeverLarger && sameFormat && !keepRefused(src))
        ADD_FAILURE() << label << " " << src << " grew in its own format";
    }
  }
  return static_cast<int>(rows.size());
}

// Small corpus files of every kind the defaults meet.
const char* const kSmallCorpus[] = {
    "alpha-1bit-trans-x-100x100.png",
    "anim-gif-cogs-85x77.gif",
    "iccp-rgba-57x57.png",
    "photo-thumb-canon40d-exif-icc-100x68.jpg",
    "photo-cmyk-adobe-100x100.jpg",
    "webp-lossy-photo-128x128.webp",
    "tiny-1x1-palette.png",
    "tiny-1x1-lossy.webp",
    "avif-alpha-plum-blossom-128x128.avif",
    "pngsuite-tbbn3p08-palette-trns-32x32.png",
    "grey16-alpha-iccp-109x96.png",
    "graphic-gif-cramps-159x203.gif",
};

TEST(CliOptimize, SmallCorpusWithDefaults) {
  TempDir dir;
  std::vector<std::string> args = {"optimize", "--json", "--out", (dir / "out").string()};
  std::map<std::string, std::string> before;
  for (const char* name : kSmallCorpus) {
    auto p = corpusFile(name);
    VESK_REQUIRE_FILE(p);
    before[p.string()] = fileDigest(p);
    args.push_back(p.string());
  }
  auto r = runVesk(args);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(checkRun(r.out, "defaults", false), static_cast<int>(std::size(kSmallCorpus)));
  auto summary = jsonLines(r.out, "summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0]["ok"], std::to_string(std::size(kSmallCorpus)));
  for (const auto& [path, digest] : before) EXPECT_EQ(fileDigest(path), digest) << path;

  // The same files kept in their own format: never larger than the source.
  args[3] = (dir / "own").string();
  args.insert(args.begin() + 1, {"--format", "original", "--strategy", "basic"});
  auto own = runVesk(args);
  EXPECT_EQ(own.code, 0) << own.out;
  EXPECT_EQ(checkRun(own.out, "original", true), static_cast<int>(std::size(kSmallCorpus)));
}

TEST(CliOptimize, PlainOutputAndExitCodes) {
  TempDir dir;
  std::string good = saveImage(noisyPhoto(64, 48), dir.path(), "good.png");
  writeText(dir / "bad.jpg", "not an image");
  auto r = runVesk(
      {"optimize", "--strategy", "basic", good, (dir / "bad.jpg").string(), (dir / "missing.png").string()});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "ok        " + good + " -> " + (dir / "good.webp").string())) << r.out;
  EXPECT_TRUE(contains(r.out, "error     " + (dir / "bad.jpg").string() + ": ")) << r.out;
  EXPECT_TRUE(contains(r.out, "error     " + (dir / "missing.png").string() + ": No such file")) << r.out;
  EXPECT_TRUE(contains(r.out, "1 ok, 0 skipped, 2 failed; saved ")) << r.out;

  // Skip policy with an existing output: skipped is not a failure.
  auto skip = runVesk({"optimize", "--if-exists", "skip", "--strategy", "basic", good});
  EXPECT_EQ(skip.code, 0) << skip.out;
  EXPECT_TRUE(contains(skip.out, "skipped   " + good + ": the output exists")) << skip.out;
}

// Standard error of a run, without its standard output.
VeskRun runVeskStderr(const std::vector<std::string>& args, const std::string& env = "") {
  std::string cmd = env + (env.empty() ? "" : " ") + vesk();
  for (const auto& a : args) cmd += " '" + a + "'";
  return runShell(cmd + " 2>&1 >/dev/null");
}

// Every usage error is one line naming the fault, then a hint to --help.
TEST(CliOptimize, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"optimize"}, "no PATH given"},
      {{"optimize", "--format", "jpg", "a.png"}, "--format must be"},
      {{"optimize", "--mode", "ultra", "a.png"}, "--mode must be"},
      {{"optimize", "--quality", "0", "a.png"}, "--quality must be 1 to 100"},
      {{"optimize", "--strip", "exif,gps", "a.png"}, "--strip takes"},
      {{"optimize", "--rotate", "45", "a.png"}, "--rotate must be"},
      {{"optimize", "--resize", "axb", "a.png"}, "--resize must be"},
      {{"optimize", "--crop-ratio", "16-9", "a.png"}, "--crop-ratio needs W:H"},
      {{"optimize", "--prefix", "a/b", "a.png"}, "--prefix"},
      {{"optimize", "--workers", "0", "a.png"}, "--workers must be"},
      {{"optimize", "--json=yes", "a.png"}, "--json takes no value"},
      {{"optimize", "--bogus", "a.png"}, "unknown option --bogus"},
      {{"optimize", "a.png", "--out"}, "--out needs a value"},
  };
  for (const Case& c : cases) {
    auto r = runVesk(c.args, true);
    EXPECT_EQ(r.code, 2) << c.message << ": " << r.out;
    EXPECT_TRUE(r.out.starts_with("vesk optimize: ")) << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nTry 'vesk optimize --help'.\n")) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
  }
  auto help = runVesk({"optimize", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(contains(help.out, "--if-exists")) << help.out;
  // The other commands and the program itself answer the same way.
  for (const auto& [args, hint] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"score", "--bogus", "a", "b"}, "vesk score --help"},
           {{"score", "a.png"}, "vesk score --help"},
           {{"inspect", "--bogus", "a.png"}, "vesk inspect --help"},
           {{"inspect"}, "vesk inspect --help"},
           {{"strip", "--bogus", "a.png", "--out", "o"}, "vesk strip --help"},
           {{"strip", "a.png"}, "vesk strip --help"},
           {{"frobnicate"}, "vesk --help"}}) {
    auto r = runVesk(args, true);
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_TRUE(r.out.ends_with("Try '" + hint + "'.\n")) << r.out;
  }
}

// Manual settings select manual mode, or are refused in one line when they
// cannot apply; they never pass silently.
TEST(CliOptimize, ManualSettingsAreAppliedOrRefused) {
  struct Refused {
    std::vector<std::string> args;
    const char* message;
  };
  const Refused refused[] = {
      {{"--mode", "hq", "--quality", "70"},
       "--quality is a manual setting; it cannot be used with --mode hq"},
      {{"--lossless", "--mode", "standard"}, "--lossless is a manual setting"},
      {{"--quality", "70"}, "--quality applies to JPEG, WebP and AVIF; choose one with --format"},
      {{"--format", "auto", "--webp-effort", "3"}, "needs an output format"},
      {{"--mode", "manual"}, "--mode manual needs an output format"},
      {{"--format", "jpeg", "--webp-effort", "3"}, "--webp-effort is not a setting of JPEG"},
      {{"--format", "avif", "--colors", "16"}, "--colors is not a setting of AVIF"},
      {{"--progressive", "--webp-effort", "3"}, "are settings of different formats"},
      {{"--format", "jpeg", "--quality", "70", "--strategy", "basic"},
       "--strategy is for the automatic presets"},
      {{"--format", "png", "--mode", "manual", "--effort", "high"}, "--effort is for the automatic presets"},
  };
  for (const Refused& c : refused) {
    std::vector<std::string> args = {"optimize"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("a.png");
    auto r = runVesk(args, true);
    EXPECT_EQ(r.code, 2) << c.message << ": " << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
  }

  TempDir dir;
  const std::string src = saveImage(noisyPhoto(96, 64), dir.path(), "a.png");
  // One run's output path and size.
  auto run = [&](const std::string& label, std::vector<std::string> options) {
    std::vector<std::string> args = {"optimize", "--json", "--out", (dir / label).string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(src);
    auto r = runVesk(args);
    EXPECT_EQ(r.code, 0) << label << ": " << r.out;
    auto rows = jsonLines(r.out, "result");
    return rows.empty() ? Fields{} : rows[0];
  };
  // A format's own setting picks that format; without manual mode it was
  // ignored (and the format was chosen automatically).
  Fields lossless = run("lossless", {"--webp-mode", "lossless"});
  ASSERT_EQ(lossless["format"], "webp");
  auto original = imaging::Load(src), decoded = imaging::Load(lossless["output"]);
  ASSERT_TRUE(original && decoded);
  EXPECT_EQ(imaging::testing::maxAbsDiff(original->vips(), decoded->vips()), 0.0);

  Fields grey = run("grey", {"--greyscale"});
  ASSERT_EQ(grey["format"], "jpeg");
  auto greyImage = imaging::Load(grey["output"]);
  ASSERT_TRUE(greyImage);
  EXPECT_EQ(greyImage->Bands(), 1);

  // --quality reaches the encoder.
  Fields low = run("q20", {"--format", "jpeg", "--quality", "20"});
  Fields high = run("q95", {"--format", "jpeg", "--quality", "95"});
  ASSERT_FALSE(low["output_size"].empty() || high["output_size"].empty());
  EXPECT_LT(std::stoll(low["output_size"]) * 2, std::stoll(high["output_size"]));
}

// The results' and the summary's savings as a user reads them.
TEST(CliOptimize, SavingsWordedAsTheyAre) {
  TempDir dir;
  // A 1x1 PNG becomes a much larger JPEG at quality 100.
  const std::string tiny = saveImage(noisyPhoto(1, 1), dir.path(), "tiny.png");
  auto grew = runVesk(
      {"optimize", "--json", "--format", "jpeg", "--quality", "100", "--out", (dir / "grew").string(), tiny});
  auto summary = jsonLines(grew.out, "summary");
  ASSERT_EQ(summary.size(), 1u) << grew.out;
  EXPECT_LT(std::stoll(summary[0]["saved_bytes"]), 0) << grew.out;
  EXPECT_LT(std::stoll(summary[0]["saved_percent"]), 0) << "a grown output saved nothing: " << grew.out;
  auto plain =
      runVesk({"optimize", "--format", "jpeg", "--quality", "100", "--out", (dir / "grew2").string(), tiny});
  EXPECT_TRUE(std::regex_search(plain.out, std::regex(R"(output grew by .* over .* \(\+\d+%\))")))
      << plain.out;

  // An original kept with its metadata removed saved no pixels: say what it
  // saved instead of a percentage next to "original kept".
  const auto avif = corpusFile("avif-exif-512x512.avif");
  VESK_REQUIRE_FILE(avif);
  auto kept = runVesk({"optimize", "--out", (dir / "kept").string(), avif.string()});
  ASSERT_TRUE(contains(kept.out, "original kept")) << kept.out;
  EXPECT_TRUE(contains(kept.out, " of metadata removed  warning: could not optimize, original kept"))
      << kept.out;
  EXPECT_FALSE(std::regex_search(kept.out, std::regex("saved \\d+%.*original kept"))) << kept.out;
}

// The score a result carries is the written file's, as `vesk score` measures
// it: for a small image searched whole and for a large one searched on
// probe tiles, whose tiles' estimate is reported beside it.
TEST(CliOptimize, ReportedScoreIsTheWrittenFilesScore) {
  TempDir dir;
  const std::string small = saveImage(noisyPhoto(640, 480, 3), dir.path(), "small.png");
  const std::string large = saveImage(noisyPhoto(1800, 1300, 4), dir.path(), "large.png");
  const fs::path out = dir / "out";
  auto run = runVesk({"optimize", "--json", "--format", "jpeg", "--strategy", "enhanced", "--workers", "1",
                      "--out", out.string(), small, large});
  ASSERT_EQ(run.code, 0) << run.out;
  auto rows = jsonLines(run.out, "result");
  ASSERT_EQ(rows.size(), 2u) << run.out;
  for (Fields& r : rows) {
    SCOPED_TRACE(r["source"]);
    const bool tiled = contains(r["source"], "large");
    EXPECT_EQ(r["score_is_estimate"], "false");
    EXPECT_EQ(r.count("tile_score"), tiled ? 1u : 0u);
    auto measured = runVesk({"score", "--json", tiled ? large : small, r["output"]});
    ASSERT_EQ(measured.code, 0) << measured.out;
    auto score = std::regex_replace(measured.out, std::regex(R"(^\{"ssimulacra2": ([-0-9.]+)\}\s*$)"), "$1");
    EXPECT_NEAR(std::stod(r["score"]), std::stod(score), 0.01) << run.out;
  }
}

// File names that are not UTF-8 still give valid JSON, from which the real
// path can be rebuilt.
TEST(CliOptimize, JsonFileNamesThatAreNotUTF8) {
  TempDir dir;
  const std::string latin1 = std::string("caf") + char(0xe9) + ".png";  // "café" in Latin-1
  const std::string utf8 = "caf\xc3\xa9-utf8.png";
  saveImage(noisyPhoto(16, 16), dir.path(), latin1);
  saveImage(noisyPhoto(16, 16), dir.path(), utf8);
  auto r = runVesk({"optimize", "--json", "--strategy", "basic", "--out", (dir / "out").string(),
                    (dir / latin1).string(), (dir / utf8).string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.find(char(0xe9)), std::string::npos) << "a raw Latin-1 byte is not UTF-8";
  EXPECT_TRUE(contains(r.out, "caf\\udce9.png")) << r.out;
  EXPECT_TRUE(contains(r.out, utf8)) << "valid UTF-8 passes as it is: " << r.out;
  // \udcXY stands for the byte XY (Python's os.fsencode does this).
  const std::regex source(R"re("source":"((\\.|[^"\\])*)","variant":0,"status":"ok")re");
  int found = 0;
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), source), end; it != end; ++it, ++found) {
    std::string path = (*it)[1].str();
    std::smatch m;
    while (std::regex_search(path, m, std::regex(R"(\\udc([0-9a-f]{2}))")))
      path.replace(static_cast<size_t>(m.position(0)), static_cast<size_t>(m.length(0)), 1,
                   static_cast<char>(std::stoi(m[1].str(), nullptr, 16)));
    EXPECT_TRUE(fs::exists(path)) << path;
  }
  EXPECT_EQ(found, 2) << r.out;
}

// Asked for more workers than memory holds, the run takes fewer and says so.
TEST(CliOptimize, WorkersCappedByMemory) {
  const std::int64_t mem = imaging::memAvailable();
  if (mem < 0 || mem / imaging::kBytesPerSearch >= 1000) GTEST_SKIP() << "memory would allow 1000 workers";
  TempDir dir;
  const std::string src = saveImage(noisyPhoto(8, 8), dir.path(), "a.png");
  auto r = runVesk({"optimize", "--json", "--workers", "1000", "--out", (dir / "out").string(), src}, true);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "vesk optimize: --workers 1000 lowered to ")) << r.out;
  auto summary = jsonLines(r.out, "summary");
  ASSERT_EQ(summary.size(), 1u) << r.out;
  const int workers = std::stoi(summary[0]["workers"]);
  EXPECT_GE(workers, 1);
  EXPECT_LT(workers, 1000);
}

// A normal run keeps the process log's time-stamped lines off standard
// error; --verbose shows them. A strip under 8 pixels high makes the quality
// search fall back, which is logged.
TEST(CliOptimize, LogLinesOnlyWhenVerbose) {
  TempDir dir;
  const std::string src = saveImage(noisyPhoto(5000, 2), dir.path(), "strip.png");
  const std::regex stamped(R"((^|\n)\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  auto normal = runVeskStderr({"optimize", "--out", (dir / "a").string(), src}, "env -u DEBUG");
  EXPECT_FALSE(std::regex_search(normal.out, stamped)) << normal.out;
  EXPECT_TRUE(contains(normal.out, "diagnostic message")) << normal.out;
  auto verbose = runVeskStderr({"optimize", "--verbose", "--out", (dir / "b").string(), src}, "env -u DEBUG");
  EXPECT_TRUE(std::regex_search(verbose.out, stamped)) << verbose.out;
}

// On a terminal the progress bar names the running file and the time left;
// off a terminal, or with --json, there is no bar.
TEST(CliOptimize, ProgressBarOnATerminal) {
  if (runShell("command -v script >/dev/null && echo yes").out != "yes\n") GTEST_SKIP() << "no script(1)";
  TempDir dir;
  fs::create_directory(dir / "in");
  for (int i = 0; i < 3; ++i)
    saveImage(noisyPhoto(300, 200, static_cast<unsigned>(i)), dir / "in", "pic" + std::to_string(i) + ".png");
  const std::string run =
      vesk() + " optimize --workers 1 --out '" + (dir / "out").string() + "' '" + (dir / "in").string() + "'";
  // script(1) gives the run a terminal of 200 columns.
  auto tty = runShell("script -qec \"stty cols 200; " + run + " --if-exists replace --yes\" /dev/null");
  EXPECT_TRUE(contains(tty.out, "] 1/3")) << tty.out;
  EXPECT_TRUE(std::regex_search(tty.out, std::regex(R"(\] [12]/3  \d+s left)"))) << tty.out;
  EXPECT_TRUE(contains(tty.out, "/pic1.png\x1b[K")) << "the running file: " << tty.out;

  auto pipe = runShell(run + " --if-exists replace --yes 2>&1");
  EXPECT_FALSE(contains(pipe.out, "\r")) << pipe.out;
  auto json = runShell("script -qec \"" + run + " --if-exists replace --yes --json\" /dev/null");
  EXPECT_FALSE(contains(json.out, "] 1/3")) << json.out;
}

TEST(CliOptimize, DestructiveSettingsNeedYesWithoutATerminal) {
  TempDir dir;
  std::string src = saveImage(noisyPhoto(40, 30), dir.path(), "a.png");
  auto base = vesk() + " optimize --strategy basic --format jpeg ";
  auto refused = runShell(base + "--delete-originals '" + src + "' </dev/null 2>&1");
  EXPECT_EQ(refused.code, 2) << refused.out;
  EXPECT_TRUE(contains(refused.out, "--yes")) << refused.out;
  EXPECT_TRUE(fs::exists(src));
  auto replace = runShell(base + "--if-exists replace '" + src + "' </dev/null 2>&1");
  EXPECT_EQ(replace.code, 2) << replace.out;
  // With a backup, replacing needs no confirmation.
  auto backup = runShell(base + "--if-exists replace --backup '" + src + "' </dev/null 2>&1");
  EXPECT_EQ(backup.code, 0) << backup.out;

  auto yes = runShell(base + "--delete-originals --yes --if-exists unique '" + src + "' </dev/null 2>&1");
  EXPECT_EQ(yes.code, 0) << yes.out;
  EXPECT_FALSE(fs::exists(src));
}

TEST(CliOptimize, OnlyRegularFiles) {
  TempDir dir;
  fs::create_directory(dir / "in");
  saveImage(noisyPhoto(40, 30), dir / "in", "a.png");
  ASSERT_EQ(::mkfifo((dir / "in" / "pipe.jpg").c_str(), 0600), 0);
  // Named directly, the FIFO is refused; inside a folder it is not collected.
  auto r = runVesk({"optimize", "--strategy", "basic", "--out", (dir / "out").string(),
                    (dir / "in" / "pipe.jpg").string(), (dir / "in").string()});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "pipe.jpg: not a regular file")) << r.out;
  EXPECT_TRUE(contains(r.out, "1 ok, 0 skipped, 1 failed")) << r.out;
  EXPECT_TRUE(fs::exists(dir / "out" / "a.webp"));
}

TEST(CliOptimize, InterruptCancelsBetweenImages) {
  TempDir dir;
  fs::create_directory(dir / "in");
  for (int i = 0; i < 40; ++i) {
    saveImage(noisyPhoto(400, 300, static_cast<unsigned>(i)), dir / "in", "p" + std::to_string(i) + ".png");
  }
  // SIGINT while the first images run: they finish, the rest are cancelled.
  auto r = runShell(vesk() + " optimize --workers 1 --out '" + (dir / "out").string() + "' '" +
                    (dir / "in").string() + "' 2>/dev/null & pid=$!; sleep 0.5; kill -INT $pid; wait $pid; " +
                    "echo exit=$?");
  EXPECT_TRUE(contains(r.out, "exit=130")) << r.out;
  EXPECT_TRUE(contains(r.out, "cancelled ")) << r.out;
  EXPECT_TRUE(contains(r.out, "Cancelled: ")) << r.out;
  int written = 0;
  if (fs::exists(dir / "out")) {
    for (const auto& e : fs::directory_iterator(dir / "out")) {
      EXPECT_FALSE(pipeline::isTemporaryOutputName(e.path().filename().string())) << e.path();
      EXPECT_GT(fs::file_size(e.path()), 0u) << e.path();
      written++;
    }
  }
  EXPECT_LT(written, 40);
}

// A hard kill (no chance to clean up) at any moment of a run that replaces
// sources in place and writes new outputs beside them: every file left under
// a real name is an untouched source or a complete image; only marked
// temporary files may be extra, and a second run never takes them for
// sources.
TEST(CliOptimize, HardKillLeavesOnlyWholeFiles) {
  const char* const kRuns[][2] = {{"original", "replace"}, {"webp", "unique"}};
  for (int delayMs : {150, 400, 900}) {
    auto check = [&](const auto& run) {
      SCOPED_TRACE(std::string(run[0]) + " after " + std::to_string(delayMs) + " ms");
      TempDir dir;
      std::map<std::string, std::string> before;
      for (int i = 0; i < 12; ++i) {
        std::string name = "p" + std::to_string(i) + ".png";
        saveImage(noisyPhoto(320, 240, static_cast<unsigned>(i)), dir.path(), name);
        before[name] = fileDigest(dir / name);
      }
      auto r = runShell(vesk() + " optimize --yes --format " + run[0] + " --if-exists " + run[1] +
                        " --keep-dates '" + dir.path().string() + "' >/dev/null 2>&1 & pid=$!; sleep " +
                        std::to_string(delayMs / 1000.0) + "; kill -KILL $pid; wait $pid; echo exit=$?");
      std::vector<std::string> temporaries;
      for (const auto& e : fs::directory_iterator(dir.path())) {
        std::string name = e.path().filename().string();
        if (pipeline::isTemporaryOutputName(name)) {
          temporaries.push_back(name);
          continue;
        }
        if (before.count(name) && before[name] == fileDigest(e.path())) continue;  // untouched
        auto im = imaging::Load(e.path().string());
        ASSERT_TRUE(im) << name << ": " << im.error().text;
        auto pixels = imaging::NormalizeSRGB8(*im);
        EXPECT_TRUE(pixels) << name << " does not decode whole: " << pixels.error().text;
      }
      // The next run over the same folder ignores the leftovers.
      auto again =
          runVesk({"optimize", "--format", "webp", "--if-exists", "skip", "--json", dir.path().string()});
      for (const std::string& t : temporaries) EXPECT_FALSE(contains(again.out, t)) << t;
    };
    for (const auto& run : kRuns) check(run);
  }
}

// The whole corpus with the defaults, then in every format under every
// automatic preset (basic strategy, to keep it to minutes). VESK_CORPUS_RUN=1;
// VESK_CORPUS_WORKERS=N sets the workers, VESK_CORPUS_ONLY=PREFIX picks runs.
TEST(CliOptimize, WholeCorpusEveryFormatAndPreset) {
  const char* on = std::getenv("VESK_CORPUS_RUN");
  if (on == nullptr || std::string(on) != "1")
    GTEST_SKIP() << "set VESK_CORPUS_RUN=1 to run (several minutes)";
  auto corpus = corpusFile("MANIFEST.tsv");
  VESK_REQUIRE_FILE(corpus);
  const fs::path folder = corpus.parent_path();
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(folder)) before[e.path().string()] = fileDigest(e.path());
  const char* workers = std::getenv("VESK_CORPUS_WORKERS");

  struct Run {
    std::string label;
    std::vector<std::string> options;
  };
  // The outside PNG recompressor takes minutes over the corpus: it runs in
  // one PNG run at the default effort; the matrix uses low effort.
  std::vector<Run> runs = {{"defaults", {}}, {"png/standard", {"--format", "png", "--strategy", "basic"}}};
  for (const char* format : {"auto", "original", "jpeg", "png", "webp", "avif", "gif"}) {
    for (const char* mode : {"lossless", "hq", "standard", "eco1", "eco2"}) {
      runs.push_back({std::string(format) + "/" + mode + "/low",
                      {"--format", format, "--mode", mode, "--strategy", "basic", "--effort", "low"}});
    }
  }
  const char* only = std::getenv("VESK_CORPUS_ONLY");  // a label prefix, e.g. "original/"
  auto check = [&](const Run& run) {
    if (only != nullptr && !run.label.starts_with(only)) return;
    TempDir dir;
    std::vector<std::string> args = {"optimize", "--json", "--out", (dir / "out").string()};
    if (workers != nullptr) args.insert(args.end(), {"--workers", workers});
    args.insert(args.end(), run.options.begin(), run.options.end());
    args.push_back(folder.string());
    auto r = runVesk(args);
    auto summary = jsonLines(r.out, "summary");
    ASSERT_EQ(summary.size(), 1u) << run.label << ": " << r.out;
    std::printf("%-16s exit %d  ok %s  failed %s  warnings %s  in %s  out %s  %ss\n", run.label.c_str(),
                r.code, summary[0]["ok"].c_str(), summary[0]["failed"].c_str(),
                summary[0]["warnings"].c_str(), summary[0]["bytes_in"].c_str(),
                summary[0]["bytes_out"].c_str(), summary[0]["elapsed_seconds"].c_str());
    // "original" fails for the TIFF sources by design: no writable format.
    bool original = run.label.starts_with("original/");
    for (const Fields& f : jsonLines(r.out, "result")) {
      if (f.at("status") != "ok") {
        bool tiff = pipeline::sourceExt(f.at("source")).starts_with(".tif");
        if (!(original && tiff)) ADD_FAILURE() << run.label << " " << f.at("source") << ": " << f.at("error");
      }
    }
    // Results that failed by design are left out of the per-file checks.
    std::string filtered;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
      if (contains(line, "\"status\":\"ok\"")) filtered += line + "\n";
    checkRun(filtered, run.label, true);
  };
  for (const Run& run : runs) check(run);
  for (const auto& [path, digest] : before) EXPECT_EQ(fileDigest(path), digest) << path;
}

}  // namespace
}  // namespace vesk::test
