/*
 * Loads the executable that a self-extracting file is built on, and refuses one that cannot serve.
 * LoadStub checks the file type, reads the bytes whole within a size limit and hands them to
 * WhyStubRefused, which walks the PE headers from front to back and ends by looking for a payload.
 * Header values come through Field, whose -1 for a missing field lets truncated files be refused
 * without reading past their end.
 */
#include "sfxkit/stub_image.h"

#include <cstring>
#include <stdexcept>
#include <system_error>

#include "payload/payload_reader.h"
#include "payload/pe_image.h"
#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "runtime/memory_stream.h"
#include "sfxkit/file_io.h"

namespace fs = std::filesystem;

namespace sfxkit {

namespace {

// The little-endian field of width bytes at offset, or -1 when bytes end before it.
int64_t Field(const std::vector<uint8_t>& bytes, int64_t offset, int width) {
  // The end may equal the size: in 64 bytes, a 4-byte field at 60 is read and one at 61 gives -1.
  // A negative offset is refused before it can become a huge index.
  if (offset < 0 || offset + width > static_cast<int64_t>(bytes.size())) return -1;
  uint32_t v = 0;
  // Goes from the highest byte down: 4C 01 gives 0x01 first, then 0x014C.
  for (int i = width - 1; i >= 0; --i) v = v << 8 | bytes[static_cast<size_t>(offset) + i];
  // The unsigned value widens to int64_t, so even FF FF FF FF comes back as 4294967295 and cannot
  // be mistaken for the -1 of a missing field.
  return v;
}

const char* FileTypeName(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "a folder";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::character:
      return "a character device";
    case fs::file_type::block:
      return "a block device";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "no regular file";
  }
}

}  // namespace

// The order matters: each test relies on those before it, and the first that fails gives the
// sentence. Each reason starts with a verb, because LoadStub puts the quoted path in front of it.
std::string WhyStubRefused(const std::vector<uint8_t>& bytes) {
  using namespace payload;
  if (bytes.size() < 2 || std::memcmp(bytes.data(), kDosMagic, 2) != 0) {
    return "is not a Windows executable (it does not begin with \"MZ\")";
  }
  const int64_t peOffset = Field(bytes, kPeHeaderOffsetOffset, 4);
  // The inner Field call is there for its bounds check alone: it keeps memcmp from reading past
  // the end when the offset in the DOS header points outside the file.
  if (peOffset < 0 || Field(bytes, peOffset, 4) < 0 ||
      std::memcmp(bytes.data() + peOffset, kPeSignature, kPeSignatureSize) != 0) {
    return "is not a Windows executable (it has no \"PE\" header; an MS-DOS program?)";
  }
  const int64_t coff = peOffset + kPeSignatureSize;
  const int64_t machine = Field(bytes, coff + kCoffMachineOffset, 2);
  const int64_t characteristics = Field(bytes, coff + kCoffCharacteristicsOffset, 2);
  const int64_t optionalSize = Field(bytes, coff + kCoffSizeOfOptionalHeaderOffset, 2);
  const int64_t optional = coff + kCoffHeaderSize;
  const int64_t magic = Field(bytes, optional, 2);
  // Characteristics is the last field of the COFF header, so if it is there, machine and
  // optionalSize are too. These two tests therefore cover every field read above.
  if (characteristics < 0 || magic < 0) return "is cut short inside its PE header";
  // The magic is tested as well as the machine, so that a 64-bit program for another processor,
  // such as ARM64, gets this sentence too.
  if (machine == kMachineAmd64 || magic == kOptionalMagicPe32Plus) {
    return "is a 64-bit executable; the stub must be a 32-bit one (PE32, i386)";
  }
  if (machine != kMachineI386 || magic != kOptionalMagicPe32) {
    return "is not an executable for i386 (machine " + std::to_string(machine) +
           "); the stub must be a 32-bit one (PE32, i386)";
  }
  if ((characteristics & kCharacteristicDll) != 0) return "is a DLL, not a program";
  if ((characteristics & kCharacteristicExecutable) == 0) {
    return "is not marked as an executable image (an object file?)";
  }
  // The field takes two bytes, so the optional header must reach at least kSubsystemOffset + 2. A
  // shorter one gives -1, which matches neither subsystem and is refused below as not a GUI
  // program.
  const int64_t subsystem =
      optionalSize > kSubsystemOffset + 1 ? Field(bytes, optional + kSubsystemOffset, 2) : -1;
  if (subsystem == kSubsystemWindowsConsole) {
    return "is a console program, not a Windows GUI program";
  }
  if (subsystem != kSubsystemWindowsGui) {
    return "is not a Windows GUI program (subsystem " + std::to_string(subsystem) + ")";
  }
  runtime::TMemoryStream image(bytes);
  payload::TPayloadReader reader(image);
  // The trailer alone decides; a file whose metadata is damaged is refused as well.
  if (reader.ReadTrailer()) {
    return "already carries a payload of its own (it is a self-extracting file); give the stub "
           "it was made from";
  }
  return {};
}

std::vector<uint8_t> LoadStub(const fs::path& path) {
  const std::string quoted = "the stub " + Quoted(path);
  std::error_code ec;
  // Looked at before it is opened: opening a FIFO would wait for a writer.
  fs::file_status status = fs::status(path, ec);
  if (ec) throw std::runtime_error("cannot read " + quoted + ": " + ErrorCodeText(ec));
  if (!fs::is_regular_file(status)) {
    throw std::runtime_error(quoted + " is " + FileTypeName(status.type()) +
                             ", not a Windows executable file");
  }
  const std::string utf8 = PathToUtf8(path);
  std::vector<uint8_t> bytes;
  try {
    runtime::TFileStream in(utf8, runtime::TFileMode::kOpenRead);
    const int64_t size = in.Size();
    // Tested before the buffer is sized, so an oversized file costs no memory.
    if (size > kMaxStubSize) {
      throw std::runtime_error(quoted + " is " + std::to_string(size) +
                               " bytes, more than the 16 MiB a stub may have");
    }
    // One byte more than it has, so that a file that grew since is caught.
    bytes.resize(static_cast<size_t>(size) + 1);
    size_t got = 0;
    while (got < bytes.size()) {
      size_t n = in.Read(bytes.data() + got, bytes.size() - got);
      if (n == 0) break;
      got += n;
    }
    // Catches shrinking as well: for a size of 1000 the buffer has 1001 bytes, and a file cut to
    // 900 ends the loop at 900, while one that grew fills all 1001.
    if (got != static_cast<size_t>(size)) {
      throw std::runtime_error(quoted + " changed while it was being read");
    }
    bytes.resize(got);
  } catch (const runtime::Exception& e) {
    // Only failures of the stream get here; the std::runtime_error sentences thrown inside the try
    // pass through unchanged.
    throw std::runtime_error("cannot read " + quoted + ": " + StreamFailureReason(e, utf8));
  }
  if (std::string why = WhyStubRefused(bytes); !why.empty()) {
    throw std::runtime_error(quoted + " " + why);
  }
  return bytes;
}

}  // namespace sfxkit
