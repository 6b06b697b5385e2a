#include "imaging/native_calls.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/executable_dir.h"

namespace vesk::imaging {

namespace {

namespace fs = std::filesystem;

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

// Whether `folder` is safe to load code from for the program in `programDir`:
// owned by the program's owner or root and not writable by all. A copy of the
// program in a shared folder (/tmp/x/vesk) must not load a library someone
// else put at /tmp/lib/vesk. Group-writable passes: with a umask of 002 an
// install into a user's own prefix makes its folders so.
bool ownedLikeProgram(const fs::path& folder, const fs::path& programDir) {
  struct stat f {
  }, p{};
  if (::stat(folder.c_str(), &f) != 0 || ::stat(programDir.c_str(), &p) != 0) return false;
  return S_ISDIR(f.st_mode) && (f.st_uid == p.st_uid || f.st_uid == 0) && (f.st_mode & S_IWOTH) == 0;
}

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
  // private folder. When neither has it, the first place is the one named.
  const fs::path dir = executableDir();
  if (dir.empty()) return {};
  const fs::path beside = dir / kNativeLibrary;
  std::error_code ec;
  if (fs::exists(beside, ec)) return beside.string();
  const fs::path privateDir = (dir / kPrivateLibraryDir).lexically_normal();
  if (ownedLikeProgram(privateDir, dir) && fs::exists(privateDir / kNativeLibrary, ec))
    return (privateDir / kNativeLibrary).string();
  return beside.string();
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
