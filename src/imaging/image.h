#pragma once
// The imaging core's handle over one libvips image, process start-up of
// libvips, loading from files and encoded buffers, metadata and page
// geometry, and the bridge from libvips' evaluation progress to a callback.
//
// Threads: libvips is thread-safe; each Image is used by one thread at a
// time (withMappedProgress swaps the handle's OnProgress for its duration).
// Free functions here may be called from any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "imaging/analysis.h"
#include "imaging/glue_handles.h"
#include "imaging/options.h"
#include "imaging/progress.h"

namespace vesk::imaging {

using Bytes = std::vector<std::uint8_t>;

// Told the path of an intermediate output file that is ready for display.
using PreviewReadyFunc = std::function<void(const std::string& path)>;

// Width and page height in pixels.
struct ImageSize {
  int width = 0;
  int height = 0;
  bool operator==(const ImageSize&) const = default;
};

// Starts libvips once per process; every call returns the first call's
// result. Also blocks the loader families the catalogue does not offer (so
// content sniffing cannot route a renamed SVG or PostScript file to them),
// routes libvips' log messages into vesk::log and sets the operation cache
// defaults.
Status Init();

// libvips' version text, e.g. "8.14.1".
std::string Version();

// Whether JPEG is written by mozjpeg (the bundled libvips) rather than
// libjpeg-turbo; its quality scale sits a little lower perceptually.
bool JPEGWritesWithMozjpeg();

// libvips' own worker threads per pipeline (the application uses 1).
void SetConcurrency(int n);

// Returns free native heap memory to the system.
void TrimAllocator();

class Image;
class Derived;

// Wraps a new libvips image (adopting the caller's one reference) as a child
// of parent: copies the source information, the unsupported-animation flag
// and the callbacks, but not the analysis or key.
Image wrap(const Image& parent, VeskImage* img);
// wrap, plus the child's key: the parent's key with descriptor appended after
// "|" (the descriptor alone when the parent's key is empty; an empty
// descriptor leaves the parent's key).
Image wrapOp(const Image& parent, VeskImage* img, std::string_view descriptor);
// The operations applied since load ("" for a null image).
std::string imageOpKey(const Image& im);

// The default of SetMaxPixels: 16383 x 16383, the limit users of libvips
// front ends know.
inline constexpr std::uint64_t kDefaultMaxPixels = 16383ull * 16383ull;
// Sources whose decoded pixels (width x height of all loaded pages) exceed
// limit are refused by Load from their header alone; 0 lifts the limit.
// Process-wide; any thread.
void SetMaxPixels(std::uint64_t limit);
std::uint64_t MaxPixels();

// Loads a file with all its pages (GIF, WebP, HEIF/AVIF); JPEG, TIFF and HEIF
// are turned upright by their orientation tag. Only regular files are read.
// Always reads the file's current content, even when a file of that path was
// loaded before and has since been replaced. Every pixel is decoded here
// once: a stream that is cut short or broken still loads (what can be
// decoded), marked IsDamaged. Above MaxPixels the load fails before decoding.
Result<Image> Load(const std::string& path);
// As Load; with allPages off only the first page is loaded. With
// checkDecode off only the header is read: the image is never marked
// damaged, and a broken stream fails later, where its pixels are read.
Result<Image> loadImage(const std::string& path, bool allPages, bool checkDecode = true);
// Loads for display: one top-to-bottom pass of every page, so the decoder's
// pixels stream into the display export instead of being held whole first.
// No damage check (what decodes is shown). An image that must be turned
// upright by its orientation tag needs the whole decode, and loads as
// loadImage with all pages and checkDecode off.
Result<Image> loadForDisplay(const std::string& path);
// Decodes an encoded image held in memory (the bytes are copied).
Result<Image> imageFromEncoded(std::span<const std::uint8_t> data);

// Owns one reference on a libvips image. Move-only; destruction frees it.
// Queries on a null or freed handle return neutral values; operations fail
// with "image is nil".
class Image {
 public:
  Image() = default;
  ~Image() { Free(); }
  Image(Image&& o) noexcept;
  Image& operator=(Image&& o) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // A root image with no source information, adopting the caller's reference.
  static Image adopt(VeskImage* img);

  // A second handle on the same libvips image (one more reference), with
  // the same source information, flags, key and callbacks.
  Image share() const;

  // Drops the reference; repeated calls do nothing.
  void Free();

  // The libvips image, borrowed (nullptr when null or freed); for the glue.
  VeskImage* vips() const { return img_; }
  bool isNull() const { return img_ == nullptr; }
  explicit operator bool() const { return img_ != nullptr; }

