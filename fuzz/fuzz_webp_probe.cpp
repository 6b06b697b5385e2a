// libFuzzer target: the WebP feature probe on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "container/webp_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::container::MemoryReader in({data, size});
  (void)vesk::container::probeWebPFlags(in);
  return 0;
}
