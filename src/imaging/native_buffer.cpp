#include "imaging/native_buffer.h"

#include <glib.h>

namespace vesk::imaging {

void NativeBuffer::reset() noexcept {
  g_free(std::exchange(data_, nullptr));
  size_ = 0;
}

}  // namespace vesk::imaging
