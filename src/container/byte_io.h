#pragma once
// Bounds-aware helpers for parsing and writing container bytes held in memory.
// Callers check ranges with `fits` before every load; the loads themselves do
// no checking. Pure functions, any thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vesk::container {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// True when [off, off + len) lies inside a buffer of `total` bytes; never
// overflows, so it is safe with lengths read from a file.
constexpr bool fits(std::uint64_t off, std::uint64_t len, std::uint64_t total) {
  return off <= total && len <= total - off;
}

inline std::uint16_t loadBE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::uint32_t loadBE32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline std::uint64_t loadBE64(const std::uint8_t* p) {
  return std::uint64_t{loadBE32(p)} << 32 | loadBE32(p + 4);
}
inline std::uint16_t loadLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[1] << 8 | p[0]); }
inline std::uint32_t loadLE32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

inline void appendBE16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void appendBE32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void appendBE64(Bytes& out, std::uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void appendLE32(Bytes& out, std::uint32_t v) {
  for (int s = 0; s <= 24; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
// Pointer ranges, so the copies are one memmove in every build.
inline void appendBytes(Bytes& out, ByteView b) { out.insert(out.end(), b.data(), b.data() + b.size()); }
inline Bytes toBytes(ByteView b) { return Bytes(b.data(), b.data() + b.size()); }
inline void appendText(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// True when `b` begins with the bytes of `prefix`.
inline bool startsWith(ByteView b, std::string_view prefix) {
  if (b.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (b[i] != static_cast<std::uint8_t>(prefix[i])) return false;
  return true;
}

// The four bytes at p as text (a chunk or box type).
inline std::string_view fourcc(const std::uint8_t* p) { return {reinterpret_cast<const char*>(p), 4}; }

inline ByteView asBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace vesk::container
