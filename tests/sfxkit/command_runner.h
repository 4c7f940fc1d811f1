// Running shell commands from the builder's native tests, and reading what they wrote.
#ifndef SFX_TESTS_SFXKIT_COMMAND_RUNNER_H_
#define SFX_TESTS_SFXKIT_COMMAND_RUNNER_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

inline std::filesystem::path OutputOf(const std::filesystem::path& dir, pid_t pid,
                                      const char* what) {
  return dir / ("." + std::string(what) + "-" + std::to_string(pid));
}

// A child started by StartInFolder: /bin/sh -c "exec command" inside dir, with every signal at its
// default action and unblocked (a test's shell may have left some ignored), no core files, and
// its output and errors going to two files in dir named after it.
inline pid_t StartInFolder(const std::filesystem::path& dir, const std::string& command) {
  const std::string line = "exec " + command;
  pid_t pid = fork();
  if (pid != 0) return pid;
  const std::string out = OutputOf(dir, getpid(), "out"), err = OutputOf(dir, getpid(), "err");
  if (chdir(dir.c_str()) != 0) _exit(126);
  for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(o, 1);
  dup2(e, 2);
  execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

struct TFinished {
  int rc = -1;        // the exit status, -1 when a signal ended it
  int signal = 0;     // the signal that ended it, 0 when it exited
  long maxRssKb = 0;  // its peak resident memory
  std::string out;
  std::string err;
};

// Waits for a child of StartInFolder and collects what it left.
inline TFinished WaitFor(pid_t pid, const std::filesystem::path& dir) {
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  TFinished f;
  if (WIFEXITED(status)) f.rc = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) f.signal = WTERMSIG(status);
  f.maxRssKb = usage.ru_maxrss;
  f.out = Slurp(OutputOf(dir, pid, "out"));
  f.err = Slurp(OutputOf(dir, pid, "err"));
  std::filesystem::remove(OutputOf(dir, pid, "out"));
  std::filesystem::remove(OutputOf(dir, pid, "err"));
  return f;
}

}  // namespace testsupport

#endif  // SFX_TESTS_SFXKIT_COMMAND_RUNNER_H_
