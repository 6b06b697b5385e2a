/*
 * Holds the steps every encoder shares. Pixels are prepared in order: animation, then the first
 * page when only one frame is wanted, then transparency. The analysis is fetched or computed, and
 * a lossy quality is handed to the perceptual search when the options ask for it. writeOutput is
 * an encoder's last step: it writes the bytes the search already encoded or runs the encoder's
 * native save, then may rewrite the file to drop a repeated PNG EXIF block or strip EXIF per the
 * keep flags, and reports the size with the applied settings.
 */
#include "imaging/optimize_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/strings.h"
#include "container/read_file.h"
#include "container/strip_formats.h"
#include "imaging/analyze.h"
#include "imaging/auto_quality.h"
#include "imaging/encoded_metadata.h"
#include "imaging/native_calls.h"
#include "imaging/optimize.h"
#include "imaging/transform.h"

namespace vesk::imaging {

namespace {

// "failed to optimize <format>", the context of an encoder's failures.
std::string failureContext(EncodeFormat format) {
  return "failed to optimize " + std::string(toString(format));
}

}  // namespace

std::string_view containerExt(EncodeFormat format) {
  switch (format) {
    case EncodeFormat::JPEG:
      return ".jpg";
    case EncodeFormat::PNG:
      return ".png";
    case EncodeFormat::WebP:
      return ".webp";
    case EncodeFormat::AVIF:
      return ".avif";
    case EncodeFormat::GIF:
      return ".gif";
  }
  // Reached only for a value outside the five formats; the empty extension then goes to
  // needsEXIFStrip.
  return {};
}

// ---- preparation -----------------------------------------------------------

Status PreparedPixels::prepare(Image& im, const CommonOptions& opts, bool singleFrame,
                               bool formatAcceptsAlpha) {
  VESK_TRY(im.ensure());
  auto anim = applyAnimation(im, opts.Animation.Mode);
  if (!anim) return fail(anim.error());
  // Each stage lives in its own member, so a later stage that borrows an earlier one stays valid
  // as long as this PreparedPixels.
  anim_.emplace(std::move(*anim));
  if (singleFrame) {
    auto first = anim_->get().firstPage();
    if (!first) return fail(first.error());
    first_.emplace(std::move(*first));
  } else {
    // Multi-frame formats use the animated image, borrowed from anim_, which must outlive it.
    first_.emplace(Derived::borrow(anim_->get()));
  }
  auto trans = applyTransparency(first_->get(), opts.Transparency, formatAcceptsAlpha);
  if (!trans) return fail(trans.error());
  trans_.emplace(std::move(*trans));
  return ok();
}

Result<Analysis> analysisFor(Image& im) {
  // A handle that is already analysed gives its stored result; otherwise Analyze runs.
  if (im.analyzed()) return im.Analysis();
  return Analyze(im);
}

QuantizationOptions paletteSettings(const CommonOptions& o, const Analysis& a) {
  // Automatic settings win only when they enable the palette; otherwise the manual quantization
  // options apply, even in automatic mode.
  if (o.Automatic) {
    QuantizationOptions autoQ = PaletteAutoSettings(o.Preset, a);
    if (autoQ.Enabled) return autoQ.Normalized();
  }
  return o.Quantization.Normalized();
}

// ---- search hand-off ---------------------------------------------------------

EnhanceResult searchIfWanted(Image& handle, Image& prepared, const EncoderIdentity& id,
                             const ProbeEncodeFunc& encode, const Analysis& a, const CommonOptions& opts,
                             const SearchRequest& req) {
  // Without a wanted search, a default-constructed result is returned, and OptimizeAVIF keeps its
  // own quality because decided is not set.
  if (!searchWanted(opts.Automatic, opts.Strategy)) return {};
  SearchInputs in;
  in.analysis = a;
  in.common = opts;
  in.request = req;
  return enhanceLossy(handle, prepared, id, encode, in);
}

// ---- writing -----------------------------------------------------------------

Status writeFileBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  // O_TRUNC replaces an existing file; 0644 is further reduced by the process umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return fail(systemError(errno, sformat("create %s: %s", quote(path).c_str(), std::strerror(errno))));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried; a short write advances done and the loop writes the rest.
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      // errno is saved before close, which could overwrite it.
      int e = errno;
      ::close(fd);
      return fail(systemError(e, sformat("write %s: %s", quote(path).c_str(), std::strerror(e))));
    }
    done += static_cast<std::size_t>(w);
  }
  // A failing close is reported too, since a write error can surface only there.
  if (::close(fd) != 0)
    return fail(systemError(errno, sformat("close %s: %s", quote(path).c_str(), std::strerror(errno))));
  return ok();
}

Status writeSearchBuf(Image& im, const std::string& path, const Bytes& bytes) {
  if (bytes.empty()) return fail("empty encoded buffer");
  VESK_TRY(writeFileBytes(path, bytes));
  // Progress reaches 100 only after the bytes are on disk.
  if (im.OnProgress) im.OnProgress(100);
  return ok();
}

