// One thread beside the caller's that runs one job at a time: the caller hands a job over, goes
// on with its own work and later waits for the job to end. For pure computation on memory that
// the caller does not touch meanwhile (the payload reader inflates the next entry on it while the
// current one is written); a job must not throw, and it must not touch windows.
//
// The thread is started with the first job and stopped, after the job it is running, when the
// object is destroyed. Every call is made from one thread, the owner's.
#ifndef SFX_RUNTIME_WORKER_THREAD_H_
#define SFX_RUNTIME_WORKER_THREAD_H_

#include <memory>

namespace runtime {

class TWorkerThread {
 public:
  using TJob = void (*)(void* context) noexcept;

  TWorkerThread();
  ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // Starts job(context) on the thread. Only while no job is running (Wait has returned since the
  // last Start). False, with nothing started, when the thread cannot be had (no memory, no
  // thread): the caller then does without it.
  bool Start(TJob job, void* context) noexcept;
  // Returns once the job last started has ended; at once when none is running.
  void Wait() noexcept;
  bool Running() const noexcept { return running_; }

 private:
#ifdef _WIN32
  // A slim lock and a condition variable (SRWLOCK, CONDITION_VARIABLE: one pointer each, zero
  // when free) hand the job over and back: under Wine they wait on the process's own memory,
  // where an event would be a round trip to the server each time.
  static unsigned long __stdcall Run(void* self);
  void* lock_ = nullptr;
  void* changed_ = nullptr;
  void* thread_ = nullptr;  // its handle, once started
  TJob job_ = nullptr;
  void* context_ = nullptr;
  bool jobReady_ = false;
  bool jobDone_ = false;
  bool stop_ = false;
#else
  struct TState;
  std::unique_ptr<TState> state_;
#endif
  bool running_ = false;
};

}  // namespace runtime

#endif  // SFX_RUNTIME_WORKER_THREAD_H_
