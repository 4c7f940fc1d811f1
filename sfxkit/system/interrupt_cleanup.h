// What a signal that ends the process must not leave behind: the temporary file beside an
// output, and a signing tool still writing one.
//
// POSIX: while a guard lives, every signal that can be caught and whose default action ends the
// process (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
// SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, and the faults SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV,
// SIGSYS, SIGTRAP) first kills and reaps the guarded child, then removes the guarded files, then
// ends the process by the same signal with its default action, so the parent sees the signal as
// it would have without us. A signal that was ignored when the program started stays ignored.
// SIGKILL cannot be caught: after it a temporary file stays, named OUTPUT.sfxkit-PID-N.tmp.
//
// Windows: while a guard lives, Ctrl+C, Ctrl+Break and closing the console window delete the
// guarded files. A temporary file is opened with delete sharing (runtime::TFileMode::kCreateNew),
// so the deletion takes effect when the process ends and its handles close.
//
// Guards may live on any thread, but are made and ended on one. At most kMaxGuardedFiles files
// are guarded at once; a path longer than kMaxGuardedPath bytes cannot be guarded (it cannot be
// created either).
#ifndef SFX_SFXKIT_SYSTEM_INTERRUPT_CLEANUP_H_
#define SFX_SFXKIT_SYSTEM_INTERRUPT_CLEANUP_H_

#include <cstddef>
#include <filesystem>

#ifndef _WIN32
#include <signal.h>
#endif

namespace sfxkit {

inline constexpr size_t kMaxGuardedFiles = 4;
inline constexpr size_t kMaxGuardedPath = 4096;

// Removes path if a signal ends the process while this object lives. Throws std::logic_error
// when every slot is taken.
class TRemoveOnInterrupt {
 public:
  explicit TRemoveOnInterrupt(const std::filesystem::path& path);
  ~TRemoveOnInterrupt();
  TRemoveOnInterrupt(const TRemoveOnInterrupt&) = delete;
  TRemoveOnInterrupt& operator=(const TRemoveOnInterrupt&) = delete;

 private:
  int slot_ = -1;
};

#ifndef _WIN32
// Kills (SIGKILL) and reaps the child process pid before the guarded files are removed, if a
// signal ends the process while this object lives. One child at a time.
class TKillChildOnInterrupt {
 public:
  explicit TKillChildOnInterrupt(int pid);
  ~TKillChildOnInterrupt();
  TKillChildOnInterrupt(const TKillChildOnInterrupt&) = delete;
  TKillChildOnInterrupt& operator=(const TKillChildOnInterrupt&) = delete;
};

// Blocks every guarded signal on the calling thread while it lives, so that a child can be
// started and guarded with no signal in between; OriginalMask() is what the child should get.
class TBlockInterrupts {
 public:
  TBlockInterrupts();
  ~TBlockInterrupts();
  TBlockInterrupts(const TBlockInterrupts&) = delete;
  TBlockInterrupts& operator=(const TBlockInterrupts&) = delete;
  const sigset_t& OriginalMask() const { return original_; }

 private:
  sigset_t original_;
};
#endif

}  // namespace sfxkit

#endif  // SFX_SFXKIT_SYSTEM_INTERRUPT_CLEANUP_H_
