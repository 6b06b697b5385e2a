#include "imaging/image.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/log.h"
#include "base/strings.h"
#include "container/byte_reader.h"
#include "container/gif_probe.h"
#include "container/png_probe.h"
#include "imaging/cache_control.h"
#include "imaging/native_calls.h"
#include "imaging/progress.h"

namespace vesk::imaging {

namespace {

// Loader families the catalogue does not offer. libvips picks a loader by
// content, so without the block a ".png" holding SVG would reach svgload and
// a ".jpg" holding PostScript ImageMagick. Blocking a base class blocks its
// file, buffer and source variants; names absent from this build are ignored.
constexpr const char* kBlockedLoaders[] = {
    "VipsForeignLoadSvg",
    "VipsForeignLoadPdf",
    "VipsForeignLoadMagick",
    "VipsForeignLoadMagick7",
    "VipsForeignLoadOpenslide",
    "VipsForeignLoadMatrix",
    "VipsForeignLoadCsv",
    "VipsForeignLoadRaw",
    "VipsForeignLoadVips",
    "VipsForeignLoadAnalyze",
    "VipsForeignLoadFits",
    "VipsForeignLoadMat",
    "VipsForeignLoadRad",
    "VipsForeignLoadNifti",
    // Reads UltraHDR JPEGs without autorotation and drops their XMP; the
    // JPEG loader reads them as what they also are, plain JPEGs.
    "VipsForeignLoadUhdr",
};

// libvips' warnings (missing mozjpeg options, ignored colour profiles) are
// noise for users: they appear with DEBUG on. Errors always do. Info and debug
// levels (module loading and the like) are dropped, as GLib's default does.
void routeGLibLog(const char* domain, int severity, const char* message) {
  if (severity == VESK_LOG_ERROR || std::strcmp(domain, "vesk") == 0)
    log::printf("%s: %s", domain, message);
  else if (severity == VESK_LOG_WARNING)
    log::debugf("%s: %s", domain, message);
}

// Sets VIPSHOME for an application bundle; programs on Linux are installed
// with their libraries, so there is nothing to do.
void maybeSetVipsHome() {}

Status initOnce() {
  if (Status loaded = LoadNative(); !loaded) return loaded;
  maybeSetVipsHome();
  vesk_set_progress_fn(deliverProgress);
  vesk_route_logs(routeGLibLog);
  char* err = nullptr;
  if (vesk_vips_init(&err) != 0) return fail(takeCError(err, "vips init failed"));
  for (const char* name : kBlockedLoaders) vesk_vips_block_operation(name, 1);
  vesk_vips_cache_set_limits(kDefaultCacheOperations, kDefaultCacheMemoryMB, -1);
  return ok();
}

bool containsAny(const std::string& s, std::initializer_list<const char*> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](const char* p) { return s.find(p) != std::string::npos; });
}

}  // namespace

Status Init() {
  static const Status result = initOnce();
  return result;
}

std::string Version() { return vesk_vips_version(); }

bool JPEGWritesWithMozjpeg() {
  static const bool mozjpeg = vesk_vips_jpeg_is_mozjpeg() != 0;
  return mozjpeg;
}

void SetConcurrency(int n) { vesk_vips_concurrency_set(n); }

void TrimAllocator() { vesk_malloc_trim(); }

// ---- Image ---------------------------------------------------------------

Image::Image(Image&& o) noexcept { *this = std::move(o); }

Image& Image::operator=(Image&& o) noexcept {
  if (this == &o) return *this;
  Free();
  img_ = std::exchange(o.img_, nullptr);
  sourcePath_ = std::move(o.sourcePath_);
  sourceBytes_ = o.sourceBytes_;
  sourceWidth_ = o.sourceWidth_;
  sourceHeight_ = o.sourceHeight_;
  sourceFrames_ = o.sourceFrames_;
  analysis_ = std::move(o.analysis_);
  analyzed_ = o.analyzed_;
  unsupportedAnimation_ = o.unsupportedAnimation_;
  damaged_ = o.damaged_;
  opKey_ = std::move(o.opKey_);
  OnProgress = std::move(o.OnProgress);
  OnPreviewReady = std::move(o.OnPreviewReady);
  return *this;
}

Image Image::adopt(VeskImage* img) {
  Image im;
  im.img_ = img;
  return im;
}

Image Image::share() const {
  Image im;
  im.img_ = vesk_image_ref(img_);
  im.copySourceFrom(*this);
  im.opKey_ = opKey_;
  return im;
}

