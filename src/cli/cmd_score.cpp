// `vesk score ORIGINAL CANDIDATE [--json]`: the SSIMULACRA2 score of a
// candidate against an original, both decoded by the imaging core and scored
// as the quality search scores its candidates.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "cli/args.h"
#include "cli/command.h"
#include "imaging/encoder_prober.h"
#include "imaging/image.h"

namespace vesk::cli {
namespace {

void usage(FILE* out) {
  std::fprintf(out,
               "Usage: vesk score [--json] ORIGINAL CANDIDATE\n\n"
               "Prints the SSIMULACRA2 score of CANDIDATE against ORIGINAL with two\n"
               "decimals: 100 for identical pixels, lower for more visible differences,\n"
               "possibly negative. Both images are decoded (all frames, stacked),\n"
               "converted to 8-bit sRGB, and must have the same size; each side must be\n"
               "at least 8x8 pixels. When either image is partly transparent, both are\n"
               "scored over a dark grey (26) and over a light grey (230) background and\n"
               "the lower score counts, as the quality search does: the colour hidden\n"
               "under fully transparent pixels does not count.\n\n"
               "  --json  print {\"ssimulacra2\": SCORE} with full precision\n");
}

// The backgrounds the scores are taken over: none for opaque images.
Result<std::vector<std::optional<int>>> backgrounds(const imaging::Image& a, const imaging::Image& b) {
  for (const imaging::Image* im : {&a, &b}) {
    auto partial = imaging::partialAlpha(*im);
    if (!partial) return fail(partial.error());
    if (*partial) return std::vector<std::optional<int>>{imaging::kDarkGrey, imaging::kLightGrey};
  }
  return std::vector<std::optional<int>>{std::nullopt};
}

Result<double> score(const std::string& originalPath, const std::string& candidatePath) {
  auto original = imaging::Load(originalPath);
  if (!original) return fail(original.error());
  auto candidate = imaging::Load(candidatePath);
  if (!candidate) return fail(candidate.error());
  auto os = original->Size(), cs = candidate->Size();
  if (!os) return fail(wrapError(quote(originalPath), os.error()));
  if (!cs) return fail(wrapError(quote(candidatePath), cs.error()));
  const int oh = original->stackHeight(), ch = candidate->stackHeight();
  if (os->width != cs->width || oh != ch) {
    return fail(sformat("images differ in size: %s is %dx%d, %s is %dx%d (frames are stacked)",
                        quote(originalPath).c_str(), os->width, oh, quote(candidatePath).c_str(), cs->width,
                        ch));
  }
  auto over = backgrounds(*original, *candidate);
  if (!over) return fail(over.error());
  const imaging::ProbeImageOps ops = imaging::defaultProbeImageOps();
  double worst = 0;
  for (size_t i = 0; i < over->size(); ++i) {
    const std::optional<int> grey = (*over)[i];
    auto ref = imaging::newMetricRef(*original, /*stripICC=*/false, grey, ops);
    if (!ref) return fail(wrapError(quote(originalPath), ref.error()));
    auto s = imaging::scoreImage(*candidate, *ref, grey, nullptr, ops);
    ref->Close();
    if (!s) return fail(wrapError("ssimulacra2", s.error()));
    worst = i == 0 ? *s : std::min(worst, *s);
  }
  return worst;
}

int runScore(const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> files;
  if (auto exit = parseSwitches("score", args, {{"--json", &json}}, &usage, files)) return *exit;
  if (files.size() != 2)
    return usageError("score", sformat("needs ORIGINAL and CANDIDATE, got %zu file%s", files.size(),
                                       files.size() == 1 ? "" : "s"));
  auto s = score(files[0], files[1]);
  if (!s) {
    std::fprintf(stderr, "vesk score: %s\n", s.error().text.c_str());
    return 1;
  }
  if (json) {
    std::printf("{\"ssimulacra2\": %.8f}\n", *s);
  } else {
    std::printf("%.2f\n", *s);
  }
  return 0;
}

const Registration reg({"score", "SSIMULACRA2 score of a candidate against an original", &runScore});

}  // namespace
}  // namespace vesk::cli
