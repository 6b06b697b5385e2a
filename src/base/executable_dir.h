#pragma once
#include <filesystem>

namespace vesk {

// The running executable's folder, where the programs' companions (the
// native layer, the PNG recompressor) are installed; empty when unknown.
std::filesystem::path executableDir();

}  // namespace vesk
