// The entries after the current one, inflated whole on worker threads while the run writes the
// current one: inflating is most of a run's processor time, and the system's writing of files
// leaves the processor idle. The payload reader reads the next records and their packed data
// itself, hands them over, and asks for the result when it comes to each entry; what this gives
// is only ever bytes whose check value held, for exactly the entry they were inflated for.
// Anything else (no thread, no memory, bad data, an entry other than one started) is no result,
// and the reader goes its usual way, so nothing about a run's outcome depends on this.
//
// Used from one thread, the reader's. A slot's packed buffer belongs to its job from Start until
// Take, Clear or the destructor.
#ifndef SFX_PAYLOAD_INFLATE_AHEAD_H_
#define SFX_PAYLOAD_INFLATE_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/whole_inflate.h"
#include "runtime/worker_thread.h"

namespace payload {

struct TEntryHeader;

// The smallest entry worth handing over: below it, the hand-over costs more than inflating it
// where it is needed.
inline constexpr int64_t kInflateAheadMinimum = int64_t{32} << 10;

// A buffer of at least size bytes in buffer (of capacity bytes), grown when needed: doubled up to
// limit, so that a run of entries of growing sizes allocates a few times only. False when the
// memory cannot be had; buffer then holds nothing.
bool ReserveWholeBuffer(std::unique_ptr<uint8_t[]>& buffer, size_t& capacity, size_t size,
                        size_t limit) noexcept;

class TInflateAhead {
 public:
  // At most kWorkers entries inflate at once, each with buffers of up to twice the limit. Three
  // keep the writing busy on the mixed files of a typical payload; on a machine with fewer
  // processors they take turns, which costs little more than inflating in turn.
  static constexpr int kWorkers = 3;

  TInflateAhead() = default;
  ~TInflateAhead();  // waits for the jobs still running
  TInflateAhead(const TInflateAhead&) = delete;
  TInflateAhead& operator=(const TInflateAhead&) = delete;

  // Whether another entry can be started now.
  bool HasRoom() const noexcept;
  // A buffer of packedSize bytes (and one more) in the free slot for the caller to fill with the
  // packed data that Start then inflates; null when the memory cannot be had or no slot is free.
  uint8_t* PackedBuffer(size_t packedSize, size_t limit) noexcept;
  // Starts inflating the packedSize bytes put into PackedBuffer to at most unpackedSize bytes,
  // for the entry whose PackedData starts at dataOffset. False when nothing could be started.
  bool Start(int64_t dataOffset, size_t packedSize, size_t unpackedSize, size_t limit) noexcept;
  // For an entry started (the same data offset and sizes), once its job has ended with its check
  // value held: swaps the inflated bytes into buffer (capacity with it), sets produced and is
  // true; the entries started before it are dropped. Otherwise Clear, and false.
  bool Take(const TEntryHeader& entry, std::unique_ptr<uint8_t[]>& buffer, size_t& capacity,
            size_t& produced) noexcept;
  // Waits for every job and drops what they gave.
  void Clear() noexcept;

 private:
  struct TSlot {
    runtime::TWholeInflater inflater;
    std::unique_ptr<uint8_t[]> packed, inflated;
    size_t packedCapacity = 0, inflatedCapacity = 0;
    // The job's entry, -1 for none; what it gave once it has ended.
    int64_t dataOffset = -1;
    size_t packedSize = 0, unpackedSize = 0, produced = 0;
    bool sound = false;
    runtime::TWorkerThread worker;  // last: stopped before the rest of the slot goes

    static void Run(void* context) noexcept;
    void Drop() noexcept;
  };

  // Slots are started in turn, oldest first: first_ is the oldest started, count_ the started.
  TSlot slots_[kWorkers];
  int first_ = 0;
  int count_ = 0;
};

}  // namespace payload

#endif  // SFX_PAYLOAD_INFLATE_AHEAD_H_
