// libFuzzer target: PNG metadata probe and strip on arbitrary bytes.
//
// Build:
//   scripts/fuzz --build-only strip_png   (clang; sources listed there)
// Seed with the corpus' PNG files, e.g.
//   strip_png_fuzz -max_total_time=60 -max_len=65536 NEW_CORPUS_DIR SEED_DIR
#include "fuzz/strip_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::fuzz::checkStripInvariants({data, size}, ".png");
  return 0;
}
