// `vesk inspect FILE... [--json] [--analyze]`: what each file contains,
// without processing it; with --analyze also the image analysis and the
// settings each automatic preset derives from it.
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "cli/args.h"
#include "cli/command.h"
#include "cli/json_text.h"
#include "imaging/analyze.h"
#include "imaging/auto_quality.h"
#include "imaging/file_info.h"
#include "imaging/image.h"
#include "pipeline/describe_file.h"

namespace vesk::cli {
namespace {

using imaging::FileInfo;

const char* yesNo(bool b) { return b ? "yes" : "no"; }

// Present families in a fixed order, comma separated, or "none" when no flag is set. For example,
// EXIF and ICC give "EXIF, ICC".
std::string metadataList(const imaging::MetadataPresence& m) {
  std::string out;
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!out.empty()) out += ", ";
    out += name;
  };
  add(m.EXIF, "EXIF");
  add(m.XMP, "XMP");
  add(m.IPTC, "IPTC");
  add(m.ICC, "ICC");
  add(m.Other, "other");
  return out.empty() ? "none" : out;
}

// Human-readable block: the path, then indented fields in one aligned column. An empty format or
// colour prints as "unknown"; transparency prints as given.
void printText(const FileInfo& i) {
  std::printf("%s\n", i.Path.c_str());
  std::printf("  format:       %s\n", i.FormatName.empty() ? "unknown" : i.FormatName.c_str());
  std::printf("  bytes:        %" PRId64 "\n", i.Bytes);
  std::printf("  dimensions:   %dx%d\n", i.Width, i.Height);
  std::printf("  bit depth:    %d bits per pixel\n", i.BitsPerPixel);
  std::printf("  bands:        %d\n", i.Bands);
  std::printf("  palette:      %s\n", yesNo(i.HasPalette));
  std::printf("  animated:     %s\n", yesNo(i.IsAnimated));
  std::printf("  frames:       %d\n", i.Frames);
  std::printf("  colour:       %s\n", i.Color.empty() ? "unknown" : i.Color.c_str());
  std::printf("  transparency: %s\n", i.Transparency.c_str());
  std::printf("  metadata:     %s\n", metadataList(i.Metadata).c_str());
}

// The file's object; `extra` (members with a leading comma) goes before the
// closing brace.
void printJSON(const FileInfo& i, const std::string& extra) {
  const auto& m = i.Metadata;
  // One object per line. String values come from json::str and are placed without added quotes.
  // `extra` is empty or begins with a comma, so splicing it before the closing brace keeps the
  // object well formed.
  std::printf("{\"path\":%s,\"format\":%s,\"bytes\":%" PRId64
              ",\"width\":%d,\"height\":%d,\"bits_per_pixel\":%d,\"bands\":%d,"
              "\"palette\":%s,\"animated\":%s,\"frames\":%d,\"color\":%s,\"transparency\":%s,"
              "\"metadata\":{\"exif\":%s,\"xmp\":%s,\"iptc\":%s,\"icc\":%s,\"other\":%s}%s}\n",
              json::str(i.Path).c_str(), json::str(i.FormatName).c_str(), i.Bytes, i.Width, i.Height,
              i.BitsPerPixel, i.Bands, i.HasPalette ? "true" : "false", i.IsAnimated ? "true" : "false",
              i.Frames, json::str(i.Color).c_str(), json::str(i.Transparency).c_str(),
              m.EXIF ? "true" : "false", m.XMP ? "true" : "false", m.IPTC ? "true" : "false",
              m.ICC ? "true" : "false", m.Other ? "true" : "false", extra.c_str());
}

// ---- --analyze -------------------------------------------------------------

using imaging::AutoPreset;

// The order of the automatic preset lines in text output and of the "auto" members in JSON.
constexpr AutoPreset kPresets[] = {AutoPreset::Lossless, AutoPreset::HQ, AutoPreset::Standard,
                                   AutoPreset::Eco1, AutoPreset::Eco2};

// The analysis of the file and the frame size the JPEG settings depend on.
struct Analyzed {
  imaging::Analysis a;
  int width = 0, height = 0;
};

