// Writes a self-extracting file with one large incompressible entry straight to disk (it does
// not fit in a 32-bit test's memory) and checks an extracted copy of it, both in bounded memory.
#ifndef SFX_TESTS_PAYLOAD_LARGE_PAYLOAD_H_
#define SFX_TESTS_PAYLOAD_LARGE_PAYLOAD_H_

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "payload/run_host.h"
#include "runtime/file_stream.h"
#include "runtime/little_endian.h"
#include "tests/support/layout_builder.h"

namespace testsupport {

// Pseudo-random bytes, the same for the same seed, produced in any piece sizes.
class TRandomBytes {
 public:
  explicit TRandomBytes(uint64_t seed) : state_(seed | 1) {}
  void Fill(uint8_t* out, size_t n) {
    size_t i = 0;
    if (left_ == 0) {
      for (; i + 8 <= n; i += 8) {
        uint64_t w = Next();
        std::memcpy(out + i, &w, 8);  // little-endian: the same bytes as the loop below
      }
    }
    for (; i < n; ++i) {
      if (left_ == 0) {
        word_ = Next();
        left_ = 8;
      }
      out[i] = static_cast<uint8_t>(word_);
      word_ >>= 8;
      --left_;
    }
  }

 private:
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }

  uint64_t state_;
  uint64_t word_ = 0;
  int left_ = 0;
};

inline void WriteLe64(runtime::TStream& s, int64_t v) {
  uint8_t b[8];
  runtime::StoreLittleEndian(static_cast<uint64_t>(v), b, 8);
  s.WriteBuffer(b, 8);
}

// stub | metadata | one entry of `size` random bytes deflated at `level` | trailer.
// Returns false when zlib fails.
inline bool WriteLargePayload(const std::string& path, const TBytes& stub, TLayoutBuilder metadata,
                              const std::string& name, int64_t size, uint64_t seed, int level) {
  runtime::TFileStream out(path, runtime::TFileMode::kCreate);
  out.WriteBuffer(stub.data(), stub.size());
  metadata.String(name).Int64(size).Int64(0);  // PackedSize is patched below
  const TBytes& head = metadata.PayloadBytes();
  out.WriteBuffer(head.data(), head.size());
  int64_t packedSizeAt = static_cast<int64_t>(stub.size() + head.size()) - 8;

  z_stream z{};
  if (deflateInit(&z, level) != Z_OK) return false;
  const size_t kPiece = 1 << 20;
  std::vector<uint8_t> in(kPiece), packed(kPiece + kPiece / 8 + 64);
  TRandomBytes random(seed);
  int64_t left = size, packedSize = 0;
  int rc;
  do {
    size_t n = left < static_cast<int64_t>(kPiece) ? static_cast<size_t>(left) : kPiece;
    random.Fill(in.data(), n);
    left -= static_cast<int64_t>(n);
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = packed.data();
      z.avail_out = static_cast<uInt>(packed.size());
      rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      size_t produced = packed.size() - z.avail_out;
      out.WriteBuffer(packed.data(), produced);
      packedSize += static_cast<int64_t>(produced);
    } while (z.avail_out == 0 || (left == 0 && rc != Z_STREAM_END));
  } while (left > 0);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return false;

  WriteLe64(out, static_cast<int64_t>(stub.size()));
  out.WriteBuffer("LSFX", 4);
  out.SetPosition(packedSizeAt);
  WriteLe64(out, packedSize);
  return true;
}

// True when the file at path holds exactly `size` bytes of the random sequence of seed.
inline bool HoldsRandomBytes(const std::string& path, int64_t size, uint64_t seed) {
  runtime::TFileStream in(path, runtime::TFileMode::kOpenRead);
  if (in.Size() != size) return false;
  const size_t kPiece = 1 << 20;
  std::vector<uint8_t> expected(kPiece), actual(kPiece);
  TRandomBytes random(seed);
  for (int64_t left = size; left > 0;) {
    size_t n = left < static_cast<int64_t>(kPiece) ? static_cast<size_t>(left) : kPiece;
    random.Fill(expected.data(), n);
    in.ReadBuffer(actual.data(), n);
    if (!std::equal(expected.begin(), expected.begin() + n, actual.begin())) return false;
    left -= static_cast<int64_t>(n);
  }
  return true;
}

// A run host for runs whose window does not matter: it keeps the lines and boxes, in order.
class TQuietHost : public payload::TWindowlessHost {
 public:
  void AppendLogLine(const std::string& line) override { lines.push_back(line); }
  void ShowMessageBox(const std::string& message) override { lines.push_back("box " + message); }
  std::vector<std::string> lines;
};

}  // namespace testsupport

#endif  // SFX_TESTS_PAYLOAD_LARGE_PAYLOAD_H_
