/*
 * Builds the plain-text version report line by line. Each probe's result goes through add as
 * "name: value". orElse replaces an empty or blank result with a fallback, so a failed probe keeps
 * its line with a placeholder. The window manager lookup takes its environment reader as a
 * parameter, and collectVersionInfo passes one built on getenv.
 */
#include "gui/services/version_info.h"

#include <gnu/libc-version.h>

#include <QStringList>
#include <QSysInfo>
#include <QtGlobal>
#include <cstdlib>

#include "base/strings.h"
#include "base/version.h"
#include "guiutil/version_report.h"
#include "imaging/image.h"
#include "imaging/native_calls.h"

namespace vesk::gui {

namespace {

// Trimming comes first, so a value of only spaces also takes the fallback: " 8.15 " gives "8.15",
// while "  " gives fallback.
std::string orElse(std::string_view s, const char* fallback) {
  const std::string_view t = trimSpace(s);
  return t.empty() ? std::string(fallback) : std::string(t);
}

std::string imagingVersion() {
  // Never start the imaging library only for the report: a missing one
  // would end the process.
  if (!imaging::LoadNative()) return {};
  // Reached only once LoadNative has succeeded.
  return imaging::Version();
}

}  // namespace

std::string windowManagerName(const std::function<std::string(const char* name)>& env) {
  // The first variable with a non-empty value wins, in this order; env returns an empty string for
  // an unset variable.
  for (const char* var : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GDMSESSION", "XDG_SESSION_DESKTOP"})
    if (std::string v = env(var); !v.empty()) return v;
  return "unknown";
}

QString collectVersionInfo() {
  QStringList lines;
  const auto add = [&lines](std::string_view name, const std::string& value) {
    lines << QString::fromStdString(std::string(name) + ": " + value);
  };
  add(kProductName, kVersion);
  add("libvips", orElse(imagingVersion(), "unknown"));
  // qVersion is checked for null before it is turned into a string.
  add("qt", orElse(qVersion() != nullptr ? qVersion() : "", "unknown"));
  // One line for each image library the helpers find among the modules loaded into this process.
  for (const guiutil::LibVersion& lib :
       guiutil::imageLibrariesFromPaths(guiutil::loadedModulePaths(), guiutil::systemLibraryProbes()))
    add(lib.name, lib.version);
  add("os", orElse(QSysInfo::prettyProductName().toStdString(), "linux"));
  add("glibc", orElse(gnu_get_libc_version(), "unknown"));
  add("kernel", orElse((QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion()).toStdString(),
                       "unknown"));
  // An unset variable reads as an empty string, which windowManagerName skips.
  add("window manager", windowManagerName([](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr ? std::string(v) : std::string();
      }));
  return lines.join(QLatin1Char('\n'));
}

}  // namespace vesk::gui
