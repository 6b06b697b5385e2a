/*
 * Reads coding facts from JPEG and WebP bytes through a ByteReader. parseJPEGHeader walks the
 * markers up to the first start of scan, keeping the last frame header's sampling and the first
 * id-0 quantisation table. qualityFromQuant matches that table against the standard table scaled
 * for each quality from 1 to 100. probeWebPCoding walks the RIFF chunks. Short or malformed data
 * ends a walk with whatever it has found so far.
 */
#include "container/coding_probe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vesk::container {

namespace {

// ITU-T T.81 Annex K, Table K.1, natural order.
constexpr QuantTable kStdLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  //
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,  //
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,  //
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
};

// Natural position of the i-th coefficient in zig-zag order.
constexpr std::array<int, 64> kZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

bool readByte(ByteReader& in, std::uint64_t off, std::uint8_t& b) { return in.readAt(off, &b, 1); }

// The standard table scaled for quality q.
QuantTable ijgTable(int q) {
  q = std::clamp(q, 1, 100);
  // Scale is in percent. Example: q=75 gives scale 50, so the first entry 16 becomes
  // (50*16+50)/100 = 8; q=25 gives scale 200 and 32.
  const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
  QuantTable t{};
  for (size_t i = 0; i < 64; ++i) t[i] = std::clamp((scale * kStdLuminance[i] + 50) / 100, 1, 255);
  return t;
}

// The first table with id 0 of a DQT payload.
bool parseDQT(const std::vector<std::uint8_t>& p, QuantTable& out) {
  size_t pos = 0;
  while (pos < p.size()) {
    // Each table is one byte (precision nibble, id nibble) followed by 64 values, making 65 or 129
    // bytes in all.
    const int precision = p[pos] >> 4, id = p[pos] & 0x0F;
    const size_t width = precision == 0 ? 1 : 2;
    const size_t entry = 1 + 64 * width;
    if (p.size() - pos < entry) return false;
    if (id == 0) {
      const std::uint8_t* v = p.data() + pos + 1;
      for (size_t i = 0; i < 64; ++i)
        out[static_cast<size_t>(kZigZag[i])] = width == 1 ? v[i] : (v[2 * i] << 8) | v[2 * i + 1];
      return true;
    }
    pos += entry;
  }
  return false;
}

bool sofChroma444(const std::vector<std::uint8_t>& p) {
  if (p.size() <= 5) return true;
  const size_t count = p[5];
  if (count <= 1 || p.size() < 6 + 3 * count) return true;
  for (size_t i = 0; i < count; ++i)
    if (p[7 + 3 * i] != 0x11) return false;
  return true;
}

bool isFrameHeader(std::uint8_t m) {
  return (m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) ||
         (m >= 0xCD && m <= 0xCF);
}

}  // namespace

jpegHeader parseJPEGHeader(ByteReader& in) {
  jpegHeader h;
  const std::uint64_t size = in.size();
  std::uint8_t soi[2];
  if (size < 4 || !in.readAt(0, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) return h;
  h.valid = true;
  h.chroma444 = true;
  std::uint64_t off = 2;
  std::uint8_t b = 0;
  std::vector<std::uint8_t> payload;
  for (;;) {
    // The next 0xFF, then past any fill bytes to the marker code.
    while (off < size) {
      if (!readByte(in, off, b)) return h;
      if (b == 0xFF) break;
      ++off;
    }
    if (off >= size) break;
    do {
      if (++off >= size || !readByte(in, off, b)) return h;
    } while (b == 0xFF);
    const std::uint8_t marker = b;
    ++off;
    // RSTn, SOI and EOI have no length field.
    if (marker >= 0xD0 && marker <= 0xD9) continue;
    if (marker == 0xDA) break;
    std::uint8_t lenBytes[2];
    if (size - off < 2 || !in.readAt(off, lenBytes, 2)) break;
    const std::uint64_t len = (static_cast<std::uint64_t>(lenBytes[0]) << 8) | lenBytes[1];
    // The length counts its own two bytes; a bad or overlong length ends the walk.
    if (len < 2 || size - off < len) break;
    // Once a luma table is found, later DQT segments are skipped, while each frame header
    // overwrites chroma444.
    const bool sof = isFrameHeader(marker), dqt = marker == 0xDB && !h.hasLuma;
    if (sof || dqt) {
      payload.resize(static_cast<size_t>(len - 2));
      if (!payload.empty() && !in.readAt(off + 2, payload.data(), payload.size())) break;
      if (sof) h.chroma444 = sofChroma444(payload);
      if (dqt) h.hasLuma = parseDQT(payload, h.luma);
    }
    off += len;
  }
  return h;
}

int qualityFromQuant(const QuantTable& t) {
  if (t[0] == 0) return 0;
  int bestQ = 1;
  long bestSum = -1;
  for (int q = 1; q <= 100; ++q) {
    const QuantTable ref = ijgTable(q);
    long sum = 0;
    for (size_t i = 0; i < 64; ++i) sum += std::labs(static_cast<long>(t[i]) - ref[i]);
    if (bestSum < 0 || sum < bestSum) bestSum = sum, bestQ = q;
  }
  // A total difference of at most 64, about one step per entry, counts as a match.
  if (bestSum <= 64) return bestQ;
  // Not a scaled standard table: judge by the average ratio to the standard.
  long total = 0, count = 0;
  for (size_t i = 0; i < 64; ++i) {
    if (t[i] > 0 && kStdLuminance[i] > 0) {
      total += static_cast<long>(t[i]) * 100 / kStdLuminance[i];
      ++count;
    }
  }
  if (count == 0) return std::clamp(bestQ, 1, 100);
  const long a = total / count;
  long q;
  // Inverts the scale formula: a=200 gives 5000/200 = 25, a=50 gives (200-50)/2 = 75.
  if (a <= 0)
    q = 100;
  else if (a >= 100)
    q = std::min(5000 / a, 49L);
  else
    q = std::max((200 - a) / 2, 50L);
  return static_cast<int>(std::clamp(q, 1L, 100L));
}

webpCoding probeWebPCoding(ByteReader& in) {
  webpCoding c;
  const std::uint64_t size = in.size();
  std::uint8_t head[12];
  if (size < 20 || !in.readAt(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WEBP", 4) != 0)
    return c;
  std::uint64_t off = 12;
  std::uint8_t chunk[8];
  // Chunk lengths are little-endian, and the data is padded to even: a length of 7 at offset 12
  // gives next = 28.
  while (size - off >= 8 && in.readAt(off, chunk, 8)) {
    if (std::memcmp(chunk, "VP8 ", 4) == 0) c.vp8 = true;
    if (std::memcmp(chunk, "VP8L", 4) == 0) c.vp8l = true;
    const std::uint64_t len =
        static_cast<std::uint64_t>(chunk[4]) | (static_cast<std::uint64_t>(chunk[5]) << 8) |
        (static_cast<std::uint64_t>(chunk[6]) << 16) | (static_cast<std::uint64_t>(chunk[7]) << 24);
    // 64-bit offsets: a 32-bit size cannot wrap them.
    const std::uint64_t next = off + 8 + len + (len & 1);
    if (next > size) break;
    off = next;
  }
  return c;
}

}  // namespace vesk::container
