/*
 * Runs a program from a list of arguments, waits for it to end and returns its exit code, with one
 * Run for Windows and one for POSIX. When the output is wanted, the program's standard output and
 * error share one pipe, which is read to its end before the wait, because a program stuck on a
 * full pipe would not end. A program that cannot be found throws EProgramNotFound, and other
 * failures to start throw std::runtime_error.
 */
#include "sfxkit/system/process.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "sfxkit/system/error_text.h"

#ifdef _WIN32
#include <windows.h>

#include "runtime/command_line.h"
#include "runtime/unique_handle.h"
#include "runtime/utf.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sfxkit/system/interrupt_cleanup.h"

extern char** environ;
#endif

namespace sfxkit {

#ifdef _WIN32
namespace {

// output null: the program gets this process's standard handles.
int Run(const std::vector<std::string>& command, std::string* output) {
  std::wstring line;
  for (const std::string& arg : command) {
    if (!line.empty()) line += L' ';
    // Windows passes one command line, not a list, so each argument is quoted to come out whole
    // when the program splits it again.
    line += runtime::QuoteArgument(runtime::ToWide(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  runtime::TUniqueKernelHandle readEnd, writeEnd;
  if (output) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &inherit, 0)) {
      throw std::runtime_error("cannot start " + command.front() + ": " + LastErrorText());
    }
    readEnd.Reset(r);
    writeEnd.Reset(w);
    // The pipe was made with both ends inheritable; the program needs just the writing one.
    SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
    startup.hStdOutput = startup.hStdError = w;
  }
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
  if (output) {
    // Only the program holds the writing end now, so the pipe ends when it does.
    writeEnd.Reset();
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
      // Once output is full this appends 0 bytes, but reading goes on so that the program does not
      // block.
      output->append(buffer, std::min<size_t>(got, kMaxCapturedOutput - output->size()));
    }
  }
  WaitForSingleObject(process.Get(), INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.Get(), &code);
  return static_cast<int>(code);
}

}  // namespace
#else
namespace {

int Run(const std::vector<std::string>& command, std::string* output) {
  // A copy, because argv needs pointers to writable characters; it must outlive the posix_spawnp
  // call.
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeEnds[2] = {-1, -1};
  // Close-on-exec keeps the program from holding the pipe's original ends, beside the copies made
  // for descriptors 1 and 2.
  if (output && pipe2(pipeEnds, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot start " + command.front() + ": " + ErrnoText(errno));
  }
  const auto closePipe = [&] {
    // Sets each end to -1 after closing, so an end already closed is skipped and no reused
    // descriptor number is closed by mistake.
    for (int& end : pipeEnds) {
      if (end >= 0) close(end);
      end = -1;
    }
  };
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    // dup2 clears close-on-exec on the copies the program keeps.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  }
  pid_t pid = 0;
  int error;
  // Declared outside the block so that it lasts through the reading and the wait, while the
  // signals are let through again when the block ends.
  std::unique_ptr<TKillChildOnInterrupt> guard;
  {
    // No signal between starting the program and guarding it; the program starts with the
    // signals as they were.
    TBlockInterrupts blocked;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &blocked.OriginalMask());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error == 0) guard = std::make_unique<TKillChildOnInterrupt>(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) closePipe();
  // posix_spawnp returns the error number itself and need not set errno, so error is used here.
  if (error == ENOENT) throw EProgramNotFound(command.front() + " was not found");
  if (error != 0)
    throw std::runtime_error("cannot start " + command.front() + ": " + ErrnoText(error));
  if (output) {
    // Only the program holds the writing end now, so the pipe ends when it does.
    close(pipeEnds[1]);
    pipeEnds[1] = -1;
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      // With 100 bytes of room left and 4096 read, 100 are kept; later rounds append nothing but
      // still empty the pipe.
      output->append(
          buffer, std::min<size_t>(static_cast<size_t>(got), kMaxCapturedOutput - output->size()));
    }
    closePipe();
  }
  int status = 0;
  // Reaps the child; a signal handled meanwhile only interrupts the wait, which is then repeated.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error("lost track of " + command.front() + ": " + ErrnoText(errno));
    }
  }
  // A program ended by a signal gives 128 plus its number, as shells do: SIGKILL, 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace
#endif

int RunProgram(const std::vector<std::string>& command) { return Run(command, nullptr); }

int RunProgramCapturing(const std::vector<std::string>& command, std::string& output) {
  // Run appends, and its limit counts what output already holds, so the string must start empty.
  output.clear();
  return Run(command, &output);
}

}  // namespace sfxkit
