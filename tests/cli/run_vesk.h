#pragma once
// Runs the built `vesk` program as a user would, for the command tests.
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vesk::test {

struct VeskRun {
  int code = -1;    // exit status; -1 when it did not exit normally
  std::string out;  // stdout, with stderr appended when asked
};

// Runs a shell command line; its exit code and standard output.
inline VeskRun runShell(const std::string& cmd) {
  VeskRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The `vesk` program's path, quoted for the shell.
inline std::string veskCommand() { return std::string("'") + VESK_BIN_DIR + "/vesk'"; }

// Arguments are single-quoted for the shell (they must not contain a quote).
inline VeskRun runVesk(const std::vector<std::string>& args, bool withStderr = false) {
  std::string cmd = veskCommand();
  for (const auto& a : args) cmd += " '" + a + "'";
  if (withStderr) cmd += " 2>&1";
  return runShell(cmd);
}

}  // namespace vesk::test
