#include "imaging/encoded_metadata.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "base/log.h"

namespace vesk::imaging {

namespace {

std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const EncodedMetadataStripper>& hookSlot() {
  static std::shared_ptr<const EncodedMetadataStripper> slot;
  return slot;
}

std::shared_ptr<const EncodedMetadataStripper> currentHook() {
  std::lock_guard lock(hookMutex());
  return hookSlot();
}

}  // namespace

void SetEncodedMetadataStripper(EncodedMetadataStripper strip) {
  std::lock_guard lock(hookMutex());
  if (strip)
    hookSlot() = std::make_shared<const EncodedMetadataStripper>(std::move(strip));
  else
    hookSlot().reset();
}

bool needsEXIFStrip(int keep, std::string_view ext) {
  if ((keep & 1) != 0) return false;
  if (ext == ".webp") return true;
  return keep != 0 && (ext == ".jpg" || ext == ".avif");
}

Result<Bytes> stripEncodedEXIF(Bytes bytes, std::string_view ext, int keep) {
  if (!needsEXIFStrip(keep, ext)) return bytes;
  auto hook = currentHook();
  if (!hook) {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
      log::line("encoded metadata stripper not installed: encoder EXIF blocks are kept");
    return bytes;
  }
  MetadataOptions remove;
  remove.RemoveEXIF = true;
  return (*hook)(bytes, ext, remove);
}

}  // namespace vesk::imaging