Result<std::int64_t> writtenSize(const std::string& path, EncodeFormat format) {
  auto size = container::fileSize(path);
  if (!size) return fail(wrapError(failureContext(format), size.error()));
  return *size;
}

namespace {

// writeOutput's file: the size written.
Result<std::int64_t> writeFile(Image& prepared, const std::string& path, EncodeFormat format, int keep,
                               const EnhanceResult& search, const NativeFileSave& save) {
  const std::string context = failureContext(format);
  // The search's bytes came from the probe encoder, which already honoured
  // the keep flags.
  if (search.bufferReturned) {
    // The search's buffer is written as is, without the PNG EXIF or strip passes below.
    if (auto st = writeSearchBuf(prepared, path, search.bytes); !st)
      return fail(wrapError(context, st.error()));
    return static_cast<std::int64_t>(search.bytes.size());
  }
  auto run = [&]() -> Status {
    char* err = nullptr;
    if (save(prepared.vips(), path.c_str(), &err) != 0) return fail(takeCError(err, context));
    return ok();
  };
  // After a search, progress is mapped from kSearchProgressEnd to 100, so the save continues where
  // the search stopped.
  Status st = search.mappedProgress
                  ? prepared.withMappedProgress(prepared.vips(), kSearchProgressEnd, 100, run)
                  : prepared.withProgress(prepared.vips(), run);
  if (!st) return fail(st.error());
  const std::string_view ext = containerExt(format);
  std::optional<std::int64_t> size;
  // Only for PNG with the lowest keep bit set and exif-data on the image; the file is read back
  // and rewritten only if a repeated EXIF chunk was dropped.
  if (format == EncodeFormat::PNG && (keep & 1) != 0 && prepared.hasMeta("exif-data")) {
    auto bytes = container::readFileBytes(path);
    if (!bytes) return fail(wrapError(context, bytes.error()));
    if (container::dropRepeatedPNGExif(*bytes)) {
      if (auto w = writeFileBytes(path, *bytes); !w) return fail(wrapError(context, w.error()));
    }
    // The size comes from the bytes in memory, rewritten or not, so no further stat is needed when
    // no strip follows.
    size = static_cast<std::int64_t>(bytes->size());
  }
  // With no strip needed, a PNG that went through the pass above reports that size; any other file
  // is measured on disk.
  if (!needsEXIFStrip(keep, ext)) return size ? *size : writtenSize(path, format);
  auto bytes = container::readFileBytes(path);
  if (!bytes) return fail(wrapError(context, bytes.error()));
  auto stripped = stripEncodedEXIF(std::move(*bytes), ext, keep);
  if (!stripped) return fail(wrapError(context, stripped.error()));
  if (auto w = writeFileBytes(path, *stripped); !w) return fail(wrapError(context, w.error()));
  return static_cast<std::int64_t>(stripped->size());
}

}  // namespace

Result<EncodeReport> writeOutput(Image& prepared, const std::string& path, EncodeFormat format,
                                 AppliedEncode applied, int keep, const EnhanceResult& search,
                                 const NativeFileSave& save) {
  auto size = writeFile(prepared, path, format, keep, search, save);
  if (!size) return fail(size.error());
  EncodeReport report;
  report.BytesWritten = *size;
  report.Applied = std::move(applied);
  // Format is always set from format, overriding whatever the caller put in applied.
  report.Applied.Format = toString(format);
  report.QualitySearch = search.info;
  return report;
}

// ---- JPEG helpers ------------------------------------------------------------

Result<Derived> greyscaleForJPEG(Image& im, bool want) {
  VESK_TRY(im.ensure());
  // Nothing changes when greyscale is not wanted or the image already has at most one band; the
  // result borrows im.
  if (!want || im.Bands() <= 1) return Derived::borrow(im);
  VeskImage* out = nullptr;
  char* err = nullptr;
  if (vesk_vips_colourspace(im.vips(), &out, VESK_INTERPRETATION_B_W, &err) != 0)
    return fail(takeCError(err, "jpeg greyscale convert failed"));
  Image grey = wrapOp(im, out, "");
  // The black-and-white conversion can keep an alpha band, which is removed so the JPEG gets one
  // band.
  if (!grey.hasAlphaChannel()) return Derived::own(std::move(grey));
  auto flat = RemoveAlpha(grey);
  if (!flat) return fail(wrapError("jpeg greyscale convert failed", flat.error()));
  return Derived::own(std::move(*flat));
}

Result<Derived> GreyForJPEG(Image& im) { return greyscaleForJPEG(im, true); }

Result<Derived> EncodeSource(Image& im, bool opaqueTarget) {
  VESK_TRY(im.ensure());
  if (!opaqueTarget) return Derived::borrow(im);
  // Default TransparencyOptions with no alpha accepted gives the flattened opaque image.
  return applyTransparency(im, TransparencyOptions{}, false);
}

}  // namespace vesk::imaging