// Loads the file again, independent of DescribeFile. Load and size errors pass through unchanged,
// and analysis errors get "failed to analyze: " in front. The frame size is kept because the JPEG
// settings depend on it.
Result<Analyzed> analyzeFile(const std::string& path) {
  auto im = imaging::Load(path);
  if (!im) return fail(im.error());
  auto size = im->Size();
  if (!size) return fail(size.error());
  auto a = imaging::Analyze(*im);
  if (!a) return fail(wrapError("failed to analyze", a.error()));
  return Analyzed{std::move(*a), size->width, size->height};
}

// The settings one preset derives, as a short line or a JSON object.
struct PresetSettings {
  imaging::JPEGAuto jpeg;
  bool jpegGrey = false;
  imaging::WebPAuto webp;
  imaging::AVIFAuto avif;
  imaging::QuantizationOptions palette;
};

// Every codec's settings for one preset, derived from the same analysis. JPEG also takes the frame
// size and the result of JPEGWritesWithMozjpeg(), and AVIF is asked with false as its second
// argument.
PresetSettings settingsFor(AutoPreset p, const Analyzed& z) {
  return {imaging::JPEGAutoSettings(p, z.width, z.height, z.a, imaging::JPEGWritesWithMozjpeg()),
          imaging::JPEGAutoGreyscale(p, z.a), imaging::WebPAutoSettings(p, z.a),
          imaging::AVIFAutoSettings(p, false, z.a), imaging::PaletteAutoSettings(p, z.a)};
}

// For example, 64 colours with dithering enabled gives "palette 64 colours, dither". A disabled
// palette shows no count.
std::string paletteText(const imaging::QuantizationOptions& q) {
  if (!q.Enabled) return "palette off";
  return sformat("palette %d colours%s", q.Colors, q.Dither ? ", dither" : "");
}

// The tile count, then each tile's inner rectangle as WxH+X+Y. Two tiles give "2: 64x64+0+0
// 64x64+128+0". Cell positions appear only in the JSON form.
std::string tilesText(const std::vector<imaging::ProbeTile>& tiles) {
  if (tiles.empty()) return "none";
  std::string out = sformat("%zu:", tiles.size());
  for (const auto& t : tiles) out += sformat(" %dx%d+%d+%d", t.InnerW, t.InnerH, t.InnerX, t.InnerY);
  return out;
}

void printAnalysisText(const Analyzed& z) {
  const imaging::Analysis& a = z.a;
  std::printf("  analysis:\n");
  std::printf("    colours:            %" PRId64 "%s\n", a.ColorsCount,
              a.ColorsCount > 256 ? " (more than 256)" : "");
  std::printf("    transparent:        %s\n", yesNo(a.IsTransparent));
  // The transparent colour is printed in upper-case hex padded to at least six digits, and only
  // when simple transparency holds.
  if (a.HasOnlySimpleTransparency)
    std::printf("    simple transparency: yes, #%06X\n", static_cast<unsigned>(a.TransparentColor));
  else
    std::printf("    simple transparency: no\n");
  std::printf("    greyscale:          %s (looks greyscale: %s)\n", yesNo(a.IsGreyscale),
              yesNo(a.LooksGreyscale));
  std::printf("    image type:         %s\n", std::string(imaging::toString(a.ImageType)).c_str());
  std::printf("    lossless suitability: %" PRId64 "\n", a.LosslessSuitability);
  std::printf("    texture level:      %" PRId64 "\n", a.TextureLevel);
  std::printf("    laplacian:          mean %.3f, variance %.3f, p95 %.0f, occupancy %.4f\n", a.LaplacianMean,
              a.LaplacianVar, a.LaplacianP95, a.LaplacianOccupancy);
  std::printf("    histogram cv:       %.4f\n", a.HistogramCV);
  std::printf("    bytes per pixel:    %.4f\n", a.BytesPerPixel);
  std::printf("    source:             %s, %s", a.SourceFormat.empty() ? "unknown" : a.SourceFormat.c_str(),
              a.SourceLossy ? "lossy" : "lossless");
  // The source quality is shown only when positive, and the chroma note only for JPEG sources.
  if (a.SourceQuality > 0) std::printf(", quality %" PRId64, a.SourceQuality);
  if (a.SourceFormat == "JPEG") std::printf(", chroma %s", a.SourceChroma444 ? "4:4:4" : "subsampled");
  std::printf("\n");
  std::printf("    probe tiles:        %s\n", tilesText(a.ProbeTiles).c_str());
  std::printf("  automatic settings:\n");
  for (AutoPreset p : kPresets) {
    PresetSettings s = settingsFor(p, z);
    // The preset name with its colon is left-aligned in nine columns. The WebP part shows
    // "lossless", "near-lossless qN" or "qN". The sformat temporaries live until the end of this
    // full expression, so their c_str() pointers stay valid while printf reads them.
    std::printf("    %-9s jpeg q%d %s %s%s; webp %s; avif q%d%s; %s\n",
                (std::string(imaging::toString(p)) + ":").c_str(), s.jpeg.Quality,
                std::string(imaging::toString(s.jpeg.Subsample)).c_str(),
                s.jpeg.Progressive ? "progressive" : "baseline", s.jpegGrey ? " grey" : "",
                s.webp.Lossless       ? "lossless"
                : s.webp.NearLossless ? sformat("near-lossless q%d", s.webp.Quality).c_str()
                                      : sformat("q%d", s.webp.Quality).c_str(),
                s.avif.Quality, s.avif.Lossless ? " lossless" : "", paletteText(s.palette).c_str());
  }
}

