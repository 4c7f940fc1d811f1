// libFuzzer target: the whole read of a payload, as the extraction run does it, over bytes in
// memory, with every entry inflated into a target that discards what it gets.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "payload/payload_reader.h"
#include "runtime/exceptions.h"
#include "runtime/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runtime::TMemoryStream source(std::vector<uint8_t>(data, data + size));
  payload::TPayloadReader reader(source);
  try {
    payload::TMetadata metadata;
    if (!reader.ReadTrailer() || !reader.ReadMetadata(metadata)) return 0;
    payload::TEntryHeader entry;
    while (reader.NextEntry(entry)) {
      if (payload::IsEntryNameRefused(entry.name)) __builtin_trap();
      reader.RequirePackedData(entry);
      runtime::TNullStream target;
      int64_t written = reader.ExtractEntry(entry, target);
      // A file never gets more than UnpackedSize bytes, and the next record follows the
      // PackedData whatever the inflater consumed.
      if (written != target.Written() ||
          written > (entry.unpackedSize > 0 ? entry.unpackedSize : 0)) {
        __builtin_trap();
      }
      if (source.Position() != entry.dataOffset + (entry.packedSize > 0 ? entry.packedSize : 0)) {
        __builtin_trap();
      }
    }
  } catch (const runtime::Exception&) {
    // Read errors and corrupt data are expected outcomes for arbitrary bytes.
  }
  return 0;
}
