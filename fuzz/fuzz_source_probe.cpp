// libFuzzer target: the JPEG header scan with the quality estimate, and the
// WebP chunk walk, on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "imaging/source_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::imaging::MemoryReader in({data, size});
  vesk::imaging::jpegHeader h = vesk::imaging::parseJPEGHeader(in);
  if (h.hasLuma) (void)vesk::imaging::qualityFromQuant(h.luma);
  (void)vesk::imaging::probeWebPCoding(in);
  return 0;
}
