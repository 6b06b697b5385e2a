#pragma once
// Random-access reading of untrusted container bytes for the format probes,
// from a file or from memory, so the same probe code runs on files, on
// crafted test bytes and under the fuzzer. Offsets are 64-bit; a read past
// the end fails instead of returning short data. One reader per thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vesk::container {

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Total number of bytes.
  virtual std::uint64_t size() const = 0;
  // Copies exactly n bytes from offset into buf; false (buf unspecified) when
  // they are not all there or the read fails.
  virtual bool readAt(std::uint64_t offset, void* buf, std::size_t n) = 0;
};

// Over bytes owned by the caller, which must outlive the reader.
class MemoryReader final : public ByteReader {
 public:
  explicit MemoryReader(std::span<const std::uint8_t> data) : data_(data) {}
  std::uint64_t size() const override { return data_.size(); }
  bool readAt(std::uint64_t offset, void* buf, std::size_t n) override;

 private:
  std::span<const std::uint8_t> data_;
};

// Over a regular file, through a small read-ahead window so that walks over
// many tiny blocks stay cheap. Anything but a regular file (directory, FIFO,
// device) opens as not ok and is never read, so it cannot block the caller.
class FileReader final : public ByteReader {
 public:
  explicit FileReader(const std::string& path);
  ~FileReader() override;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::uint64_t size() const override { return size_; }
  bool readAt(std::uint64_t offset, void* buf, std::size_t n) override;

 private:
  bool fill(std::uint64_t offset);

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> window_;
  std::uint64_t windowStart_ = 0;
  std::size_t windowLen_ = 0;
};

}  // namespace vesk::container
