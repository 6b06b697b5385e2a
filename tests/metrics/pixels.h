#pragma once
// Pixel helpers of the metric tests: 8-bit RGB images made in code or decoded
// with libvips.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vesk::test {

struct Rgb8 {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> px;  // tightly packed rows, R G B
  std::int64_t stride() const { return std::int64_t{width} * 3; }
  std::uint8_t& at(int x, int y, int c) { return px[(static_cast<size_t>(y) * width + x) * 3 + c]; }
  std::uint8_t at(int x, int y, int c) const { return px[(static_cast<size_t>(y) * width + x) * 3 + c]; }
};

// Decodes any loadable file to 8-bit sRGB, three bands; empty on failure
// (with the reason in *error).
Rgb8 decodeRgb8(const std::filesystem::path& file, std::string* error);

// The synthetic images whose reference scores are known: a gradient with a
// checker of 8 x 8 cells, the same with a fixed noise pattern, and the same
// with each channel averaged over 4 x 4 blocks (integer arithmetic).
Rgb8 synthGradient(int w, int h);
Rgb8 synthNoise(int w, int h);
Rgb8 synthBlocks(int w, int h);
Rgb8 flat(int w, int h, std::uint8_t v);

}  // namespace vesk::test
