// libFuzzer target: the TIFF directory probe on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "container/tiff_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::container::MemoryReader in({data, size});
  (void)vesk::container::TIFFHasEXIF(in);
  return 0;
}
