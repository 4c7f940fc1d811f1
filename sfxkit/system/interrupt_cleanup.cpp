#include "sfxkit/system/interrupt_cleanup.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace sfxkit {

namespace {

// The guarded paths in the form the system takes (UTF-16 on Windows). A slot's path is written
// before its flag is set and read by the handler only while the flag is set; the flags are
// lock-free atomics, which a signal handler may read.
#ifdef _WIN32
using TNativeChar = wchar_t;
#else
using TNativeChar = char;
#endif
TNativeChar g_paths[kMaxGuardedFiles][kMaxGuardedPath];
std::atomic<bool> g_armed[kMaxGuardedFiles];
static_assert(std::atomic<bool>::is_always_lock_free);
std::mutex g_slotsMutex;  // taken by guards only, never by the handler

void RemoveGuardedFiles() {
  for (size_t i = 0; i < kMaxGuardedFiles; ++i) {
    if (!g_armed[i].load()) continue;
#ifdef _WIN32
    DeleteFileW(g_paths[i]);
#else
    unlink(g_paths[i]);
#endif
  }
}

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD) {
  RemoveGuardedFiles();
  return FALSE;  // the default handler ends the process
}

void InstallHandlers() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }
#else
std::atomic<pid_t> g_child{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

constexpr int kGuardedSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
    SIGVTALRM, SIGPROF, SIGPOLL, SIGABRT, SIGBUS,  SIGFPE,  SIGILL,  SIGSEGV, SIGSYS,  SIGTRAP,
};

extern "C" void OnSignal(int signal) {
  const int savedErrno = errno;
  if (pid_t child = g_child.exchange(0); child > 0) {
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  RemoveGuardedFiles();
  // SA_RESETHAND has put the default action back; the signal is blocked until this handler
  // returns and then ends the process (a fault, which would come again, too).
  errno = savedErrno;
  raise(signal);
}

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESETHAND;
  sigfillset(&action.sa_mask);
  for (int s : kGuardedSignals) {
    struct sigaction old {};
    // A signal the caller chose to ignore (nohup, a background job) stays ignored.
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}
#endif

void InstallHandlersOnce() {
  static std::once_flag once;
  std::call_once(once, InstallHandlers);
}

}  // namespace

TRemoveOnInterrupt::TRemoveOnInterrupt(const fs::path& path) {
  const auto& native = path.native();
  if (native.size() >= kMaxGuardedPath) return;  // it cannot be created either
  InstallHandlersOnce();
  std::lock_guard lock(g_slotsMutex);
  for (size_t i = 0; i < kMaxGuardedFiles; ++i) {
    if (g_armed[i].load()) continue;
    std::memcpy(g_paths[i], native.c_str(), (native.size() + 1) * sizeof(TNativeChar));
    g_armed[i].store(true);
    slot_ = static_cast<int>(i);
    return;
  }
  throw std::logic_error("too many temporary files to guard at once");
}

TRemoveOnInterrupt::~TRemoveOnInterrupt() {
  if (slot_ < 0) return;
  std::lock_guard lock(g_slotsMutex);
  g_armed[slot_].store(false);
}

#ifndef _WIN32
TKillChildOnInterrupt::TKillChildOnInterrupt(int pid) {
  InstallHandlersOnce();
  g_child.store(pid);
}

TKillChildOnInterrupt::~TKillChildOnInterrupt() { g_child.store(0); }

TBlockInterrupts::TBlockInterrupts() {
  sigset_t all;
  sigemptyset(&all);
  for (int s : kGuardedSignals) sigaddset(&all, s);
  pthread_sigmask(SIG_BLOCK, &all, &original_);
}

TBlockInterrupts::~TBlockInterrupts() { pthread_sigmask(SIG_SETMASK, &original_, nullptr); }
#endif

}  // namespace sfxkit
