#pragma once
// How close an output looks to its source: the SSIMULACRA2 score of the
// output's first page against the source as the optimize run saw it (same
// operations, transparency handled as the output format and settings handle
// it), and when that score is known without measuring. Any thread.
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "imaging/file_info.h"
#include "metrics/ref.h"
#include "pipeline/model.h"

namespace vesk::pipeline {

// The score of the output at optPath against the source at sourcePath after
// ops. Errors: "visual similarity: missing file", "visual similarity: no
// reference", "visual similarity: non-finite score", or a load, operation or
// scoring error.
vesk::Result<double> computeVisualSimilarity(const std::string& sourcePath, const std::string& optPath,
                                             const std::vector<Operation>& ops,
                                             const std::string& optFormatName, const Settings& settings);

// Where the output departs from the source, per pixel of the output's first
// page (metrics::ErrorMap: each value in [0, 1], 0 where they agree); with
// transparency, the worse of a dark and a light background per pixel. The
// same reference as computeVisualSimilarity; the same errors, and "images
// differ in size" when the output's geometry is not the source's after ops.
vesk::Result<metrics::ErrorMap> computeDifferenceMap(const std::string& sourcePath,
                                                     const std::string& optPath,
                                                     const std::vector<Operation>& ops,
                                                     const std::string& optFormatName,
                                                     const Settings& settings);

// Whether an automatic mode's PNG encode reduces colours (only the economy
// presets do); never in manual mode.
bool pngAutoPaletteQuantizes(Mode mode);

// Whether the output is lossless by its settings, so its similarity is 100
// without measuring: PNG unless colours are reduced, WebP lossless. AVIF's
// lossless is measured, never assumed: its colour conversion may round.
bool losslessVisualPerfect(const imaging::FileInfo& opt, const Settings& settings);

// What the information dialog's similarity cell shows.
struct visualPlan {
  enum class Text { Unavailable, Perfect, Remembered, Calculating, Calculate };
  enum class Action { Show, Measure, Offer };
  Text text = Text::Unavailable;
  bool tip = false;  // the similarity's explanation as tooltip
  Action action = Action::Show;
  bool enabled = false;
};
// Images up to this many pixels are measured as soon as the dialog opens.
inline constexpr long long kMeasureAtOnceMaxPixels = 4'000'000;
visualPlan visualSimilarityPlan(bool hasOpt, bool kept, bool mayStart, bool remembered,
                                const imaging::FileInfo& orig, const imaging::FileInfo& opt,
                                const Settings& settings);

// A score as the cell shows it: "100" from 99.95 on, else one decimal
// ("87.0"); nothing for a value that is not finite.
std::optional<std::string> visualScoreText(double score);

}  // namespace vesk::pipeline
