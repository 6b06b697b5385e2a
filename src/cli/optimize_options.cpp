#include "cli/optimize_options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "base/strings.h"
#include "cli/manual_settings.h"
#include "pipeline/resolve.h"

namespace vesk::cli {

const char* const kOptimizeUsage =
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

namespace {

using pipeline::Operation;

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
std::string pixelOperations(PixelOps p, std::vector<Operation>& ops) {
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

// What one parse builds besides the options: the pixel choices and what the
// manual-settings rules read once every option is seen.
struct Parse {
  OptimizeOptions& o;
  pipeline::Settings& s;
  PixelOps px{};
  ModeChoice choice{};
};

// One option as given: its name (without "=value") and its value.
struct Arg {
  std::string_view name;
  std::string_view value;
};

// "--NAME WHAT (got "VALUE")".
std::string bad(const Arg& a, std::string_view what) {
  return std::string(a.name) + " " + std::string(what) + " (got " + quote(a.value) + ")";
}

// An option without a value.
struct SwitchRow {
  std::string_view name;
  void (*set)(Parse& p);
};

// An option with a value; set gives a usage error text, or empty.
struct OptionRow {
  std::string_view name;
  std::string (*set)(const Arg& a, Parse& p);
};

std::string setMetadata(const Arg& a, Parse& p) {
  imaging::MetadataOptions m;
  std::string_view rest = a.value;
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
      return bad(a, "takes exif, xmp, iptc, icc, other, all or none, separated by commas");
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  p.s.Metadata = m;
  return {};
}

// The value of a, one of the names in table, into out.
template <class T, size_t N>
std::string setNamed(const Arg& a, const std::pair<std::string_view, T> (&table)[N], std::string_view what,
                     T& out) {
  for (const auto& [name, value] : table) {
    if (name == a.value) {
      out = value;
      return {};
    }
  }
  return bad(a, what);
}

// The value of a as parse reads it, into out.
template <class T>
std::string setParsed(const Arg& a, vesk::Result<T> (*parse)(std::string_view), std::string_view what,
                      T& out) {
  auto v = parse(a.value);
  if (!v) return bad(a, what);
  out = *v;
  return {};
}

// An integer in lo..hi into out.
std::string setInt(const Arg& a, int lo, int hi, int& out) {
  if (parseInt(a.value, lo, hi, out)) return {};
  return bad(a, sformat("must be %d to %d", lo, hi));
}

constexpr SwitchRow kSwitches[] = {
    {"-r", [](Parse& p) { p.o.recursive = true; }},
    {"--recursive", [](Parse& p) { p.o.recursive = true; }},
    {"-v", [](Parse& p) { p.o.verbose = true; }},
    {"--verbose", [](Parse& p) { p.o.verbose = true; }},
    {"--json", [](Parse& p) { p.o.json = true; }},
    {"--yes", [](Parse& p) { p.o.yes = true; }},
    {"--progressive", [](Parse& p) { p.s.JPEG.Progressive = true; }},
    {"--no-progressive", [](Parse& p) { p.s.JPEG.Progressive = false; }},
    {"--greyscale", [](Parse& p) { p.s.JPEG.Greyscale = true; }},
    {"--lossless", [](Parse& p) { p.s.AVIF.Lossless = p.s.WebP.Lossless = true; }},
    {"--dither", [](Parse& p) { p.s.Quantization.Dither = true; }},
    {"--replace-other-format", [](Parse& p) { p.s.FileHandling.ReplaceOtherFormat = true; }},
    {"--backup", [](Parse& p) { p.s.FileHandling.BackupOriginals = true; }},
    {"--delete-originals", [](Parse& p) { p.s.FileHandling.DeleteOriginals = true; }},
    {"--keep-dates", [](Parse& p) { p.s.FileHandling.KeepDateTime = true; }},
    {"--keep-metadata", [](Parse& p) { p.s.Metadata = {}; }},
    {"--upscale", [](Parse& p) { p.px.resample.AllowUpscale = true; }},
    {"--stretch", [](Parse& p) { p.px.resample.KeepAspect = false; }},
    {"--no-animation", [](Parse& p) { p.s.Animation.Mode = imaging::AnimationMode::Remove; }},
};

constexpr OptionRow kOptions[] = {
    {"--format",
     [](const Arg& a, Parse& p) -> std::string {
       static constexpr std::string_view kFormats[] = {"auto", "original", "jpeg", "png",
                                                       "webp", "avif",     "gif"};
       if (std::find(std::begin(kFormats), std::end(kFormats), a.value) == std::end(kFormats))
         return bad(a, "must be auto, original, jpeg, png, webp, avif or gif");
       p.s.Format = a.value;
       p.choice.formatGiven = true;
       return {};
     }},
    {"--mode",
     [](const Arg& a, Parse& p) {
       p.choice.mode = a.value;
       return setParsed(a, pipeline::modeNamed, "must be standard, lossless, hq, eco1, eco2 or manual",
                        p.s.Mode);
     }},
    {"--strategy",
     [](const Arg& a, Parse& p) {
       p.choice.automaticOnly = a.name;
       return setParsed(a, pipeline::strategyNamed, "must be basic, enhanced or accurate", p.s.Strategy);
     }},
    {"--effort",
     [](const Arg& a, Parse& p) {
       p.choice.automaticOnly = a.name;
       return setParsed(a, pipeline::effortNamed, "must be low, balanced or high", p.s.AutoEffort);
     }},

    {"--quality",
     [](const Arg& a, Parse& p) -> std::string {
       int q = 0;
       if (std::string e = setInt(a, 1, 100, q); !e.empty()) return e;
       p.s.JPEG.Quality = p.s.WebP.Quality = p.s.AVIF.Quality = q;
       return {};
     }},
    {"--subsample",
     [](const Arg& a, Parse& p) {
       static constexpr std::pair<std::string_view, imaging::JPEGSubsample> kNames[] = {
           {"auto", imaging::JPEGSubsample::Auto},
           {"420", imaging::JPEGSubsample::S420},
           {"444", imaging::JPEGSubsample::S444}};
       return setNamed(a, kNames, "must be auto, 420 or 444", p.s.JPEG.Subsample);
     }},
    {"--webp-mode",
     [](const Arg& a, Parse& p) -> std::string {
       if (a.value != "lossy" && a.value != "lossless" && a.value != "near_lossless")
         return bad(a, "must be lossy, lossless or near_lossless");
       p.s.WebP.Lossless = a.value == "lossless";
       p.s.WebP.NearLossless = a.value == "near_lossless";
       return {};
     }},
    {"--webp-effort", [](const Arg& a, Parse& p) { return setInt(a, 0, 6, p.s.WebP.Effort); }},
    {"--avif-effort", [](const Arg& a, Parse& p) { return setInt(a, 0, 9, p.s.AVIF.Effort); }},
    {"--png-compressor",
     [](const Arg& a, Parse& p) {
       static constexpr std::pair<std::string_view, int> kNames[] = {{"advanced", 1}, {"standard", 0}};
       return setNamed(a, kNames, "must be advanced or standard", p.s.PNG.Compressor);
     }},
    {"--png-filter", [](const Arg& a, Parse& p) { return setInt(a, -1, 5, p.s.PNG.Filter); }},
    {"--png-effort",
     [](const Arg& a, Parse& p) -> std::string {
       auto e = imaging::ParsePNGEffort(a.value);
       if (!e || *e == 0) return bad(a, "must be 1 to 6, low, balanced or high");
       p.s.PNG.Effort = *e;
       return {};
     }},
    {"--colors",
     [](const Arg& a, Parse& p) -> std::string {
       if (std::string e = setInt(a, 2, 256, p.s.Quantization.Colors); !e.empty()) return e;
       p.s.Quantization.Enabled = true;
       return {};
     }},
    {"--quant-effort", [](const Arg& a, Parse& p) { return setInt(a, 1, 10, p.s.Quantization.Effort); }},

    {"--out",
     [](const Arg& a, Parse& p) -> std::string {
       if (a.value.empty()) return bad(a, "needs a folder");
       p.s.Destination = a.value;
       return {};
     }},
    {"--prefix",
     [](const Arg& a, Parse& p) -> std::string {
       auto norm = pipeline::normalizeOutputAffix(a.value);
       if (!norm) return std::string(a.name) + ": " + norm.error().text;
       p.s.FileHandling.OutputPrefix = *norm;
       return {};
     }},
    {"--suffix",
     [](const Arg& a, Parse& p) -> std::string {
       auto norm = pipeline::normalizeOutputAffix(a.value);
       if (!norm) return std::string(a.name) + ": " + norm.error().text;
       p.s.FileHandling.OutputSuffix = *norm;
       return {};
     }},
    {"--if-exists",
     [](const Arg& a, Parse& p) {
       static constexpr std::pair<std::string_view, pipeline::ExistsPolicy> kNames[] = {
           {"skip", pipeline::ExistsPolicy::Skip},
           {"replace", pipeline::ExistsPolicy::Replace},
           {"unique", pipeline::ExistsPolicy::UniqueName}};
       return setNamed(a, kNames, "must be skip, replace or unique", p.s.FileHandling.IfExists);
     }},
    {"--strip", setMetadata},

    {"--resize",
     [](const Arg& a, Parse& p) -> std::string {
       p.px.resize = true;
       if (!parseResize(a.value, p.px.resample)) return bad(a, "must be W, xH, WxH or P%");
       return {};
     }},
    {"--resize-filter",
     [](const Arg& a, Parse& p) -> std::string {
       auto f = imaging::ParseResamplingFilter(a.value);
       if (!f) return bad(a, "must be lanczos3, cubic, mitchell, nearest or linear");
       p.px.resample.Filter = *f;
       return {};
     }},
    {"--crop",
     [](const Arg& a, Parse& p) -> std::string {
       std::vector<int> parts;
       if (!parseInts(a.value, ',', parts, 0, 1 << 24) || parts.size() != 4) return bad(a, "must be L,T,W,H");
       p.px.choices.Crop = pipeline::CropParams{parts[0], parts[1], parts[2], parts[3]};
       return {};
     }},
    {"--crop-ratio",
     [](const Arg& a, Parse& p) -> std::string {
       p.px.ratio = a.value;
       return {};
     }},
    {"--crop-orientation",
     [](const Arg& a, Parse& p) -> std::string {
       p.px.orientation = a.value;
       return {};
     }},
    {"--rotate",
     [](const Arg& a, Parse& p) -> std::string {
       int deg = 0;
       if (!parseInt(a.value, -360, 360, deg) || deg % 90 != 0) return bad(a, "must be 90, 180 or 270");
       p.px.choices.Rotate = imaging::RotateAngle(deg).Normalize();
       return {};
     }},
    {"--flip",
     [](const Arg& a, Parse& p) -> std::string {
       if (a.value != "h" && a.value != "v" && a.value != "hv" && a.value != "vh")
         return bad(a, "must be h, v or hv");
       p.px.choices.FlipHorizontal = a.value.find('h') != std::string_view::npos;
       p.px.choices.FlipVertical = a.value.find('v') != std::string_view::npos;
       return {};
     }},
    {"--transparency",
     [](const Arg& a, Parse& p) {
       static constexpr std::pair<std::string_view, imaging::TransparencyMode> kNames[] = {
           {"preserve", imaging::TransparencyMode::Preserve},
           {"opaque", imaging::TransparencyMode::Opaque},
           {"blend", imaging::TransparencyMode::Blend}};
       return setNamed(a, kNames, "must be preserve, opaque or blend", p.s.Transparency.Mode);
     }},
    {"--background",
     [](const Arg& a, Parse& p) -> std::string {
       std::vector<int> c;
       if (!parseInts(a.value, ',', c, 0, 255) || c.size() != 3) return bad(a, "must be R,G,B (0-255 each)");
       p.s.Transparency.Background = imaging::RGB{c[0], c[1], c[2]};
       return {};
     }},

    {"--max-pixels",
     [](const Arg& a, Parse& p) -> std::string {
       auto [end, ec] = std::from_chars(a.value.data(), a.value.data() + a.value.size(), p.o.maxPixels);
       if (ec != std::errc() || end != a.value.data() + a.value.size())
         return bad(a, "must be a whole number (0: no limit)");
       return {};
     }},
    {"--workers", [](const Arg& a, Parse& p) { return setInt(a, 1, 1024, p.o.workers); }},
};

// The entry of table named name, or null.
template <class Row, size_t N>
const Row* find(const Row (&table)[N], std::string_view name) {
  for (const Row& o : table)
    if (o.name == name) return &o;
  return nullptr;
}

}  // namespace

std::string parseOptimizeArgs(const std::vector<std::string>& args, OptimizeOptions& o) {
  Parse p{o, o.settings};
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (name.starts_with("--") && name.find('=') != std::string::npos) {
      inlineValue = name.substr(name.find('=') + 1);
      name = name.substr(0, name.find('='));
    }
    if (name == "-h" || name == "--help") return "help";
    if (name == "--") {
      o.paths.insert(o.paths.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (!name.starts_with("-") || name == "-") {
      o.paths.push_back(name);
      continue;
    }
    if (manualFormats(name) != 0 &&
        std::find(p.choice.manual.begin(), p.choice.manual.end(), name) == p.choice.manual.end())
      p.choice.manual.push_back(name);
    if (const SwitchRow* sw = find(kSwitches, name)) {
      if (inlineValue) return name + " takes no value";
      sw->set(p);
      continue;
    }
    // Known or not, a long option last on the line "needs a value".
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return name.starts_with("--") ? name + " needs a value" : "unknown option " + name;
    }
    const OptionRow* opt = find(kOptions, name);
    if (!opt) return "unknown option " + name;
    if (std::string e = opt->set(Arg{name, value}, p); !e.empty()) return e;
  }
  if (std::string e = pixelOperations(p.px, o.ops); !e.empty()) return e;
  if (std::string e = resolveManual(p.choice, o.settings); !e.empty()) return e;
  if (o.paths.empty()) return "no PATH given";
  return {};
}

}  // namespace vesk::cli
