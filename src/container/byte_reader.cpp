/*
 * Serves exact-length random-access reads from a memory span or a regular file, refusing any range
 * that runs past the end. FileReader copies small reads out of a 64 KiB window, which it refills
 * at the requested offset on a miss, and sends larger reads straight to pread.
 */
#include "container/byte_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace vesk::container {

namespace {
constexpr std::size_t kWindow = 64 * 1024;

// Checks offset <= size before computing size - offset, so a huge offset plus length cannot wrap
// around and pass.
bool inRange(std::uint64_t offset, std::size_t n, std::uint64_t size) {
  return offset <= size && n <= size - offset;
}
}  // namespace

bool MemoryReader::readAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (!inRange(offset, n, data_.size())) return false;
  if (n > 0) std::memcpy(buf, data_.data() + offset, n);
  return true;
}

FileReader::FileReader(const std::string& path) {
  // O_NONBLOCK: opening a FIFO named like an image must not wait for a writer
  // before fstat has had the chance to reject it.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return;
  struct stat st {};
  // Only a regular file with a non-negative size is kept; anything else leaves fd_ at -1, so ok()
  // is false and every readAt fails.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileReader::fill(std::uint64_t offset) {
  if (window_.empty()) window_.resize(kWindow);
  // readAt has already checked offset <= size_, so this cannot underflow; near the end of the file
  // the window is shorter than 64 KiB.
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - offset));
  std::size_t got = 0;
  while (got < want) {
    ssize_t r = ::pread(fd_, window_.data() + got, want - got, static_cast<off_t>(offset + got));
    if (r <= 0) break;  // error, or the file shrank since fstat
    got += static_cast<std::size_t>(r);
  }
  windowStart_ = offset;
  windowLen_ = got;
  return got == want;
}

bool FileReader::readAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (fd_ < 0 || !inRange(offset, n, size_)) return false;
  if (n == 0) return true;
  if (n > kWindow) {  // large reads bypass the window
    auto* p = static_cast<std::uint8_t*>(buf);
    while (n > 0) {
      ssize_t r = ::pread(fd_, p, n, static_cast<off_t>(offset));
      if (r <= 0) return false;
      p += r;
      offset += static_cast<std::uint64_t>(r);
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }
  // Example: a window at 0 holding 65536 bytes and a read of 100 bytes at 65500 leaves only 36
  // bytes in the window, so this is a miss.
  bool inWindow = offset >= windowStart_ && offset - windowStart_ <= windowLen_ &&
                  n <= windowLen_ - (offset - windowStart_);
  if (!inWindow) {
    fill(offset);
    // The refilled window starts at offset, so a short fill (pread error or shrunk file) fails the
    // read.
    if (n > windowLen_) return false;
  }
  std::memcpy(buf, window_.data() + (offset - windowStart_), n);
  return true;
}

}  // namespace vesk::container
