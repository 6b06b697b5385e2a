/*
 * Locates the shared test data and makes scratch folders. The root is VESK_TEST_DATA when that
 * names a folder, else "shared" beside the parent of the source tree. A lookup returns an empty
 * path unless a regular file sits there.
 */
#include "testdata.h"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace vesk::test {

namespace fs = std::filesystem;

fs::path sharedDir() {
  if (const char* env = std::getenv("VESK_TEST_DATA"); env && *env) {
    fs::path p(env);
    // The error_code form keeps an unreadable path from throwing; it just counts as absent.
    std::error_code ec;
    if (fs::is_directory(p, ec)) return p;
  }
  fs::path p = fs::path(VESK_SOURCE_DIR).parent_path() / "shared";
  std::error_code ec;
  if (fs::is_directory(p, ec)) return p;
  return {};
}

static fs::path sharedFile(const char* sub, const std::string& name) {
  fs::path root = sharedDir();
  if (root.empty()) return {};
  fs::path p = root / sub / name;
  std::error_code ec;
  return fs::is_regular_file(p, ec) ? p : fs::path{};
}

fs::path corpusFile(const std::string& name) { return sharedFile("corpus", name); }
fs::path metricVectorFile(const std::string& name) { return sharedFile("metric-vectors", name); }

TempDir::TempDir() {
  // mkdtemp rewrites the six X's in place, so the writable string buffer becomes the made path.
  std::string tmpl = (fs::temp_directory_path() / "vesk-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace vesk::test
