/*
 * Keeps libvips' process-wide cache limits behind one mutex and a suspension counter. Nested
 * suspends leave the cache at zero operations until every matching resume, and the last resume
 * restores the defaults. Drops and explicit limits go straight to libvips.
 */
#include "imaging/cache_control.h"

#include <mutex>

#include "imaging/image.h"
#include "imaging/native_calls.h"

namespace vesk::imaging {

namespace {

std::mutex gCacheMutex;
int gSuspensions = 0;  // guarded by gCacheMutex

// The caller must hold gCacheMutex. The -1 leaves the open-files limit as it is.
void restoreOperationCacheLocked() {
  vesk_vips_cache_set_limits(kDefaultCacheOperations, kDefaultCacheMemoryMB, -1);
}

}  // namespace

void SuspendOperationCache() {
  // When Init fails nothing is counted, so a later resume finds zero suspensions and does nothing.
  if (!Init()) return;
  std::lock_guard lock(gCacheMutex);
  // A maximum of 0 operations also evicts everything cached so far.
  if (gSuspensions++ == 0) vesk_vips_cache_set_limits(0, -1, -1);
}

void ResumeOperationCache() {
  std::lock_guard lock(gCacheMutex);
  // This guard keeps the counter from going negative on extra resumes.
  if (gSuspensions <= 0) return;
  if (--gSuspensions == 0) restoreOperationCacheLocked();
}

void DropOperationCache() {
  if (!Init()) return;
  std::lock_guard lock(gCacheMutex);
  vesk_vips_cache_set_limits(0, -1, -1);
  // While suspended, the cache stays at zero operations after the flush.
  if (gSuspensions == 0) restoreOperationCacheLocked();
}

// The counter is not touched, so the last resume of an active suspension replaces these limits
// with the defaults.
void SetOperationCache(int maxOperations, int maxMemoryMB, int maxFiles) {
  std::lock_guard lock(gCacheMutex);
  vesk_vips_cache_set_limits(maxOperations, maxMemoryMB, maxFiles);
}

int operationCacheSuspensions() {
  std::lock_guard lock(gCacheMutex);
  return gSuspensions;
}

}  // namespace vesk::imaging
