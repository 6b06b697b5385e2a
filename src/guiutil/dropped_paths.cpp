#include "guiutil/dropped_paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "pipeline/source_files.h"

namespace vesk::guiutil {
namespace {

namespace fs = std::filesystem;

// lexically_normal keeps a trailing separator ("a/b/"); the same folder
// must have one spelling.
std::string withoutTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string cleanPath(std::string_view path) {
  return withoutTrailingSlash(fs::path(path).lexically_normal().native());
}

}  // namespace

std::string canonicalPath(std::string_view path) {
  const std::string clean = cleanPath(path);
  std::error_code ec;
  const fs::path abs = fs::absolute(clean, ec);
  if (ec) return clean;
  // Normal again: "." and leading ".." of a relative path meet the working folder.
  return cleanPath(abs.native());
}

std::vector<std::string> expandFolderImages(const std::vector<std::string>& dirs, bool recursive) {
  std::vector<std::string> out;
  for (const std::string& dir : dirs) {
    auto images = pipeline::collectImagesInDir(dir, recursive);
    if (!images) continue;
    out.insert(out.end(), std::make_move_iterator(images->begin()), std::make_move_iterator(images->end()));
  }
  return out;
}

bool dirHasImmediateSubdirs(const std::string& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->is_directory(ec)) return true;
  return false;
}

AddSources planDroppedPaths(const std::vector<std::string>& paths, const AskSubfolders& ask) {
  AddSources plan;
  for (const std::string& p : paths) {
    std::string clean = cleanPath(p);
    std::error_code ec;
    const fs::file_status st = fs::status(clean, ec);
    if (ec || !fs::exists(st)) continue;
    (fs::is_directory(st) ? plan.folders : plan.files).push_back(std::move(clean));
  }
  if (plan.folders.empty()) return plan;

  if (std::any_of(plan.folders.begin(), plan.folders.end(), dirHasImmediateSubdirs)) {
    const std::optional<bool> answer = ask ? ask(plan.folders) : std::optional<bool>();
    if (!answer) {
      plan.folders.clear();
      return plan;
    }
    plan.recursive = *answer;
  }
  return plan;
}

std::vector<std::string> expandSources(const AddSources& sources) {
  std::vector<std::string> out = sources.files;
  std::vector<std::string> images = expandFolderImages(sources.folders, sources.recursive);
  out.insert(out.end(), std::make_move_iterator(images.begin()), std::make_move_iterator(images.end()));
  return out;
}

std::vector<std::string> collectDroppedImagePaths(const std::vector<std::string>& paths,
                                                  const AskSubfolders& ask) {
  return expandSources(planDroppedPaths(paths, ask));
}

}  // namespace vesk::guiutil
