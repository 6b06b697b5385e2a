/*
 * Implements the small tmpfs fixture: the constructor mounts a size-limited tmpfs on a subfolder
 * of a fresh temp folder, or keeps the errno text when mounting is refused. fill exhausts the
 * space with one file, makeReadOnly remounts it read-only, and the destructor detaches the mount.
 */
#include "support/small_fs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vesk::test {

SmallFileSystem::SmallFileSystem(std::size_t bytes) : root_(dir_ / "fs") {
  std::filesystem::create_directory(root_);
  const std::string opts = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", root_.c_str(), "tmpfs", 0, opts.c_str()) == 0)
    mounted_ = true;
  else
    why_ = std::strerror(errno);
}

SmallFileSystem::~SmallFileSystem() {
  if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
}

bool SmallFileSystem::fill(off_t leave) {
  const int fd = ::open((root_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::vector<char> chunk(4096, 'f');
  while (::write(fd, chunk.data(), chunk.size()) > 0) {
  }
  // Once full pages stop fitting, halving the write size down to one byte takes what is left, so
  // the file system ends truly full.
  for (std::size_t n = 1024; n > 0; n /= 2)  // the last partial page
    while (::write(fd, chunk.data(), n) > 0) {
    }
  bool ok = true;
  if (leave > 0) {
    struct stat st {};
    // Gives `leave` bytes back by shortening the filler, never below zero length.
    ok = ::fstat(fd, &st) == 0 && ::ftruncate(fd, st.st_size > leave ? st.st_size - leave : 0) == 0;
  }
  ::close(fd);
  return ok;
}

bool SmallFileSystem::makeReadOnly() {
  return ::mount("tmpfs", root_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace vesk::test