// JSON members appended to the file's object: a leading comma, the "analysis" object, then "auto"
// keyed by preset name. Probe tiles here include their cell coordinates as well as the inner
// rectangle.
std::string analysisJSON(const Analyzed& z) {
  const imaging::Analysis& a = z.a;
  std::string tiles;
  for (const auto& t : a.ProbeTiles) {
    if (!tiles.empty()) tiles += ",";
    tiles +=
        sformat("{\"inner_x\":%d,\"inner_y\":%d,\"cell_x\":%d,\"cell_y\":%d,\"inner_w\":%d,\"inner_h\":%d}",
                t.InnerX, t.InnerY, t.CellX, t.CellY, t.InnerW, t.InnerH);
  }
  std::string out = sformat(
      ",\"analysis\":{\"colors_count\":%" PRId64
      ",\"is_transparent\":%s,\"has_only_simple_transparency\":%s,\"transparent_color\":%u,"
      "\"image_type\":%s,\"bytes_per_pixel\":%.6g,\"histogram_cv\":%.6g,\"laplacian_mean\":%.6g,"
      "\"laplacian_var\":%.6g,\"laplacian_p95\":%.6g,\"laplacian_occupancy\":%.6g,\"texture_level\":%" PRId64
      ",\"lossless_suitability\":%" PRId64
      ",\"source_format\":%s,\"source_lossy\":%s,\"source_quality\":%" PRId64
      ",\"source_chroma444\":%s,\"is_greyscale\":%s,\"looks_greyscale\":%s,\"probe_tiles\":[%s]}",
      a.ColorsCount, json::boolean(a.IsTransparent), json::boolean(a.HasOnlySimpleTransparency),
      static_cast<unsigned>(a.TransparentColor), json::str(imaging::toString(a.ImageType)).c_str(),
      a.BytesPerPixel, a.HistogramCV, a.LaplacianMean, a.LaplacianVar, a.LaplacianP95, a.LaplacianOccupancy,
      a.TextureLevel, a.LosslessSuitability, json::str(a.SourceFormat).c_str(), json::boolean(a.SourceLossy),
      a.SourceQuality, json::boolean(a.SourceChroma444), json::boolean(a.IsGreyscale),
      json::boolean(a.LooksGreyscale), tiles.c_str());
  out += ",\"auto\":{";
  bool firstPreset = true;
  for (AutoPreset p : kPresets) {
    PresetSettings s = settingsFor(p, z);
    // A comma goes before every preset object except the first, so the "auto" object stays valid
    // JSON.
    if (!firstPreset) out += ",";
    firstPreset = false;
    out += sformat(
        "%s:{\"jpeg\":{\"quality\":%d,\"subsample\":%s,\"progressive\":%s,\"greyscale\":%s},"
        "\"webp\":{\"quality\":%d,\"lossless\":%s,\"near_lossless\":%s},"
        "\"avif\":{\"quality\":%d,\"lossless\":%s},"
        "\"palette\":{\"enabled\":%s,\"colors\":%d,\"dither\":%s,\"quality\":%d,\"effort\":%d}}",
        json::str(imaging::toString(p)).c_str(), s.jpeg.Quality,
        json::str(imaging::toString(s.jpeg.Subsample)).c_str(), json::boolean(s.jpeg.Progressive),
        json::boolean(s.jpegGrey), s.webp.Quality, json::boolean(s.webp.Lossless),
        json::boolean(s.webp.NearLossless), s.avif.Quality, json::boolean(s.avif.Lossless),
        json::boolean(s.palette.Enabled), s.palette.Colors, json::boolean(s.palette.Dither),
        s.palette.Quality, s.palette.Effort);
  }
  // Closes the "auto" object; the "analysis" object was already closed inside its format string.
  return out + "}";
}

