#pragma once
// What a drop of files and folders on the window adds: the files as they
// are, and the images in the folders, walking subfolders only when the user
// says so. Paths are byte strings (never assumed to be UTF-8). Any thread
// but the asking callback's.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::guiutil {

// The absolute form of the lexically normal path without a trailing "/"
// (the root keeps its own); links are not resolved. When the working folder
// cannot be read, the lexically normal path.
std::string canonicalPath(std::string_view path);

// The images of each folder in turn (pipeline::collectImagesInDir, regular
// files only); folders that cannot be listed add nothing.
std::vector<std::string> expandFolderImages(const std::vector<std::string>& dirs, bool recursive);

// True when dir can be listed and holds a folder (or a link to one).
bool dirHasImmediateSubdirs(const std::string& dir);

// Asks whether to include the subfolders of these folders: true or false, or
// nullopt when the question was closed without an answer.
using AskSubfolders = std::function<std::optional<bool>(const std::vector<std::string>& folders)>;

// What an add takes: files as they are, and folders whose images are
// collected (with their subfolders when recursive).
struct AddSources {
  std::vector<std::string> files{};
  std::vector<std::string> folders{};
  bool recursive = false;
};

// A drop sorted into files and folders (lexically normal, existing paths
// only), with the subfolder question asked when some folder has one; a
// closed question leaves no folders. Nothing is listed yet.
AddSources planDroppedPaths(const std::vector<std::string>& paths, const AskSubfolders& ask);

// The files, then the images of the folders (the slow part, for a worker).
std::vector<std::string> expandSources(const AddSources& sources);

// The paths a drop adds: the lexically normal forms of the existing paths,
// the files first in their order (whatever their suffix: adding filters
// them), then the images of the folders. ask is called only when some folder
// has a subfolder; a closed question adds the files alone.
std::vector<std::string> collectDroppedImagePaths(const std::vector<std::string>& paths,
                                                  const AskSubfolders& ask);

}  // namespace vesk::guiutil
