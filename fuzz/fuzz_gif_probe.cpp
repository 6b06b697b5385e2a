// libFuzzer target: the GIF probes (transparency, truncation) on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "imaging/gif_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::imaging::MemoryReader in({data, size});
  (void)vesk::imaging::gifHasSimpleTransparency(in);
  (void)vesk::imaging::gifIsTruncated(in);
  return 0;
}
