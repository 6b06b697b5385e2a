// libFuzzer target: the WebP feature probe on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "imaging/webp_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::imaging::MemoryReader in({data, size});
  (void)vesk::imaging::probeWebPFlags(in);
  return 0;
}
