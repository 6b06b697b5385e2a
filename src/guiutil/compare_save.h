#pragma once
// What the compare view's Save and source watch decide without a display:
// the suggested file name, an output's extension, and how long a burst of
// file-system events waits before the source is checked. Pure; any thread.
#include <cstdint>
#include <string>

namespace vesk::guiutil {

// The source's folder joined with the output's file name; "" when either
// path is empty.
std::string suggestedSavePath(const std::string& source, const std::string& output);

// The lower-case extension with its dot (".jpg"); "" for a name without one,
// also when the last "." comes before the last "/" or "\".
std::string lowerExtension(const std::string& path);

// Milliseconds until the source is checked after an event, `sinceBurst` ms
// after the first event of the burst: 400 ms after the latest event, but never
// later than 2 s after the first.
int sourceCheckDelayMs(std::int64_t sinceBurst);

}  // namespace vesk::guiutil
