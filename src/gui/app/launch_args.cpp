#include "gui/app/launch_args.h"

#include <algorithm>
#include <array>

#include "base/strings.h"

namespace vesk::gui {

const std::string_view kUsageText =
    "Usage: vesk-gui [options] [image ...]\n"
    "\n"
    "  IMAGE\n"
    "        Add IMAGE to the file list. A single image opens in preview;\n"
    "        multiple images are added to the list.\n"
    "  --folder PATH\n"
    "        Add all images from PATH, excluding subfolders\n"
    "  --folder--recursive PATH\n"
    "        Add all images from PATH, including subfolders\n"
    "\n"
    "Options may be repeated. --folder-recursive is accepted as an alias of\n"
    "--folder--recursive. Qt options such as -platform and -style are also accepted.\n";

namespace {

constexpr std::array<std::string_view, 12> kToolkitOptionsWithValue = {
    "-platform",           "-style",         "-stylesheet",      "-plugin",
    "-platformpluginpath", "-platformtheme", "-qwindowgeometry", "-qwindowicon",
    "-qwindowtitle",       "-geometry",      "-display",         "-session",
};

// `arg` is `name` itself or `name` followed by "=".
bool isOption(std::string_view arg, std::string_view name) {
  return arg == name || (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
}

}  // namespace

bool isToolkitOptionWithValue(std::string_view arg) {
  return std::find(kToolkitOptionsWithValue.begin(), kToolkitOptionsWithValue.end(), arg) !=
         kToolkitOptionsWithValue.end();
}

Result<flagValueResult> flagValue(const std::vector<std::string>& args, size_t i, std::string_view arg,
                                  std::string_view name) {
  const auto missing = [&] {
    return fail(sformat("%.*s requires a folder path", int(name.size()), name.data()));
  };
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    std::string_view rest = arg.substr(name.size() + 1);
    if (trimSpace(rest).empty()) return missing();
    return flagValueResult{std::string(rest), i};
  }
  if (i + 1 < args.size()) return flagValueResult{args[i + 1], i + 1};
  return missing();
}

Result<launchArgs> parseLaunchArgs(const std::vector<std::string>& args) {
  launchArgs out;
  if (args.empty()) {
    out.qtArgs.push_back("vesk-gui");
    return out;
  }
  out.qtArgs.push_back(args[0]);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      out.qtArgs.insert(out.qtArgs.end(), args.begin() + i, args.end());
      break;
    }
    if (arg == "--help") {
      out.help = true;
      continue;
    }
    if (arg == "--version") {
      out.version = true;
      continue;
    }
    std::vector<std::string>* folderList = nullptr;
    std::string_view name;
    for (std::string_view n : {"--folder--recursive", "--folder-recursive"}) {
      if (isOption(arg, n)) {
        name = n;
        folderList = &out.recursiveFolders;
        break;
      }
    }
    if (!folderList && isOption(arg, "--folder")) {
      name = "--folder";
      folderList = &out.folders;
    }
    if (folderList) {
      auto v = flagValue(args, i, arg, name);
      if (!v) return fail(v.error());
      folderList->push_back(std::move(v->value));
      i = v->last;
      continue;
    }
    if (arg.starts_with("-")) {
      out.qtArgs.push_back(arg);
      if (isToolkitOptionWithValue(arg) && i + 1 < args.size()) out.qtArgs.push_back(args[++i]);
      continue;
    }
    out.images.push_back(arg);
  }
  return out;
}

}  // namespace vesk::gui