  // "image is nil" when there is no image; every operation starts with it.
  Status ensure() const;

  // Source information captured at load (empty / 0 for decoded buffers).
  const std::string& SourcePath() const { return sourcePath_; }
  std::int64_t sourceBytes() const { return sourceBytes_; }
  int sourceWidth() const { return sourceWidth_; }
  int sourceHeight() const { return sourceHeight_; }
  int sourceFrames() const { return sourceFrames_; }

  // Width and PageHeight().
  Result<ImageSize> Size() const;
  int Bands() const;
  // libvips' int code.
  int interpretation() const;
  bool hasAlphaChannel() const;
  bool hasMeta(const char* name) const;
  // "palette" or "palette-bit-depth" is present.
  bool hasPalette() const;
  // The integer field, or def when missing or not an int.
  int metaInt(const char* name, int def) const;

  // Page geometry: libvips stacks the pages of a multi-page image vertically.
  int stackHeight() const;
  // "n-pages", at least 1 (0 for a null image).
  int NPages() const;
  // "page-height" when it divides the stack; the stack height otherwise.
  int PageHeight() const;
  bool IsAnimated() const;
  int LoopCount() const;
  // Milliseconds per page; empty when missing.
  std::vector<int> Delays() const;
  // The first page alone: the image itself when not animated.
  Result<Derived> firstPage();

  // The source is an animated PNG of which only the first frame was loaded.
  bool HasUnsupportedAnimation() const { return unsupportedAnimation_; }
  // The source's data is cut short or broken: the pixels are only what could
  // be decoded.
  bool IsDamaged() const { return damaged_; }

  // The record stored by analysis.
  imaging::Analysis Analysis() const { return analysis_; }
  bool analyzed() const { return analyzed_; }
  void setAnalysis(const imaging::Analysis& a);

  const std::string& opKey() const { return opKey_; }

  // Runs fn with OnProgress attached to img's evaluation, then detaches;
  // returns fn's result.
  Status withProgress(VeskImage* img, const std::function<Status()>& fn);
  // As withProgress, reporting low + (high - low) * p / 100 to OnProgress.
  Status withMappedProgress(VeskImage* img, int low, int high, const std::function<Status()>& fn);

  // Optional: encode progress 0..100 (may be called on libvips threads).
  ProgressFunc OnProgress;
  // Optional: an intermediate output file is ready for display.
  PreviewReadyFunc OnPreviewReady;

 private:
  friend Image wrap(const Image& parent, VeskImage* img);
  friend Image wrapOp(const Image& parent, VeskImage* img, std::string_view descriptor);
  friend Result<Image> loadImage(const std::string& path, bool allPages, bool checkDecode);
  friend Result<Image> loadForDisplay(const std::string& path);
  // What a load records of its file.
  void noteSource(const std::string& path, std::int64_t bytes, bool damaged);

  void copySourceFrom(const Image& parent);

  VeskImage* img_ = nullptr;
  std::string sourcePath_;
  std::int64_t sourceBytes_ = 0;
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  int sourceFrames_ = 0;
  imaging::Analysis analysis_{};
  bool analyzed_ = false;
  bool unsupportedAnimation_ = false;
  bool damaged_ = false;
  std::string opKey_;
};

// An image that is either its parent (borrowed, release does nothing) or a
// new image owned here (freed by release() or destruction). Returned by
// operations that may or may not create a new image; the parent must outlive
// a borrowing Derived.
class Derived {
 public:
  static Derived borrow(Image& parent);
  static Derived own(Image child);

  Image& get() { return parent_ != nullptr ? *parent_ : owned_; }
  const Image& get() const { return parent_ != nullptr ? *parent_ : owned_; }
  Image* operator->() { return &get(); }
  const Image* operator->() const { return &get(); }
  Image& operator*() { return get(); }
  const Image& operator*() const { return get(); }
  bool isOwned() const { return parent_ == nullptr; }
  // Frees an owned image now; idempotent; a borrowed parent is left alone.
  void release() { owned_.Free(); }

 private:
  Image* parent_ = nullptr;
  Image owned_;
};

// The error for a failed native call: the context alone when native is null
// or empty, else "context: native". Frees native (g_free).
Error takeCError(char* native, std::string_view context);

// 1 or 0 for native flags.
constexpr int cBoolInt(bool b) { return b ? 1 : 0; }

// Copies a g_malloc'd block into managed bytes and frees the block on every
// path. Null gives "buffer pointer is nil"; a negative length gives
// "encoded buffer too large: %d bytes".
Result<Bytes> copyGBytes(void* data, std::int64_t length);

}  // namespace vesk::imaging
