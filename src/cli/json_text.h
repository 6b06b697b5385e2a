#pragma once
// Small JSON text pieces for the commands' --json output.
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace vesk::cli::json {

// Length of the valid UTF-8 sequence at the start of s, or 0 when it is not
// one (a stray continuation, an overlong form, a surrogate, above U+10FFFF,
// a cut sequence).
inline size_t utf8SequenceLength(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xbf;  // the second byte's range
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xbf) return 0;
  return n;
}

// A JSON string literal: quotes, backslashes and control characters escaped;
// valid UTF-8 passes through. Each byte XY that is not part of valid UTF-8
// (a file name in another encoding) becomes the lone surrogate \udcXY, as
// Python's "surrogateescape" does, so os.fsencode() gives the bytes back.
inline std::string str(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    size_t n = utf8SequenceLength(s);
    char buf[8];
    if (n == 0) {
      std::snprintf(buf, sizeof buf, "\\udc%02x", c);
      out += buf;
      n = 1;
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7f) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  return out + "\"";
}

// A number with up to `digits` significant digits; null when not finite.
inline std::string num(double v, int digits = 6) {
  if (!std::isfinite(v)) return "null";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

inline const char* boolean(bool b) { return b ? "true" : "false"; }

}  // namespace vesk::cli::json