void Image::copySourceFrom(const Image& parent) {
  sourcePath_ = parent.sourcePath_;
  sourceBytes_ = parent.sourceBytes_;
  sourceWidth_ = parent.sourceWidth_;
  sourceHeight_ = parent.sourceHeight_;
  sourceFrames_ = parent.sourceFrames_;
  unsupportedAnimation_ = parent.unsupportedAnimation_;
  damaged_ = parent.damaged_;
  OnProgress = parent.OnProgress;
  OnPreviewReady = parent.OnPreviewReady;
}

void Image::Free() { vesk_image_unref(std::exchange(img_, nullptr)); }

Status Image::ensure() const {
  if (img_ == nullptr) return fail("image is nil");
  return ok();
}

Result<ImageSize> Image::Size() const {
  VESK_TRY(ensure());
  return ImageSize{vesk_image_width(img_), PageHeight()};
}

int Image::Bands() const { return img_ != nullptr ? vesk_image_bands(img_) : 0; }

int Image::interpretation() const { return img_ != nullptr ? vesk_image_interpretation(img_) : 0; }

bool Image::hasAlphaChannel() const { return img_ != nullptr && vesk_image_hasalpha(img_); }

bool Image::hasMeta(const char* name) const { return vesk_image_has_meta(img_, name) != 0; }

bool Image::hasPalette() const { return hasMeta("palette") || hasMeta("palette-bit-depth"); }

int Image::metaInt(const char* name, int def) const {
  if (img_ == nullptr || !hasMeta(name)) return def;
  int v = 0;
  if (vesk_image_get_meta_int(img_, name, &v, nullptr) != 0) return def;
  return v;
}

int Image::stackHeight() const { return img_ != nullptr ? vesk_image_height(img_) : 0; }

int Image::NPages() const {
  if (img_ == nullptr) return 0;
  int n = metaInt("n-pages", 1);
  return n > 0 ? n : 1;
}

int Image::PageHeight() const {
  int full = stackHeight();
  int h = metaInt("page-height", full);
  if (h <= 0 || h >= full || full % h != 0) return full;
  return h;
}

bool Image::IsAnimated() const { return NPages() > 1 && PageHeight() < stackHeight(); }

int Image::LoopCount() const { return metaInt("loop", 0); }

std::vector<int> Image::Delays() const {
  if (img_ == nullptr || !hasMeta("delay")) return {};
  int* values = nullptr;
  int count = 0;
  if (vesk_image_get_array_int(img_, "delay", &values, &count, nullptr) != 0) return {};
  std::vector<int> out(values, values + std::max(count, 0));
  vesk_free(values);
  return out;
}

Result<Derived> Image::firstPage() {
  VESK_TRY(ensure());
  if (!IsAnimated()) return Derived::borrow(*this);
  VeskImage* out = nullptr;
  char* err = nullptr;
  if (vesk_vips_crop(img_, &out, 0, 0, vesk_image_width(img_), PageHeight(), &err) != 0)
    return fail(takeCError(err, "failed to extract first frame"));
  Image page = wrap(*this, out);
  page.opKey_ = opKey_;
  return Derived::own(std::move(page));
}

void Image::setAnalysis(const imaging::Analysis& a) {
  analysis_ = a;
  analyzed_ = true;
}

Status Image::withProgress(VeskImage* img, const std::function<Status()>& fn) {
  ProgressAttachment attachment = attachProgress(img, OnProgress);
  Status s = fn();
  attachment.detach();
  return s;
}

Status Image::withMappedProgress(VeskImage* img, int low, int high, const std::function<Status()>& fn) {
  if (!OnProgress || low >= high) return withProgress(img, fn);
  ProgressFunc previous = OnProgress;
  OnProgress = [previous, low, high](int p) { previous(low + (high - low) * std::clamp(p, 0, 100) / 100); };
  // Put the caller's callback back on every exit path.
  struct Restore {
    Image& im;
    ProgressFunc& prev;
    ~Restore() { im.OnProgress = std::move(prev); }
  } restore{*this, previous};
  return withProgress(img, fn);
}

// ---- Derived -------------------------------------------------------------

Derived Derived::borrow(Image& parent) {
  Derived d;
  d.parent_ = &parent;
  return d;
}

Derived Derived::own(Image child) {
  Derived d;
  d.owned_ = std::move(child);
  return d;
}

