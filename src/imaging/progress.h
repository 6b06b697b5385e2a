#pragma once
// Bridge from libvips' "eval" signal to a percent callback. Each attach gets
// a fresh id in a process-wide registry; the native "eval" handler reports
// (id, percent) and only strictly increasing percentages, clamped to 0..100,
// reach the callback. libvips raises "eval" on its own threads, so callbacks
// may run on any thread and should only post work elsewhere.
#include <cstdint>
#include <functional>

#include "imaging/glue_handles.h"

namespace vesk::imaging {

// Receives a percentage 0..100.
using ProgressFunc = std::function<void(int)>;

// Registers a callback and returns its id (ids start at 1 and are never
// reused). Thread-safe.
std::uint64_t registerProgress(ProgressFunc cb);

// Removes an id; later reports for it are ignored. Thread-safe.
void unregisterProgress(std::uint64_t id);

// Delivers one report as the native handler does (exposed for tests).
void deliverProgress(std::uint64_t id, int percent);

// A connected "eval" handler; disconnects and unregisters on detach() or
// destruction. Move-only. Keeps a reference on the image while attached.
class ProgressAttachment {
 public:
  ProgressAttachment() = default;
  ~ProgressAttachment() { detach(); }
  ProgressAttachment(ProgressAttachment&& o) noexcept;
  ProgressAttachment& operator=(ProgressAttachment&& o) noexcept;
  ProgressAttachment(const ProgressAttachment&) = delete;
  ProgressAttachment& operator=(const ProgressAttachment&) = delete;

  // Idempotent.
  void detach();

 private:
  friend ProgressAttachment attachProgress(VeskImage* img, ProgressFunc cb);
  VeskImage* img_ = nullptr;
  std::uint64_t id_ = 0;
  unsigned long handler_ = 0;
};

// Connects cb to img's evaluation progress. With no image or no callback the
// attachment does nothing.
ProgressAttachment attachProgress(VeskImage* img, ProgressFunc cb);

}  // namespace vesk::imaging
