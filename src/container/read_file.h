#pragma once
// Reading a whole file into memory for the byte-level code. Any thread.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "container/byte_io.h"

namespace vesk::container {

// The whole of a regular file; anything else (folder, FIFO, device) is an
// error rather than a read that could block.
Result<Bytes> readFileBytes(const std::filesystem::path& path);

// The size in bytes of the file at path, or the stat error.
Result<std::int64_t> fileSize(const std::string& path);

}  // namespace vesk::container
