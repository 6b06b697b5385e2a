// `vesk strip [--exif] [--xmp] [--iptc] [--icc] [--other] [--all] FILE...
// --out DIR`: copies of each file with the chosen metadata removed at byte
// level, without re-encoding.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "cli/args.h"
#include "cli/command.h"
#include "container/metadata.h"
#include "container/read_file.h"
#include "imaging/colour_profile.h"
#include "imaging/image.h"
#include "pipeline/atomic_write.h"
#include "pipeline/strip_meta.h"

namespace vesk::cli {
namespace {

namespace fs = std::filesystem;
using container::CategorySet;
using C = container::MetaCategory;

constexpr const char* kUsage =
    "Usage: vesk strip [--exif] [--xmp] [--iptc] [--icc] [--other] [--all] FILE... --out DIR\n"
    "\n"
    "Writes a copy of each FILE into DIR with the chosen metadata removed at\n"
    "byte level; the image data is copied as it is, never re-encoded.\n"
    "JPEG, PNG, WebP, GIF and AVIF files can be stripped. A file that cannot\n"
    "be stripped is reported and no copy is written for it.\n"
    "\n"
    "  --exif    remove EXIF\n"
    "  --xmp     remove XMP\n"
    "  --iptc    remove IPTC (and Photoshop resources)\n"
    "  --icc     remove the ICC colour profile (a warning says when it is not\n"
    "            sRGB: without it the colours shift)\n"
    "  --other   remove other metadata (comments, text chunks, ...), and a\n"
    "            JPEG's multi-picture index with the pictures it adds (such as\n"
    "            an HDR gain map)\n"
    "  --all     all of the above\n"
    "  --out DIR folder for the copies (created when missing); a copy never\n"
    "            replaces the file it was made from\n"
    "\n"
    "Exit status: 0 when every file was written, 1 when any failed, 2 on a\n"
    "usage error.\n";

// The categories to remove, the files in the order given, and the output folder.
struct Options {
  CategorySet remove;
  std::vector<std::string> files;
  std::string out;
};

// Parses args into o; an error text for a usage error.
std::string parseArgs(const std::vector<std::string>& args, Options& o) {
  // Options and files may come in any order; a later --out replaces an earlier one.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--exif") {
      o.remove.add(C::EXIF);
    } else if (a == "--xmp") {
      o.remove.add(C::XMP);
    } else if (a == "--iptc") {
      o.remove.add(C::IPTC);
    } else if (a == "--icc") {
      o.remove.add(C::ICC);
    } else if (a == "--other") {
      o.remove.add(C::Other);
    } else if (a == "--all") {
      o.remove.add(CategorySet::all());
    } else if (a == "--out") {
      if (i + 1 == args.size()) return "--out needs a folder";
      o.out = args[++i];
    } else if (a.starts_with("--out=")) {
      o.out = a.substr(6);
    } else if (a == "--") {
      // Everything after "--" is a file, even a name beginning with '-'.
      o.files.insert(o.files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (a.starts_with("-") && a != "-") {
      return "unknown option " + a;
    } else {
      o.files.push_back(a);
    }
  }
  // Checked in this order, so only the first missing piece is reported.
  if (o.files.empty()) return "no files given";
  if (o.out.empty()) return "--out DIR is required";
  if (!o.remove.any()) return "choose what to remove (--exif, --xmp, --iptc, --icc, --other or --all)";
  return {};
}

// Identity of an existing file (links followed), to tell any two spellings apart.
using FileID = std::pair<dev_t, ino_t>;
// stat follows links, so a link and its target give the same identity; a path that does not exist
// yet gives false.
bool fileID(const std::string& p, FileID& id) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

// A profile that is not sRGB-like held the meaning of the pixels: without
// it every viewer reads them as sRGB. Only the header is read.
bool profileShiftsColours(const std::string& src) {
  // An image that cannot be loaded counts as no shift, so no warning is given.
  auto im = imaging::loadImage(src, false, false);
  return im && imaging::HasNonSRGBProfile(*im);
}

// Strips one file into dest; the line to print, or the error. A warning for
// the user, when there is one, goes to *warning.
Result<std::string> stripOne(const std::string& src, const std::string& dest, CategorySet remove,
                             std::string* warning) {
  auto in = container::readFileBytes(src);
  if (!in) return fail(in.error());
  const std::string ext = fs::path(src).extension().string();
  // Probed before stripping to learn what the file held; if the probe fails, the removed set is
  // empty and the line says nothing was removed.
  auto before = container::probeMetadata(*in, ext);
  auto out = container::stripMetadata(*in, ext, remove);
  if (!out) return fail(out.error());
  VESK_TRY(pipeline::writeFileAtomic(dest, *out, src));
  // Only categories both present and asked for count: a file with EXIF and ICC, stripped with
  // --exif --xmp, reports EXIF alone.
  const CategorySet removed = before ? (*before & remove) : CategorySet{};
  // The profile is read from the source, since the copy no longer has it, and only when an ICC
  // profile was actually removed.
  if (removed.has(C::ICC) && profileShiftsColours(src))
    *warning = "the removed ICC colour profile is not sRGB; colours will shift in the copy";
  // The copy is written even when nothing was removed.
  if (!removed.any())
    return sformat("%s -> %s: nothing to remove, copied unchanged", src.c_str(), dest.c_str());
  return sformat("%s -> %s: removed %s (%zu -> %zu bytes)", src.c_str(), dest.c_str(),
                 container::categoryNames(removed).c_str(), in->size(), out->size());
}

int runStrip(const std::vector<std::string>& args) {
  // Help is checked before parsing, so --help works even among arguments that would be usage
  // errors.
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  Options o;
  if (std::string err = parseArgs(args, o); !err.empty()) return usageError("strip", err);
  // No copy may replace any input of this run, under whatever name.
  std::set<FileID> inputs;
  for (const std::string& src : o.files)
    if (FileID id; fileID(src, id)) inputs.insert(id);
  int code = 0;
  std::set<std::string> claimed;
  for (const std::string& src : o.files) {
    // Each copy keeps only the source's file name: "a/x.jpg" and "b/x.jpg" both map to DIR/x.jpg.
    const std::string dest = (fs::path(o.out) / fs::path(src).filename()).string();
    std::string refused;
    // The second file with the same normalised destination is refused, and lexical normalisation
    // makes "DIR/./x.jpg" and "DIR/x.jpg" the same name.
    if (!claimed.insert(fs::path(dest).lexically_normal().string()).second) {
      refused = "another input already has the name " + dest;
    } else if (FileID id; fileID(dest, id) && inputs.contains(id)) {
      refused = "the copy would replace an input file; choose another --out folder";
    }
    std::string warning;
    // A refusal takes the same error path as a failed strip: reported, exit status 1, next file.
    auto line =
        refused.empty() ? stripOne(src, dest, o.remove, &warning) : Result<std::string>(fail(refused));
    if (!line) {
      std::fprintf(stderr, "vesk strip: %s: %s\n", src.c_str(), line.error().text.c_str());
      code = 1;
      continue;
    }
    std::printf("%s\n", line->c_str());
    if (!warning.empty()) {
      // stdout is flushed first so the warning follows its file's line.
      std::fflush(stdout);
      std::fprintf(stderr, "vesk strip: %s: warning: %s\n", src.c_str(), warning.c_str());
    }
  }
  // 0 when every copy was written, 1 when any file failed.
  return code;
}

const Registration reg({"strip", "copy files with metadata removed, without re-encoding", &runStrip});

}  // namespace
}  // namespace vesk::cli
