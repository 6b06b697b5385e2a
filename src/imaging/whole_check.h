#pragma once
// The whole-image check of a search made on probe tiles: the tiles only
// estimate the image, and on large photos the estimate can sit several
// points above what the written file scores. The search's choice is encoded
// whole and scored against the whole image; below the band's floor one
// corrective step follows, aimed by the gap just measured. The encode kept
// is the one written, so the score reported is the written file's.
#include <stop_token>

#include "base/result.h"
#include "imaging/options.h"
#include "imaging/quality_search.h"

namespace vesk::imaging {

// The whole-image encode to write and its measured score.
struct WholeChoice {
  int q = 0;
  JPEGSubsample sub = JPEGSubsample::Auto;
  double score = 0;
  Bytes bytes;
};

// prober encodes and scores the whole prepared image (direct mode); tiled
// is the search's outcome on the tiles, with its chroma resolved. At most
// two whole encodes: the choice and, below the floor, one corrective step;
// a third, at the basic settings, only when the best is below
// kUsableScore. Fills info's Tiled, TileScore, WholeScore, Q2, S2 and the
// choice (ChosenScore measured). A prober error or a stop request is an
// error, with info left as the tiles gave it.
Result<WholeChoice> checkWhole(std::stop_token st, QualityProber& prober, const SearchRequest& req,
                               const SearchOutcome& tiled, QualitySearchInfo& info);

}  // namespace vesk::imaging
