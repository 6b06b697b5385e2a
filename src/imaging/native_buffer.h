#pragma once
// An owned block of bytes allocated by libvips or GLib (g_malloc), such as
// pixels rendered with vips_image_write_to_memory. Freed with g_free on
// destruction or reset(). Move-only; one thread at a time.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace vesk::imaging {

class NativeBuffer {
 public:
  NativeBuffer() = default;
  // Adopts a g_malloc'd block of size bytes (nullptr gives an empty buffer).
  NativeBuffer(void* data, std::size_t size) noexcept : data_(data), size_(data != nullptr ? size : 0) {}
  ~NativeBuffer() { reset(); }
  NativeBuffer(NativeBuffer&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  NativeBuffer& operator=(NativeBuffer&& o) noexcept {
    if (this != &o) {
      reset();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  NativeBuffer(const NativeBuffer&) = delete;
  NativeBuffer& operator=(const NativeBuffer&) = delete;

  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(data_); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const std::uint8_t> bytes() const { return {data(), size_}; }

  // Frees the block; idempotent.
  void reset() noexcept;
  // Hands the block to the caller, who must g_free it.
  void* release() noexcept {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vesk::imaging
