// Running shell commands from the builder's native tests, and reading what they wrote.
#ifndef SFX_TESTS_SFXKIT_COMMAND_RUNNER_H_
#define SFX_TESTS_SFXKIT_COMMAND_RUNNER_H_

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

struct TRun {
  int rc;
  std::string out;
  std::string err;
};

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// s as one word for /bin/sh.
inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs command through /bin/sh inside dir; its output and errors go through two files in dir,
// which are removed again.
inline TRun RunInFolder(const std::filesystem::path& dir, const std::string& command) {
  const std::filesystem::path out = dir / ".out", err = dir / ".err";
  std::string cmd = "cd " + ShellQuote(dir.string()) + " && " + command + " >" +
                    ShellQuote(out.string()) + " 2>" + ShellQuote(err.string());
  int status = std::system(cmd.c_str());
  TRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

}  // namespace testsupport

#endif  // SFX_TESTS_SFXKIT_COMMAND_RUNNER_H_