// Passed to parseSwitches, which calls it with stdout for --help or -h.
void usage(FILE* out) {
  std::fprintf(out,
               "Usage: vesk inspect [--json] [--analyze] FILE...\n\n"
               "Prints each file's format, size, dimensions, bit depth, bands, palette,\n"
               "animation, colour kind, transparency and metadata families.\n\n"
               "  --json     one JSON object per line and file\n"
               "  --analyze  also the image analysis (colours, transparency, greyscale,\n"
               "             texture, suitability, image type, source compression, probe\n"
               "             tiles) and the settings each automatic preset derives\n");
}

// Describes each file in turn and, with --analyze, analyses it too. A failure on one file is
// reported and the loop goes on with the rest. Exit status is 1 if any description or analysis
// failed, otherwise 0; help gives 0 and usage errors give 2.
int runInspect(const std::vector<std::string>& args) {
  bool json = false, analyze = false;
  std::vector<std::string> files;
  if (auto exit = parseSwitches("inspect", args, {{"--json", &json}, {"--analyze", &analyze}}, &usage, files))
    return *exit;
  if (files.empty()) return usageError("inspect", "no FILE given");
  int code = 0;
  for (size_t n = 0; n < files.size(); ++n) {
    imaging::FileInfo partial;
    // `partial` supplies the format name and byte count that the JSON error line reports when the
    // description fails.
    auto info = pipeline::DescribeFile(files[n], &partial);
    if (!info) {
      code = 1;
      if (json) {
        std::printf("{\"path\":%s,\"format\":%s,\"bytes\":%" PRId64 ",\"error\":%s}\n",
                    json::str(files[n]).c_str(), json::str(partial.FormatName).c_str(), partial.Bytes,
                    json::str(info.error().text).c_str());
      } else {
        // stdout is flushed before writing to stderr, so earlier blocks appear before the error
        // when both streams reach the same terminal or file.
        std::fflush(stdout);
        std::fprintf(stderr, "vesk inspect: %s: %s\n", files[n].c_str(), info.error().text.c_str());
      }
      continue;
    }
    // The optional tells "not requested" apart from a failed analysis. A failed analysis still
    // lets the file's description print.
    std::optional<Result<Analyzed>> analysis;
    if (analyze) {
      analysis = analyzeFile(files[n]);
      if (!*analysis) code = 1;
    }
    if (json) {
      std::string extra;
      if (analysis && *analysis) extra = analysisJSON(**analysis);
      // In JSON mode the analysis failure becomes an "analysis_error" member of the file's object
      // instead of a stderr line.
      if (analysis && !*analysis) extra = ",\"analysis_error\":" + json::str((*analysis).error().text);
      printJSON(*info, extra);
    } else {
      // A blank line goes before every block except the one at index 0, separating files in text
      // output.
      if (n > 0) std::printf("\n");
      printText(*info);
      if (analysis && *analysis) printAnalysisText(**analysis);
      if (analysis && !*analysis) {
        std::fflush(stdout);
        std::fprintf(stderr, "vesk inspect: %s: %s\n", files[n].c_str(), (*analysis).error().text.c_str());
      }
    }
  }
  return code;
}

// A namespace-scope object whose construction passes the command name, its one-line summary and
// runInspect to Registration.
const Registration reg({"inspect", "show what image files contain", &runInspect});

}  // namespace
}  // namespace vesk::cli
