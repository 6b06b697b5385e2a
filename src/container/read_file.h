#pragma once
// Reading a whole file into memory for the byte-level code. Any thread.
#include <filesystem>

#include "base/result.h"
#include "container/byte_io.h"

namespace vesk::container {

// The whole of a regular file; anything else (folder, FIFO, device) is an
// error rather than a read that could block.
Result<Bytes> readFileBytes(const std::filesystem::path& path);

}  // namespace vesk::container
