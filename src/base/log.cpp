/*
 * Writes timestamped lines to standard error, or only counts them while lines are hidden. The
 * DEBUG switch is read lazily into an atomic on the first debugEnabled() call, and when on it
 * shows hidden lines anyway. Formatting happens outside the lock; only the write and flush hold
 * the mutex.
 */
#include "base/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "base/strings.h"

namespace vesk::log {

namespace {
std::mutex gMutex;
std::atomic<int> gDebug{-1};  // -1 unread, 0 off, 1 on
std::atomic<bool> gShown{true};
std::atomic<int> gHeldBack{0};
}  // namespace

void setShown(bool shown) { gShown.store(shown); }

int heldBack() { return gHeldBack.load(); }

void line(std::string_view text) {
  // Hidden lines still print while DEBUG is on; otherwise they only raise the held-back count.
  if (!gShown.load(std::memory_order_relaxed) && !debugEnabled()) {
    gHeldBack.fetch_add(1);
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char prefix[32];
  std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string out(prefix);
  out.append(text);
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  // Each line is written with one fwrite under the mutex, so lines from concurrent threads never
  // interleave.
  std::lock_guard lock(gMutex);
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vsformat(fmt, ap);
  va_end(ap);
  line(s);
}

bool parseDebugValue(std::string_view value) {
  std::string v = asciiLower(trimSpace(value));
  return v == "1" || v == "on" || v == "yes" || v == "true";
}

void reloadDebugSwitch() {
  const char* v = std::getenv("DEBUG");
  gDebug.store(v && parseDebugValue(v) ? 1 : 0);
}

bool debugEnabled() {
  int d = gDebug.load(std::memory_order_relaxed);
  // Racing first callers may each reload the switch. Each stores a reading of the same variable,
  // and the value is then reused without touching the environment.
  if (d < 0) {
    reloadDebugSwitch();
    d = gDebug.load();
  }
  return d == 1;
}

void debugf(const char* fmt, ...) {
  if (!debugEnabled()) return;
  va_list ap;
  va_start(ap, fmt);
  std::string s = vsformat(fmt, ap);
  va_end(ap);
  line(s);
}

}  // namespace vesk::log
