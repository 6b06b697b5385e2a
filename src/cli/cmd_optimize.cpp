// `vesk optimize [options] PATH...`: the batch of the GUI without the GUI.
// Every option maps onto one field of the job settings or one operation; the
// defaults are the GUI's Default preset.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/strings.h"
#include "cli/args.h"
#include "cli/command.h"
#include "cli/json_text.h"
#include "guiutil/format.h"
#include "imaging/image.h"
#include "imaging/search_resources.h"
#include "pipeline/atomic_write.h"
#include "pipeline/item.h"
#include "pipeline/pool.h"
#include "pipeline/presets.h"
#include "pipeline/source_files.h"

namespace vesk::cli {
namespace {

using pipeline::Operation;
using pipeline::Settings;

constexpr int kExitOK = 0;
constexpr int kExitFailed = 1;
constexpr int kExitCancelled = 130;

constexpr const char* kUsage =
    "Usage: vesk optimize [options] PATH...\n"
    "\n"
    "Optimizes image files the way the GUI's batch does, with the GUI's Default\n"
    "preset unless told otherwise. PATH is an image or a folder (its images;\n"
    "with -r also those of its subfolders). Ctrl-C cancels: images being\n"
    "processed finish, the rest are reported cancelled.\n"
    "\n"
    "Output:\n"
    "  --format F           auto (JPEG or WebP per image; default), original,\n"
    "                       jpeg, png, webp, avif, gif\n"
    "  --mode M             standard (default), lossless, hq, eco1, eco2 or\n"
    "                       manual (also auto_normal, auto_hq, ...)\n"
    "  --strategy S         enhanced (default: perceptual search), basic, accurate\n"
    "  --effort E           balanced (default), low, high\n"
    "Manual settings: any of these selects --mode manual (with an automatic\n"
    "--mode or with --strategy or --effort it is a usage error). Without\n"
    "--format, the settings of one format choose it (--webp-effort: WebP);\n"
    "settings shared by formats, like --quality, then need --format. With\n"
    "--format original each image takes the settings of its own format.\n"
    "  --quality N          JPEG, WebP and AVIF quality, 1-100 (85, 85, 80)\n"
    "  --progressive, --no-progressive   JPEG scan mode (progressive)\n"
    "  --greyscale          JPEG in shades of grey\n"
    "  --subsample S        JPEG chroma: auto (default), 420, 444\n"
    "  --webp-mode M        lossy (default), lossless, near_lossless\n"
    "  --webp-effort N      0-6 (5)\n"
    "  --avif-effort N      0-9 (4)\n"
    "  --lossless           lossless AVIF and WebP\n"
    "  --png-compressor C   advanced (default) or standard\n"
    "  --png-filter N       -1 automatic (default), 0-5\n"
    "  --png-effort E       1-6, low, balanced (default), high\n"
    "  --colors N           PNG, WebP and GIF reduced to N colours (2-256);\n"
    "                       --dither, --quant-effort N\n"
    "Files:\n"
    "  --out DIR            write into DIR (created when missing) instead of\n"
    "                       beside each source\n"
    "  --prefix TEXT, --suffix TEXT   around the output name\n"
    "  --if-exists P        unique (default), skip, replace\n"
    "  --replace-other-format   with replace: also replace files of another format\n"
    "  --backup             copy a file to NAME_original before replacing it\n"
    "  --delete-originals   delete each source after its output was written\n"
    "  --keep-dates         give outputs their source's modification time\n"
    "  --yes                allow --delete-originals and --if-exists replace\n"
    "                       without --backup when standard input is no terminal\n"
    "Metadata (all removed by default):\n"
    "  --strip LIST         remove exactly these: exif,xmp,iptc,icc,other, all, none\n"
    "  --keep-metadata      remove nothing (same as --strip none)\n"
    "Pixels:\n"
    "  --resize GEOM        W, xH, WxH (fit inside) or P% ; --resize-filter F\n"
    "                       (lanczos3, cubic, mitchell, nearest, linear),\n"
    "                       --upscale, --stretch (ignore the aspect ratio)\n"
    "  --crop L,T,W,H       cut this area (W or H 0: to the edge)\n"
    "  --crop-ratio W:H     centred crop to this aspect ratio; --crop-orientation\n"
    "                       auto (each image's own, default), landscape, portrait\n"
    "  --rotate DEG         90, 180 or 270 clockwise\n"
    "  --flip D             h, v or hv\n"
    "  --transparency T     preserve (default), opaque, blend; --background R,G,B\n"
    "  --no-animation       keep only the first frame\n"
    "Run:\n"
    "  -r, --recursive      include subfolders of folder arguments\n"
    "  --workers N          images processed at once (default: one per processor);\n"
    "                       lowered to one per 200 MiB of available memory\n"
    "  --max-pixels N       refuse images of more than N pixels, read from the\n"
    "                       header before decoding (default 268402689, 16383 x\n"
    "                       16383; 0: no limit)\n"
    "  --json               one JSON object per line for each result, then a summary;\n"
    "                       in file names, each byte XY that is not UTF-8 is written\n"
    "                       \\udcXY (Python's os.fsencode gives the path back)\n"
    "  -v, --verbose        show the diagnostic log on standard error (so does\n"
    "                       DEBUG=1)\n"
    "\n"
    "On a terminal, standard error shows a progress bar with the current file\n"
    "and the estimated time left.\n"
    "\n"
    "Exit status: 0 when nothing failed, 1 when any image failed, 2 on a usage\n"
    "error, 130 when cancelled.\n";

// ---- options ------------------------------------------------------------------

struct Options {
  Settings settings;
  std::vector<Operation> ops;
  std::vector<std::string> paths;
  bool recursive = false;
  int workers = 0;
  std::uint64_t maxPixels = imaging::kDefaultMaxPixels;
  bool json = false;
  bool yes = false;
  bool verbose = false;
};

bool parseInt(std::string_view s, int lo, int hi, int& out) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Splits "a<sep>b<sep>c" into integers; every part must parse.
bool parseInts(std::string_view s, char sep, std::vector<int>& out, int lo, int hi) {
  out.clear();
  while (true) {
    size_t at = s.find(sep);
    int v = 0;
    if (!parseInt(s.substr(0, at), lo, hi, v)) return false;
    out.push_back(v);
    if (at == std::string_view::npos) return true;
    s.remove_prefix(at + 1);
  }
}

// ---- manual settings ---------------------------------------------------------------

// The output formats a manual setting is read by, as bits.
enum FormatBits : unsigned { kJPEG = 1, kPNG = 2, kWebP = 4, kAVIF = 8, kGIF = 16 };

struct FormatName {
  unsigned bit;
  const char* format;  // the --format value
  const char* label;   // for messages
};
constexpr FormatName kFormatNames[] = {
    {kJPEG, "jpeg", "JPEG"}, {kPNG, "png", "PNG"}, {kWebP, "webp", "WebP"},
    {kAVIF, "avif", "AVIF"}, {kGIF, "gif", "GIF"},
};

struct ManualSetting {
  std::string_view option;
  unsigned formats;
};
// The automatic presets choose these themselves, so they mean --mode manual.
constexpr ManualSetting kManualSettings[] = {
    {"--quality", kJPEG | kWebP | kAVIF},
    {"--progressive", kJPEG},
    {"--no-progressive", kJPEG},
    {"--greyscale", kJPEG},
    {"--subsample", kJPEG},
    {"--webp-mode", kWebP},
    {"--webp-effort", kWebP},
    {"--avif-effort", kAVIF},
    {"--lossless", kWebP | kAVIF},
    {"--png-compressor", kPNG},
    {"--png-filter", kPNG},
    {"--png-effort", kPNG},
    {"--colors", kPNG | kWebP | kGIF},
    {"--dither", kPNG | kWebP | kGIF},
    {"--quant-effort", kPNG | kWebP | kGIF},
};

// The formats a manual option is read by; 0 for any other option.
unsigned manualFormats(std::string_view option) {
  for (const ManualSetting& m : kManualSettings)
    if (m.option == option) return m.formats;
  return 0;
}

// "JPEG, WebP and AVIF" for those bits.
std::string formatLabels(unsigned bits) {
  std::vector<std::string> names;
  for (const FormatName& f : kFormatNames)
    if (bits & f.bit) names.push_back(f.label);
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

// What the command line said about mode and format, beyond the settings.
struct ModeChoice {
  std::string mode;                   // the --mode value as given; empty when not given
  bool formatGiven = false;           // --format was given
  std::vector<std::string> manual{};  // manual settings given, in order
  std::string automaticOnly{};        // --strategy or --effort when given
};

// Applies the manual settings' rules to s: they select --mode manual, and
// manual mode needs a fixed format (as in the GUI, where manual settings
// belong to one format's panel). A usage error text, or empty.
std::string resolveManual(const ModeChoice& c, Settings& s) {
  if (!c.manual.empty()) {
    if (!c.mode.empty() && s.Mode != "manual")
      return c.manual[0] + " is a manual setting; it cannot be used with --mode " + c.mode;
    s.Mode = "manual";
  }
  if (s.Mode != "manual") return {};
  const std::string what = c.manual.empty() ? std::string("--mode manual") : c.manual[0];
  if (!c.automaticOnly.empty())
    return c.automaticOnly + " is for the automatic presets; " + what + " selects manual settings";
  if (s.Format == "original") return {};
  unsigned common = kJPEG | kPNG | kWebP | kAVIF | kGIF;
  for (const std::string& m : c.manual) common &= manualFormats(m);
  if (s.Format == "auto") {
    if (c.formatGiven || c.manual.empty())
      return what + " needs an output format: --format jpeg, png, webp, avif, gif or original";
    for (const FormatName& f : kFormatNames) {
      if (common == f.bit) {
        s.Format = f.format;
        return {};
      }
    }
    if (common == 0) {
      auto other = std::find_if(c.manual.begin(), c.manual.end(), [&](const std::string& m) {
        return (manualFormats(m) & manualFormats(c.manual[0])) == 0;
      });
      return c.manual[0] + " and " + (other != c.manual.end() ? *other : c.manual.back()) +
             " are settings of different formats; choose one with --format";
    }
    return what + " applies to " + formatLabels(common) + "; choose one with --format";
  }
  for (const FormatName& f : kFormatNames) {
    if (s.Format != f.format) continue;
    for (const std::string& m : c.manual)
      if (!(manualFormats(m) & f.bit))
        return m + " is not a setting of " + f.label + " (--format " + f.format + ")";
  }
  return {};
}

// Parses a --resize GEOM into p.
bool parseResize(std::string_view geom, pipeline::ResampleParams& p) {
  if (geom.ends_with('%')) {
    p.Percent = true;
    if (!parseInt(geom.substr(0, geom.size() - 1), 1, 10000, p.Width)) return false;
    p.Height = p.Width;
    return true;
  }
  size_t x = geom.find('x');
  std::string_view w = geom.substr(0, x);
  std::string_view h = x == std::string_view::npos ? std::string_view() : geom.substr(x + 1);
  if (w.empty() && h.empty()) return false;
  if (!w.empty() && !parseInt(w, 1, 1 << 20, p.Width)) return false;
  if (!h.empty() && !parseInt(h, 1, 1 << 20, p.Height)) return false;
  return true;
}

// The pixel choices of the command line; the ratio and orientation stay text
// until every option is read, as a --crop makes them irrelevant.
struct PixelOps {
  pipeline::PixelChoices choices;
  std::string ratio;  // "W:H"
  std::string orientation = "auto";
  pipeline::ResampleParams resample{0, 0, false, true, false, imaging::ResamplingFilter::Lanczos3};
  bool resize = false;
};

// The operations of p, or a usage error for its ratio or orientation.
std::string buildOperations(PixelOps p, std::vector<Operation>& ops) {
  pipeline::PixelChoices& c = p.choices;
  if (!c.Crop && !p.ratio.empty()) {
    std::vector<int> parts;
    if (!parseInts(p.ratio, ':', parts, 1, 100000) || parts.size() != 2) return "--crop-ratio needs W:H";
    c.RatioWidth = parts[0];
    c.RatioHeight = parts[1];
    if (p.orientation == "portrait") {
      c.Orientation = pipeline::CropOrientation::Portrait;
    } else if (p.orientation == "landscape") {
      c.Orientation = pipeline::CropOrientation::Landscape;
    } else if (p.orientation != "auto") {
      return "--crop-orientation must be auto, landscape or portrait";
    }
  }
  if (p.resize) c.Resize = p.resample;
  ops = pipeline::buildOperations(c);
  return {};
}

// Parses args into o; an error text for a usage error, "help" for --help.
std::string parseArgs(const std::vector<std::string>& args, Options& o) {
  Settings& s = o.settings;
  PixelOps px;
  ModeChoice choice;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::string value;
    bool hasValue = false;
    if (a.starts_with("--") && a.find('=') != std::string::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      hasValue = true;
    }
    // The option's value: after "=" or the next argument.
    auto need = [&](std::string& out) -> bool {
      if (hasValue) {
        out = value;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    auto flag = [&]() -> std::string { return hasValue ? a + " takes no value" : std::string(); };
    std::string v;
    auto bad = [&](const char* what) { return a + " " + what + " (got " + quote(v) + ")"; };

    if (a == "-h" || a == "--help") return "help";
    if (a == "--") {
      o.paths.insert(o.paths.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (!a.starts_with("-") || a == "-") {
      o.paths.push_back(a);
      continue;
    }
    if (manualFormats(a) != 0 &&
        std::find(choice.manual.begin(), choice.manual.end(), a) == choice.manual.end())
      choice.manual.push_back(a);
    // Options without a value.
    static const std::set<std::string> kFlags = {"-r",
                                                 "-v",
                                                 "--verbose",
                                                 "--recursive",
                                                 "--json",
                                                 "--yes",
                                                 "--progressive",
                                                 "--no-progressive",
                                                 "--greyscale",
                                                 "--lossless",
                                                 "--dither",
                                                 "--replace-other-format",
                                                 "--backup",
                                                 "--delete-originals",
                                                 "--keep-dates",
                                                 "--keep-metadata",
                                                 "--upscale",
                                                 "--stretch",
                                                 "--no-animation"};
    if (kFlags.count(a)) {
      if (std::string e = flag(); !e.empty()) return e;
      if (a == "-r" || a == "--recursive") o.recursive = true;
      if (a == "--json") o.json = true;
      if (a == "-v" || a == "--verbose") o.verbose = true;
      if (a == "--yes") o.yes = true;
      if (a == "--progressive") s.JPEG.Progressive = true;
      if (a == "--no-progressive") s.JPEG.Progressive = false;
      if (a == "--greyscale") s.JPEG.Greyscale = true;
      if (a == "--lossless") s.AVIF.Lossless = s.WebP.Lossless = true;
      if (a == "--dither") s.Quantization.Dither = true;
      if (a == "--replace-other-format") s.FileHandling.ReplaceOtherFormat = true;
      if (a == "--backup") s.FileHandling.BackupOriginals = true;
      if (a == "--delete-originals") s.FileHandling.DeleteOriginals = true;
      if (a == "--keep-dates") s.FileHandling.KeepDateTime = true;
      if (a == "--keep-metadata") s.Metadata = {};
      if (a == "--upscale") px.resample.AllowUpscale = true;
      if (a == "--stretch") px.resample.KeepAspect = false;
      if (a == "--no-animation") s.Animation.Mode = imaging::AnimationMode::Remove;
      continue;
    }
    if (!need(v)) return a.starts_with("--") ? a + " needs a value" : "unknown option " + a;

    if (a == "--format") {
      static const std::set<std::string> kFormats = {"auto", "original", "jpeg", "png",
                                                     "webp", "avif",     "gif"};
      if (!kFormats.count(v)) return bad("must be auto, original, jpeg, png, webp, avif or gif");
      s.Format = v;
      choice.formatGiven = true;
    } else if (a == "--mode") {
      auto m = pipeline::modeNamed(v);
      if (!m) return bad("must be standard, lossless, hq, eco1, eco2 or manual");
      s.Mode = *m;
      choice.mode = v;
    } else if (a == "--strategy") {
      if (!pipeline::strategyNamed(v)) return bad("must be basic, enhanced or accurate");
      s.Strategy = v;
      choice.automaticOnly = a;
    } else if (a == "--effort") {
      if (!pipeline::effortNamed(v)) return bad("must be low, balanced or high");
      s.AutoEffort = v;
      choice.automaticOnly = a;
    } else if (a == "--quality") {
      int q = 0;
      if (!parseInt(v, 1, 100, q)) return bad("must be 1 to 100");
      s.JPEG.Quality = s.WebP.Quality = s.AVIF.Quality = q;
    } else if (a == "--subsample") {
      if (v == "auto")
        s.JPEG.Subsample = imaging::JPEGSubsample::Auto;
      else if (v == "420")
        s.JPEG.Subsample = imaging::JPEGSubsample::S420;
      else if (v == "444")
        s.JPEG.Subsample = imaging::JPEGSubsample::S444;
      else
        return bad("must be auto, 420 or 444");
    } else if (a == "--webp-mode") {
      if (v != "lossy" && v != "lossless" && v != "near_lossless")
        return bad("must be lossy, lossless or near_lossless");
      s.WebP.Lossless = v == "lossless";
      s.WebP.NearLossless = v == "near_lossless";
    } else if (a == "--webp-effort") {
      if (!parseInt(v, 0, 6, s.WebP.Effort)) return bad("must be 0 to 6");
    } else if (a == "--avif-effort") {
      if (!parseInt(v, 0, 9, s.AVIF.Effort)) return bad("must be 0 to 9");
    } else if (a == "--png-compressor") {
      if (v != "advanced" && v != "standard") return bad("must be advanced or standard");
      s.PNG.Compressor = v == "advanced" ? 1 : 0;
    } else if (a == "--png-filter") {
      if (!parseInt(v, -1, 5, s.PNG.Filter)) return bad("must be -1 to 5");
    } else if (a == "--png-effort") {
      auto e = imaging::ParsePNGEffort(v);
      if (!e || *e == 0) return bad("must be 1 to 6, low, balanced or high");
      s.PNG.Effort = *e;
    } else if (a == "--colors") {
      if (!parseInt(v, 2, 256, s.Quantization.Colors)) return bad("must be 2 to 256");
      s.Quantization.Enabled = true;
    } else if (a == "--quant-effort") {
      if (!parseInt(v, 1, 10, s.Quantization.Effort)) return bad("must be 1 to 10");
    } else if (a == "--out") {
      if (v.empty()) return bad("needs a folder");
      s.Destination = v;
    } else if (a == "--prefix" || a == "--suffix") {
      auto norm = pipeline::normalizeOutputAffix(v);
      if (!norm) return a + ": " + norm.error().text;
      (a == "--prefix" ? s.FileHandling.OutputPrefix : s.FileHandling.OutputSuffix) = *norm;
    } else if (a == "--if-exists") {
      if (v == "skip")
        s.FileHandling.IfExists = "";
      else if (v == "replace")
        s.FileHandling.IfExists = std::string(pipeline::kExistsReplace);
      else if (v == "unique")
        s.FileHandling.IfExists = std::string(pipeline::kExistsUniqueName);
      else
        return bad("must be skip, replace or unique");
    } else if (a == "--strip") {
      imaging::MetadataOptions m;
      std::string_view rest = v;
      while (true) {
        size_t comma = rest.find(',');
        std::string_view part = rest.substr(0, comma);
        if (part == "exif")
          m.RemoveEXIF = true;
        else if (part == "xmp")
          m.RemoveXMP = true;
        else if (part == "iptc")
          m.RemoveIPTC = true;
        else if (part == "icc")
          m.RemoveICC = true;
        else if (part == "other")
          m.RemoveOther = true;
        else if (part == "all")
          m = {true, true, true, true, true};
        else if (part != "none")
          return bad("takes exif, xmp, iptc, icc, other, all or none, separated by commas");
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      s.Metadata = m;
    } else if (a == "--resize") {
      px.resize = true;
      if (!parseResize(v, px.resample)) return bad("must be W, xH, WxH or P%");
    } else if (a == "--resize-filter") {
      auto f = imaging::ParseResamplingFilter(v);
      if (!f) return bad("must be lanczos3, cubic, mitchell, nearest or linear");
      px.resample.Filter = *f;
    } else if (a == "--crop") {
      std::vector<int> parts;
      if (!parseInts(v, ',', parts, 0, 1 << 24) || parts.size() != 4) return bad("must be L,T,W,H");
      px.choices.Crop = pipeline::CropParams{parts[0], parts[1], parts[2], parts[3]};
    } else if (a == "--crop-ratio") {
      px.ratio = v;
    } else if (a == "--crop-orientation") {
      px.orientation = v;
    } else if (a == "--rotate") {
      int deg = 0;
      if (!parseInt(v, -360, 360, deg) || deg % 90 != 0) return bad("must be 90, 180 or 270");
      px.choices.Rotate = imaging::RotateAngle(deg).Normalize();
    } else if (a == "--flip") {
      if (v != "h" && v != "v" && v != "hv" && v != "vh") return bad("must be h, v or hv");
      px.choices.FlipHorizontal = v.find('h') != std::string::npos;
      px.choices.FlipVertical = v.find('v') != std::string::npos;
    } else if (a == "--transparency") {
      if (v == "preserve")
        s.Transparency.Mode = imaging::TransparencyMode::Preserve;
      else if (v == "opaque")
        s.Transparency.Mode = imaging::TransparencyMode::Opaque;
      else if (v == "blend")
        s.Transparency.Mode = imaging::TransparencyMode::Blend;
      else
        return bad("must be preserve, opaque or blend");
    } else if (a == "--background") {
      std::vector<int> c;
      if (!parseInts(v, ',', c, 0, 255) || c.size() != 3) return bad("must be R,G,B (0-255 each)");
      s.Transparency.Background = imaging::RGB{c[0], c[1], c[2]};
    } else if (a == "--max-pixels") {
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), o.maxPixels);
      if (ec != std::errc() || p != v.data() + v.size()) return bad("must be a whole number (0: no limit)");
    } else if (a == "--workers") {
      if (!parseInt(v, 1, 1024, o.workers)) return bad("must be 1 to 1024");
    } else {
      return "unknown option " + a;
    }
  }
  if (std::string e = buildOperations(px, o.ops); !e.empty()) return e;
  if (std::string e = resolveManual(choice, s); !e.empty()) return e;
  if (o.paths.empty()) return "no PATH given";
  return {};
}

// ---- files --------------------------------------------------------------------

// ---- interruption -------------------------------------------------------------

// Turns SIGINT and SIGTERM into a stop request. The signals are blocked in
// every thread (set before any thread starts, inherited by libvips' threads
// and by the PNG recompressor it runs, so a terminal's Ctrl-C reaches neither)
// and received by one thread with sigtimedwait. A second signal aborts at once.
class InterruptWatch {
 public:
  explicit InterruptWatch(std::stop_source stop) : stop_(std::move(stop)) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    thread_ = std::thread([this] { run(); });
  }
  ~InterruptWatch() {
    done_ = true;
    thread_.join();
  }
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool interrupted() const { return interrupted_; }

 private:
  void run() {
    const timespec tick{0, 100'000'000};
    while (!done_) {
      int sig = sigtimedwait(&set_, nullptr, &tick);
      if (sig < 0) continue;
      if (interrupted_) {
        std::fprintf(stderr, "\nvesk optimize: aborted\n");
        std::fflush(nullptr);
        _exit(kExitCancelled);
      }
      interrupted_ = true;
      std::fprintf(stderr, "\nvesk optimize: cancelling; images in progress finish (again to abort)\n");
      stop_.request_stop();
    }
  }

  std::stop_source stop_;
  sigset_t set_{};
  std::atomic<bool> done_{false};
  std::atomic<bool> interrupted_{false};
  std::thread thread_;
};

// ---- reporting ----------------------------------------------------------------

enum class Outcome { Ok, Skipped, Failed, Cancelled };

Outcome outcomeOf(const pipeline::Result& r) {
  if (r.Err) return pipeline::isCancelledError(*r.Err) ? Outcome::Cancelled : Outcome::Failed;
  return r.Skipped ? Outcome::Skipped : Outcome::Ok;
}

const char* outcomeName(Outcome o) {
  switch (o) {
    case Outcome::Ok:
      return "ok";
    case Outcome::Skipped:
      return "skipped";
    case Outcome::Failed:
      return "error";
    default:
      return "cancelled";
  }
}

std::string elapsedText(std::chrono::nanoseconds d) {
  guiutil::Elapsed e = guiutil::ElapsedParts(d);
  if (e.hours > 0)
    return sformat("%lldh %02lldm %02llds", (long long)e.hours, (long long)e.minutes, (long long)e.seconds);
  if (e.minutes > 0) return sformat("%lldm %02llds", (long long)e.minutes, (long long)e.seconds);
  return sformat("%llds", (long long)e.seconds);
}

// An error text of several lines (libvips' reports) on one line.
std::string oneLine(std::string text) {
  for (size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, "; ");
  return text;
}

// How much larger out is than in, in whole percent rounded half up.
long long grewPercent(int64_t in, int64_t out) { return ((out - in) * 100 + in / 2) / in; }

// The saving of out against in as text: "saved 62%" or "grew 8%". A kept
// original has its pixels untouched: only the metadata removed counts.
std::string savingText(int64_t in, int64_t out, bool keptOriginal) {
  if (in <= 0) return "";
  if (keptOriginal) return out < in ? guiutil::FormatBytes(in - out) + " of metadata removed" : std::string();
  if (out <= in) return sformat("saved %d%%", guiutil::SharePercents(double(in - out) / double(in)).share);
  return sformat("grew %lld%%", grewPercent(in, out));
}

// Display columns of a text, one per code point (an invalid byte counts as one).
std::vector<std::string_view> codePoints(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    size_t n = std::max<size_t>(json::utf8SequenceLength(s), 1);
    out.push_back(s.substr(0, n));
    s.remove_prefix(n);
  }
  return out;
}

// s fitted into at most `columns` columns by replacing its middle with "...",
// so that the start of a path and the file name stay readable.
std::string shortened(std::string_view s, int columns) {
  auto points = codePoints(s);
  if (static_cast<int>(points.size()) <= columns) return std::string(s);
  if (columns < 4) return "";
  const size_t head = static_cast<size_t>(columns - 3) / 3, tail = static_cast<size_t>(columns - 3) - head;
  std::string out;
  for (size_t i = 0; i < head; ++i) out += points[i];
  out += "...";
  for (size_t i = points.size() - tail; i < points.size(); ++i) out += points[i];
  return out;
}

int terminalColumns() {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// Prints results as they arrive (from worker threads) and keeps the counts.
class Reporter {
 public:
  // total: the items to run; sizes: each item's source size by index.
  Reporter(bool json, int total, std::vector<int64_t> sizes)
      : json_(json), total_(total), sizes_(std::move(sizes)), bar_(!json && ::isatty(STDERR_FILENO)) {
    for (int64_t n : sizes_) bytesTotal_ += n;
  }

  // Starts the clock and draws the empty progress bar.
  void start() {
    std::lock_guard lock(mu_);
    started_ = Clock::now();
    drawBar();
  }

  // An item reports progress: it is running. The bar shows the item that
  // started last and is redrawn when that changes, else at most 4 times a
  // second.
  void progress(int index, const std::string& source) {
    if (!bar_) return;
    std::lock_guard lock(mu_);
    bool started = running_.emplace(index, source).second;
    if (started) latest_ = index;
    if (started || Clock::now() - drawn_ >= std::chrono::milliseconds(250)) drawBar();
  }

  // A path argument that gave no item: counts as a failed file.
  void badPath(const pipeline::BadPath& b) {
    std::lock_guard lock(mu_);
    failed_++;
    badPaths_++;
    if (json_) {
      std::printf("{\"type\":\"result\",\"source\":%s,\"status\":\"error\",\"error\":%s}\n",
                  json::str(b.Path).c_str(), json::str(b.Error).c_str());
    } else {
      std::printf("%-9s %s: %s\n", "error", b.Path.c_str(), oneLine(b.Error).c_str());
    }
    std::fflush(stdout);
  }

  void result(const pipeline::Result& r) {
    std::lock_guard lock(mu_);
    clearBar();
    Outcome o = outcomeOf(r);
    int64_t in = r.Index >= 0 && size_t(r.Index) < sizes_.size() ? sizes_[size_t(r.Index)] : 0;
    done_++;
    bytesDone_ += in;
    running_.erase(r.Index);
    switch (o) {
      case Outcome::Ok:
        ok_++;
        bytesIn_ += in;
        bytesOut_ += r.OutputSize;
        if (!r.Warning.empty()) warnings_++;
        break;
      case Outcome::Skipped:
        skipped_++;
        break;
      case Outcome::Failed:
        failed_++;
        break;
      case Outcome::Cancelled:
        cancelled_++;
        break;
    }
    if (json_) {
      printJSON(r, o, in);
    } else {
      printLine(r, o, in);
    }
    std::fflush(stdout);
    drawBar();
  }

  void summary(std::chrono::nanoseconds elapsed, bool interrupted, int workers) {
    std::lock_guard lock(mu_);
    clearBar();
    int64_t saved = bytesIn_ - bytesOut_;
    // Negative when the outputs grew.
    long long percent = 0;
    if (bytesIn_ > 0 && saved > 0) percent = guiutil::SharePercents(double(saved) / double(bytesIn_)).share;
    if (bytesIn_ > 0 && saved < 0) percent = -grewPercent(bytesIn_, bytesOut_);
    if (json_) {
      std::printf(
          "{\"type\":\"summary\",\"files\":%d,\"ok\":%d,\"skipped\":%d,\"failed\":%d,\"cancelled\":%d,"
          "\"warnings\":%d,\"bytes_in\":%lld,\"bytes_out\":%lld,\"saved_bytes\":%lld,\"saved_percent\":%lld,"
          "\"elapsed_seconds\":%s,\"interrupted\":%s,\"workers\":%d}\n",
          done_ + badPaths_, ok_, skipped_, failed_, cancelled_, warnings_, (long long)bytesIn_,
          (long long)bytesOut_, (long long)saved, percent,
          json::num(std::chrono::duration<double>(elapsed).count()).c_str(), json::boolean(interrupted),
          workers);
    } else {
      std::string counts = sformat("%d ok, %d skipped, %d failed", ok_, skipped_, failed_);
      if (cancelled_ > 0) counts += sformat(", %d cancelled", cancelled_);
      if (warnings_ > 0) counts += sformat(", %d with a warning", warnings_);
      std::string bytes =
          saved >= 0 ? sformat("saved %s of %s (%lld%%)", guiutil::FormatBytes(saved).c_str(),
                               guiutil::FormatBytes(bytesIn_).c_str(), percent)
                     : sformat("output grew by %s over %s (+%lld%%)", guiutil::FormatBytes(-saved).c_str(),
                               guiutil::FormatBytes(bytesIn_).c_str(), -percent);
      std::printf("%s%s; %s in %s\n", interrupted ? "Cancelled: " : "", counts.c_str(), bytes.c_str(),
                  elapsedText(elapsed).c_str());
    }
    std::fflush(stdout);
  }

  bool anyFailed() {
    std::lock_guard lock(mu_);
    return failed_ > 0;
  }

 private:
  void printLine(const pipeline::Result& r, Outcome o, int64_t in) {
    const char* status = outcomeName(o);
    switch (o) {
      case Outcome::Ok: {
        std::string line =
            sformat("%-9s %s -> %s  %s -> %s", status, r.Source.c_str(), r.OutputPath.c_str(),
                    guiutil::FormatBytes(in).c_str(), guiutil::FormatBytes(r.OutputSize).c_str());
        bool kept = r.Warning == pipeline::kWarnNotOptimized || r.Warning == pipeline::kWarnKeptWithProfile;
        if (std::string s = savingText(in, r.OutputSize, kept); !s.empty()) line += "  " + s;
        if (r.HasQualitySearch)
          line += sformat("  q=%d score=%.1f", r.QualitySearch.ChosenQ, r.QualitySearch.ChosenScore);
        if (!r.Warning.empty()) line += "  " + r.Warning;
        std::printf("%s\n", line.c_str());
        break;
      }
      case Outcome::Skipped:
        std::printf("%-9s %s: the output exists\n", status, r.Source.c_str());
        break;
      case Outcome::Failed:
        std::printf("%-9s %s: %s\n", status, r.Source.c_str(), oneLine(r.Err->text).c_str());
        break;
      case Outcome::Cancelled:
        std::printf("%-9s %s\n", status, r.Source.c_str());
        break;
    }
  }

  void printJSON(const pipeline::Result& r, Outcome o, int64_t in) {
    std::string s = sformat("{\"type\":\"result\",\"source\":%s,\"variant\":%d,\"status\":\"%s\"",
                            json::str(r.Source).c_str(), r.Variant, outcomeName(o));
    if (o == Outcome::Ok) {
      s += sformat(",\"output\":%s,\"source_size\":%lld,\"output_size\":%lld",
                   json::str(r.OutputPath).c_str(), (long long)in, (long long)r.OutputSize);
      if (in > 0) s += ",\"saved_percent\":" + json::num(100.0 * double(in - r.OutputSize) / double(in), 4);
    }
    if (!r.Warning.empty()) s += ",\"warning\":" + json::str(r.Warning);
    if (r.Err) s += ",\"error\":" + json::str(r.Err->text);
    if (r.HasApplied) s += ",\"format\":" + json::str(r.Applied.Format);
    if (r.HasQualitySearch) {
      s += sformat(",\"quality\":%d,\"score\":%s", r.QualitySearch.ChosenQ,
                   json::num(r.QualitySearch.ChosenScore).c_str());
    }
    s += ",\"duration_ms\":" + json::num(std::chrono::duration<double, std::milli>(r.Duration).count());
    std::printf("%s}\n", s.c_str());
  }

  using Clock = std::chrono::steady_clock;

  // "[#####.....] 3/10  1m 05s left  path/of/the/curr...ent.jpg", one
  // terminal line.
  void drawBar() {
    if (!bar_ || total_ <= 0) return;
    constexpr int kWidth = 20;
    int filled = done_ * kWidth / total_;
    std::string text = sformat("[%s%s] %d/%d", std::string(size_t(filled), '#').c_str(),
                               std::string(size_t(kWidth - filled), '.').c_str(), done_, total_);
    if (std::string left = timeLeft(); !left.empty()) text += "  " + left + " left";
    auto current = running_.find(latest_);
    if (current == running_.end() && !running_.empty()) current = std::prev(running_.end());
    // The last column stays free: writing into it wraps some terminals.
    const int room = terminalColumns() - 1 - static_cast<int>(codePoints(text).size()) - 2;
    if (current != running_.end() && room >= 8) text += "  " + shortened(current->second, room);
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    drawn_ = Clock::now();
  }
  void clearBar() {
    if (bar_) std::fprintf(stderr, "\r\033[K");
  }

  // The time left, from the pace of the items done: by source bytes, or by
  // count when the sizes are unknown. Empty before the first item is done.
  std::string timeLeft() const {
    if (done_ == 0 || done_ >= total_) return "";
    double fraction = bytesTotal_ > 0 && bytesDone_ > 0 ? double(bytesDone_) / double(bytesTotal_)
                                                        : double(done_) / double(total_);
    if (fraction <= 0 || fraction >= 1) return "";
    auto elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
    return elapsedText(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(elapsed * (1 - fraction) / fraction)));
  }

  std::mutex mu_;
  const bool json_;
  const int total_;
  const std::vector<int64_t> sizes_;
  const bool bar_;
  int done_ = 0, ok_ = 0, skipped_ = 0, failed_ = 0, cancelled_ = 0, warnings_ = 0, badPaths_ = 0;
  int64_t bytesIn_ = 0, bytesOut_ = 0;
  int64_t bytesTotal_ = 0, bytesDone_ = 0;  // source sizes: all items, done items
  Clock::time_point started_ = Clock::now(), drawn_{};
  std::map<int, std::string> running_;  // items reporting progress, by index
  int latest_ = -1;                     // the item that started last
};

// The workers to run: as asked (or one per processor), but no more than the
// available memory holds, by the rule that bounds concurrent searches (each
// worker decodes and encodes a whole image). Lowering an explicit count is
// said on stderr.
int workersFor(int requested) {
  const int wanted = requested > 0 ? requested : pipeline::DefaultWorkers();
  const std::int64_t mem = imaging::memAvailable();
  const int allowed = std::max(1, imaging::allowedSearchSlots(mem, wanted));
  if (requested > 0 && allowed < requested) {
    std::fprintf(stderr, "vesk optimize: --workers %d lowered to %d for %s of available memory\n", requested,
                 allowed, guiutil::FormatBytes(mem).c_str());
  }
  return allowed;
}

// The user's consent to deleting or overwriting originals without a backup.
bool confirmDestructive(const Options& o) {
  const pipeline::FileHandling& fh = o.settings.FileHandling;
  if (!fh.NeedsDestructiveConfirm() || o.yes) return true;
  const char* what =
      fh.DeleteOriginals ? "delete the original files" : "overwrite existing files without a backup";
  if (!::isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "vesk optimize: these settings %s; add --yes to confirm\n", what);
    return false;
  }
  std::fprintf(stderr, "These settings %s. Continue? [y/N] ", what);
  std::fflush(stderr);
  char line[64] = {};
  if (std::fgets(line, sizeof line, stdin) == nullptr) return false;
  return line[0] == 'y' || line[0] == 'Y';
}

int runOptimize(const std::vector<std::string>& args) {
  Options o;
  o.settings = pipeline::defaultSettings();
  if (std::string e = parseArgs(args, o); !e.empty()) {
    if (e == "help") {
      std::fputs(kUsage, stdout);
      return kExitOK;
    }
    return usageError("optimize", e);
  }
  if (o.verbose) log::setShown(true);
  if (!confirmDestructive(o)) return kExitUsage;

  // Before any thread starts, so that every later thread inherits the mask.
  std::stop_source stop;
  InterruptWatch watch(stop);

  if (Status st = imaging::Init(); !st) {
    std::fprintf(stderr, "vesk optimize: %s\n", st.error().text.c_str());
    return kExitFailed;
  }
  // The pool is the parallelism; libvips runs one thread per call.
  imaging::SetConcurrency(1);
  imaging::SetMaxPixels(o.maxPixels);
  o.workers = workersFor(o.workers);
  if (!o.settings.Destination.empty()) {
    if (Status st = pipeline::makeDirs(o.settings.Destination); !st) {
      std::fprintf(stderr, "vesk optimize: %s\n", st.error().text.c_str());
      return kExitFailed;
    }
  }

  pipeline::CollectedSources sources = pipeline::collectSources(o.paths, o.recursive);
  const std::vector<std::string>& files = sources.Files;
  std::vector<pipeline::Item> items;
  std::vector<int64_t> sizes;
  for (size_t i = 0; i < files.size(); ++i) {
    pipeline::Item it;
    it.Index = static_cast<int>(i);
    it.Source = files[i];
    pipeline::Variant v;
    v.Operations = o.ops;
    v.Settings = o.settings;
    it.Variants.push_back(std::move(v));
    items.push_back(std::move(it));
    sizes.push_back(pipeline::fileSize(files[i]).value_or(0));
  }

  Reporter rep(o.json, static_cast<int>(items.size()), sizes);
  for (const pipeline::BadPath& b : sources.Bad) rep.badPath(b);
  rep.start();
  const auto started = std::chrono::steady_clock::now();
  pipeline::RunProgress(
      stop.get_token(), items, o.workers, [&](const pipeline::Result& r) { rep.result(r); },
      [&](int index, const std::string& source, const std::vector<pipeline::Variant>&, int) {
        rep.progress(index, source);
      });
  rep.summary(std::chrono::steady_clock::now() - started, watch.interrupted(), o.workers);
  if (int held = log::heldBack(); held > 0) {
    std::fprintf(stderr, "vesk optimize: %d diagnostic message%s not shown; --verbose shows %s\n", held,
                 held == 1 ? "" : "s", held == 1 ? "it" : "them");
  }
  if (watch.interrupted()) return kExitCancelled;
  return rep.anyFailed() ? kExitFailed : kExitOK;
}

const Registration reg({"optimize", "optimize images as the GUI's batch does (defaults: the Default preset)",
                        &runOptimize});

}  // namespace
}  // namespace vesk::cli
