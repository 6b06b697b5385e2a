// libFuzzer target: the PNG chunk probe on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "container/png_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::container::MemoryReader in({data, size});
  (void)vesk::container::ProbePNGInfo(in);
  return 0;
}
