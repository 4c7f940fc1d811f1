#include "payload/inflate_ahead.h"

#include <new>
#include <utility>

#include "payload/payload_format.h"
#include "payload/payload_reader.h"

namespace payload {

bool ReserveWholeBuffer(std::unique_ptr<uint8_t[]>& buffer, size_t& capacity, size_t size,
                        size_t limit) noexcept {
  if (size <= capacity && buffer) return true;
  size_t grown = capacity > 0 ? capacity : kInflateChunkSize;
  while (grown < size && grown < limit) grown = grown > limit / 2 ? limit : grown * 2;
  if (grown < size) grown = size;
  buffer.reset();
  capacity = 0;
  buffer.reset(new (std::nothrow) uint8_t[grown]);
  if (!buffer) return false;
  capacity = grown;
  return true;
}

void TInflateAhead::TSlot::Run(void* context) noexcept {
  auto* slot = static_cast<TSlot*>(context);
  slot->sound = slot->inflater.Inflate(slot->packed.get(), slot->packedSize,
                                       slot->inflated.get(), slot->unpackedSize, slot->produced);
}

void TInflateAhead::TSlot::Drop() noexcept {
  worker.Wait();
  dataOffset = -1;
}

TInflateAhead::~TInflateAhead() { Clear(); }

bool TInflateAhead::HasRoom() const noexcept { return count_ < kWorkers; }

uint8_t* TInflateAhead::PackedBuffer(size_t packedSize, size_t limit) noexcept {
  if (!HasRoom()) return nullptr;
  TSlot& slot = slots_[(first_ + count_) % kWorkers];
  if (!ReserveWholeBuffer(slot.packed, slot.packedCapacity, packedSize + 1, limit + 1)) {
    return nullptr;
  }
  return slot.packed.get();
}

bool TInflateAhead::Start(int64_t dataOffset, size_t packedSize, size_t unpackedSize,
                          size_t limit) noexcept {
  if (!HasRoom()) return false;
  TSlot& slot = slots_[(first_ + count_) % kWorkers];
  if (!slot.packed || packedSize >= slot.packedCapacity ||
      !ReserveWholeBuffer(slot.inflated, slot.inflatedCapacity, unpackedSize, limit)) {
    return false;
  }
  slot.packedSize = packedSize;
  slot.unpackedSize = unpackedSize;
  slot.produced = 0;
  slot.sound = false;
  if (!slot.worker.Start(&TSlot::Run, &slot)) return false;
  slot.dataOffset = dataOffset;
  ++count_;
  return true;
}

bool TInflateAhead::Take(const TEntryHeader& entry, std::unique_ptr<uint8_t[]>& buffer,
                         size_t& capacity, size_t& produced) noexcept {
  int found = -1;
  for (int i = 0; i < count_; ++i) {
    if (slots_[(first_ + i) % kWorkers].dataOffset == entry.dataOffset) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    Clear();
    return false;
  }
  for (int i = 0; i < found; ++i) {
    slots_[first_].Drop();
    first_ = (first_ + 1) % kWorkers;
    --count_;
  }
  TSlot& slot = slots_[first_];
  slot.Drop();
  first_ = (first_ + 1) % kWorkers;
  --count_;
  const bool same = entry.packedSize >= 0 &&
                    static_cast<uint64_t>(entry.packedSize) == slot.packedSize &&
                    entry.unpackedSize > 0 &&
                    static_cast<uint64_t>(entry.unpackedSize) == slot.unpackedSize;
  if (!same || !slot.sound) {
    Clear();
    return false;
  }
  std::swap(buffer, slot.inflated);
  std::swap(capacity, slot.inflatedCapacity);
  produced = slot.produced;
  return true;
}

void TInflateAhead::Clear() noexcept {
  for (int i = 0; i < count_; ++i) slots_[(first_ + i) % kWorkers].Drop();
  first_ = 0;
  count_ = 0;
}

}  // namespace payload
