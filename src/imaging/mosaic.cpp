/*
 * Chooses a few probe tiles from a large frame by scoring a grid of frame cells on a downscaled
 * thumbnail, then cuts those tiles from the full image. selectProbeTiles maps each grid cell to
 * its thumbnail slot and scores it with scoreSlot: the Laplacian texture of an integer luma plane
 * plus a colour spread. pickProbeCands keeps up to n of them, first by fixed criteria, then by
 * spreading. extractProbeCell cuts a tile's cell, its inner square plus a margin, from the first
 * page and mirrors where the cell runs past the edge. extractScoredInner takes the inner square
 * back out of such a cell.
 */
#include "imaging/mosaic.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "imaging/laplacian.h"
#include "imaging/native_calls.h"

namespace vesk::imaging {

namespace {

// The Laplacian of 8-bit luma is at most 4 x 255 = 1020, so with 1024 bins no value is capped.
constexpr int kProbeBins = 1024;

// Integer luma (BT.601 weights in 16-bit fixed point); grey input as is.
std::vector<std::uint8_t> lumaPlane(std::span<const std::uint8_t> pixels, int width, int height, int bands) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<std::uint8_t> luma(count);
  const size_t b = static_cast<size_t>(bands);
  for (size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = pixels.data() + i * b;
    // The weights sum to 65536 and 32768 rounds to nearest, so white stays 255; with one or two
    // bands the first band is used and any second is ignored.
    if (bands >= 3)
      luma[i] = static_cast<std::uint8_t>((p[0] * 19595u + p[1] * 38470u + p[2] * 7471u + 32768u) >> 16);
    else
      luma[i] = p[0];
  }
  return luma;
}

probeCand scoreSlot(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> luma, int width,
                    int height, int bands, int x0, int y0, int x1, int y1) {
  probeCand c;
  // The Laplacian may read neighbours across the slot's border, since only the plane's outer rows
  // and columns are excluded.
  LaplacianStats s = laplacianStats(luma, width, height, x0, y0, x1, y1, kProbeBins);
  if (s.count > 0) {
    c.body = s.trimmedMean;
    c.vari = s.variance;
    c.mean = s.mean;
    c.p95 = s.p95;
    c.p99 = s.p99;
  }
  // Chroma is the mean of |R - G| + |G - B| over every slot pixel; it stays 0 for grey input or an
  // empty slot.
  if (bands >= 3 && x1 > x0 && y1 > y0) {
    std::uint64_t sum = 0;
    const size_t b = static_cast<size_t>(bands);
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x0) * b;
      for (int x = x0; x < x1; ++x, p += b)
        sum += static_cast<std::uint64_t>(std::abs(p[0] - p[1]) + std::abs(p[1] - p[2]));
    }
    c.chroma = static_cast<double>(sum) / (static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0));
  }
  return c;
}

std::int64_t centreDist2(const probeCand& a, std::int64_t cx, std::int64_t cy) {
  const std::int64_t dx = a.x + a.w / 2 - cx, dy = a.y + a.h / 2 - cy;
  return dx * dx + dy * dy;
}

// Index of the best candidate by `better` (strict, so ties keep the earlier
// one), among those passing `eligible`; npos when none does.
template <class Eligible, class Better>
size_t bestOf(const std::vector<probeCand>& cands, Eligible eligible, Better better) {
  // npos also marks "nothing picked yet"; take ignores it as an index past the end.
  size_t best = std::numeric_limits<size_t>::max();
  for (size_t i = 0; i < cands.size(); ++i) {
    if (!eligible(i)) continue;
    if (best == std::numeric_limits<size_t>::max() || better(cands[i], cands[best])) best = i;
  }
  return best;
}

Status checkInner(const ProbeTile& t) {
  if (t.InnerW <= 0 || t.InnerH <= 0) return fail("probe tile has empty inner");
  return ok();
}

Result<Image> extractArea(const Image& im, int left, int top, int width, int height, const char* context) {
  VeskImage* out = nullptr;
  char* err = nullptr;
  if (vesk_vips_extract_area(im.vips(), &out, left, top, width, height, &err) != 0)
    return fail(takeCError(err, context));
  return wrap(im, out);
}

}  // namespace

probeCand scoreThumbSlot(std::span<const std::uint8_t> pixels, int width, int height, int bands, int x0,
                         int y0, int x1, int y1) {
  if (width <= 0 || height <= 0 || bands <= 0 ||
      pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bands))
    return {};
  // A region clamped to nothing scores all zero.
  x0 = std::clamp(x0, 0, width), x1 = std::clamp(x1, 0, width);
  y0 = std::clamp(y0, 0, height), y1 = std::clamp(y1, 0, height);
  std::vector<std::uint8_t> luma = lumaPlane(pixels, width, height, bands);
  return scoreSlot(pixels, luma, width, height, bands, x0, y0, x1, y1);
}

