// libFuzzer target: GIF metadata probe and strip on arbitrary bytes.
//
// Build:
//   scripts/fuzz --build-only strip_gif   (clang; sources listed there)
// Seed with the corpus' GIF files, e.g.
//   strip_gif_fuzz -max_total_time=60 -max_len=65536 NEW_CORPUS_DIR SEED_DIR
#include "fuzz/strip_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::fuzz::checkStripInvariants({data, size}, ".gif");
  return 0;
}
