#include "sfxkit/system/process.h"

#include <cerrno>
#include <memory>

#include "sfxkit/system/error_text.h"

#ifdef _WIN32
#include <windows.h>

#include "runtime/command_line.h"
#include "runtime/unique_handle.h"
#include "runtime/utf.h"
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sfxkit/system/interrupt_cleanup.h"

extern char** environ;
#endif

namespace sfxkit {

#ifdef _WIN32
int RunProgram(const std::vector<std::string>& command) {
  std::wstring line;
  for (const std::string& arg : command) {
    if (!line.empty()) line += L' ';
    line += runtime::QuoteArgument(runtime::ToWide(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // No application name: the system searches PATH for the first word and adds ".exe".
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &info)) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      throw EProgramNotFound(command.front() + " was not found");
    }
    throw std::runtime_error("cannot start " + command.front() + " (Windows error " +
                             std::to_string(error) + ")");
  }
  runtime::TUniqueKernelHandle process(info.hProcess);
  runtime::TUniqueKernelHandle thread(info.hThread);
  WaitForSingleObject(process.Get(), INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.Get(), &code);
  return static_cast<int>(code);
}
#else
int RunProgram(const std::vector<std::string>& command) {
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int error;
  std::unique_ptr<TKillChildOnInterrupt> guard;
  {
    // No signal between starting the program and guarding it; the program starts with the
    // signals as they were.
    TBlockInterrupts blocked;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &blocked.OriginalMask());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    error = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error == 0) guard = std::make_unique<TKillChildOnInterrupt>(pid);
  }
  if (error == ENOENT) throw EProgramNotFound(command.front() + " was not found");
  if (error != 0)
    throw std::runtime_error("cannot start " + command.front() + ": " + ErrnoText(error));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error("lost track of " + command.front() + ": " + ErrnoText(errno));
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

}  // namespace sfxkit
