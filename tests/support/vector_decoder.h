#pragma once
// The metric vectors' scores were taken from pixels Debian's libvips 8.14
// decoded (AVIF through libheif 1.15 with dav1d). The bundled libvips decodes
// AVIF with aom, whose YUV-to-RGB rounding moves those scores by a few
// tenths; its JPEG, WebP and PNG pixels are the same.
#include <string_view>

#include "support/libvips_version.h"

namespace vesk::test {

inline double vectorTolerance(std::string_view candidate, double exact) {
  const bool avif = candidate.ends_with(".avif");
  return avif && newerLibvips() ? 0.3 : exact;
}

}  // namespace vesk::test