// ---- wrapping ------------------------------------------------------------

Image wrap(const Image& parent, VeskImage* img) {
  Image child = Image::adopt(img);
  child.copySourceFrom(parent);
  return child;
}

Image wrapOp(const Image& parent, VeskImage* img, std::string_view descriptor) {
  Image child = wrap(parent, img);
  child.opKey_ = parent.opKey_;
  if (!descriptor.empty()) {
    if (!child.opKey_.empty()) child.opKey_.push_back('|');
    child.opKey_.append(descriptor);
  }
  return child;
}

std::string imageOpKey(const Image& im) { return im.isNull() ? std::string() : im.opKey(); }

// ---- loading -------------------------------------------------------------

Result<Image> Load(const std::string& path) { return loadImage(path, true); }

namespace {

std::atomic<std::uint64_t> maxPixels{kDefaultMaxPixels};

// A decompression bomb declares huge dimensions in a tiny file: refuse it
// from the header, before a single row is decoded.
Status checkPixelLimit(const Image& im, const std::string& path) {
  const std::uint64_t limit = maxPixels.load(std::memory_order_relaxed);
  VeskImage* img = im.vips();
  const auto w = static_cast<std::uint64_t>(vesk_image_width(img));
  const auto h = static_cast<std::uint64_t>(vesk_image_height(img));
  if (limit == 0 || w * h <= limit) return ok();
  return fail(sformat("failed to load image: %s is %llu x %llu pixels, more than the limit of %llu pixels",
                      quote(path).c_str(), static_cast<unsigned long long>(w),
                      static_cast<unsigned long long>(h), static_cast<unsigned long long>(limit)));
}

// An AVIF image sequence ("avis" as the major or a compatible brand of its
// file-type box): libvips has no loader for one.
bool isAVIFSequence(const std::string& path) {
  container::FileReader in(path);
  std::uint8_t box[64];
  const std::size_t n = std::min<std::uint64_t>(sizeof box, in.ok() ? in.size() : 0);
  if (n < 16 || !in.readAt(0, box, n) || std::memcmp(box + 4, "ftyp", 4) != 0) return false;
  const std::size_t boxSize = std::min<std::size_t>(
      n, (std::size_t(box[0]) << 24) | (std::size_t(box[1]) << 16) | (std::size_t(box[2]) << 8) | box[3]);
  for (std::size_t at = 8; at + 4 <= boxSize; at += at == 8 ? 8 : 4) {
    if (std::memcmp(box + at, "avis", 4) == 0) return true;
  }
  return false;
}

}  // namespace

void SetMaxPixels(std::uint64_t limit) { maxPixels.store(limit, std::memory_order_relaxed); }

std::uint64_t MaxPixels() { return maxPixels.load(std::memory_order_relaxed); }

void Image::noteSource(const std::string& path, std::int64_t bytes, bool damaged) {
  sourcePath_ = path;
  unsupportedAnimation_ = container::PNGHasAnimation(path);
  damaged_ = damaged;
  sourceBytes_ = bytes;
  if (auto size = Size()) {
    sourceWidth_ = size->width;
    sourceHeight_ = size->height;
  }
  sourceFrames_ = std::max(NPages(), 1);
}

