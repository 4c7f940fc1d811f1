#include "runtime/inflate_stream.h"

#include <zlib.h>

#include <atomic>
#include <new>

#include "runtime/exceptions.h"

namespace runtime {

namespace {

constexpr int kWindowBits = 15;  // the zlib format with its header, not raw deflate

[[noreturn]] void ThrowZlibError(int code) { throw Edecompressionerror(zError(code)); }

}  // namespace

struct TInflateStream::TState {
  z_stream z{};
  uint8_t input[kInputBufferSize];

  static void Destroy(TState* state) {
    if (!state) return;
    inflateEnd(&state->z);
    delete state;
  }
};

namespace {

// One initialised state parked by the last stream that ended; taken by the next one.
std::atomic<void*> spareState{nullptr};

struct TSpareStateRelease {
  ~TSpareStateRelease();
} spareStateRelease;

}  // namespace

TInflateStream::TInflateStream(TStream& source, int64_t sourceLimit)
    : source_(source), sourceLeft_(sourceLimit > 0 ? sourceLimit : 0) {
  state_ = static_cast<TState*>(spareState.exchange(nullptr));
  if (state_) {
    if (inflateReset(&state_->z) == Z_OK) {
      // The last stream may have left input unread.
      state_->z.next_in = nullptr;
      state_->z.avail_in = 0;
      return;
    }
    TState::Destroy(state_);
  }
  state_ = new (std::nothrow) TState;
  if (!state_) throw EOutOfMemory(kOutOfMemoryText);
  int rc = inflateInit2(&state_->z, kWindowBits);
  if (rc != Z_OK) {
    delete state_;  // nothing to end
    state_ = nullptr;
    if (rc == Z_MEM_ERROR) throw EOutOfMemory(kOutOfMemoryText);
    ThrowZlibError(rc);
  }
}

TInflateStream::~TInflateStream() {
  TState::Destroy(static_cast<TState*>(spareState.exchange(state_)));
}

void TInflateStream::ReleaseSpareState() {
  TState::Destroy(static_cast<TState*>(spareState.exchange(nullptr)));
}

TSpareStateRelease::~TSpareStateRelease() { TInflateStream::ReleaseSpareState(); }

size_t TInflateStream::Read(void* buffer, size_t count) {
  if (pendingError_ != Z_OK) ThrowZlibError(pendingError_);
  if (ended_ || count == 0) return 0;
  z_stream& z = state_->z;
  z.next_out = static_cast<Bytef*>(buffer);
  // zlib counts in uInt; a larger request is served in part, which Read allows.
  z.avail_out = static_cast<uInt>(count > 0x40000000u ? 0x40000000u : count);
  uInt asked = z.avail_out;
  while (z.avail_out > 0) {
    if (z.avail_in == 0 && sourceLeft_ > 0) {
      size_t want = sourceLeft_ < static_cast<int64_t>(kInputBufferSize)
                        ? static_cast<size_t>(sourceLeft_)
                        : kInputBufferSize;
      size_t got = source_.Read(state_->input, want);
      // A source that gives nothing has ended early: treat it as out of input.
      sourceLeft_ = got == 0 ? 0 : sourceLeft_ - static_cast<int64_t>(got);
      z.next_in = state_->input;
      z.avail_in = static_cast<uInt>(got);
    }
    // With no input left inflate makes no progress and answers Z_BUF_ERROR, which is how a
    // stream cut short is reported.
    int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      ended_ = true;
      break;
    }
    if (rc != Z_OK) {
      if (rc == Z_MEM_ERROR) throw EOutOfMemory(kOutOfMemoryText);
      // inflate may have produced bytes in this call before it found the fault (a wrong check
      // value comes after the last byte): hand those over first, fail on the next call.
      if (z.avail_out == asked) ThrowZlibError(rc);
      pendingError_ = rc;
      break;
    }
  }
  size_t n = asked - z.avail_out;
  produced_ += static_cast<int64_t>(n);
  return n;
}

void TInflateStream::RequireEnd() {
  uint8_t extra;
  while (!ended_) {
    if (Read(&extra, 1) > 0) ThrowZlibError(Z_DATA_ERROR);
  }
}

}  // namespace runtime
