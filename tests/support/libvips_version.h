#pragma once
// Which libvips the tests run against: the bundled one (8.15 and later: its
// savers take keep sets, its heifsave writes XMP and lossless RGB, its libpng
// accepts more colour profiles) or Debian's 8.14.
#include <vips/vips.h>

namespace vesk::test {

inline bool newerLibvips() { return vips_version(0) > 8 || vips_version(1) >= 15; }

}  // namespace vesk::test
