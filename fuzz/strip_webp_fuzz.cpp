// libFuzzer target: WebP metadata probe and strip on arbitrary bytes.
//
// Build:
//   scripts/fuzz --build-only strip_webp   (clang; sources listed there)
// Seed with the corpus' WEBP files, e.g.
//   strip_webp_fuzz -max_total_time=60 -max_len=65536 NEW_CORPUS_DIR SEED_DIR
#include "fuzz/strip_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::fuzz::checkStripInvariants({data, size}, ".webp");
  return 0;
}