std::vector<size_t> pickProbeCands(const std::vector<probeCand>& cands, int n, int frameWidth,
                                   int frameHeight) {
  std::vector<size_t> chosen;
  std::vector<bool> taken(cands.size(), false);
  const size_t want = static_cast<size_t>(std::max(n, 0));
  // A pick that names an already chosen candidate is skipped, not replaced.
  auto take = [&](size_t i) {
    if (chosen.size() >= want || i >= cands.size() || taken[i]) return;
    taken[i] = true;
    chosen.push_back(i);
  };
  auto any = [](size_t) { return true; };

  // The five fixed picks fill the quota in this order, so with n = 3 only the first three criteria
  // apply. This one takes the strongest trimmed-mean texture.
  take(bestOf(cands, any, [](const probeCand& a, const probeCand& b) { return a.body > b.body; }));
  // The smoothest slot by variance among those with a mean Laplacian above 0.25; the pick is
  // skipped when none qualifies.
  take(bestOf(
      cands, [&](size_t i) { return cands[i].mean > 0.25; },
      [](const probeCand& a, const probeCand& b) { return a.vari < b.vari; }));
  take(bestOf(cands, any, [](const probeCand& a, const probeCand& b) {
    return a.p99 > b.p99 || (a.p99 == b.p99 && a.p95 > b.p95);
  }));
  take(bestOf(cands, any, [](const probeCand& a, const probeCand& b) { return a.chroma > b.chroma; }));
  // Integer halves: a 4001-wide frame centres at 2000.
  const std::int64_t cx = frameWidth / 2, cy = frameHeight / 2;
  take(bestOf(cands, any, [&](const probeCand& a, const probeCand& b) {
    return centreDist2(a, cx, cy) < centreDist2(b, cx, cy);
  }));

  // Spread: the candidate farthest from its nearest chosen centre.
  while (chosen.size() < want) {
    size_t best = std::numeric_limits<size_t>::max();
    std::int64_t bestDist = -1;
    for (size_t i = 0; i < cands.size(); ++i) {
      if (taken[i]) continue;
      std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
      const std::int64_t ix = cands[i].x + cands[i].w / 2, iy = cands[i].y + cands[i].h / 2;
      for (size_t j : chosen) nearest = std::min(nearest, centreDist2(cands[j], ix, iy));
      // Strict > keeps the earliest index among equal distances. The loop stops once every
      // candidate is taken, so fewer than n indices may come back.
      if (nearest > bestDist) best = i, bestDist = nearest;
    }
    if (best == std::numeric_limits<size_t>::max()) break;
    take(best);
  }
  return chosen;
}

std::vector<ProbeTile> selectProbeTiles(int frameWidth, int frameHeight, int thumbWidth, int thumbHeight,
                                        std::span<const std::uint8_t> pixels, int bands) {
  if (frameWidth <= 0 || frameHeight <= 0 || thumbWidth <= 0 || thumbHeight <= 0 || bands <= 0) return {};
  if (static_cast<std::int64_t>(frameWidth) * frameHeight <= kProbeTileMinPixels) return {};
  const size_t need =
      static_cast<size_t>(thumbWidth) * static_cast<size_t>(thumbHeight) * static_cast<size_t>(bands);
  if (pixels.size() < need) return {};

  // Only cells that fit wholly are scored, so a right or bottom strip narrower than a cell is
  // never probed.
  const int cw = std::min(frameWidth, kProbeCellSize), ch = std::min(frameHeight, kProbeCellSize);
  const std::int64_t fw = frameWidth, fh = frameHeight, tw = thumbWidth, th = thumbHeight;
  std::vector<std::uint8_t> luma = lumaPlane(pixels, thumbWidth, thumbHeight, bands);
  std::vector<probeCand> cands;
  for (std::int64_t y = 0; y + ch <= fh; y += ch) {
    for (std::int64_t x = 0; x + cw <= fw; x += cw) {
      // Floor-scaled slot: a 4000-wide frame with a 200-wide thumbnail maps a cell spanning x =
      // 1000..1500 to columns [50, 75).
      const std::int64_t u = std::clamp<std::int64_t>(tw * x / fw, 0, tw - 1);
      const std::int64_t v = std::clamp<std::int64_t>(th * y / fh, 0, th - 1);
      // Forcing right past u gives every slot at least one thumbnail pixel.
      const std::int64_t right = std::min(std::max(tw * (x + cw) / fw, u + 1), tw);
      const std::int64_t bottom = std::min(std::max(th * (y + ch) / fh, v + 1), th);
      probeCand c = scoreSlot(pixels, luma, thumbWidth, thumbHeight, bands, static_cast<int>(u),
                              static_cast<int>(v), static_cast<int>(right), static_cast<int>(bottom));
      c.x = static_cast<int>(x), c.y = static_cast<int>(y), c.w = cw, c.h = ch;
      cands.push_back(c);
    }
  }

  // g counts the cells that together cover kProbeTileMinPixels, at most kMaxProbeTiles. n is then
  // capped at 6 and a 5 is lowered to 4, so five tiles are never requested.
  const std::int64_t g =
      std::min<std::int64_t>(kProbeTileMinPixels / (static_cast<std::int64_t>(cw) * ch), kMaxProbeTiles);
  std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(cands.size()), g);
  if (n >= 6)
    n = 6;
  else if (n == 5)
    n = 4;

  std::vector<ProbeTile> tiles;
  for (size_t i : pickProbeCands(cands, static_cast<int>(n), frameWidth, frameHeight)) {
    const probeCand& c = cands[i];
    // The inner square is the grid cell in frame coordinates; its cell starts kProbeMargin earlier
    // on each axis, so tiles on the top or left edge get a negative cell origin.
    tiles.push_back({c.x, c.y, c.x - kProbeMargin, c.y - kProbeMargin, cw, ch});
  }
  // Sorted by row, then by column, whatever the pick order.
  std::sort(tiles.begin(), tiles.end(), [](const ProbeTile& a, const ProbeTile& b) {
    return a.InnerY != b.InnerY ? a.InnerY < b.InnerY : a.InnerX < b.InnerX;
  });
  return tiles;
}

