#pragma once
// Whether an image's colours depend on an embedded ICC profile that is not
// sRGB, and conversion of such pixels to sRGB. Dropping a wide-gamut (Adobe
// RGB, Display P3) or CMYK profile while the pixels stay in that space makes
// every viewer show wrong colours, so an encode that removes the profile
// converts first.
//
// Threads: any; one Image is used by one thread at a time.
#include <cstdint>
#include <span>

#include "base/result.h"
#include "imaging/image.h"

namespace vesk::imaging {

// True when the ICC profile describes sRGB closely enough that reading its
// pixels as plain sRGB changes nothing visible: an RGB profile with sRGB's
// (D50-adapted) primaries and an sRGB-like tone curve on each channel, or a
// grey profile with an sRGB-like tone curve. Gamma 2.2 curves count as
// sRGB-like. Malformed profiles, LUT-only profiles and other colour spaces
// are not sRGB. The bytes are untrusted.
bool IsSRGBLikeProfile(std::span<const std::uint8_t> icc);

// The image carries an ICC profile that is not sRGB-like: dropping it would
// change how its pixels look. (CMYK pixels without a profile are read
// through an assumed default profile, with or without our conversion.)
bool HasNonSRGBProfile(const Image& im);

// The pixels in sRGB through the embedded profile (CMYK without one through
// libvips' default CMYK profile), alpha and 16-bit depth kept, pages kept.
// A profile the colour engine refuses leaves the pixels as they are. Key
// descriptor "srgb". Error: "failed to convert to sRGB: ...".
Result<Image> ConvertToSRGB(const Image& im);

}  // namespace vesk::imaging
