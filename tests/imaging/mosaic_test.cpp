#include "imaging/mosaic.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/testdata.h"

namespace vesk::imaging {
namespace {

// A noisy RGB thumbnail, so every cell has some texture.
std::vector<std::uint8_t> noisyThumb(int w, int h, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 3);
  for (auto& v : px) v = static_cast<std::uint8_t>(rng() % 64 + 96);
  return px;
}

void expectTilesSane(const std::vector<ProbeTile>& tiles, int fw, int fh) {
  for (size_t i = 0; i < tiles.size(); ++i) {
    const ProbeTile& t = tiles[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(t.CellX, t.InnerX - kProbeMargin);
    EXPECT_EQ(t.CellY, t.InnerY - kProbeMargin);
    EXPECT_GE(t.InnerX, 0);
    EXPECT_GE(t.InnerY, 0);
    EXPECT_LE(t.InnerX + t.InnerW, fw);
    EXPECT_LE(t.InnerY + t.InnerH, fh);
    EXPECT_EQ(t.InnerX % t.InnerW, 0);  // on the grid
    EXPECT_EQ(t.InnerY % t.InnerH, 0);
    if (i > 0) {
      const ProbeTile& p = tiles[i - 1];
      EXPECT_TRUE(p.InnerY < t.InnerY || (p.InnerY == t.InnerY && p.InnerX < t.InnerX)) << "order";
    }
  }
}

TEST(SelectProbeTiles, CountsByFrameSize) {
  struct Row {
    int fw, fh;
    size_t want;
    int innerW, innerH;
  };
  const std::vector<Row> rows = {
      {2000, 1100, 0, 0, 0},      // exactly 2,200,000 pixels: no tiles
      {2001, 1100, 6, 512, 512},  // 3 x 2 whole cells
      {1920, 1200, 6, 512, 512},  // 3 x 2 whole cells, all taken
      {4096, 600, 6, 512, 512},   // one row of 8
      {2600, 1000, 4, 512, 512},  // 5 candidates give 4 tiles
      {2500, 1000, 4, 512, 512},  // 4 candidates
      {20000, 120, 6, 512, 120},  // cells as low as the frame
      {1100, 2100, 6, 512, 512},  // portrait, 2 x 4 candidates
  };
  auto check = [&](const auto& r) {
    SCOPED_TRACE(std::to_string(r.fw) + "x" + std::to_string(r.fh));
    const int tw = r.fw >= r.fh ? 512 : std::max(1, 512 * r.fw / r.fh);
    const int th = r.fw >= r.fh ? std::max(1, 512 * r.fh / r.fw) : 512;
    auto px = noisyThumb(tw, th);
    auto tiles = selectProbeTiles(r.fw, r.fh, tw, th, px, 3);
    ASSERT_EQ(tiles.size(), r.want);
    for (const auto& t : tiles) {
      EXPECT_EQ(t.InnerW, r.innerW);
      EXPECT_EQ(t.InnerH, r.innerH);
    }
    expectTilesSane(tiles, r.fw, r.fh);
  };
  for (const auto& r : rows) check(r);
}

TEST(SelectProbeTiles, AllSixCellsOfA3x2Grid) {
  auto px = noisyThumb(512, 320);
  auto tiles = selectProbeTiles(1920, 1200, 512, 320, px, 3);
  std::vector<ProbeTile> want;
  for (int y : {0, 512})
    for (int x : {0, 512, 1024}) want.push_back({x, y, x - 64, y - 64, 512, 512});
  EXPECT_EQ(tiles, want);
}

TEST(SelectProbeTiles, RejectsBadInput) {
  auto px = noisyThumb(512, 256);
  EXPECT_TRUE(selectProbeTiles(4096, 2048, 512, 256, std::span(px).first(px.size() - 1), 3).empty());
  EXPECT_TRUE(selectProbeTiles(0, 2048, 512, 256, px, 3).empty());
  EXPECT_TRUE(selectProbeTiles(4096, 2048, 0, 256, px, 3).empty());
  EXPECT_TRUE(selectProbeTiles(4096, 2048, 512, 256, px, 0).empty());
  EXPECT_EQ(selectProbeTiles(4096, 2048, 512, 256, px, 3).size(), 6u);
  // Grey thumbnails work too.
  std::vector<std::uint8_t> grey(512 * 256, 7);
  EXPECT_EQ(selectProbeTiles(4096, 2048, 512, 256, grey, 1).size(), 6u);
}

// Each feature drawn into one cell of an 8 x 4 grid (64 x 64 thumbnail
// pixels per cell) is found by its pick.
TEST(SelectProbeTiles, FindsDrawnFeatures) {
  const int tw = 512, th = 256, fw = 4096, fh = 2048;
  std::vector<std::uint8_t> px(static_cast<size_t>(tw) * th * 3, 128);
  auto set = [&](int x, int y, int r, int g, int b) {
    std::uint8_t* p = &px[(static_cast<size_t>(y) * tw + x) * 3];
    p[0] = static_cast<std::uint8_t>(r), p[1] = static_cast<std::uint8_t>(g),
    p[2] = static_cast<std::uint8_t>(b);
  };
  std::mt19937 rng(3);
  // Cell (1, 1): strong noise, the highest body.
  for (int y = 64; y < 128; ++y)
    for (int x = 64; x < 128; ++x) {
      int v = static_cast<int>(rng() % 256);
      set(x, y, v, v, v);
    }
  // Cell (6, 2): saturated red, the strongest chroma.
  for (int y = 128; y < 192; ++y)
    for (int x = 384; x < 448; ++x) set(x, y, 255, 0, 0);
  auto tiles = selectProbeTiles(fw, fh, tw, th, px, 3);
  ASSERT_EQ(tiles.size(), 6u);
  auto has = [&](int x, int y) {
    for (const auto& t : tiles)
      if (t.InnerX == x && t.InnerY == y) return true;
    return false;
  };
  EXPECT_TRUE(has(512, 512)) << "noisy cell";
  EXPECT_TRUE(has(3072, 1024)) << "red cell";
  expectTilesSane(tiles, fw, fh);
}

TEST(PickProbeCands, OrderAndSkips) {
  // One row of eight 100-pixel cells in an 800 x 100 frame.
  std::vector<probeCand> c(8);
  for (int i = 0; i < 8; ++i) {
    c[i].x = i * 100, c[i].y = 0, c[i].w = 100, c[i].h = 100;
    c[i].mean = 1, c[i].vari = 10, c[i].body = 1;
  }
  c[0].body = 9;                      // 1: highest body
  c[1].vari = 1;                      // 2: lowest variance with mean above 0.25 ...
  c[6].vari = 0.5, c[6].mean = 0.25;  // ... which this one is not
  c[0].p99 = 50, c[0].p95 = 10;       // 3: highest p99 (tie on p99 broken by p95) is
  c[5].p99 = 50, c[5].p95 = 9;        //    cell 0 again: skipped
  c[2].chroma = 40;                   // 4: highest chroma
                                      // 5: centre (400, 50): cells 3 and 4 tie, 3 is earlier
  // Spread: 7 is farthest from {0, 1, 2, 3}; then 5 (200 from both 3 and 7).
  EXPECT_EQ(pickProbeCands(c, 6, 800, 100), (std::vector<size_t>{0, 1, 2, 3, 7, 5}));
  EXPECT_EQ(pickProbeCands(c, 8, 800, 100), (std::vector<size_t>{0, 1, 2, 3, 7, 5, 4, 6}));

  // A pick naming an already chosen candidate is skipped.
  std::vector<probeCand> same(3);
  for (int i = 0; i < 3; ++i) same[i] = {i * 100, 0, 100, 100, 1, 1, 1, 1, 1, 0};
  same[0].body = 5, same[0].vari = 0, same[0].p99 = 9, same[0].chroma = 9;
  EXPECT_EQ(pickProbeCands(same, 3, 300, 100), (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(pickProbeCands(same, 2, 300, 100), (std::vector<size_t>{0, 1}));
  EXPECT_TRUE(pickProbeCands({}, 6, 300, 100).empty());
}

TEST(ScoreThumbSlot, Measures) {
  // Flat grey: no texture, no chroma.
  std::vector<std::uint8_t> flat(16 * 16 * 3, 90);
  probeCand f = scoreThumbSlot(flat, 16, 16, 3, 0, 0, 16, 16);
  EXPECT_EQ(f.body, 0);
  EXPECT_EQ(f.mean, 0);
  EXPECT_EQ(f.chroma, 0);
  // One bright pixel in the middle of a grey plane: L = 4 x 100 at the pixel
  // and 100 at its 4 neighbours, over 14 x 14 interior pixels.
  std::vector<std::uint8_t> dot(16 * 16, 50);
  dot[8 * 16 + 8] = 150;
  probeCand d = scoreThumbSlot(dot, 16, 16, 1, 0, 0, 16, 16);
  EXPECT_DOUBLE_EQ(d.mean, 800.0 / 196);
  EXPECT_EQ(d.p99, 100);  // 191 zeros, then bin 100 passes floor(0.99 x 196) = 194
  EXPECT_EQ(d.p95, 0);
  EXPECT_EQ(d.body, 0);
  // Chroma counts every region pixel: |R - G| + |G - B| = 30 + 10.
  std::vector<std::uint8_t> tinted(4 * 4 * 3);
  for (size_t i = 0; i < tinted.size(); i += 3) tinted[i] = 100, tinted[i + 1] = 70, tinted[i + 2] = 80;
  EXPECT_DOUBLE_EQ(scoreThumbSlot(tinted, 4, 4, 3, 0, 0, 4, 4).chroma, 40);
}

// A real 8-megapixel photo: tiles from its 512-pixel thumbnail, cells cut
// from the full-size image with mirrored margins at the border.
TEST(ProbeTiles, LargeCorpusPhoto) {
  auto path = test::corpusFile("photo-8mp-jolla-3264x2448.jpg");
  VESK_REQUIRE_FILE(path);
  ASSERT_TRUE(Init());
  auto im = Load(path.string());
  ASSERT_TRUE(im) << im.error().text;
  const int fw = vips_image_get_width(im->vips()), fh = vips_image_get_height(im->vips());
  ASSERT_EQ(fw, 3264);
  ASSERT_EQ(fh, 2448);

  VipsImage* thumb = nullptr;
  ASSERT_EQ(vips_thumbnail(path.c_str(), &thumb, 512, "height", 512, nullptr), 0) << vips_error_buffer();
  size_t len = 0;
  void* data = vips_image_write_to_memory(thumb, &len);
  ASSERT_NE(data, nullptr);
  const int tw = thumb->Xsize, th = thumb->Ysize, tb = thumb->Bands;
  std::vector<std::uint8_t> px(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + len);
  g_free(data);
  g_object_unref(thumb);

  auto tiles = selectProbeTiles(fw, fh, tw, th, px, tb);
  ASSERT_EQ(tiles.size(), 6u);
  expectTilesSane(tiles, fw, fh);
  for (const auto& t : tiles) {
    auto cell = extractProbeCell(*im, t);
    ASSERT_TRUE(cell) << cell.error().text;
    EXPECT_EQ(vips_image_get_width(cell->vips()), 640);
    EXPECT_EQ(vips_image_get_height(cell->vips()), 640);
    auto inner = extractScoredInner(*cell, t);
    ASSERT_TRUE(inner) << inner.error().text;
    EXPECT_EQ(vips_image_get_width(inner->vips()), 512);
    EXPECT_EQ(vips_image_get_height(inner->vips()), 512);
    // The scored area is the image's own pixels at the tile.
    double got = 0, want = 0;
    VipsImage* ref = nullptr;
    ASSERT_EQ(vips_extract_area(im->vips(), &ref, t.InnerX, t.InnerY, 512, 512, nullptr), 0);
    ASSERT_EQ(vips_avg(inner->vips(), &got, nullptr), 0);
    ASSERT_EQ(vips_avg(ref, &want, nullptr), 0);
    g_object_unref(ref);
    EXPECT_DOUBLE_EQ(got, want);
  }

  // A corner tile: the cell starts at (-64, -64) and mirrors the border.
  const ProbeTile corner{0, 0, -64, -64, 512, 512};
  auto cell = extractProbeCell(*im, corner);
  ASSERT_TRUE(cell) << cell.error().text;
  ASSERT_EQ(vips_image_get_width(cell->vips()), 640);
  ASSERT_EQ(vips_image_get_height(cell->vips()), 640);
  auto pixel = [](VipsImage* v, int x, int y) {
    double* vals = nullptr;
    int n = 0;
    EXPECT_EQ(vips_getpoint(v, &vals, &n, x, y, nullptr), 0);
    std::vector<double> out(vals, vals + n);
    g_free(vals);
    return out;
  };
  // libvips mirrors about the edge including the edge pixel.
  EXPECT_EQ(pixel(cell->vips(), 63, 100), pixel(im->vips(), 0, 36));
  EXPECT_EQ(pixel(cell->vips(), 10, 70), pixel(im->vips(), 53, 6));
  EXPECT_EQ(pixel(cell->vips(), 200, 200), pixel(im->vips(), 136, 136));

  // A bottom-right tile keeps its size with the margin outside the image.
  const ProbeTile last{fw - 512, fh - 512, fw - 576, fh - 576, 512, 512};
  auto edge = extractProbeCell(*im, last);
  ASSERT_TRUE(edge) << edge.error().text;
  EXPECT_EQ(vips_image_get_width(edge->vips()), 640);
  EXPECT_EQ(vips_image_get_height(edge->vips()), 640);
}

TEST(ProbeTiles, CuttingErrors) {
  ASSERT_TRUE(Init());
  VipsImage* black = nullptr;
  ASSERT_EQ(vips_black(&black, 100, 80, "bands", 3, nullptr), 0);
  Image im = Image::adopt(black);
  struct Row {
    std::string name;
    ProbeTile tile;
    std::string cellErr, innerErr;
  };
  const std::vector<Row> rows = {
      {"empty inner", {0, 0, -64, -64, 0, 10}, "probe tile has empty inner", "probe tile has empty inner"},
      {"outside", {1000, 0, 936, -64, 10, 10}, "probe cell outside image", ""},
      {"inner left of cell", {0, 0, 5, 0, 10, 10}, "", "probe inner outside cell"},
  };
  auto check = [&](const auto& r) {
    auto cell = extractProbeCell(im, r.tile);
    if (!r.cellErr.empty()) {
      ASSERT_FALSE(cell) << r.name;
      EXPECT_EQ(cell.error().text, r.cellErr) << r.name;
    }
    auto inner = extractScoredInner(im, r.tile);
    if (!r.innerErr.empty()) {
      ASSERT_FALSE(inner) << r.name;
      EXPECT_EQ(inner.error().text, r.innerErr) << r.name;
    }
  };
  for (const auto& r : rows) check(r);
  Image none;
  EXPECT_EQ(extractProbeCell(none, {0, 0, -64, -64, 8, 8}).error().text, "image is nil");
  EXPECT_EQ(extractScoredInner(none, {0, 0, -64, -64, 8, 8}).error().text, "image is nil");
  // A small image wholly inside a cell's margin is mirrored out to full size.
  auto cell = extractProbeCell(im, {0, 0, -64, -64, 100, 80});
  ASSERT_TRUE(cell) << cell.error().text;
  EXPECT_EQ(vips_image_get_width(cell->vips()), 228);
  EXPECT_EQ(vips_image_get_height(cell->vips()), 208);
}

}  // namespace
}  // namespace vesk::imaging
