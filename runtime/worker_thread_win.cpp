#include <windows.h>

#include "runtime/worker_thread.h"

namespace runtime {

namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

PSRWLOCK Lock(void*& lock) { return reinterpret_cast<PSRWLOCK>(&lock); }
PCONDITION_VARIABLE Condition(void*& condition) {
  return reinterpret_cast<PCONDITION_VARIABLE>(&condition);
}

}  // namespace

unsigned long __stdcall TWorkerThread::Run(void* parameter) {
  auto* self = static_cast<TWorkerThread*>(parameter);
  AcquireSRWLockExclusive(Lock(self->lock_));
  for (;;) {
    while (!self->jobReady_ && !self->stop_) {
      SleepConditionVariableSRW(Condition(self->changed_), Lock(self->lock_), INFINITE, 0);
    }
    if (self->stop_) break;
    self->jobReady_ = false;
    ReleaseSRWLockExclusive(Lock(self->lock_));
    self->job_(self->context_);
    AcquireSRWLockExclusive(Lock(self->lock_));
    self->jobDone_ = true;
    WakeAllConditionVariable(Condition(self->changed_));
  }
  ReleaseSRWLockExclusive(Lock(self->lock_));
  return 0;
}

TWorkerThread::TWorkerThread() = default;

TWorkerThread::~TWorkerThread() {
  if (!thread_) return;
  Wait();
  AcquireSRWLockExclusive(Lock(lock_));
  stop_ = true;
  ReleaseSRWLockExclusive(Lock(lock_));
  WakeAllConditionVariable(Condition(changed_));
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
}

bool TWorkerThread::Start(TJob job, void* context) noexcept {
  if (running_) return false;
  AcquireSRWLockExclusive(Lock(lock_));
  job_ = job;
  context_ = context;
  jobReady_ = true;
  jobDone_ = false;
  ReleaseSRWLockExclusive(Lock(lock_));
  if (!thread_) {
    // The jobs need little stack: what they work on is on the heap.
    thread_ = CreateThread(nullptr, 64 * 1024, &TWorkerThread::Run, this,
                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread_) return false;
  } else {
    WakeAllConditionVariable(Condition(changed_));
  }
  running_ = true;
  return true;
}

void TWorkerThread::Wait() noexcept {
  if (!running_) return;
  AcquireSRWLockExclusive(Lock(lock_));
  while (!jobDone_) SleepConditionVariableSRW(Condition(changed_), Lock(lock_), INFINITE, 0);
  ReleaseSRWLockExclusive(Lock(lock_));
  running_ = false;
}

}  // namespace runtime
