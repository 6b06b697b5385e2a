// libFuzzer target: JPEG metadata probe and strip on arbitrary bytes.
//
// Build:
//   scripts/fuzz --build-only strip_jpeg   (clang; sources listed there)
// Seed with the corpus' JPEG files, e.g.
//   strip_jpeg_fuzz -max_total_time=60 -max_len=65536 NEW_CORPUS_DIR SEED_DIR
#include "fuzz/strip_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::fuzz::checkStripInvariants({data, size}, ".jpg");
  return 0;
}
