#pragma once
// A small tmpfs mounted on a fresh folder, to make writes fail for real (a
// full disk, a read-only file system). Mounting needs CAP_SYS_ADMIN; where it
// is refused, mounted() is false and why() says so. Unmounted on destruction.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/testdata.h"

namespace vesk::test {

class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::size_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& root() const { return root_; }

  // Fills the free space with one file, then gives `leave` bytes back; false
  // when the filler could not be made.
  bool fill(off_t leave = 0);
  bool makeReadOnly();

 private:
  TempDir dir_;
  std::filesystem::path root_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace vesk::test
