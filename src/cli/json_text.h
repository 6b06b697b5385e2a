#pragma once
// Small JSON text pieces for the commands' --json output.
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace vesk::cli::json {

// A JSON string literal: quotes, backslashes and control characters escaped;
// other bytes (UTF-8 file names) pass through.
inline std::string str(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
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
