#include "container/coding_probe.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vesk::container {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Natural-order position of zig-zag index 2.
constexpr size_t kNaturalOfZigZag2 = 8;

void append(Bytes& b, std::initializer_list<int> v) {
  for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
}

// A DQT segment with one 8-bit table (64 values in zig-zag order).
void dqt(Bytes& b, int id, const std::vector<int>& zigzag) {
  append(b, {0xFF, 0xDB, 0x00, 67, id});
  for (int v : zigzag) b.push_back(static_cast<std::uint8_t>(v));
}

// A baseline frame header with three components and the given sampling bytes.
void sof(Bytes& b, int y, int cb, int cr) {
  append(b, {0xFF, 0xC0, 0x00, 17, 8, 0, 16, 0, 16, 3, 1, y, 0, 2, cb, 1, 3, cr, 1});
}

void sos(Bytes& b) { append(b, {0xFF, 0xDA, 0x00, 8, 1, 1, 0, 0, 63, 0, 0x12, 0x34}); }

jpegHeader parse(const Bytes& b) {
  MemoryReader r(b);
  return parseJPEGHeader(r);
}

TEST(ParseJPEGHeader, Markers) {
  std::vector<int> flat(64, 50);
  flat[2] = 77;  // zig-zag 2 lands at natural index 8

  Bytes full;
  append(full, {0xFF, 0xD8});
  dqt(full, 0, flat);
  sof(full, 0x22, 0x11, 0x11);
  sos(full);
  jpegHeader h = parse(full);
  EXPECT_TRUE(h.valid);
  EXPECT_TRUE(h.hasLuma);
  EXPECT_FALSE(h.chroma444);
  EXPECT_EQ(h.luma[0], 50);
  EXPECT_EQ(h.luma[kNaturalOfZigZag2], 77);
  EXPECT_EQ(h.luma[1], 50);

  // 4:4:4, fill bytes before a marker, a restart marker, a table with id 1
  // first in the same segment, and a 16-bit table.
  Bytes b;
  append(b, {0xFF, 0xD8, 0xFF, 0xFF, 0xD0});
  append(b, {0xFF, 0xDB, 0x00, 2 + 65 + 129, 0x01});
  for (int i = 0; i < 64; ++i) b.push_back(9);
  append(b, {0x10});
  for (int i = 0; i < 64; ++i) append(b, {0x01, i == 0 ? 0x2C : 0x00});
  sof(b, 0x11, 0x11, 0x11);
  sos(b);
  h = parse(b);
  EXPECT_TRUE(h.hasLuma);
  EXPECT_EQ(h.luma[0], 300);
  EXPECT_EQ(h.luma[1], 256);
  EXPECT_TRUE(h.chroma444);

  // Only the first segment with table 0 counts.
  Bytes twice;
  append(twice, {0xFF, 0xD8});
  dqt(twice, 0, flat);
  dqt(twice, 0, std::vector<int>(64, 1));
  EXPECT_EQ(parse(twice).luma[0], 50);
}

