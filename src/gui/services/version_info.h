#pragma once
// The plain-text version report a user pastes into a problem report: the
// program, the imaging library, the toolkit, every image codec library
// loaded into this process, the system and the desktop. Every probe that
// fails drops only its own part. GUI thread (it asks the toolkit).
#include <QString>
#include <functional>
#include <string>

namespace vesk::gui {

// The report, one "name: version" line each, joined by line feeds.
QString collectVersionInfo();

// The desktop named by the first set of XDG_CURRENT_DESKTOP, DESKTOP_SESSION,
// GDMSESSION and XDG_SESSION_DESKTOP as `env` reads them, else "unknown".
std::string windowManagerName(const std::function<std::string(const char* name)>& env);

}  // namespace vesk::gui
