// libFuzzer target: the GIF probes (transparency, truncation) on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "container/gif_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::container::MemoryReader in({data, size});
  (void)vesk::container::gifHasSimpleTransparency(in);
  (void)vesk::container::gifIsTruncated(in);
  return 0;
}
