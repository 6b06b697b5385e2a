#pragma once
// A search prober for tests: scores come from a table of (quality, chroma);
// every call is recorded and one Encode call may fail.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "imaging/quality_search.h"

namespace vesk::imaging {

class ScriptedProber : public QualityProber {
 public:
  std::function<double(int, JPEGSubsample)> scoreOf;
  std::vector<std::pair<int, JPEGSubsample>> encodes;
  int scores = 0;
  int failEncode = -1;  // index of the Encode call that fails

  Result<Bytes> Encode(int q, JPEGSubsample sub) override {
    encodes.emplace_back(q, sub);
    if (static_cast<int>(encodes.size()) - 1 == failEncode) return fail("encode failed");
    return Bytes{static_cast<std::uint8_t>(q), static_cast<std::uint8_t>(sub)};
  }
  Result<double> Score(const Bytes& b) override {
    ++scores;
    if (b.size() != 2) return fail("bad bytes");
    return scoreOf(b[0], static_cast<JPEGSubsample>(b[1]));
  }
};

}  // namespace vesk::imaging
