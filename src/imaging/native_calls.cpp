#include "imaging/native_calls.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/executable_dir.h"

namespace vesk::imaging {

namespace {

constexpr const char* kNativeLibrary = "libvesk_glue.so";

// The installed programs' private library folder, relative to their own
// folder; set by the build from the install layout.
#ifdef VESK_PRIVATE_LIBDIR
constexpr const char* kPrivateLibraryDir = VESK_PRIVATE_LIBDIR;
#else
constexpr const char* kPrivateLibraryDir = "../lib/vesk";
#endif

// Local and deep binding keep the library's libvips and its GLib, which it
// carries inside, to themselves, so a GLib the rest of the process loads (a
// GTK platform theme) neither captures nor is captured by them. The
// sanitizers' runtimes refuse deep binding; their builds load no GTK.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;
#else
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

struct Loaded {
  const VeskGlueTable* table = nullptr;
  Error error;
};

Loaded load() {
  std::string path = nativeLibraryPath();
  if (path.empty())
    return Loaded{nullptr, Error("cannot find the program's folder to load the imaging library")};
  auto failed = [&](const std::string& why) {
    return Loaded{nullptr, Error("cannot use the imaging library " + path + ": " + why)};
  };
  dlerror();
  void* lib = dlopen(path.c_str(), kOpenFlags);
  if (lib == nullptr) {
    const char* why = dlerror();
    return failed(why != nullptr ? why : "not loadable");
  }
  // Never closed: libvips keeps threads and handlers for the process's life.
  auto get = reinterpret_cast<vesk_glue_table_fn>(dlsym(lib, VESK_GLUE_TABLE_SYMBOL));
  if (get == nullptr) return failed("it has no function table");
  const VeskGlueTable* table = get();
  if (table == nullptr || table->abi != VESK_GLUE_ABI || table->size != sizeof(VeskGlueTable))
    return failed("it was built for another version of this program");
  return Loaded{table, Error()};
}

const Loaded& loaded() {
  static const Loaded result = load();
  return result;
}

}  // namespace

std::string nativeLibraryPath() {
  // Only in the program's own folders, as a search path could hand us another
  // library: beside the executable (the build tree), else the installed
  // private folder.
  const std::filesystem::path dir = executableDir();
  if (dir.empty()) return {};
  const std::filesystem::path beside = dir / kNativeLibrary;
  std::error_code ec;
  if (std::filesystem::exists(beside, ec)) return beside.string();
  return (dir / kPrivateLibraryDir / kNativeLibrary).lexically_normal().string();
}

Status LoadNative() {
  const Loaded& l = loaded();
  if (l.table == nullptr) return fail(l.error);
  return ok();
}

const VeskGlueTable& nativeCalls() {
  const Loaded& l = loaded();
  if (l.table == nullptr) {
    std::fprintf(stderr, "%s\n", l.error.message().c_str());
    std::_Exit(70);
  }
  return *l.table;
}

}  // namespace vesk::imaging
