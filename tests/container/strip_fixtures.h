#pragma once
// Small crafted containers for the metadata strip tests: just enough structure
// for the byte-level walkers (CRCs and bitstreams are not valid).
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "container/byte_io.h"
#include "container/meta_category.h"

namespace vesk::container {
inline void PrintTo(const CategorySet& s, std::ostream* os) { *os << categoryNames(s); }
}  // namespace vesk::container

namespace vesk::test::strip {

using container::Bytes;

// A string literal's bytes, embedded NULs included.
template <std::size_t N>
Bytes str(const char (&s)[N]) {
  return Bytes(s, s + N - 1);
}
inline Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- EXIF / XMP payloads ----

// "Exif\0\0" and a TIFF block whose IFD0 holds one orientation entry.
inline std::string exifTIFF(int orientation, bool little = false) {
  std::string t = "Exif" + std::string(2, '\0');
  auto u16 = [&](unsigned v) {
    if (little) {
      t += char(v & 255);
      t += char(v >> 8);
    } else {
      t += char(v >> 8);
      t += char(v & 255);
    }
  };
  auto u32 = [&](unsigned v) {
    if (little) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    } else {
      u16(v >> 16);
      u16(v & 0xFFFF);
    }
  };
  t += little ? "II" : "MM";
  u16(42);
  u32(8);
  u16(1);
  u16(0x0112);
  u16(3);
  u32(1);
  u16(static_cast<unsigned>(orientation));
  u16(0);
  u32(0);
  return t;
}

inline std::string xmpPacket() {
  return std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
}
inline std::string extendedXMP() {
  return std::string("http://ns.adobe.com/xmp/extension/\0", 35) + std::string(32, 'A') +
         std::string(8, '\0') + "<x/>";
}
inline std::string iccChunk() { return std::string("ICC_PROFILE\0\1\1", 14) + "profile bytes"; }

// ---- JPEG ----

inline Bytes soi() { return str("\xFF\xD8"); }
inline Bytes seg(std::uint8_t marker, std::string_view payload) {
  Bytes b{0xFF, marker};
  container::appendBE16(b, static_cast<std::uint16_t>(payload.size() + 2));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
inline Bytes app0() { return seg(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)); }
inline Bytes tables() { return cat({seg(0xDB, std::string(65, '\1')), seg(0xC0, std::string(15, '\2'))}); }
// SOS, entropy-coded bytes with stuffed FFs and a restart marker, EOI.
inline Bytes scanAndEOI() {
  return cat(
      {seg(0xDA, std::string(10, '\3')), str("\x12\xFF\x00\x34\xFF\xD0\x56\xFF\xE1\x00"), str("\xFF\xD9")});
}
// Every category: EXIF, XMP (+ extended), ICC, IPTC, Adobe APP14, a comment.
inline Bytes richJPEG() {
  return cat({soi(), app0(), seg(0xE1, exifTIFF(1)), seg(0xE1, xmpPacket()), seg(0xE1, extendedXMP()),
              seg(0xE2, iccChunk()), seg(0xED, "Photoshop 3.0"),
              seg(0xEE, std::string("Adobe\0\x64\0\0\0\0\1", 12)), seg(0xFE, "comment"), tables(),
              scanAndEOI()});
}

// ---- PNG ----

inline Bytes pngSig() { return str("\x89PNG\r\n\x1a\n"); }
// A chunk with a zero CRC (the walkers never check it).
inline Bytes chunk(std::string_view type, std::string_view data) {
  Bytes b;
  container::appendBE32(b, static_cast<std::uint32_t>(data.size()));
  container::appendText(b, type);
  container::appendText(b, data);
  container::appendBE32(b, 0);
  return b;
}

// ---- WebP ----

inline Bytes riffChunk(std::string_view code, std::string_view data) {
  Bytes b;
  container::appendText(b, code);
  container::appendLE32(b, static_cast<std::uint32_t>(data.size()));
  container::appendText(b, data);
  if (data.size() & 1) b.push_back(0);
  return b;
}
inline Bytes vp8x(std::uint8_t flags) {
  return riffChunk("VP8X", std::string{char(flags)} + std::string(9, '\0'));
}
inline Bytes webp(std::initializer_list<Bytes> chunks) {
  Bytes body = cat(chunks);
  Bytes b = str("RIFF");
  container::appendLE32(b, static_cast<std::uint32_t>(body.size() + 4));
  container::appendText(b, "WEBP");
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// ---- GIF ----

// Logical screen 1x1, with a two-entry global colour table when asked.
inline Bytes gifHeader(bool gct) {
  Bytes b = str("GIF89a\1\0\1\0");
  b.push_back(gct ? 0x80 : 0x00);
  b.push_back(0);
  b.push_back(0);
  if (gct) b.insert(b.end(), 6, 0x7F);
  return b;
}
inline Bytes gifExtension(std::uint8_t label, std::initializer_list<std::string_view> subBlocks) {
  Bytes b{0x21, label};
  for (std::string_view s : subBlocks) {
    b.push_back(static_cast<std::uint8_t>(s.size()));
    container::appendText(b, s);
  }
  b.push_back(0);
  return b;
}
inline Bytes netscapeLoop() { return gifExtension(0xFF, {"NETSCAPE2.0", std::string_view("\1\0\0", 3)}); }
inline Bytes gifImage(bool lct) {
  Bytes b = str("\x2C\0\0\0\0\1\0\1\0");
  b.push_back(lct ? 0x80 : 0x00);
  if (lct) b.insert(b.end(), 6, 0x11);
  Bytes data = str("\x02\x02\x4C\x01\0");  // code size 2, one sub-block, terminator
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

}  // namespace vesk::test::strip
