// libFuzzer target: the TIFF directory probe on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "imaging/tiff_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::imaging::MemoryReader in({data, size});
  (void)vesk::imaging::TIFFHasEXIF(in);
  return 0;
}
