#pragma once
// Option records and enumerations of the imaging core.
namespace vesk::imaging {

struct AppliedEncode {};
struct QualitySearchInfo {};

}  // namespace vesk::imaging