TEST(ParseJPEGHeader, MalformedInput) {
  std::vector<int> flat(64, 50);
  struct Row {
    std::string name;
    Bytes bytes;
    bool valid, hasLuma, chroma444;
  };
  std::vector<Row> rows;
  rows.push_back({"empty", {}, false, false, false});
  rows.push_back({"not FF D8", {0x89, 'P', 'N', 'G', 0, 0}, false, false, false});
  rows.push_back({"only SOI", {0xFF, 0xD8, 0, 0}, true, false, true});
  {
    Bytes b{0xFF, 0xD8};
    dqt(b, 1, flat);
    rows.push_back({"table 1 only", b, true, false, true});
  }
  {
    Bytes b{0xFF, 0xD8};
    dqt(b, 0, flat);
    b.resize(b.size() - 1);  // the segment runs past the end
    rows.push_back({"truncated segment", b, true, false, true});
  }
  {
    Bytes b{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 10, 0x00, 1, 2, 3, 4, 5, 6, 7};  // entry cut short
    rows.push_back({"truncated entry", b, true, false, true});
  }
  {
    Bytes b{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01};  // length below 2 stops the scan
    dqt(b, 0, flat);
    rows.push_back({"bad length", b, true, false, true});
  }
  {
    Bytes b{0xFF, 0xD8};
    sos(b);
    dqt(b, 0, flat);  // after the scan: not reached
    rows.push_back({"table after scan", b, true, false, true});
  }
  {
    Bytes b{0xFF, 0xD8};
    append(b, {0xFF, 0xC2, 0x00, 8, 8, 0, 16, 0, 16, 3});  // components missing
    rows.push_back({"short frame header", b, true, false, true});
  }
  for (const auto& r : rows) {
    jpegHeader h = parse(r.bytes);
    EXPECT_EQ(h.valid, r.valid) << r.name;
    EXPECT_EQ(h.hasLuma, r.hasLuma) << r.name;
    EXPECT_EQ(h.chroma444, r.chroma444) << r.name;
  }
  // Random bytes behind a valid start never crash or read out of bounds.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    Bytes b{0xFF, 0xD8};
    const size_t n = rng() % 300;
    for (size_t k = 0; k < n; ++k) b.push_back(static_cast<std::uint8_t>(rng() % 4 == 0 ? 0xFF : rng()));
    (void)parse(b);
  }
}

TEST(QualityFromQuant, Table) {
  // Annex K luminance table, natural order.
  const QuantTable base = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                           14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                           18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                           49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  QuantTable all1, all50, all8, doubled, none{};
  all1.fill(1);
  all50.fill(50);
  all8.fill(8);
  for (size_t i = 0; i < 64; ++i) doubled[i] = 2 * base[i];
  EXPECT_EQ(qualityFromQuant(base), 50);
  EXPECT_EQ(qualityFromQuant(doubled), 25);  // scale 200
  EXPECT_EQ(qualityFromQuant(all1), 100);
  EXPECT_EQ(qualityFromQuant(none), 0);
  // Far from every standard table: the average ratio decides. All 50s
  // average 149 % of the standard (5000 / 149 = 33); all 8s 23 %
  // ((200 - 23) / 2 = 88).
  EXPECT_EQ(qualityFromQuant(all50), 33);
  EXPECT_EQ(qualityFromQuant(all8), 88);
}

webpCoding coding(const Bytes& b) {
  MemoryReader r(b);
  return probeWebPCoding(r);
}

Bytes riff(std::initializer_list<std::pair<std::string, std::uint32_t>> chunks) {
  Bytes b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  for (const auto& [name, size] : chunks) {
    b.insert(b.end(), name.begin(), name.end());
    append(b, {static_cast<int>(size & 0xFF), static_cast<int>((size >> 8) & 0xFF),
               static_cast<int>((size >> 16) & 0xFF), static_cast<int>(size >> 24)});
    if (size < 1000) b.insert(b.end(), size + (size & 1), 0);
  }
  return b;
}

TEST(ProbeWebPCoding, ChunkWalk) {
  struct Row {
    std::string name;
    Bytes bytes;
    bool vp8, vp8l;
  };
  const std::vector<Row> rows = {
      {"lossless", riff({{"VP8L", 10}}), false, true},
      {"lossy with alpha", riff({{"VP8X", 10}, {"ALPH", 5}, {"VP8 ", 12}}), true, false},
      {"odd chunk padded", riff({{"ICCP", 3}, {"VP8L", 4}}), false, true},
      {"every chunk visited", riff({{"VP8L", 4}, {"VP8 ", 4}}), true, true},
      {"huge size stops the walk", riff({{"EXIF", 0xFFFFFFFFu}, {"VP8L", 4}}), false, false},
      {"truncated header", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V'}, false, false},
      {"not RIFF", Bytes(40, 'x'), false, false},
  };
  for (const auto& r : rows) {
    webpCoding c = coding(r.bytes);
    EXPECT_EQ(c.vp8, r.vp8) << r.name;
    EXPECT_EQ(c.vp8l, r.vp8l) << r.name;
  }
}

}  // namespace
}  // namespace vesk::container
