// libFuzzer target: the PNG chunk probe on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "imaging/png_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::imaging::MemoryReader in({data, size});
  (void)vesk::imaging::ProbePNGInfo(in);
  return 0;
}
