#pragma once
// printf-style formatting for diagnostics (g++ 12 has no std::format).
#include <cstdarg>
#include <string>
#include <string_view>

namespace vesk {

// vsnprintf into a std::string.
std::string sformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vsformat(const char* fmt, va_list ap);

// The "%q" form: a double-quoted string with backslash, quote and control
// characters escaped (\n, \t, \r, \xNN), other bytes as they are.
std::string quote(std::string_view s);

// Leading and trailing ASCII white space removed.
std::string_view trimSpace(std::string_view s);

// ASCII lower case.
std::string asciiLower(std::string_view s);

}  // namespace vesk
