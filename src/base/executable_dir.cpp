/*
 * Resolves the /proc/self/exe link; any resolution error yields an empty path.
 */
#include "base/executable_dir.h"

#include <system_error>

namespace vesk {

std::filesystem::path executableDir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

}  // namespace vesk
