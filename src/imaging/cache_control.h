#pragma once
// Control of libvips' process-wide operation cache. Defaults: 64 operations,
// 50 MB; the open-files limit is left as libvips sets it. All functions are
// thread-safe (one mutex) and may be called from any thread.

namespace vesk::imaging {

inline constexpr int kDefaultCacheOperations = 64;
inline constexpr int kDefaultCacheMemoryMB = 50;

// Empties the cache and keeps it empty until the matching resume. Nested
// suspends need as many resumes.
void SuspendOperationCache();

// Undoes one suspend; the last one restores the defaults. Extra resumes do
// nothing.
void ResumeOperationCache();

// Flushes every cached operation; restores the defaults at once unless a
// suspension is active.
void DropOperationCache();

// Sets the limits (operations, memory in MB, open files); a negative value
// leaves that limit alone.
void SetOperationCache(int maxOperations, int maxMemoryMB, int maxFiles);

// The number of active suspensions (for tests and diagnostics).
int operationCacheSuspensions();

}  // namespace vesk::imaging
