/*
 * Encodes an image into memory with one of libvips' buffer savers and hands back managed bytes.
 * Every encoder goes through encodeBuffer, which loads the image, runs the native call under the
 * image's progress callback, copies the native block into Bytes and then cuts libvips' own EXIF
 * block out when the keep flags call for it. The format functions only bind their settings into a
 * lambda; the public Encode* forms fix lossless to false.
 */
#include "imaging/encode_buffer.h"

#include <cstddef>
#include <functional>
#include <string_view>

#include "imaging/encoded_metadata.h"
#include "imaging/native_calls.h"

namespace vesk::imaging {

namespace {

// One native buffer encoder call: returns a g_malloc'd block or null with
// err set.
using NativeEncode = std::function<void*(VeskImage* img, std::size_t* len, char** err)>;

// context prefixes every error; ext picks the container for the byte-level EXIF strip.
Result<Bytes> encodeBuffer(Image& im, std::string_view context, std::string_view ext, int keep,
                           const NativeEncode& encode) {
  // The image must be loaded before its native handle is used.
  if (auto st = im.ensure(); !st) return fail(wrapError(context, st.error()));
  void* data = nullptr;
  std::size_t len = 0;
  char* err = nullptr;
  // The encoder runs inside withProgress so the image's OnProgress sees its progress; the lambda
  // captures by reference, which is fine because it runs before this call returns.
  Status st = im.withProgress(im.vips(), [&]() -> Status {
    data = encode(im.vips(), &len, &err);
    // A null block means failure; takeCError consumes err.
    if (data == nullptr) return fail(takeCError(err, context));
    return ok();
  });
  if (!st) return fail(st.error());
  // The native block is copied into managed bytes before any further step can fail.
  auto bytes = copyGBytes(data, static_cast<std::int64_t>(len));
  if (!bytes) return fail(wrapError(context, bytes.error()));
  // Runs only when needsEXIFStrip says so; otherwise the bytes pass through unchanged.
  auto stripped = stripEncodedEXIF(std::move(*bytes), ext, keep);
  if (!stripped) return fail(wrapError(context, stripped.error()));
  return std::move(*stripped);
}

}  // namespace

// Any value other than 4:2:0 or 4:4:4 maps to 0, libvips' automatic choice.
int jpegSubsampleC(JPEGSubsample s) {
  switch (s) {
    case JPEGSubsample::S420:
      return 1;
    case JPEGSubsample::S444:
      return 2;
    default:
      return 0;
  }
}

Result<Bytes> saveJPEGBuffer(Image& im, int quality, bool progressive, int subsampleMode, int keep) {
  return encodeBuffer(
      im, "failed to encode jpeg", ".jpg", keep, [&](VeskImage* img, std::size_t* len, char** err) {
        return vesk_vips_jpegsave_buffer(img, len, quality, cBoolInt(progressive), subsampleMode, keep, err);
      });
}

Result<Bytes> saveWebPBuffer(Image& im, int quality, bool lossless, bool nearLossless, int effort,
                             bool drawing, int keep) {
  return encodeBuffer(
      im, "failed to encode webp", ".webp", keep, [&](VeskImage* img, std::size_t* len, char** err) {
        return vesk_vips_webpsave_buffer(img, len, quality, cBoolInt(lossless), cBoolInt(nearLossless),
                                         effort, cBoolInt(drawing), keep, err);
      });
}

Result<Bytes> saveAVIFBuffer(Image& im, int quality, int effort, bool lossless, int keep) {
  return encodeBuffer(
      im, "failed to encode avif", ".avif", keep, [&](VeskImage* img, std::size_t* len, char** err) {
        return vesk_vips_avifsave_buffer(img, len, quality, effort, cBoolInt(lossless), keep, err);
      });
}

Result<Bytes> EncodeGreyPNG(std::span<const std::uint8_t> grey, int width, int height) {
  constexpr std::string_view kContext = "failed to encode png";
  VeskImage* img = nullptr;
  char* err = nullptr;
  // One band of 8-bit grey; the native call checks the buffer against width and height.
  if (vesk_image_new_srgb8(grey.data(), grey.size(), width, height, 1, &img, &err) != 0) {
    return fail(takeCError(err, kContext));
  }
  // Image takes ownership of img, so it is released with im on every return path.
  Image im = Image::adopt(img);
  // Every row filter tried, zlib's default level: small files without a slow
  // write of a large map.
  constexpr int kAllFilters = 0xF8, kZlib = 6, kEffort = 7;
  // keep is 0 and the extension is .png, so needsEXIFStrip is false and the bytes are never
  // re-stripped.
  return encodeBuffer(im, kContext, ".png", 0, [&](VeskImage* in, std::size_t* len, char** e) {
    return vesk_vips_pngsave_buffer(in, len, 0, kZlib, kAllFilters, 8, 100, 0.0, kEffort, 0, e);
  });
}

Result<Bytes> EncodeJPEGBuffer(Image& im, int quality, bool progressive, JPEGSubsample sub, int keep) {
  return saveJPEGBuffer(im, quality, progressive, jpegSubsampleC(sub), keep);
}

Result<Bytes> EncodeWebPBuffer(Image& im, int quality, bool nearLossless, int effort, bool drawing,
                               int keep) {
  // Lossless is always false here; near-lossless is passed through.
  return saveWebPBuffer(im, quality, false, nearLossless, effort, drawing, keep);
}

Result<Bytes> EncodeAVIFBuffer(Image& im, int quality, int effort, int keep) {
  return saveAVIFBuffer(im, quality, effort, false, keep);
}

}  // namespace vesk::imaging
