// GIF and WebP container probes on crafted bytes and on the corpus.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "container/byte_reader.h"
#include "container/gif_probe.h"
#include "container/webp_probe.h"
#include "support/testdata.h"

namespace vesk::container {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Concatenates the parts in order; the crafted files are assembled from header, block and trailer
// pieces.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Copies the characters without the terminating NUL, so text("GIF89a") gives six bytes.
Bytes text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

// Runs the reader-based probe on in-memory bytes, so the crafted rows need no files on disk.
bool gifTransparent(const Bytes& b) {
  MemoryReader in(b);
  return gifHasSimpleTransparency(in);
}
WebPFlags webpFlags(const Bytes& b) {
  MemoryReader in(b);
  return probeWebPFlags(in);
}

// Screen descriptor 1x1 with a 2-entry global colour table (flags 0x80).
const Bytes kGIFHead = cat({text("GIF89a"), {1, 0, 1, 0, 0x80, 0, 0}, {0, 0, 0, 255, 255, 255}});
// Image descriptor: 0x2C, left and top 0, width and height 1 as little-endian pairs, and flags 0,
// so there is no local table. Then come LZW minimum code size 2, one 2-byte sub-block and the 0x00
// terminator.
const Bytes kImage = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00};
// Graphic control extension with block size 4. Bit 0 of the packed byte is the transparency flag,
// so gce(0x05) sets it and gce(0x04) does not.
Bytes gce(std::uint8_t packed) { return {0x21, 0xF9, 0x04, packed, 0, 0, 0, 0x00}; }

TEST(GIFProbe, CraftedBytes) {
  struct Row {
    const char* name;
    Bytes bytes;
    bool want;
  };
  // A comment extension with one 3-byte sub-block; between frames it makes the probe skip a
  // sub-block chain before reaching the second GCE.
  const Bytes comment = {0x21, 0xFE, 0x03, 'a', 'b', 'c', 0x00};
  // Flags 0x81 mark a local colour table with size field 1, i.e. 2^(1+1) = 4 entries of 3 bytes
  // (the 12 bytes 1..12). The probe must skip it to reach the following GCE.
  const Bytes local = {0x2C, 0, 0, 0, 0, 1,  0,  1,  0,    0x81, 1,    2,    3,   4,
                       5,    6, 7, 8, 9, 10, 11, 12, 0x02, 0x02, 0x44, 0x01, 0x00};
  // A header needs 13 bytes (6 of signature, 7 of screen descriptor), so the 12-byte row fails.
  // Flags 0x87 ask for 2^(7+1) = 256 colours, 768 bytes that are absent. A GCE with block size 3,
  // or one after the 0x3B trailer or an unknown block byte, does not count. GIF87a is accepted.
  const std::vector<Row> rows = {
      {"transparency bit", cat({kGIFHead, gce(0x01), kImage, {0x3B}}), true},
      {"no transparency bit", cat({kGIFHead, gce(0x04), kImage, {0x3B}}), false},
      {"bit in a later frame", cat({kGIFHead, gce(0x00), kImage, comment, gce(0x05), kImage, {0x3B}}), true},
      {"after local colour table", cat({kGIFHead, local, gce(0x01), kImage, {0x3B}}), true},
      {"GCE block size 3", cat({kGIFHead, {0x21, 0xF9, 0x03, 0x01, 0, 0, 0x00}, {0x3B}}), false},
      {"GIF87a", cat({text("GIF87a"), {1, 0, 1, 0, 0, 0, 0}, gce(0x01)}), true},
      {"after trailer", cat({kGIFHead, kImage, {0x3B}, gce(0x01)}), false},
      {"unknown block", cat({kGIFHead, {0x99}, gce(0x01)}), false},
      {"not a GIF", cat({text("GIF90a"), {1, 0, 1, 0, 0, 0, 0}, gce(0x01)}), false},
      {"12 bytes", cat({text("GIF89a"), {1, 0, 1, 0, 0, 0}}), false},
      {"empty", {}, false},
      {"colour table past the end", cat({text("GIF89a"), {1, 0, 1, 0, 0x87, 0, 0}}), false},
      {"truncated GCE", cat({kGIFHead, {0x21, 0xF9}}), false},
      {"unterminated sub-blocks", cat({kGIFHead, {0x21, 0xFE, 0xFF, 'x'}}), false},
      {"image data past the end", cat({kGIFHead, {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0xFF}}), false},
  };
  for (const Row& r : rows) EXPECT_EQ(gifTransparent(r.bytes), r.want) << r.name;
}