Result<Image> extractProbeCell(const Image& im, const ProbeTile& tile) {
  VESK_TRY(im.ensure());
  VESK_TRY(checkInner(tile));
  // The cell is clipped to the width and PageHeight, so only the first page is used.
  const std::int64_t cellW = static_cast<std::int64_t>(tile.InnerW) + 2 * kProbeMargin;
  const std::int64_t cellH = static_cast<std::int64_t>(tile.InnerH) + 2 * kProbeMargin;
  const std::int64_t w = vesk_image_width(im.vips()), h = im.PageHeight();
  const std::int64_t left = std::max<std::int64_t>(tile.CellX, 0),
                     top = std::max<std::int64_t>(tile.CellY, 0);
  const std::int64_t right = std::min<std::int64_t>(tile.CellX + cellW, w);
  const std::int64_t bottom = std::min<std::int64_t>(tile.CellY + cellH, h);
  if (left >= right || top >= bottom) return fail("probe cell outside image");
  if (cellW > std::numeric_limits<int>::max() || cellH > std::numeric_limits<int>::max())
    return fail("probe cell outside image");
  auto area = extractArea(im, static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                          static_cast<int>(bottom - top), "probe cell extract failed");
  if (!area) return area;
  // Example: CellX = -8 gives left = 0, so embedMirror places the area 8 pixels in and fills the 8
  // missing columns.
  if (left == tile.CellX && top == tile.CellY && right - left == cellW && bottom - top == cellH) return area;
  return embedMirror(*area, static_cast<int>(left - tile.CellX), static_cast<int>(top - tile.CellY),
                     static_cast<int>(cellW), static_cast<int>(cellH));
}

Result<Image> extractScoredInner(const Image& cell, const ProbeTile& tile) {
  VESK_TRY(cell.ensure());
  VESK_TRY(checkInner(tile));
  // The offset is kProbeMargin for a tile from selectProbeTiles; a negative offset means the cell
  // does not contain the inner square.
  const std::int64_t x = static_cast<std::int64_t>(tile.InnerX) - tile.CellX;
  const std::int64_t y = static_cast<std::int64_t>(tile.InnerY) - tile.CellY;
  if (x < 0 || y < 0 || x > std::numeric_limits<int>::max() || y > std::numeric_limits<int>::max())
    return fail("probe inner outside cell");
  return extractArea(cell, static_cast<int>(x), static_cast<int>(y), tile.InnerW, tile.InnerH,
                     "probe inner extract failed");
}

Result<Image> embedMirror(const Image& im, int x, int y, int width, int height) {
  VESK_TRY(im.ensure());
  VeskImage* out = nullptr;
  char* err = nullptr;
  // If mirroring fails, its error is freed and discarded; only a failure of the copy extension is
  // reported.
  if (vesk_vips_embed(im.vips(), &out, x, y, width, height, VESK_EXTEND_MIRROR, &err) == 0)
    return wrap(im, out);
  vesk_free(err);
  err = nullptr;
  if (vesk_vips_embed(im.vips(), &out, x, y, width, height, VESK_EXTEND_COPY, &err) != 0)
    return fail(takeCError(err, "probe cell embed failed"));
  return wrap(im, out);
}

}  // namespace vesk::imaging
