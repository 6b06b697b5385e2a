#pragma once
// In-memory encoders: the whole image encoded into managed bytes with the
// same writer settings as the file encoders. The perceptual search's probes
// use them, and a chosen probe is written out as the final file unchanged.
//
// keep is MetadataOptions::KeepFlags(): 0 strips all metadata; a set
// without EXIF also cuts libvips' own EXIF block out of the bytes (see
// encoded_metadata.h). Each call runs under the image's progress callback.
//
// Threads: any thread; one Image is used by one thread at a time.
#include <cstdint>
#include <span>

#include "base/result.h"
#include "imaging/image.h"
#include "imaging/options.h"

namespace vesk::imaging {

// libvips' subsample mode: 4:2:0 → on (1), 4:4:4 → off (2), else auto (0).
int jpegSubsampleC(JPEGSubsample s);

// JPEG at quality 1..100 with libvips' subsample mode (0 auto, 1 on, 2 off).
// Error: "failed to encode jpeg: ...".
Result<Bytes> saveJPEGBuffer(Image& im, int quality, bool progressive, int subsampleMode, int keep);
// WebP; nearLossless only applies to lossy encodes; effort 0..6; drawing
// selects the drawing preset. Error: "failed to encode webp: ...".
Result<Bytes> saveWebPBuffer(Image& im, int quality, bool lossless, bool nearLossless, int effort,
                             bool drawing, int keep);
// AVIF (AV1 in HEIF); effort 0..9; lossless is written 4:4:4.
// Error: "failed to encode avif: ...".
Result<Bytes> saveAVIFBuffer(Image& im, int quality, int effort, bool lossless, int keep);

// A lossless PNG of 8-bit grey pixels (width * height bytes, row after row),
// without metadata. Error: "failed to encode png: ...".
Result<Bytes> EncodeGreyPNG(std::span<const std::uint8_t> grey, int width, int height);

// Public, always-lossy forms for callers outside the encoders.
Result<Bytes> EncodeJPEGBuffer(Image& im, int quality, bool progressive, JPEGSubsample sub, int keep);
Result<Bytes> EncodeWebPBuffer(Image& im, int quality, bool nearLossless, int effort, bool drawing, int keep);
Result<Bytes> EncodeAVIFBuffer(Image& im, int quality, int effort, int keep);

}  // namespace vesk::imaging