// Little-endian, as RIFF sizes are; le32(10) gives {10, 0, 0, 0}.
Bytes le32(std::uint32_t v) {
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}
// The size field counts the unpadded payload, and an odd payload gets one pad byte: a 3-byte ICCP
// chunk has size 3 and takes 12 bytes.
Bytes chunk(const char* type, const Bytes& payload) {
  Bytes c = cat({text(type), le32(static_cast<std::uint32_t>(payload.size())), payload});
  if (payload.size() & 1) c.push_back(0);
  return c;
}
// The RIFF size covers the "WEBP" tag plus the chunks, hence the extra 4.
Bytes riff(std::initializer_list<Bytes> chunks) {
  Bytes body = cat(chunks);
  return cat({text("RIFF"), le32(static_cast<std::uint32_t>(body.size() + 4)), text("WEBP"), body});
}

TEST(WebPProbe, CraftedBytes) {
  struct Row {
    const char* name;
    Bytes bytes;
    WebPFlags want;
  };
  const Bytes vp8 = chunk("VP8 ", Bytes(10, 0));
  // As the rows show, the VP8X flags byte carries alpha in 0x10 and animation in 0x02; 0x12 sets
  // both.
  const Bytes vp8x = [](std::uint8_t flags) {
    return chunk("VP8X", {flags, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  }(0x10);
  // Flags read container, alpha, animation, and {} is all false. A VP8X after a VP8 chunk is not
  // honoured, but one after a padded ICCP or an empty VP8X is. VP8L needs signature byte 0x2f, and
  // bit 0x10 of byte 4 gives alpha. A 0xFFFFFFFF chunk size or a cut VP8X still counts as a
  // container; under 20 bytes or a non-WEBP tag does not.
  const std::vector<Row> rows = {
      {"VP8X alpha", riff({vp8x, vp8}), {true, true, false}},
      {"VP8X animation",
       riff({chunk("VP8X", {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0}), chunk("ANIM", Bytes(6, 0))}),
       {true, false, true}},
      {"VP8X both", riff({chunk("VP8X", {0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0})}), {true, true, true}},
      {"simple lossy, no VP8X", riff({vp8}), {true, false, false}},
      {"VP8 before VP8X", riff({vp8, vp8x}), {true, false, false}},
      {"odd chunk padded, then VP8X", riff({chunk("ICCP", Bytes(3, 7)), vp8x}), {true, true, false}},
      {"VP8L with alpha bit", riff({chunk("VP8L", {0x2f, 0, 0, 0, 0x10})}), {true, true, false}},
      {"VP8L without alpha bit", riff({chunk("VP8L", {0x2f, 0, 0, 0, 0x00})}), {true, false, false}},
      {"VP8L bad signature", riff({chunk("VP8L", {0x2e, 0, 0, 0, 0x10})}), {true, false, false}},
      {"empty VP8X skipped", riff({chunk("VP8X", {}), vp8x}), {true, true, false}},
      {"chunk past the end", cat({riff({}), text("XXXX"), le32(0xFFFFFFFF), vp8x}), {true, false, false}},
      {"VP8X past the end",
       cat({text("RIFF"), le32(100), text("WEBPVP8X"), le32(10), {0x10}}),
       {true, false, false}},
      {"under 20 bytes", cat({text("RIFF"), le32(11), text("WEBPVP8X"), {0}, {0x10}}), {}},
      {"not WEBP", cat({text("RIFF"), le32(100), text("WAVE"), vp8x}), {}},
      {"empty", {}, {}},
  };
  for (const Row& r : rows) EXPECT_EQ(webpFlags(r.bytes), r.want) << r.name;
}

TEST(ContainerProbes, NonRegularFilesAndCorpus) {
  vesk::test::TempDir dir;
  EXPECT_FALSE(gifHasSimpleTransparency(dir.path().string()));
  EXPECT_FALSE(probeWebPFlags(dir.path().string()).IsContainer);
  EXPECT_FALSE(gifHasSimpleTransparency((dir / "missing.gif").string()));
  std::ofstream(dir / "empty.webp").close();
  EXPECT_EQ(probeWebPFlags((dir / "empty.webp").string()), WebPFlags{});

  auto cogs = vesk::test::corpusFile("anim-gif-cogs-85x77.gif");
  VESK_REQUIRE_FILE(cogs);
  EXPECT_TRUE(gifHasSimpleTransparency(cogs.string()));
  EXPECT_FALSE(gifHasSimpleTransparency(vesk::test::corpusFile("graphic-gif-cramps-159x203.gif").string()));
  struct Row {
    const char* file;
    WebPFlags want;
  };
  // The JPEG row expects default flags: a non-RIFF file is not even a container.
  for (const Row& r : std::vector<Row>{{"anim-webp-200x200.webp", {true, true, true}},
                                       {"webp-lossy-alpha-1000x307.webp", {true, true, false}},
                                       {"webp-lossless-alpha-1000x307.webp", {true, true, false}},
                                       {"webp-lossy-photo-128x128.webp", {true, false, false}},
                                       {"webp-lossy-photo-flower-480x360.webp", {true, false, false}},
                                       {"photo-fox-1204x800.jpg", {}}})
    EXPECT_EQ(probeWebPFlags(vesk::test::corpusFile(r.file).string()), r.want) << r.file;
}

}  // namespace
}  // namespace vesk::container
