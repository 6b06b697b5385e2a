#include "imaging/encoded_metadata.h"

#include <algorithm>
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

bool dropRepeatedPNGExif(Bytes& png) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || !std::equal(kSignature, kSignature + 8, png.begin())) return false;
  bool seen = false, dropped = false;
  std::size_t at = 8;
  while (png.size() - at >= 12) {
    const std::uint64_t len = (std::uint64_t(png[at]) << 24) | (std::uint64_t(png[at + 1]) << 16) |
                              (std::uint64_t(png[at + 2]) << 8) | png[at + 3];
    if (len > png.size() - at - 12) return dropped;  // cut short: leave the rest alone
    const std::size_t whole = static_cast<std::size_t>(len) + 12;
    if (std::equal(png.begin() + at + 4, png.begin() + at + 8, "eXIf")) {
      if (seen) {
        png.erase(png.begin() + at, png.begin() + at + whole);
        dropped = true;
        continue;
      }
      seen = true;
    }
    at += whole;
  }
  return dropped;
}

}  // namespace vesk::imaging
