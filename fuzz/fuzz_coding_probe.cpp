// libFuzzer target: the JPEG header scan with the quality estimate, and the
// WebP chunk walk, on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "container/coding_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::container::MemoryReader in({data, size});
  vesk::container::jpegHeader h = vesk::container::parseJPEGHeader(in);
  if (h.hasLuma) (void)vesk::container::qualityFromQuant(h.luma);
  (void)vesk::container::probeWebPCoding(in);
  return 0;
}
