// libFuzzer target: the GIF transparency probe on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "imaging/gif_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::imaging::MemoryReader in({data, size});
  (void)vesk::imaging::gifHasSimpleTransparency(in);
  return 0;
}
