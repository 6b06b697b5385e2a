/*
 * Frees the block with the native layer's vesk_free, then empties it.
 */
#include "imaging/native_buffer.h"

#include "imaging/native_calls.h"

namespace vesk::imaging {

void NativeBuffer::reset() noexcept {
  vesk_free(std::exchange(data_, nullptr));
  size_ = 0;
}

}  // namespace vesk::imaging
