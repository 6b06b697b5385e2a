#pragma once
// Where tests find the shared corpus and reference vectors: $VESK_TEST_DATA,
// else ../shared beside the source tree. Tests that need them skip when absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vesk::test {

// The shared material's root, or an empty path when it is not present.
std::filesystem::path sharedDir();

// A file of the shared corpus ("corpus/<name>"), or an empty path when absent.
std::filesystem::path corpusFile(const std::string& name);

// A file of the metric reference vectors, or an empty path when absent.
std::filesystem::path metricVectorFile(const std::string& name);

// A fresh private folder under the system temp dir, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace vesk::test

// Skips the current test when a shared file is missing.
#define VESK_REQUIRE_FILE(p)                                                                               \
  do {                                                                                                     \
    if ((p).empty()) GTEST_SKIP() << "shared test data not found (set VESK_TEST_DATA or place ../shared)"; \
  } while (0)
