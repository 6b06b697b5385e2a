#pragma once
// Probe tiles: a few representative 512 x 512 areas of a large image that the
// perceptual search encodes and scores instead of the whole image. Chosen
// from the analysis thumbnail (no full-size decoding); cut from the
// full-size frame with a 64-pixel margin of context. Pure functions and
// libvips operations on handles used by one thread at a time.
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "imaging/analysis.h"
#include "imaging/image.h"

namespace vesk::imaging {

// Frames with more pixels than this are searched on tiles.
constexpr std::int64_t kProbeTileMinPixels = 2'200'000;
constexpr int kProbeCellSize = 512;
constexpr int kProbeMargin = 64;
constexpr int kMaxProbeTiles = 6;

// Chooses up to 6 tiles of a frameWidth x frameHeight frame from its
// thumbnail (8 bits per band, `bands` interleaved bands, row-major, alpha
// already flattened), covering the strongest texture, the smoothest busy
// area, the sharpest edges, the strongest colour, the centre and then the
// widest spread. Sorted by InnerY, then InnerX. Empty for frames of at most
// 2,200,000 pixels, non-positive sizes or a short pixel buffer.
std::vector<ProbeTile> selectProbeTiles(int frameWidth, int frameHeight, int thumbWidth, int thumbHeight,
                                        std::span<const std::uint8_t> pixels, int bands);

// The encoded cell of a tile, cut from the full-size image (its first page);
// margins that fall outside the image are filled by mirroring its edges.
// Fails with "image is nil", "probe tile has empty inner" or "probe cell
// outside image".
Result<Image> extractProbeCell(const Image& im, const ProbeTile& tile);

// The scored area, cut from a (decoded) cell. Fails with "image is nil",
// "probe tile has empty inner" or "probe inner outside cell".
Result<Image> extractScoredInner(const Image& cell, const ProbeTile& tile);

// Places im at (x, y) on a width x height canvas, filling the rest by
// mirroring im's edges (by repeating them if mirroring fails).
Result<Image> embedMirror(const Image& im, int x, int y, int width, int height);

// ---- Building blocks, exposed for tests ----

// One candidate grid cell (frame pixels) with the measures of its
// thumbnail region.
struct probeCand {
  int x = 0, y = 0, w = 0, h = 0;
  double body = 0;  // trimmed mean of the absolute Laplacian (bins <= p95)
  double vari = 0;
  double mean = 0;
  double p95 = 0, p99 = 0;
  double chroma = 0;  // mean |R - G| + |G - B| over the region
};

// Measures the thumbnail region [x0, x1) x [y0, y1) (clipped by the caller):
// Laplacian statistics on luma over the region's interior pixels with 1024
// bins, and the chroma over all its pixels.
probeCand scoreThumbSlot(std::span<const std::uint8_t> pixels, int width, int height, int bands, int x0,
                         int y0, int x1, int y1);

// Indices of up to n candidates, in the order picked.
// The frame size gives the centre pick its target.
std::vector<size_t> pickProbeCands(const std::vector<probeCand>& cands, int n, int frameWidth,
                                   int frameHeight);

}  // namespace vesk::imaging
