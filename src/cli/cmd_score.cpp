// `vesk score [--json] [--map OUT.png] ORIGINAL CANDIDATE`: the SSIMULACRA2
// score of a candidate against an original, both decoded by the imaging core
// and scored as the quality search scores its candidates; optionally the map
// of where the candidate departs from the original, as a grey PNG.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "cli/args.h"
#include "cli/command.h"
#include "imaging/encode_buffer.h"
#include "imaging/encoder_prober.h"
#include "imaging/image.h"
#include "metrics/ref.h"
#include "pipeline/atomic_write.h"

namespace vesk::cli {
namespace {

void usage(FILE* out) {
  std::fprintf(out,
               "Usage: vesk score [--json] [--map OUT.png] ORIGINAL CANDIDATE\n\n"
               "Prints the SSIMULACRA2 score of CANDIDATE against ORIGINAL with two\n"
               "decimals: 100 for identical pixels, lower for more visible differences,\n"
               "possibly negative. Both images are decoded (all frames, stacked),\n"
               "converted to 8-bit sRGB, and must have the same size; each side must be\n"
               "at least 8x8 pixels. When either image is partly transparent, both are\n"
               "scored over a dark grey (26) and over a light grey (230) background and\n"
               "the lower score counts, as the quality search does: the colour hidden\n"
               "under fully transparent pixels does not count.\n\n"
               "  --json         print {\"ssimulacra2\": SCORE} with full precision\n"
               "  --map OUT.png  also write where CANDIDATE departs from ORIGINAL, as an\n"
               "                8-bit grey PNG of the same size (frames stacked). A pixel\n"
               "                is 255 * (100 - S) / 100, from 0 where the images agree\n"
               "                to 255 where S <= 0, S being the score a picture would\n"
               "                get if all its pixels differed as this one does; the\n"
               "                scale is the same for every image. With transparency,\n"
               "                each pixel shows the worse of the two backgrounds.\n"
               "                OUT.png is replaced whole or not at all.\n");
}

// The backgrounds the scores are taken over: none for opaque images.
Result<std::vector<std::optional<int>>> backgrounds(const imaging::Image& a, const imaging::Image& b) {
  // Checks the original, then the candidate; the first partly transparent image puts both images
  // over the same two greys, and an error from either check ends the run.
  for (const imaging::Image* im : {&a, &b}) {
    auto partial = imaging::partialAlpha(*im);
    if (!partial) return fail(partial.error());
    if (*partial) return std::vector<std::optional<int>>{imaging::kDarkGrey, imaging::kLightGrey};
  }
  // One entry with no grey means a single pass with no background.
  return std::vector<std::optional<int>>{std::nullopt};
}

// What one run measured: the score and, when asked for, the map.
struct Outcome {
  // The lowest score over all backgrounds.
  double score = 0;
  // Set only when a map was asked for.
  std::optional<metrics::ErrorMap> map;
};

// The score over one background; with `withMap`, its map goes into `map`,
// or merges with the one there keeping the hotter value per pixel, as the
// lower score counts.
Result<double> scoreOver(const imaging::Image& candidate, const metrics::Ref& ref, std::optional<int> grey,
                         const imaging::ProbeImageOps& ops, bool withMap,
                         std::optional<metrics::ErrorMap>& map) {
  // Without a map, only the score is computed.
  if (!withMap) return imaging::scoreImage(candidate, ref, grey, nullptr, ops);
  auto next = imaging::errorMapImage(candidate, ref, grey, nullptr, ops);
  if (!next) return fail(next.error());
  const double score = next->scores.SSIMULACRA2;
  // The first background's map is taken whole; a later one is merged into it pixel by pixel, both
  // being made from the same pair of images.
  if (!map) {
    map = std::move(*next);
  } else {
    for (size_t i = 0; i < map->values.size(); ++i)
      map->values[i] = std::max(map->values[i], next->values[i]);
  }
  return score;
}

Result<Outcome> score(const std::string& originalPath, const std::string& candidatePath, bool withMap) {
  auto original = imaging::Load(originalPath);
  if (!original) return fail(original.error());
  auto candidate = imaging::Load(candidatePath);
  if (!candidate) return fail(candidate.error());
  // Either size lookup can fail; its error is prefixed with the quoted path.
  auto os = original->Size(), cs = candidate->Size();
  if (!os) return fail(wrapError(quote(originalPath), os.error()));
  if (!cs) return fail(wrapError(quote(candidatePath), cs.error()));
  // Heights are compared as the stacked heights, so two images with the same frame size but
  // different frame counts are refused.
  const int oh = original->stackHeight(), ch = candidate->stackHeight();
  if (os->width != cs->width || oh != ch) {
    return fail(sformat("images differ in size: %s is %dx%d, %s is %dx%d (frames are stacked)",
                        quote(originalPath).c_str(), os->width, oh, quote(candidatePath).c_str(), cs->width,
                        ch));
  }
  auto over = backgrounds(*original, *candidate);
  if (!over) return fail(over.error());
  const imaging::ProbeImageOps ops = imaging::defaultProbeImageOps();
  Outcome out;
  for (size_t i = 0; i < over->size(); ++i) {
    const std::optional<int> grey = (*over)[i];
    // A reference is built for each background, since the original is placed over that grey before
    // it is scored.
    auto ref = imaging::newMetricRef(*original, /*stripICC=*/false, grey, ops);
    if (!ref) return fail(wrapError(quote(originalPath), ref.error()));
    auto s = scoreOver(*candidate, *ref, grey, ops, withMap, out.map);
    // The reference is closed before the result is checked, so it is closed on the error path too.
    ref->Close();
    if (!s) return fail(wrapError("ssimulacra2", s.error()));
    // The lower score counts: 92.4 over the dark grey and 88.1 over the light grey give 88.1.
    out.score = i == 0 ? *s : std::min(out.score, *s);
  }
  return out;
}

// The map becomes 8-bit grey, is encoded as a PNG and written atomically, so OUT.png is replaced
// whole or not at all.
Status writeMap(const std::string& path, const metrics::ErrorMap& map) {
  auto png =
      imaging::EncodeGreyPNG(metrics::grey8(map), static_cast<int>(map.width), static_cast<int>(map.height));
  if (!png) return fail(png.error());
  return pipeline::writeFileAtomic(path, *png);
}

// Takes `--map FILE` or `--map=FILE` out of args (before any "--"); a usage
// error text when the file is missing.
std::string takeMapOption(std::vector<std::string>& args, std::optional<std::string>& map) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // "--" and everything after it are kept as they are, so a "--map" there stays a file name for
    // the later parsing.
    if (a == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (a == "--map") {
      // "--map" as the last argument has no file after it.
      if (i + 1 == args.size()) return "--map needs a file";
      map = args[++i];
    } else if (a.starts_with("--map=")) {
      map = a.substr(6);
    } else {
      rest.push_back(a);
      continue;
    }
    // Both spellings refuse an empty name such as "--map="; when --map is given more than once,
    // the last one counts.
    if (map->empty()) return "--map needs a file";
  }
  args = std::move(rest);
  return {};
}

int runScore(const std::vector<std::string>& argv) {
  bool json = false;
  std::optional<std::string> mapPath;
  std::vector<std::string> args = argv;
  // --map is taken out first, because parseSwitches is given only the --json switch.
  if (std::string bad = takeMapOption(args, mapPath); !bad.empty()) return usageError("score", bad);
  std::vector<std::string> files;
  if (auto exit = parseSwitches("score", args, {{"--json", &json}}, &usage, files)) return *exit;
  // Exactly two files are needed; one file gives "got 1 file".
  if (files.size() != 2)
    return usageError("score", sformat("needs ORIGINAL and CANDIDATE, got %zu file%s", files.size(),
                                       files.size() == 1 ? "" : "s"));
  auto s = score(files[0], files[1], mapPath.has_value());
  if (!s) {
    std::fprintf(stderr, "vesk score: %s\n", s.error().text.c_str());
    return 1;
  }
  // The map is written before the score is printed, so a failed write leaves nothing on stdout and
  // exits 1.
  if (mapPath) {
    if (Status st = writeMap(*mapPath, *s->map); !st) {
      std::fprintf(stderr, "vesk score: map %s: %s\n", quote(*mapPath).c_str(), st.error().text.c_str());
      return 1;
    }
  }
  if (json) {
    // JSON carries eight decimals, where the text form rounds to two.
    std::printf("{\"ssimulacra2\": %.8f}\n", s->score);
  } else {
    std::printf("%.2f\n", s->score);
  }
  return 0;
}

const Registration reg({"score", "SSIMULACRA2 score of a candidate against an original", &runScore});

}  // namespace
}  // namespace vesk::cli
