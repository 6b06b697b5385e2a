#pragma once
// A property a fuzz target checks: a failed one aborts, which libFuzzer
// reports as a crash with the input that caused it.
#include <cstdlib>

namespace vesk::fuzz {

inline void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace vesk::fuzz
