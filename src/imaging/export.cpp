/*
 * Turns an Image into display-ready 8-bit sRGB pixels. normalizeForDisplay converts the pixels
 * step by step until displayReady holds. ExportAnimationOpts works out how many frames the page
 * stack holds, shrinks an animation to the size fitToBudget picks, and renders every frame in one
 * write_to_memory call. It then hands that native block to an AnimationBuffer, whose pixels_ owns
 * it while Data views its first expected bytes. ExportPixels and LoadAnimationOpts are built on
 * that export, and Frame and DelayMs read the finished buffer.
 */
#include "imaging/export.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/strings.h"
#include "imaging/catalog.h"
#include "imaging/file_info.h"
#include "imaging/native_calls.h"
#include "imaging/vips_ptr.h"

namespace vesk::imaging {

namespace {

// Any palette tag, other interpretation, band count or sample format fails this and sends the
// image through conversion.
bool displayReady(VeskImage* img) {
  int bands = vesk_image_bands(img);
  return vesk_image_interpretation(img) == VESK_INTERPRETATION_sRGB &&
         vesk_image_format(img) == VESK_FORMAT_UCHAR && (bands == 3 || bands == 4) &&
         vesk_image_has_meta(img, "palette") == 0;
}

int toSRGB(VeskImage* in, VeskImage** out, char** err) {
  return vesk_vips_colourspace(in, out, VESK_INTERPRETATION_sRGB, err);
}

// 8-bit sRGB with 3 or 4 bands, keeping alpha. The profile transform comes
// first: colourspace alone would show Adobe RGB or P3 pixels washed out and
// CMYK through a generic profile.
Status normalizeForDisplay(VipsImagePtr& cur) {
  // This runs before the displayReady shortcut, so an image that needs a profile transform is
  // converted even when its layout already looks ready.
  if (needsProfileTransform(cur.get()))
    VESK_TRY(applyNative(cur, vesk_vips_to_srgb, "srgb transform failed"));
  if (displayReady(cur.get())) return ok();
  // A palette, a non-sRGB interpretation or fewer than three bands all need colourspace; a
  // one-band grey image, for instance, gains its colour bands here.
  if (vesk_image_has_meta(cur.get(), "palette") != 0 ||
      vesk_image_interpretation(cur.get()) != VESK_INTERPRETATION_sRGB || vesk_image_bands(cur.get()) < 3)
    VESK_TRY(applyNative(cur, toSRGB, "colourspace to sRGB failed"));
  // Shifting, so 16-bit data keeps its values instead of saturating.
  if (vesk_image_format(cur.get()) != VESK_FORMAT_UCHAR)
    VESK_TRY(applyNative(cur, vesk_vips_cast_uchar, "cast to uchar failed"));
  return ok();
}

}  // namespace

// ---- AnimationBuffer -----------------------------------------------------

AnimationBuffer::AnimationBuffer(AnimationBuffer&& o) noexcept { *this = std::move(o); }

// Closing first frees this buffer's own block; exchange leaves o empty, so its later Close has
// nothing left that this buffer now uses.
AnimationBuffer& AnimationBuffer::operator=(AnimationBuffer&& o) noexcept {
  if (this == &o) return *this;
  Close();
  Data = std::exchange(o.Data, {});
  Width = std::exchange(o.Width, 0);
  PageHeight = std::exchange(o.PageHeight, 0);
  NPages = std::exchange(o.NPages, 0);
  Bands = std::exchange(o.Bands, 0);
  Delays = std::exchange(o.Delays, {});
  Loop = std::exchange(o.Loop, 0);
  Downscaled = std::exchange(o.Downscaled, false);
  pixels_ = std::move(o.pixels_);
  return *this;
}

PixelBuffer AnimationBuffer::Frame(int index) const {
  if (index < 0 || index >= NPages || PageHeight < 1 || Width < 1 || Bands < 1) return {};
  // For example, 100×50 with 4 bands gives 20000 bytes per frame, so frame 2 starts at byte 40000.
  std::size_t frameBytes = static_cast<std::size_t>(Width) * PageHeight * Bands;
  std::size_t start = frameBytes * static_cast<std::size_t>(index);
  // Guards against Data being shorter than the dimensions claim; the size_t products keep large
  // frames from wrapping int.
  if (Data.size() < start + frameBytes) return {};
  // A null owner makes this a view that is valid only until this buffer is closed.
  return PixelBuffer{Data.subspan(start, frameBytes), Width, PageHeight, Bands, nullptr};
}

// With Delays {80, 0}, index 1 finds 0 and then a last delay of 0, so it gives 100; with Delays
// {50}, index 3 is out of range and gives 50.
int AnimationBuffer::DelayMs(int index) const {
  if (index >= 0 && static_cast<std::size_t>(index) < Delays.size() && Delays[index] > 0)
    return Delays[index];
  if (!Delays.empty() && Delays.back() > 0) return Delays.back();
  return 100;
}

void AnimationBuffer::Close() {
  Data = {};
  pixels_.reset();
}

// ---- export --------------------------------------------------------------

ImageSize fitToBudget(int width, int pageHeight, int frames, int bands, const ExportOptions& opts) {
  ImageSize size{width, pageHeight};
  if (opts.MaxBytes <= 0 || width <= 0 || pageHeight <= 0 || frames <= 0 || bands <= 0) return size;
  double total = static_cast<double>(width) * pageHeight * frames * bands;
  if (total <= opts.MaxBytes) return size;
  int longest = std::max(width, pageHeight);
  // Both edges shrink by the same factor, so the byte count falls with its square. For example,
  // 400×300, 10 frames and 4 bands make 4800000 bytes; a budget of 1200000 gives sqrt(0.25) × 400
  // = 200.
  int edge = static_cast<int>(std::floor(std::sqrt(opts.MaxBytes / total) * longest));
  // MinEdge and 1 win over the budget, so the result can still exceed MaxBytes.
  edge = std::max({edge, opts.MinEdge, 1});
  // A floor at or above the longer edge means no shrinking at all.
  if (edge >= longest) return size;
  double scale = static_cast<double>(edge) / longest;
  // The shorter edge is truncated, never below 1; the example above gives 200×150.
  if (width >= pageHeight) return {edge, std::max(1, static_cast<int>(pageHeight * scale))};
  return {std::max(1, static_cast<int>(width * scale)), edge};
}

Result<AnimationBuffer> ExportAnimationOpts(Image& im, const ExportOptions& opts) {
  VESK_TRY(im.ensure());
  int nPages = im.NPages();
  int pageHeight = im.PageHeight();
  int full = im.stackHeight();
  int frames = 1;
  // The frame count is the number of whole pages in the stack, capped at nPages. For example, a
  // 900-row stack with 300-row pages and 4 pages gives 3. Anything else is treated as one frame
  // covering the whole stack.
  if (nPages > 1 && pageHeight > 0 && pageHeight < full)
    frames = std::min(full / pageHeight, nPages);
  else
    pageHeight = full;

  VipsImagePtr cur = vipsRef(im.vips());
  VESK_TRY(normalizeForDisplay(cur));
  int bands = vesk_image_bands(cur.get());
  // These checks repeat after normalization, since conversion can still leave another layout.
  if (bands != 3 && bands != 4) return fail(sformat("unsupported band count for display: %d", bands));
  if (vesk_image_format(cur.get()) != VESK_FORMAT_UCHAR) return fail("display export requires uchar pixels");

  int width = vesk_image_width(cur.get());
  bool downscaled = false;
  // Stills never go through the budget, whatever MaxBytes says.
  if (frames > 1) {
    ImageSize target = fitToBudget(width, pageHeight, frames, bands, opts);
    if (target.width != width || target.height != pageHeight) {
      VeskImage* out = nullptr;
      char* err = nullptr;
      if (vesk_vips_resize_pages(cur.get(), &out, target.width, target.height, VESK_KERNEL_LANCZOS3, &err) !=
          0)
        return fail(takeCError(err, "failed to scale animation for display"));
      cur.reset(out);
      width = target.width;
      pageHeight = target.height;
      downscaled = true;
    }
  }

  NativeBuffer pixels;
  // Rendering inside withProgress lets the image's OnProgress follow the pixel computation.
  VESK_TRY(im.withProgress(cur.get(), [&]() -> Status {
    std::size_t len = 0;
    char* err = nullptr;
    void* data = vesk_vips_write_to_memory(cur.get(), &len, &err);
    if (data == nullptr) return fail(takeCError(err, "write_to_memory failed"));
    pixels = NativeBuffer(data, len);
    return ok();
  }));

  // Rows past frames × pageHeight are not part of Data; they stay in pixels_ and are freed with
  // it.
  std::size_t expected = static_cast<std::size_t>(width) * pageHeight * frames * bands;
  if (pixels.size() < expected)
    return fail(sformat("pixel buffer too small: got %zu want >= %zu", pixels.size(), expected));

  AnimationBuffer buf;
  buf.Data = pixels.bytes().first(expected);
  buf.pixels_ = std::move(pixels);
  buf.Width = width;
  buf.PageHeight = pageHeight;
  buf.NPages = frames;
  buf.Bands = bands;
  buf.Delays = im.Delays();
  buf.Loop = im.LoopCount();
  buf.Downscaled = downscaled;
  return buf;
}

Result<AnimationBuffer> ExportAnimation(Image& im) { return ExportAnimationOpts(im, ExportOptions{}); }

Result<PixelBuffer> ExportPixels(Image& im) {
  auto anim = ExportAnimationOpts(im, ExportOptions{});
  if (!anim) return fail(anim.error());
  PixelBuffer frame = anim->Frame(0);
  if (frame.empty()) return PixelBuffer{};
  // Only when the block is exactly one frame can it become the result's memory; Data is re-pointed
  // at the block's new owner.
  if (anim->NPages == 1 && anim->pixels_.size() == frame.Data.size()) {
    // A still: the rendered block becomes the buffer's memory.
    auto owner = std::make_shared<NativeBuffer>(std::move(anim->pixels_));
    frame.Data = owner->bytes();
    frame.Owner = std::move(owner);
  } else {
    auto owner = std::make_shared<std::vector<std::uint8_t>>(frame.Data.begin(), frame.Data.end());
    frame.Data = std::span<const std::uint8_t>(*owner);
    frame.Owner = std::move(owner);
  }
  // In the still branch the block already lives in owner; otherwise this frees the animation's
  // block after the copy.
  anim->Close();
  return frame;
}

Result<LoadedAnimation> LoadAnimationOpts(const std::string& path, const ExportOptions& opts,
                                          ProgressFunc progress) {
  auto im = loadForDisplay(path);
  if (!im) return fail(im.error());
  // The callback is set before export so that rendering reports through it.
  im->OnProgress = std::move(progress);
  auto buf = ExportAnimationOpts(*im, opts);
  if (!buf) return fail(buf.error());
  LoadedAnimation out;
  out.Info.FormatName = DetectFormatName(path);
  // A bit depth that cannot be worked out is reported as 0, and a missing size leaves 0 for width
  // and height.
  out.Info.BitsPerPixel = BitsPerPixel(*im).value_or(0);
  if (auto size = im->Size()) {
    out.Info.Width = size->width;
    out.Info.Height = size->height;
  }
  out.Buffer = std::move(*buf);
  return out;
}

}  // namespace vesk::imaging
