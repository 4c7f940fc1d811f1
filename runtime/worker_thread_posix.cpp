#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "runtime/worker_thread.h"

namespace runtime {

struct TWorkerThread::TState {
  std::mutex mutex;
  std::condition_variable changed;
  TJob job = nullptr;
  void* context = nullptr;
  bool jobReady = false;
  bool jobDone = false;
  bool stop = false;
  std::thread thread;

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return jobReady || stop; });
      if (stop) return;
      jobReady = false;
      lock.unlock();
      job(context);
      lock.lock();
      jobDone = true;
      changed.notify_all();
    }
  }
};

TWorkerThread::TWorkerThread() = default;

TWorkerThread::~TWorkerThread() {
  if (!state_ || !state_->thread.joinable()) return;
  Wait();
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop = true;
  }
  state_->changed.notify_all();
  state_->thread.join();
}

bool TWorkerThread::Start(TJob job, void* context) noexcept {
  if (running_) return false;
  if (!state_) {
    std::unique_ptr<TState> state(new (std::nothrow) TState);
    if (!state) return false;
    try {
      state->thread = std::thread([s = state.get()] { s->Run(); });
    } catch (...) {
      return false;
    }
    state_ = std::move(state);
  }
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->job = job;
    state_->context = context;
    state_->jobReady = true;
    state_->jobDone = false;
  }
  running_ = true;
  state_->changed.notify_all();
  return true;
}

void TWorkerThread::Wait() noexcept {
  if (!running_) return;
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->jobDone; });
  running_ = false;
}

}  // namespace runtime
