/*
 * Loads a whole regular file by descriptor: it opens without blocking, runs fstat on the open
 * descriptor so the check applies to the very file that is read, refuses anything not regular,
 * then reads 64 KiB chunks until end of file. fileSize only stats the path. Each failure names its
 * step and the quoted path.
 */
#include "container/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/strings.h"

namespace vesk::container {

Result<Bytes> readFileBytes(const std::filesystem::path& path) {
  const std::string p = path.string();
  auto sysFail = [&](const char* step, int err) {
    return fail(systemError(err, sformat("%s %s: %s", step, quote(p).c_str(), std::strerror(err))));
  };
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return sysFail("open", errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return sysFail("stat", errno);
  if (!S_ISREG(st.st_mode)) return fail(sformat("read %s: not a regular file", quote(p).c_str()));
  Bytes out;
  // The stat size is only a capacity hint; the loop reads until read returns zero, so a file that
  // changes size meanwhile still gives back what was actually read.
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysFail("read", errno);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

Result<std::int64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return fail(systemError(errno, sformat("stat %s: %s", quote(path).c_str(), std::strerror(errno))));
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace vesk::container
