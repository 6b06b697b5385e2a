#pragma once
// The program's version, set by the build.
namespace vesk {
inline constexpr const char* kProductName = "vesk";
#ifdef VESK_VERSION
inline constexpr const char* kVersion = VESK_VERSION;
#else
inline constexpr const char* kVersion = "2026.12";
#endif
}  // namespace vesk
