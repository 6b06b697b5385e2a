// libFuzzer target: PNG metadata probe and strip on arbitrary bytes.
//
// Build (clang 14 cannot compile libstdc++ 12's <expected>; fuzz/compat
// stands in for it):
//   clang++ -std=c++2b -isystem fuzz/compat -g -O1 -fsanitize=fuzzer,address,undefined \
//     -Isrc -I. fuzz/strip_png_fuzz.cpp src/pipeline/strip_*.cpp \
//     src/pipeline/exif_orientation.cpp src/base/strings.cpp -o strip_png_fuzz
// Seed with the corpus' PNG files, e.g.
//   strip_png_fuzz -max_total_time=60 -max_len=65536 NEW_CORPUS_DIR SEED_DIR
#include "fuzz/strip_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::fuzz::checkStripInvariants({data, size}, ".png");
  return 0;
}