Result<Image> loadImage(const std::string& path, bool allPages, bool checkDecode) {
  VESK_TRY(Init());
  if (path.empty()) return fail("path is empty");
  // Only regular files: opening a FIFO or device named like an image would
  // block or read endlessly.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    int e = errno;
    return fail(
        systemError(e, sformat("failed to load image: %s: %s", quote(path).c_str(), std::strerror(e))));
  }
  if (!S_ISREG(st.st_mode))
    return fail(sformat("failed to load image: %s is not a regular file", quote(path).c_str()));
  // Whatever an earlier image left in libvips' process-wide error buffer is
  // never this image's cause.
  vesk_error_clear();

  const char* loader = vesk_find_load(path.c_str());
  std::string name = asciiLower(loader != nullptr ? loader : "");
  bool autorotate = containsAny(name, {"jpeg", "tiff", "heif"});
  int n = allPages && containsAny(name, {"gif", "webp", "heif"}) ? -1 : 1;

  // A strict load first: a truncated or broken stream fails (at its header or
  // while its pixels are decoded) instead of turning into black rows that
  // would be encoded and reported as a fine result. What a tolerant load can
  // still decode is used, marked damaged, so that the original is never
  // replaced by it.
  auto open = [&](bool strict) -> Result<Image> {
    char* err = nullptr;
    VeskImage* img = vesk_image_new_from_file(path.c_str(), cBoolInt(autorotate), n, cBoolInt(strict), &err);
    if (img == nullptr) return fail(takeCError(err, "failed to load image"));
    return Image::adopt(img);
  };
  bool damaged = false;
  auto strict = open(true);
  if (!strict) {
    // The loader that answers instead says only that it is not allowed.
    if (isAVIFSequence(path))
      return fail(
          sformat("failed to load image: %s: AVIF image sequences are not supported", quote(path).c_str()));
    auto tolerant = open(false);
    if (!tolerant) return fail(strict.error());
    log::printf("imaging: %s is damaged (%s); using what can be decoded", path.c_str(),
                strict.error().text.c_str());
    strict = std::move(tolerant);
    damaged = true;
  }
  Image im = std::move(*strict);
  VESK_TRY(checkPixelLimit(im, path));
  if (checkDecode) {
    char* err = nullptr;
    if (!damaged && vesk_image_decode_all(im.vips(), &err) != 0) {
      Error cause = takeCError(err, "decode");
      log::printf("imaging: %s is damaged (%s); using what can be decoded", path.c_str(), cause.text.c_str());
      im.Free();
      auto tolerant = open(false);
      if (!tolerant) return fail(tolerant.error());
      im = std::move(*tolerant);
      damaged = true;
    } else if (!damaged && containsAny(name, {"gif"}) && container::gifIsTruncated(path)) {
      // libvips decodes the whole frames of a cut-short GIF and drops the
      // rest without a word.
      log::printf("imaging: %s is damaged (the GIF data ends early)", path.c_str());
      damaged = true;
    }
    // The tolerant decode runs now too, so its warnings are cleared here
    // rather than read later as the cause of an unrelated failure.
    if (damaged && vesk_image_decode_all(im.vips(), &err) != 0)
      return fail(takeCError(err, "failed to load image"));
  }

  im.noteSource(path, std::int64_t(st.st_size), damaged);
  return im;
}

Result<Image> loadForDisplay(const std::string& path) {
  VESK_TRY(Init());
  if (path.empty()) return fail("path is empty");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return loadImage(path, true, false);
  vesk_error_clear();
  const char* loader = vesk_find_load(path.c_str());
  const std::string name = asciiLower(loader != nullptr ? loader : "");
  // Loaders that read through a source only; the rest (and every error) take
  // the ordinary path, which also words the errors.
  if (name.empty() || !containsAny(name, {"jpeg", "png", "webp", "gif", "heif", "tiff"}))
    return loadImage(path, true, false);
  const int n = containsAny(name, {"gif", "webp", "heif"}) ? -1 : 1;
  int orientation = 1;
  char* err = nullptr;
  VeskImage* img = vesk_image_new_sequential(path.c_str(), n, &orientation, &err);
  if (img == nullptr) {
    (void)takeCError(err, "failed to load image");  // frees it: the ordinary load words the error
    return loadImage(path, true, false);
  }
  Image im = Image::adopt(img);
  // Turning upright reads pixels out of order.
  if (orientation > 1 && containsAny(name, {"jpeg", "tiff", "heif"})) return loadImage(path, true, false);
  VESK_TRY(checkPixelLimit(im, path));
  im.noteSource(path, std::int64_t(st.st_size), false);
  return im;
}

Result<Image> imageFromEncoded(std::span<const std::uint8_t> data) {
  VESK_TRY(Init());
  if (data.empty()) return fail("empty buffer");
  char* err = nullptr;
  VeskImage* img = vesk_image_new_from_buffer(data.data(), data.size(), &err);
  if (img == nullptr) return fail(takeCError(err, "failed to decode buffer"));
  return Image::adopt(img);
}

// ---- errors and memory ---------------------------------------------------

Error takeCError(char* native, std::string_view context) {
  if (native == nullptr) return Error(std::string(context));
  std::string text(native);
  vesk_free(native);
  return wrapError(context, Error(std::move(text)));
}

Result<Bytes> copyGBytes(void* data, std::int64_t length) {
  if (data == nullptr) return fail("buffer pointer is nil");
  if (length < 0) {
    vesk_free(data);
    return fail(sformat("encoded buffer too large: %lld bytes", static_cast<long long>(length)));
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  Bytes out(p, p + length);
  vesk_free(data);
  return out;
}

}  // namespace vesk::imaging
