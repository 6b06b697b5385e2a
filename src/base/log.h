#pragma once
// The process-wide diagnostic log: standard error, one line per call, with a
// local "YYYY/MM/DD HH:MM:SS " prefix. Safe from any thread.
#include <string_view>

namespace vesk::log {

// Writes one line (a trailing newline is added when missing), unless lines
// are held back (see setShown).
void line(std::string_view text);

// Whether line() and printf() reach standard error; they do by default (the
// GUI's log). A command-line run turns them off so that its own output stays
// readable: held-back lines are only counted, and DEBUG shows them anyway.
void setShown(bool shown);

// Lines held back since the process started.
int heldBack();

// printf-style variant of line().
void printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// DEBUG is "1", "on", "yes" or "true" (trimmed, any case). Read once.
bool debugEnabled();

// Like printf, but only when debugEnabled().
void debugf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Re-reads DEBUG; for tests that change the environment.
void reloadDebugSwitch();

// A reading of a DEBUG value, exposed for tests.
bool parseDebugValue(std::string_view value);

}  // namespace vesk::log
