// `vesk score ORIGINAL CANDIDATE [--json]`: the SSIMULACRA2 score of a
// candidate against an original, both decoded by the imaging core and
// normalised to 8-bit sRGB.
#include <cstdio>
#include <string>
#include <vector>

#include "base/strings.h"
#include "cli/args.h"
#include "cli/command.h"
#include "imaging/image.h"
#include "imaging/transform.h"
#include "metrics/ref.h"

namespace vesk::cli {
namespace {

void usage(FILE* out) {
  std::fprintf(out,
               "Usage: vesk score [--json] ORIGINAL CANDIDATE\n\n"
               "Prints the SSIMULACRA2 score of CANDIDATE against ORIGINAL with two\n"
               "decimals: 100 for identical pixels, lower for more visible differences,\n"
               "possibly negative. Both images are decoded (all frames, stacked),\n"
               "converted to 8-bit sRGB with alpha dropped, and must have the same size;\n"
               "each side must be at least 8x8 pixels.\n\n"
               "  --json  print {\"ssimulacra2\": SCORE} with full precision\n");
}

// The file's pixels as 8-bit sRGB, with the file named in any error.
Result<imaging::SRGB8Pixels> loadPixels(const std::string& path) {
  auto im = imaging::Load(path);
  if (!im) return fail(im.error());
  auto px = imaging::NormalizeSRGB8(*im);
  if (!px) return fail(wrapError(quote(path), px.error()));
  return px;
}

Result<double> score(const std::string& originalPath, const std::string& candidatePath) {
  auto original = loadPixels(originalPath);
  if (!original) return fail(original.error());
  auto candidate = loadPixels(candidatePath);
  if (!candidate) return fail(candidate.error());
  if (original->Width != candidate->Width || original->Height != candidate->Height) {
    return fail(sformat("images differ in size: %s is %dx%d, %s is %dx%d (frames are stacked)",
                        quote(originalPath).c_str(), original->Width, original->Height,
                        quote(candidatePath).c_str(), candidate->Width, candidate->Height));
  }
  auto ref = metrics::newRef(original->bytes(), original->Width, original->Height, original->Stride,
                             metrics::kSSIMULACRA2);
  if (!ref) return fail(wrapError("ssimulacra2", ref.error()));
  auto s = ref->Compare(candidate->bytes(), candidate->Stride);
  ref->Close();
  if (!s) return fail(wrapError("ssimulacra2", s.error()));
  return s->SSIMULACRA2;
}

int runScore(const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> files;
  if (auto exit = parseSwitches("score", args, {{"--json", &json}}, &usage, files)) return *exit;
  if (files.size() != 2) {
    usage(stderr);
    return 2;
  }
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
